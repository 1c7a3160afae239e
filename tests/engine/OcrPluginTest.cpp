#include "engine/OcrPlugin.h"

#include "platform/fontprogram/FontFace.h"
#include "platform/fontprogram/FontLibrary.h"

#include <dlfcn.h>
#include <gtest/gtest.h>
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

TEST(OcrPluginTest, WithoutPathsNothingIsRecognised)
{
    int calls = 0;
    OcrGlyphRecognizer recognizer([&]() -> std::optional<OcrPluginPaths> {
        ++calls;
        return std::nullopt;
    });
    const std::vector<uint8_t> bits(16, 0xAA);
    GlyphRequest request;
    request.bitmap = bits;
    request.width = 8;
    request.height = 16;
    request.bytesPerRow = 1;
    GlyphRecognitionResult result;
    EXPECT_FALSE(recognizer.RecognizeGlyph(request, result));
    EXPECT_FALSE(recognizer.RecognizeGlyph(request, result));
    EXPECT_EQ(calls, 1);
}

} // namespace
