#include "engine/OcrPlugin.h"

#include "platform/fontprogram/FontFace.h"
#include "platform/fontprogram/FontLibrary.h"
#include "platform/ocrplugin/OcrLanguageData.h"
#include "platform/ocrplugin/OcrPluginInterface.h"
#include "tests/support/ScopedTempFolder.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>
#include <vector>

namespace {

const std::string kPluginFolder = std::string(FOLVANE_TEST_BIN_DIR) + "/ocrplugins/";
const std::string kRealPlugin = std::string(FOLVANE_BIN_DIR) + "/libBrenvikOCRConsole.so";

// A glyph of a free face rendered the way the fonts hand glyphs to recognition.
struct RenderedGlyph {
    fontprogram::GlyphBitmap bitmap;
    GlyphRequest Request() const
    {
        GlyphRequest request;
        request.bitmap = bitmap.bits;
        request.width = bitmap.width;
        request.height = bitmap.rows;
        request.bytesPerRow = bitmap.bytesPerRow;
        request.baselineOffset = bitmap.top;
        return request;
    }
};

RenderedGlyph Render(const char* fontFile, char32_t character)
{
    fontprogram::FontLibrary library;
    auto face = fontprogram::FontFace::OpenFile(library, fontFile, 0);
    face.SetCharSize(40 * 64);
    for (const auto& map : face.GetCharMaps()) {
        for (const auto& [code, glyph] : map.pairs) {
            if (map.platformId == 3 && code == character) {
                return {*face.RenderMonochrome(static_cast<int>(glyph))};
            }
        }
    }
    return {};
}

constexpr const char* kSans = "/usr/share/fonts/truetype/liberation2/LiberationSans-Regular.ttf";
constexpr const char* kSerif = "/usr/share/fonts/truetype/liberation2/LiberationSerif-Regular.ttf";

// Letters whose small and capital forms differ only in size (Cyrillic и/И, Latin o/O) are
// beyond a reading of the glyph alone; the table holds letters of distinct shape.
TEST(OcrPluginTest, RecognisesLatinAndCyrillicGlyphs)
{
    std::string error;
    auto plugin = OcrPlugin::Load(kRealPlugin, "", error);
    ASSERT_TRUE(plugin) << error;
    const std::pair<const char*, char32_t> glyphs[] = {
        {kSans, U'A'}, {kSans, U'R'}, {kSerif, U'k'}, {kSans, U'5'}, {kSerif, U'Ж'}, {kSans, U'Я'}, {kSans, U'Б'}, {kSerif, U'д'}, {kSerif, U'e'},
    };
    for (const auto& [font, character] : glyphs) {
        const RenderedGlyph glyph = Render(font, character);
        ASSERT_GT(glyph.bitmap.width, 0);
        GlyphRecognitionResult result;
        ASSERT_TRUE(plugin->RecognizeGlyph(glyph.Request(), result)) << static_cast<uint32_t>(character);
        ASSERT_FALSE(result.candidates.empty());
        bool found = false;
        for (const GlyphCandidate& c : result.candidates) {
            found |= c.character == character;
        }
        EXPECT_TRUE(found) << "U+" << std::hex << static_cast<uint32_t>(character) << " read as U+"
                           << static_cast<uint32_t>(result.candidates[0].character);
    }
}

// The threads of this process, as the system lists them.
int ThreadCount()
{
    return static_cast<int>(std::distance(std::filesystem::directory_iterator("/proc/self/task"),
                                          std::filesystem::directory_iterator()));
}

// Tesseract runs its parallel regions on OpenMP threads, whose number is a setting of each
// calling thread: a page worker that recognised with the defaults got a team of one thread
// per core, which spun against the program's own threads.
TEST(OcrPluginTest, ARecognitionOnAnotherThreadStartsNoThreadsOfItsOwn)
{
    std::string error;
    auto plugin = OcrPlugin::Load(kRealPlugin, "", error);
    ASSERT_TRUE(plugin) << error;
    const RenderedGlyph glyph = Render(kSans, U'R');
    ASSERT_GT(glyph.bitmap.width, 0);
    int before = 0;
    int after = 0;
    bool recognised = false;
    std::thread worker([&] {
        before = ThreadCount();
        GlyphRecognitionResult result;
        recognised = plugin->RecognizeGlyph(glyph.Request(), result) && !result.candidates.empty();
        // A team's threads wait for its next region until the thread that made it ends.
        after = ThreadCount();
    });
    worker.join();
    EXPECT_TRUE(recognised);
    EXPECT_EQ(after, before);
}

TEST(OcrPluginTest, BadBitmapsAreRefusedBeforeThePluginSeesThem)
{
    std::string error;
    auto plugin = OcrPlugin::Load(kRealPlugin, "", error);
    ASSERT_TRUE(plugin) << error;
    const std::vector<uint8_t> bits(8, 0xFF);
    GlyphRequest request;
    request.bitmap = bits;
    GlyphRecognitionResult result;
    const std::array<std::array<int, 3>, 4> bad = {{{0, 4, 1}, {8, 4, 0}, {8, 9, 1}, {9000, 1, 1200}}};
    for (const auto& [width, height, bytesPerRow] : bad) {
        request.width = width;
        request.height = height;
        request.bytesPerRow = bytesPerRow;
        EXPECT_FALSE(plugin->RecognizeGlyph(request, result)) << width << "x" << height;
    }
}

TEST(OcrPluginTest, PluginsBreakingTheContractAreRefused)
{
    const std::pair<std::string, std::string> cases[] = {
        {kPluginFolder + "missing.so", "could not be loaded"},
        {kPluginFolder + "libfake_ocr_oldversion.so", "interface version 0"},
        {kPluginFolder + "libfake_ocr_noterminate.so", "lacks its entry points"},
    };
    for (const auto& [path, reason] : cases) {
        std::string error;
        EXPECT_FALSE(OcrPlugin::Load(path, "", error)) << path;
        EXPECT_NE(error.find(reason), std::string::npos) << error;
    }
}

TEST(OcrPluginTest, RecognitionsOfSeveralThreadsRunOneAfterTheOther)
{
    const std::string path = kPluginFolder + "libfake_ocr_good.so";
    int providerCalls = 0;
    const std::vector<uint8_t> bits(16, 0xAA);
    GlyphRequest request;
    request.bitmap = bits;
    request.width = 8;
    request.height = 16;
    request.bytesPerRow = 1;
    auto work = [&] {
        OcrGlyphRecognizer recognizer([&]() -> std::optional<OcrPluginPaths> {
            ++providerCalls;
            return OcrPluginPaths {"", path};
        });
        for (int i = 0; i < 20; ++i) {
            GlyphRecognitionResult result;
            ASSERT_TRUE(recognizer.RecognizeGlyph(request, result));
            EXPECT_EQ(result.candidates.at(0).character, u'x');
        }
    };
    std::thread first(work);
    std::thread second(work);
    first.join();
    second.join();
    EXPECT_EQ(providerCalls, 2);  // once per recognizer, however many glyphs
    void* library = ::dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
    ASSERT_NE(library, nullptr);
    auto most = reinterpret_cast<int32_t (*)()>(::dlsym(library, "FakeOcrMostCallsAtOnce"));
    ASSERT_NE(most, nullptr);
    EXPECT_EQ(most(), 1);
    ::dlclose(library);
}

// An 8 x 16 glyph of alternate pixels over the caller's bits.
GlyphRequest StripedGlyph(const std::vector<uint8_t>& bits)
{
    GlyphRequest request;
    request.bitmap = bits;
    request.width = 8;
    request.height = 16;
    request.bytesPerRow = 1;
    return request;
}

TEST(OcrPluginTest, WithoutPathsNothingIsRecognised)
{
    int calls = 0;
    OcrGlyphRecognizer recognizer([&]() -> std::optional<OcrPluginPaths> {
        ++calls;
        return std::nullopt;
    });
    const std::vector<uint8_t> bits(16, 0xAA);
    const GlyphRequest request = StripedGlyph(bits);
    GlyphRecognitionResult result;
    EXPECT_FALSE(recognizer.RecognizeGlyph(request, result));
    EXPECT_FALSE(recognizer.RecognizeGlyph(request, result));
    EXPECT_EQ(calls, 1);
}

// A kept answer is trusted only under the version of the plug-in and the language data
// that gave it. The version is read from their files, without loading the plug-in (most of
// a second), and is the one the loaded plug-in names; a changed plug-in or language file,
// or a plug-in that then fails to load, keeps nothing under the old version.
TEST(OcrPluginTest, AnswerVersionIsReadWithoutLoadingAndFollowsThePluginsFiles)
{
    ScopedTempFolder folder;
    const std::filesystem::path library = folder.Path() / "plugin.so";
    std::filesystem::copy_file(kPluginFolder + "libfake_ocr_good.so", library);
    const std::filesystem::path work = folder.Path() / "work";
    const std::filesystem::path languages = ocrplugin::UserLanguageFolder(work);
    std::filesystem::create_directories(languages);
    std::ofstream(languages / "eng.traineddata") << "english";
    auto keepingOf = [&](const std::filesystem::path& plugin) {
        OcrGlyphRecognizer recognizer([&]() -> std::optional<OcrPluginPaths> {
            return OcrPluginPaths {work.string(), plugin.string()};
        });
        return recognizer.AnswerKeeping().version;
    };
    const std::string before = keepingOf(library);
    ASSERT_FALSE(before.empty());
    EXPECT_EQ(::dlopen(library.c_str(), RTLD_NOW | RTLD_NOLOAD), nullptr) << "the plug-in was loaded";

    std::ofstream(languages / "eng.traineddata", std::ios::app) << " more";
    const std::string otherData = keepingOf(library);
    EXPECT_NE(otherData, before);
    std::ofstream(library, std::ios::binary | std::ios::app) << '\0';
    const std::string otherPlugin = keepingOf(library);
    EXPECT_NE(otherPlugin, otherData);

    // Loaded, the plug-in names the version that was read.
    std::string error;
    auto loaded = OcrPlugin::Load(library.string(), work.string(), error);
    ASSERT_TRUE(loaded) << error;
    EXPECT_EQ(loaded->AnswerVersion(), otherPlugin);

    const std::filesystem::path broken = folder.Path() / "broken.so";
    std::filesystem::copy_file(kPluginFolder + "libfake_ocr_oldversion.so", broken);
    OcrGlyphRecognizer recognizer([&]() -> std::optional<OcrPluginPaths> {
        return OcrPluginPaths {work.string(), broken.string()};
    });
    EXPECT_FALSE(recognizer.AnswerKeeping().version.empty());
    const std::vector<uint8_t> bits(16, 0xAA);
    const GlyphRequest request = StripedGlyph(bits);
    GlyphRecognitionResult result;
    EXPECT_FALSE(recognizer.RecognizeGlyph(request, result));
    EXPECT_TRUE(recognizer.AnswerKeeping().version.empty());
    EXPECT_TRUE(keepingOf(broken).empty()) << "a plug-in that failed to load keeps nothing";
}

} // namespace

namespace {

namespace fs = std::filesystem;

// Page pictures for a whole-document conversion: three parts of a scanner's page drawn by
// pdftoppm, handed out as fresh copies (the plug-in deletes each when it has read it).
struct ScannedPages {
    fs::path folder;
    std::vector<fs::path> pictures;
    int handedOut = 0;
    int stopAfter = -1;  // thousandths above which progress asks to stop; -1 never

    static int32_t Picture(void* context, char* path, int32_t capacity, int32_t index, int32_t)
    {
        auto* pages = static_cast<ScannedPages*>(context);
        if (index < 0 || static_cast<std::size_t>(index) >= pages->pictures.size()) return 0;
        const fs::path copy = pages->folder / ("handed-" + std::to_string(pages->handedOut++) + ".png");
        std::error_code error;
        fs::copy_file(pages->pictures[static_cast<std::size_t>(index)], copy, error);
        if (error || copy.string().size() + 1 > static_cast<std::size_t>(capacity)) return 0;
        std::snprintf(path, static_cast<std::size_t>(capacity), "%s", copy.c_str());
        return 1;
    }
    static int32_t Progress(int32_t thousandths, void* context)
    {
        const auto* pages = static_cast<ScannedPages*>(context);
        return pages->stopAfter < 0 || thousandths <= pages->stopAfter ? 1 : 0;
    }
};

// Converts the pages to plain text with at most `threads` pages read at once; the result
// code, and the text in `text`.
int32_t ConvertPages(OcrPlugin& plugin, ScannedPages& pages, int32_t threads, const fs::path& output, std::string& text)
{
    BrenvikOcrDocumentRequest request {};
    const std::string path = output.string();
    request.outputPath = path.c_str();
    request.pageCount = static_cast<int32_t>(pages.pictures.size());
    request.outputKind = BRENVIK_OCR_OUTPUT_TEXT;
    request.document = &pages;
    request.progress = ScannedPages::Progress;
    request.pageImage = ScannedPages::Picture;
    request.readingThreads = threads;
    const int32_t result = plugin.ConvertDocument(request);
    std::ifstream in(output, std::ios::binary);
    text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return result;
}

std::vector<fs::path> Leftovers(const fs::path& folder)
{
    std::vector<fs::path> left;
    for (const auto& entry : fs::directory_iterator(folder))
        if (entry.path().filename().string().rfind("handed-", 0) == 0) left.push_back(entry.path());
    return left;
}

}  // namespace

// Pages read several at once come out as one reader gives them, in page order; a stop
// leaves no output and no page picture behind.
TEST(OcrPluginTest, PagesReadAtOnceGiveTheTextOfOneReader)
{
    if (std::system("command -v pdftoppm > /dev/null 2>&1") != 0) GTEST_SKIP() << "pdftoppm missing";
    ScopedTempFolder folder;
    ScannedPages pages{folder.Path(), {}};
    const std::string fixture = std::string(FOLVANE_SOURCE_DIR) + "/tests/fixtures/engine/scanner-page.pdf";
    // Three bands of the page at 150 dpi (1275 x 1650 pixels), each a page of its own.
    for (int band = 0; band < 3; ++band) {
        const fs::path base = folder.Path() / ("band" + std::to_string(band));
        const std::string command = "pdftoppm -r 150 -gray -png -singlefile -x 0 -y " + std::to_string(band * 550) +
                                    " -W 1275 -H 550 '" + fixture + "' '" + base.string() + "'";
        ASSERT_EQ(std::system(command.c_str()), 0);
        pages.pictures.push_back(base.string() + ".png");
    }
    std::string error;
    const auto plugin = OcrPlugin::Load(kRealPlugin, "", error);
    ASSERT_TRUE(plugin) << error;

    std::string serial, parallel;
    ASSERT_EQ(ConvertPages(*plugin, pages, 1, folder.Path() / "serial.txt", serial), BRENVIK_OCR_DONE);
    ASSERT_EQ(ConvertPages(*plugin, pages, 3, folder.Path() / "parallel.txt", parallel), BRENVIK_OCR_DONE);
    EXPECT_GT(serial.size(), 200u);
    EXPECT_EQ(parallel, serial);
    EXPECT_TRUE(Leftovers(folder.Path()).empty());

    pages.stopAfter = 0;  // stop once the first page is written
    std::string stopped;
    EXPECT_EQ(ConvertPages(*plugin, pages, 3, folder.Path() / "stopped.txt", stopped), BRENVIK_OCR_STOPPED);
    EXPECT_FALSE(fs::exists(folder.Path() / "stopped.txt"));
    EXPECT_TRUE(Leftovers(folder.Path()).empty());
}
