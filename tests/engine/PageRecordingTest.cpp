#include "engine/PageRecording.h"

#include "pdfmodel/objects/LinkTargetPool.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

MSWordCharFormat Format(const char* face, bool bold, const char* link)
{
    MSWordCharFormat format;
    format.SetFaceName(face);
    format.size = 20;
    format.bold = bold;
    format.hyperlink = link;
    return format;
}

// A page sets a few formats again and again: the recording keeps each once, and its
// replay sets them in the order and with the links (the pool's copies) they were given.
TEST(PageRecording, KeepsEachCharacterFormatOnceAndReplaysEveryCall)
{
    LinkTargetPool links;
    PageRecorder recording(MSWordWriter::ParagraphRule::kAcceptsAll, false, links);
    const std::string link = "https://example.org/a";
    const MSWordCharFormat plain = Format("Serif", false, nullptr);
    const MSWordCharFormat bold = Format("Serif", true, nullptr);
    const MSWordCharFormat linked = Format("Serif", false, link.c_str());
    const MSWordCharFormat calls[] = {plain, bold, plain, linked, plain, bold, linked};
    recording.BeginPage(12240, 15840, 0, 0, 0, 0);
    for (const MSWordCharFormat& format : calls) {
        recording.SetCharFormat(format);
        recording.WriteText(u"x");
    }
    recording.AddRotatedText(0, 0, 100, 100, bold, 90, 0, u"turned", nullptr);
    recording.EndPage(true);

    ASSERT_EQ(recording.CharFormats().size(), 3u);
    EXPECT_EQ(recording.CharFormats()[2].hyperlink, links.Intern(link));

    // Played into a second recording, the calls come out the same, formats and all.
    PageRecorder replayed(MSWordWriter::ParagraphRule::kAcceptsAll, false, links);
    recording.Replay(replayed);
    EXPECT_EQ(replayed.Bytes(), recording.Bytes());
    EXPECT_EQ(replayed.CharFormats(), recording.CharFormats());
}

// More formats than the few compared first: one set again after several others is still
// found among those kept, not kept twice.
TEST(PageRecording, FindsAFormatSetLongBefore)
{
    LinkTargetPool links;
    PageRecorder recording(MSWordWriter::ParagraphRule::kAcceptsAll, false, links);
    std::vector<MSWordCharFormat> formats;
    for (int spacing = 0; spacing < 9; ++spacing) {
        MSWordCharFormat format = Format("Serif", false, nullptr);
        format.spacing = spacing;  // justified text: a format of its own for each word
        formats.push_back(format);
    }
    recording.BeginPage(12240, 15840, 0, 0, 0, 0);
    for (int round = 0; round < 2; ++round) {
        for (const MSWordCharFormat& format : formats) {
            recording.SetCharFormat(format);
            recording.WriteText(u"x");
        }
    }
    recording.EndPage(true);

    ASSERT_EQ(recording.CharFormats().size(), formats.size());
    for (std::size_t i = 0; i < formats.size(); ++i)
        EXPECT_EQ(recording.CharFormats()[i], formats[i]);
    PageRecorder replayed(MSWordWriter::ParagraphRule::kAcceptsAll, false, links);
    recording.Replay(replayed);
    EXPECT_EQ(replayed.Bytes(), recording.Bytes());
}

} // namespace
