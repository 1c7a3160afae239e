// The OCR plug-in's answers about a font program's glyphs kept between runs: a later run
// reading the same program asks nothing, a damaged file or another recogniser version is
// never trusted, and the folder stays within its bound.

#include "pdfmodel/fonts/GlyphAnswerStore.h"

#include "FontFixtureReader.h"
#include "pdfmodel/fonts/GlyphDatabase.h"
#include "pdfmodel/fonts/PDFFont.h"
#include "tests/support/ScopedTempFolder.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Reads every glyph as 'q', counts the pictures asked about, and keeps its answers in a
// folder of the test's under a version the test names.
class KeepingRecognizer final : public GlyphRecognitionBridge {
public:
    KeepingRecognizer(fs::path folder, std::string version) : m_keeping{std::move(folder), std::move(version)} {}
    bool RecognizeGlyph(const GlyphRequest&, GlyphRecognitionResult& result) override {
        ++asked;
        if (givesUpKeeping) m_keeping.version.clear();  // as a plug-in that failed to load
        result.candidates = {GlyphCandidate{u'q', 1, 0}};
        return true;
    }
    GlyphAnswerKeeping AnswerKeeping() override { return m_keeping; }
    int asked = 0;
    bool givesUpKeeping = false;

private:
    GlyphAnswerKeeping m_keeping;
};

// The runs of cid-shared-program.pdf, whose bare dictionary shows glyphs no map names, and
// how many glyph pictures went to the recogniser for them.
struct Reading {
    std::vector<std::u16string> runs;
    int asked = 0;
};

Reading Read(const fs::path& folder, const std::string& version, bool givesUpKeeping = false) {
    FreeGlyphDatabase();  // without the database, every unnamed glyph goes to the recogniser
    KeepingRecognizer recognizer(folder, version);
    recognizer.givesUpKeeping = givesUpKeeping;
    Reading reading;
    {
        FontFixtureReader reader("cid-shared-program.pdf");
        reader.Files().SetRecognizer(&recognizer);
        reading.runs = reader.ReadRuns(false);
        for (PDFFont* font : reader.usedFonts)
            if (font->GetFontProgram()) font->GetFontProgram()->ResolveRecognition();
    }
    reading.asked = recognizer.asked;
    return reading;
}

std::vector<fs::path> Files(const fs::path& folder) {
    std::vector<fs::path> files;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(folder, error)) files.push_back(entry.path());
    return files;
}

std::string Bytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void Write(const fs::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

TEST(GlyphAnswerStore, ALaterRunAsksNothingAboutTheSameProgram) {
    ScopedTempFolder folder;
    const Reading first = Read(folder.Path(), "v1");
    ASSERT_GT(first.asked, 0);
    const std::vector<fs::path> files = Files(folder.Path());
    ASSERT_FALSE(files.empty());  // a file per program asked about, and nothing else
    for (const fs::path& file : files) EXPECT_EQ(file.extension(), ".bin");
    const Reading second = Read(folder.Path(), "v1");
    EXPECT_EQ(second.asked, 0);
    EXPECT_EQ(second.runs, first.runs);
    // Another recogniser version reads the glyphs again, in files of its own.
    EXPECT_EQ(Read(folder.Path(), "v2").asked, first.asked);
    EXPECT_EQ(Files(folder.Path()).size(), 2 * files.size());
}

// The version is named before the recogniser loads; when it then gives up keeping (it
// failed to load, or its files changed), its answers are not kept under that version.
TEST(GlyphAnswerStore, AnswersAfterTheRecogniserGaveUpKeepingAreNotKept) {
    ScopedTempFolder folder;
    ASSERT_GT(Read(folder.Path(), "v1", true).asked, 0);
    EXPECT_TRUE(Files(folder.Path()).empty());
}

TEST(GlyphAnswerStore, ADamagedFileIsReadAgainAndReplaced) {
    ScopedTempFolder folder;
    const Reading first = Read(folder.Path(), "v1");
    ASSERT_FALSE(Files(folder.Path()).empty());
    // The file of the program whose glyphs were asked about most.
    fs::path file;
    for (const fs::path& candidate : Files(folder.Path()))
        if (file.empty() || fs::file_size(candidate) > fs::file_size(file)) file = candidate;
    const std::string good = Bytes(file);
    ASSERT_GT(good.size(), 64u);
    const int asked = Read(folder.Path(), "v1").asked;  // the others' glyphs are kept

    std::string flipped = good;
    flipped[flipped.size() / 2] ^= 0x40;
    std::string huge = good;
    // A count claiming more answers than the file holds (after the magic, format and version).
    for (std::size_t i = 8; i < 40 && i < huge.size(); ++i) huge[i] = '\xFF';
    for (const std::string& damaged : {flipped, good.substr(0, good.size() / 2), std::string("FVGA"), huge,
                                       std::string(good.size(), '\0')}) {
        Write(file, damaged);
        const Reading again = Read(folder.Path(), "v1");
        EXPECT_GT(again.asked, asked);
        EXPECT_EQ(again.runs, first.runs);
        EXPECT_EQ(Bytes(file), good);  // written again whole
    }
}

TEST(GlyphAnswerStore, TheFolderKeepsToItsBoundDroppingTheOldestFiles) {
    ScopedTempFolder folder;
    const std::string filler(GlyphAnswerStore::kMaxFolderBytes / 4, 'x');
    for (int i = 0; i < 5; ++i) {
        const fs::path old = folder.Path() / ("old" + std::to_string(i) + ".bin");
        Write(old, filler);
        fs::last_write_time(old, fs::file_time_type::clock::now() - std::chrono::hours(10 - i));
    }
    const std::vector<uint8_t> program{1, 2, 3, 4};
    GlyphAnswerStore store({folder.Path(), "v1"}, program);
    GlyphRecognitionResult result;
    result.candidates = {GlyphCandidate{u'a', 2, 1}};
    store.Add("picture", true, result);
    store.Save();
    std::uintmax_t total = 0;
    for (const fs::path& file : Files(folder.Path())) total += fs::file_size(file);
    EXPECT_LE(total, GlyphAnswerStore::kMaxFolderBytes);
    EXPECT_TRUE(fs::exists(store.Path()));
    EXPECT_FALSE(fs::exists(folder.Path() / "old0.bin"));  // the oldest went first
    EXPECT_TRUE(fs::exists(folder.Path() / "old4.bin"));

    const GlyphAnswerStore reread({folder.Path(), "v1"}, program);
    const auto* kept = reread.Find("picture");
    ASSERT_NE(kept, nullptr);
    EXPECT_TRUE(kept->first);
    ASSERT_EQ(kept->second.candidates.size(), 1u);
    EXPECT_EQ(kept->second.candidates[0].character, u'a');
    EXPECT_EQ(kept->second.candidates[0].value, 2);
    EXPECT_EQ(kept->second.candidates[0].flag, 1);
    EXPECT_EQ(reread.Find("another picture"), nullptr);
}

}  // namespace
