// A recogniser's line readings kept between runs: a later run asks nothing about a line
// picture read before and gets the same characters, edges and confidences back; a line
// whose reading cannot be kept whole, and another recogniser version, are read again.

#include "pdfmodel/fonts/KeptLineRecognizer.h"

#include "tests/support/ScopedTempFolder.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Reads each line as `symbols` characters, the first pixel's value naming the first one.
class LineReader final : public GlyphRecognitionBridge {
public:
    LineReader(fs::path folder, std::string version) : m_keeping{std::move(folder), std::move(version)} {}
    GlyphAnswerKeeping AnswerKeeping() override { return m_keeping; }
    bool RecognizeGlyph(const GlyphRequest&, GlyphRecognitionResult&) override { return false; }
    bool RecognizeLine(const LineRequest& request, LineRecognitionResult& result) override {
        ++asked;
        if (request.pixels[0] == 0) return false;  // a line it cannot read
        for (int i = 0; i < symbols; ++i)
            result.symbols.push_back({static_cast<char16_t>(request.pixels[0] + i), 10 * i, 10 * i + 8, 40 + i % 60});
        return true;
    }
    int asked = 0;
    int symbols = 3;

private:
    GlyphAnswerKeeping m_keeping;
};

struct LineRun {
    std::vector<LineRecognitionResult> readings;
    std::vector<bool> read;
    int asked = 0;
};

// Reads the lines (each a picture whose first pixel is the given value) through a kept
// recogniser, as one font of one run does.
LineRun ReadLines(const fs::path& folder, const std::string& version, const std::vector<uint8_t>& firsts,
              int symbols = 3) {
    LineReader reader(folder, version);
    reader.symbols = symbols;
    const std::vector<uint8_t> program{'f', 'o', 'n', 't'};
    LineRun run;
    {
        KeptLineRecognizer kept(reader, program);
        for (const uint8_t first : firsts) {
            std::vector<uint8_t> pixels(24 * 11, 255);
            pixels[0] = first;
            LineRecognitionResult reading;
            run.read.push_back(kept.RecognizeLine(LineRequest{pixels, 24, 11}, reading));
            run.readings.push_back(reading);
        }
    }
    run.asked = reader.asked;
    return run;
}

bool SameReadings(const LineRun& a, const LineRun& b) {
    if (a.read != b.read || a.readings.size() != b.readings.size()) return false;
    for (std::size_t i = 0; i < a.readings.size(); ++i) {
        if (!a.read[i]) continue;  // a line not read says nothing
        const auto& x = a.readings[i].symbols;
        const auto& y = b.readings[i].symbols;
        if (x.size() != y.size()) return false;
        for (std::size_t s = 0; s < x.size(); ++s)
            if (x[s].character != y[s].character || x[s].left != y[s].left || x[s].right != y[s].right ||
                x[s].confidence != y[s].confidence)
                return false;
    }
    return true;
}

TEST(KeptLineRecognizer, ALaterRunAsksNothingAboutTheSameLines) {
    ScopedTempFolder folder;
    const std::vector<uint8_t> lines{'a', 'k', 0};
    const LineRun first = ReadLines(folder.Path(), "v1", lines);
    ASSERT_EQ(first.asked, 3);
    EXPECT_EQ(first.read, (std::vector<bool>{true, true, false}));
    const LineRun second = ReadLines(folder.Path(), "v1", lines);
    EXPECT_EQ(second.asked, 0);
    EXPECT_TRUE(SameReadings(first, second));
    // A line not seen before is read; another version reads every line again.
    EXPECT_EQ(ReadLines(folder.Path(), "v1", {'a', 'q'}).asked, 1);
    EXPECT_EQ(ReadLines(folder.Path(), "v2", lines).asked, 3);
}

TEST(KeptLineRecognizer, ALineTooLongToKeepWholeIsReadAgain) {
    ScopedTempFolder folder;
    const int tooMany = static_cast<int>(GlyphAnswerStore::kMaxCandidates / 2) + 1;
    const LineRun first = ReadLines(folder.Path(), "v1", {'a'}, tooMany);
    ASSERT_EQ(first.readings[0].symbols.size(), static_cast<std::size_t>(tooMany));
    const LineRun second = ReadLines(folder.Path(), "v1", {'a'}, tooMany);
    EXPECT_EQ(second.asked, 1);
    EXPECT_TRUE(SameReadings(first, second));
    // The longest line kept whole.
    const int most = tooMany - 1;
    ASSERT_EQ(ReadLines(folder.Path(), "v1", {'b'}, most).asked, 1);
    const LineRun kept = ReadLines(folder.Path(), "v1", {'b'}, most);
    EXPECT_EQ(kept.asked, 0);
    EXPECT_EQ(kept.readings[0].symbols.size(), static_cast<std::size_t>(most));
}

}  // namespace
