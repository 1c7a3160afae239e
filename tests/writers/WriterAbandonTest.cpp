// Every writer publishes its document at Close only: a writer destroyed, reopened or
// abandoned half-way leaves the file that stood at the target byte for byte, and no
// temporary file beside it.

#include "writers/MSWordWriter.h"

#include "tests/writers/epub/BookTestSupport.h"
#include "writers/epub/EpubWriter.h"
#include "writers/excel/ExcelWriter.h"
#include "writers/mobi/MobiWriter.h"
#include "writers/rtf/RTFWriter.h"
#include "writers/word/DocWriter.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <ostream>

namespace fs = std::filesystem;

namespace {

struct WriterCase {
    const char* name;
    const char* extension;
    std::function<std::unique_ptr<MSWordWriter>()> make;
};

const WriterCase kWriters[] = {
    {"RTF", ".rtf", [] { return std::make_unique<RTFWriter>(); }},
    {"DOC", ".doc", [] { return std::make_unique<DocWriter>(); }},
    {"XLS", ".xls", [] { return std::make_unique<ExcelWriter>(); }},
    {"EPUB", ".epub", [] { return std::make_unique<EpubWriter>(); }},
    {"MOBI", ".mobi", [] { return std::make_unique<MobiWriter>(); }},
};

void PrintTo(const WriterCase& writer, std::ostream* out) { *out << writer.name; }

constexpr std::string_view kPrevious = "an earlier document, which must survive\n";

std::string ReadFile(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::u16string Utf16(const fs::path& path) { return path.u16string(); }

long Entries(const fs::path& folder)
{
    return std::distance(fs::directory_iterator(folder), fs::directory_iterator());
}

// A page with a paragraph of text, as the engine sends it.
void WriteSomeContent(MSWordWriter& writer)
{
    writer.SetTitle(u"Half-written");
    writer.SetApplication(u"Folvane 6.3.0.495");
    writer.BeginPage(12240, 15840, 1417, 1417, 720, 1417);
    writer.BeginTextArea(1417, 1417, 11520, 14423);
    MSWordParagraphFormat paragraph{};
    paragraph.left = 1417;
    paragraph.top = 1417;
    paragraph.right = 11520;
    paragraph.bottom = 1717;
    paragraph.lineSpacing = 300;
    ASSERT_TRUE(writer.BeginParagraph(paragraph));
    MSWordCharFormat format{};
    format.size = 24;
    std::strcpy(format.faceName.data(), "Liberation Serif");
    format.color = 0;
    format.horizontalScale = 100;
    writer.SetCharFormat(format);
    writer.WriteText(u"Text that must never replace the earlier document.");
    writer.EndParagraph(false);
    writer.EndTextArea();
}

class WriterAbandon : public ::testing::TestWithParam<WriterCase> {
protected:
    void SetUp() override
    {
        m_target = m_folder.Path() / (std::string("book") + GetParam().extension);
        std::ofstream(m_target, std::ios::binary) << kPrevious;
    }
    void ExpectPreviousTargetAlone()
    {
        EXPECT_EQ(ReadFile(m_target), kPrevious);
        EXPECT_EQ(Entries(m_folder.Path()), 1);
    }

    booktest::TempFolder m_folder;
    fs::path m_target;
};

TEST_P(WriterAbandon, ADestroyedWriterLeavesThePreviousTarget)
{
    {
        auto writer = GetParam().make();
        ASSERT_TRUE(writer->Open(Utf16(m_target), 0));
        WriteSomeContent(*writer);
    }
    ExpectPreviousTargetAlone();
}

TEST_P(WriterAbandon, AReopenedWriterLeavesThePreviousTargetAndWritesTheNewOne)
{
    auto writer = GetParam().make();
    ASSERT_TRUE(writer->Open(Utf16(m_target), 0));
    WriteSomeContent(*writer);
    const fs::path other = m_folder.Path() / (std::string("other") + GetParam().extension);
    ASSERT_TRUE(writer->Open(Utf16(other), 0));
    EXPECT_EQ(ReadFile(m_target), kPrevious);
    EXPECT_FALSE(fs::exists(other));
    WriteSomeContent(*writer);
    writer->EndPage(true);
    ASSERT_TRUE(writer->Close());
    EXPECT_EQ(ReadFile(m_target), kPrevious);
    EXPECT_TRUE(fs::exists(other));
    EXPECT_EQ(Entries(m_folder.Path()), 2);
}

TEST_P(WriterAbandon, AbandonLeavesThePreviousTargetAndTheWriterReusable)
{
    auto writer = GetParam().make();
    writer->Abandon();  // nothing open: harmless
    ASSERT_TRUE(writer->Open(Utf16(m_target), 0));
    WriteSomeContent(*writer);
    writer->Abandon();
    ExpectPreviousTargetAlone();
    EXPECT_FALSE(writer->Close()) << "nothing is open after Abandon";
    ExpectPreviousTargetAlone();

    // Reused, the writer completes a document over the same target.
    ASSERT_TRUE(writer->Open(Utf16(m_target), 0));
    WriteSomeContent(*writer);
    writer->EndPage(true);
    ASSERT_TRUE(writer->Close());
    EXPECT_NE(ReadFile(m_target), kPrevious);
    EXPECT_EQ(Entries(m_folder.Path()), 1);
}

TEST_P(WriterAbandon, TheFinishedFileGetsTheUsualMode)
{
    const mode_t old = ::umask(022);
    auto writer = GetParam().make();
    ASSERT_TRUE(writer->Open(Utf16(m_target), 0));
    WriteSomeContent(*writer);
    writer->EndPage(true);
    const bool closed = writer->Close();
    ::umask(old);
    ASSERT_TRUE(closed);
    EXPECT_EQ(fs::status(m_target).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read);
}

INSTANTIATE_TEST_SUITE_P(Writers, WriterAbandon, ::testing::ValuesIn(kWriters),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
