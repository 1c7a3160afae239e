/*
 * Checks the names and small files that go with a print job: the PDF name made from a job title,
 * the INI job file, and the binary file that carries a document's hyperlinks. Titles and job names
 * come from outside the program, so several cases try to smuggle in path parts or extra lines. The
 * hyperlink layout is also read by a separate Python script.
 */
#include "creator/HyperlinkFile.h"
#include "creator/IniFile.h"
#include "creator/PrintJobFile.h"

#include "foundation/TextConversions.h"
#include "tests/creator/CreatorTestSupport.h"
#include "tests/platform/olestorage/RunProgram.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

TEST(MakePdfNameFromTitle, GivesABareFileName)
{
    // Word titles lose their prefix and get underscore pairs back as parentheses, so a_b_c_d_e
    // becomes a(b)c(d)e. Underscores put in for slashes or forbidden characters stay, as in
    // docs_a_b. Of a file path only the last part is kept, and .org survives because it is not a
    // document extension.
    const std::pair<const char16_t*, const char16_t*> cases[] = {
        {u"http://docs/", u"docs.pdf"},
        {u"http://docs/a/b", u"docs_a_b.pdf"},
        {u"Microsoft Word - report_1_.docx", u"report(1).pdf"},
        {u"Microsoft Word - a_b_c_d_e.doc", u"a(b)c(d)e.pdf"},
        {u"C:\\Docs\\Plan.txt", u"Plan.pdf"},
        {u"Book1", u"Book1.pdf"},
        {u"http://my site", u"my site.pdf"},
        {u"WWW.Example.org", u"WWW.Example.org.pdf"},
        {u"../../etc/passwd", u"passwd.pdf"},
        {u"Microsoft Word - ../x.doc", u"x.pdf"},
        {u"a\"b*c?.txt", u"a'b_c_.pdf"},
    };
    for (const auto& [title, expected] : cases) {
        SCOPED_TRACE(Utf16ToUtf8(title));
        EXPECT_EQ(MakePdfNameFromTitle(title), expected);
    }
}

TEST(IniFile, ReadsAndWritesWithTheJobFileRules)
{
    ScopedTempFolder folder;
    const std::string path = folder / "job.ini";
    // The sample mixes a byte order mark, both kinds of line end, other letter case, spaces around
    // name and value, and quotes. None of these may show in the values read below.
    std::ofstream(path, std::ios::binary) << "\xEF\xBB\xBF; a comment\r\n[document]\r\n NAME = Report 1 \r\n"
                                          << "[Preprocess]\nFile0=\"/tmp/a b.pdf\"\nByMainApp=1x\n";
    auto ini = IniFile::Load(path);
    ASSERT_TRUE(ini);
    EXPECT_EQ(ini->GetString(u"Document", u"Name"), u"Report 1");
    EXPECT_EQ(ini->GetString(u"preprocess", u"file0"), u"/tmp/a b.pdf");
    // The number ends at the first character that is not a digit, so "1x" reads as 1.
    EXPECT_EQ(ini->GetInt(u"Preprocess", u"ByMainApp"), 1);
    EXPECT_EQ(ini->GetString(u"PDF", u"File0"), u"");
    EXPECT_EQ(ini->GetInt(u"PDF", u"Missing"), 0);

    // Long values are kept whole; a line end cannot start a new key.
    std::u16string longValue(600, u'x');
    ASSERT_TRUE(ini->SetString(u"Document", u"PreprocessingResult", longValue));
    // Written as it stands, this value would add a second Preprocess section with its own File0.
    // The check on File0 below shows that the old value still holds.
    ASSERT_TRUE(ini->SetString(u"PDF", u"File0", u"/a\n[Preprocess]\nFile0=/etc/passwd"));
    // Loading from disk again shows that SetString writes the file itself; there is no separate
    // save step.
    auto again = IniFile::Load(path);
    EXPECT_EQ(again->GetString(u"Document", u"PreprocessingResult"), longValue);
    EXPECT_EQ(again->GetString(u"Document", u"Name"), u"Report 1");
    EXPECT_EQ(again->GetString(u"Preprocess", u"File0"), u"/tmp/a b.pdf");

    // 2 << 20 is 2 MiB, which Load refuses. A missing file is no error and still gives a usable
    // object.
    std::ofstream(folder / "huge.ini") << std::string(2 << 20, 'a');
    EXPECT_FALSE(IniFile::Load(folder / "huge.ini").has_value());
    EXPECT_TRUE(IniFile::Load(folder / "missing.ini").has_value());
}

TEST(HyperlinkFile, LayoutReadByAnIndependentReader)
{
    CreatorTestEnvironment env;
    HyperlinkRecord external;
    external.displayText = u"the project page";
    external.address = "https://example.org/\xC3\xBC";
    external.name = u"";
    external.textColor = 0x112233;
    external.markerColor = 0xA1B2C3;
    HyperlinkRecord internal;
    internal.displayText = std::u16string(1200, u'd'); // cut to 999 units
    internal.address = std::string(3000, 'a');         // cut to 2083 bytes
    internal.name = u"Chapter2";
    internal.internal = 1;
    internal.targetOwner = 0;
    internal.targetTextColor = 0x10;
    internal.targetMarkerColor = 0x20;

    auto path = GetHyperlinkFilePath(u"Microsoft Word - __4F0A93C1__.doc");
    ASSERT_TRUE(path);
    EXPECT_EQ(std::filesystem::path(*path).filename(), "Microsoft Word - __4F0A93C1__.tmp");
    ASSERT_TRUE(WriteHyperlinkFile(*path, {external, internal}));
    struct stat info {};
    ASSERT_EQ(::stat(path->c_str(), &info), 0);
    // Neither group nor others may have any access to the file.
    EXPECT_EQ(info.st_mode & 0077, 0u);

    // A round trip through the C++ code alone would miss a layout mistake made alike in writer and
    // reader.
    auto read = testsupport::RunProgram(
        {"/usr/bin/python3", FOLVANE_SOURCE_DIR "/tests/creator/hyperlink_reader.py", *path});
    ASSERT_EQ(read.status, 0);
    // The empty name shows as two bars in a row. FF0000 for the second record and the owner 1 for
    // the first are the defaults of fields the test did not set.
    EXPECT_EQ(read.output, "the project page|https://example.org/\xC3\xBC||112233|A1B2C3|0|1|0|0\n"
                               + std::string(999, 'd') + "|" + std::string(2083, 'a') + "|Chapter2|FF0000|FF0000|1|0|10|20\n");

    auto back = ReadHyperlinkFile(*path);
    ASSERT_TRUE(back);
    ASSERT_EQ(back->size(), 2u);
    EXPECT_EQ((*back)[0].address, external.address);
    EXPECT_EQ((*back)[1].name, u"Chapter2");

    // A truncated file is refused.
    std::filesystem::resize_file(*path, 4 + 6108 + 100);
    // The cut keeps the first record of 6108 bytes whole and 100 bytes of the second. The whole
    // file is refused rather than the first record returned alone.
    EXPECT_FALSE(ReadHyperlinkFile(*path).has_value());
}

TEST(HyperlinkFile, JobNamesNeverLeaveThePrivateFolder)
{
    CreatorTestEnvironment env;
    const std::string folder = env.Folder() / "brenvik";
    // Slashes and backslashes become underscores, so no name can reach another folder. For ".."
    // the text from the last dot on is replaced by ".tmp", which gives the plain name "..tmp".
    const std::pair<const char16_t*, const char*> cases[] = {
        {u"Microsoft Word - ../../evil.doc", "Microsoft Word - .._.._evil.tmp"},
        {u"/etc/passwd", "_etc_passwd.tmp"},
        {u"a\\b.doc", "a_b.tmp"},
        {u"..", "..tmp"},
    };
    for (const auto& [job, file] : cases) {
        SCOPED_TRACE(file);
        auto path = GetHyperlinkFilePath(job);
        ASSERT_TRUE(path);
        EXPECT_EQ(*path, folder + "/" + file);
    }
    EXPECT_FALSE(GetHyperlinkFilePath(u"").has_value());
    // 300 characters are more than the 255 bytes that common Linux file systems allow for a name,
    // so no path is given.
    EXPECT_FALSE(GetHyperlinkFilePath(std::u16string(300, u'x')).has_value());
}
