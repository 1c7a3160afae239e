/*
 * Checks PathBuffer as an editor of '/'-separated paths, first on plain text and then against the
 * disk and the environment. Its editing methods change the buffer and can be chained, so most
 * checks build a temporary, apply one or more edits and compare the resulting text. The later
 * tests create real files and redirect TMPDIR, HOME and XDG_CONFIG_HOME into a scratch folder,
 * which keeps them independent of the user's settings.
 */
#include "foundation/PathBuffer.h"

#include "foundation/TextConversions.h"
#include "tests/support/ScopedTempFolder.h"

#include <fstream>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace {

std::u16string U(const std::string& text)
{
    return Utf8ToUtf16(text);
}

} // namespace

TEST(PathBuffer, EditsNamesAndExtensions)
{
    struct Case {
        std::u16string path;
        std::u16string fileName;
        std::u16string extension;
        std::u16string renamed;      // RenameExtension(".doc")
        std::u16string withoutSpec;  // RemoveFileSpec
    };
    // The extension starts at the last dot of the file name. A dot in a folder name, a leading dot
    // as in ".profile" or a dot whose suffix holds a space does not count, and RenameExtension
    // then appends instead of replacing.
    const Case cases[] = {
        {u"/home/ann/report.pdf", u"report.pdf", u".pdf", u"/home/ann/report.doc", u"/home/ann"},
        {u"/home/ann/archive.tar.gz", u"archive.tar.gz", u".gz", u"/home/ann/archive.tar.doc", u"/home/ann"},
        {u"/home/ann/notes", u"notes", u"", u"/home/ann/notes.doc", u"/home/ann"},
        {u"/home/my.dir/notes", u"notes", u"", u"/home/my.dir/notes.doc", u"/home/my.dir"},
        {u"/home/ann/.profile", u".profile", u"", u"/home/ann/.profile.doc", u"/home/ann"},
        {u"/home/ann/Report 1.5 draft", u"Report 1.5 draft", u"", u"/home/ann/Report 1.5 draft.doc", u"/home/ann"},
        {u"/a", u"a", u"", u"/a.doc", u"/"},
        {u"a.txt", u"a.txt", u".txt", u"a.doc", u""},
        {u"/", u"", u"", u"/.doc", u"/"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Utf16ToUtf8(c.path));
        PathBuffer path(c.path);
        EXPECT_EQ(std::u16string(path.FindFileName()), c.fileName);
        EXPECT_EQ(std::u16string(path.FindExtension()), c.extension);
        // Each edit works on a copy, so both start from the path in the table.
        EXPECT_EQ(PathBuffer(path).RenameExtension(u".doc").ToWString(), c.renamed);
        EXPECT_EQ(PathBuffer(path).RemoveFileSpec().ToWString(), c.withoutSpec);
    }
}

TEST(PathBuffer, JoinsAndTrimsSeparators)
{
    // Append puts exactly one separator between the parts, whether neither side brings one or both
    // do. An empty buffer gains no leading slash and an empty part adds nothing.
    EXPECT_EQ(PathBuffer(u"/tmp").Append(u"a").Append(u"b.pdf").ToWString(), u"/tmp/a/b.pdf");
    EXPECT_EQ(PathBuffer(u"/tmp/").Append(u"/a").ToWString(), u"/tmp/a");
    EXPECT_EQ(PathBuffer(u"/").Append(u"etc").ToWString(), u"/etc");
    EXPECT_EQ(PathBuffer().Append(u"x").ToWString(), u"x");
    EXPECT_EQ(PathBuffer(u"/tmp").Append(u"").ToWString(), u"/tmp");
    EXPECT_EQ(PathBuffer(u"/tmp").AddBackslash().AddBackslash().ToWString(), u"/tmp/");
    // Removes the whole run of trailing separators, but the root keeps its only one.
    EXPECT_EQ(PathBuffer(u"/tmp//").RemoveBackslash().ToWString(), u"/tmp");
    EXPECT_EQ(PathBuffer(u"/").RemoveBackslash().ToWString(), u"/");
    // AddExtension leaves a path alone that already has an extension, so ".doc" is ignored.
    EXPECT_EQ(PathBuffer(u"/a/b").AddExtension(u".pdf").AddExtension(u".doc").ToWString(), u"/a/b.pdf");
    EXPECT_EQ(PathBuffer(u"/a/b.pdf").RemoveExtension().ToWString(), u"/a/b");
    EXPECT_EQ(PathBuffer().Combine(u"/out", u"book", u".epub").ToWString(), u"/out/book.epub");
}

TEST(PathBuffer, RootsParentsAndQuotes)
{
    EXPECT_TRUE(PathBuffer(u"/").IsRoot());
    EXPECT_FALSE(PathBuffer(u"/a").IsRoot());
    // The root is its own parent, so code that climbs upwards has to test IsRoot to stop. In the
    // next check the trailing slash does not count as a level.
    EXPECT_EQ(PathBuffer(u"/").ParentFolder().ToWString(), u"/");
    EXPECT_EQ(PathBuffer(u"/a/b/").ParentFolder().ToWString(), u"/a");
    EXPECT_EQ(PathBuffer(u"/a/b").StripToRoot().ToWString(), u"/");
    EXPECT_EQ(PathBuffer(u"a/b").StripToRoot().ToWString(), u"");
    EXPECT_EQ(PathBuffer(u"/my files/a.pdf").QuoteSpaces().ToWString(), u"\"/my files/a.pdf\"");
    EXPECT_EQ(PathBuffer(u"/a.pdf").QuoteSpaces().ToWString(), u"/a.pdf");
}

TEST(PathBuffer, SanitizesFileNames)
{
    // Double quotes become single ones; the other forbidden characters become one underscore each,
    // so the length stays the same.
    EXPECT_EQ(PathBuffer(u"a:b/\"c\"").SanitizeFileName().ToWString(), u"a_b_'c'");
    EXPECT_EQ(PathBuffer(u"*?<>|\\ok.pdf").SanitizeFileName().ToWString(), u"______ok.pdf");
}

TEST(PathBuffer, CutsOverlongPathsAndSplits)
{
    const std::u16string longPath(PathBuffer::kMaxPath + 100, u'x');
    // Excess text is dropped without an error, leaving one unit less than kMaxPath.
    EXPECT_EQ(PathBuffer(longPath).GetLength(), PathBuffer::kMaxPath - 1);
    std::u16string folder, title, extension;
    PathBuffer(u"/in/my.report.pdf").Split(folder, title, extension);
    EXPECT_EQ(folder, u"/in");
    EXPECT_EQ(title, u"my.report");
    EXPECT_EQ(extension, u".pdf");
}

TEST(PathBuffer, MakesUniqueNamesBesideExistingFiles)
{
    ScopedTempFolder folder;
    const std::u16string base = U(folder / "a.pdf");
    EXPECT_EQ(PathBuffer(base).MakeUniqueName().ToWString(), base); // free name stays
    std::ofstream(folder / "a.pdf") << "x";
    // The number goes before the extension and rises until a name is free. A folder also counts as
    // taken, and its name without extension gets the number at the end.
    EXPECT_EQ(PathBuffer(base).MakeUniqueName().ToWString(), U(folder / "a(1).pdf"));
    std::ofstream(folder / "a(1).pdf") << "x";
    EXPECT_EQ(PathBuffer(base).MakeUniqueName().ToWString(), U(folder / "a(2).pdf"));
    ::mkdir((folder / "out").c_str(), 0700);
    EXPECT_EQ(PathBuffer(U(folder / "out")).MakeUniqueName().ToWString(), U(folder / "out(1)"));
}

TEST(PathBuffer, UniqueTempNamesAreCreatedPrivately)
{
    ScopedTempFolder folder;
    ScopedEnvironment tmp("TMPDIR", folder.Path().string());
    PathBuffer first = PathBuffer().MakeUniqueTempName();
    PathBuffer second = PathBuffer().MakeUniqueTempName();
    ASSERT_FALSE(first.IsEmpty());
    // The names must differ although nothing was written in between; each call has already created
    // its file, as the stat below shows for the first.
    EXPECT_NE(first, second);
    const std::u16string name = first.FindFileName();
    // Two underscores, eight uppercase hex digits and two underscores make 12 characters.
    ASSERT_EQ(name.size(), 12u);
    EXPECT_EQ(name.substr(0, 2), u"__");
    EXPECT_EQ(name.substr(10), u"__");
    for (char16_t c : name.substr(2, 8)) {
        EXPECT_TRUE((c >= u'0' && c <= u'9') || (c >= u'A' && c <= u'F'));
    }
    EXPECT_EQ(PathBuffer(first).RemoveFileSpec().ToWString(), U(folder.Path().string()));
    struct stat info {};
    ASSERT_EQ(::stat(first.ToUtf8().c_str(), &info), 0);
    EXPECT_TRUE(S_ISREG(info.st_mode));
    // The mask strips the file type bits; what remains allows reading and writing by the owner
    // alone.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
}

TEST(PathBuffer, SpecialFoldersFollowTheUsersSettings)
{
    ScopedTempFolder folder;
    ScopedEnvironment home("HOME", folder.Path().string());
    ScopedEnvironment config("XDG_CONFIG_HOME", folder / "config");
    // The folder from XDG_CONFIG_HOME is returned although it was not created, and so is Documents
    // below.
    EXPECT_EQ(PathBuffer().SetSpecialFolder(PathBuffer::kCsidlAppData).ToWString(), U(folder / "config"));
    EXPECT_EQ(PathBuffer().SetMyDocuments().ToWString(), U(folder / "Documents"));
    // No videos or documents folder on disk: the home folder.
    EXPECT_EQ(PathBuffer().SetMyVideos().ToWString(), U(folder.Path().string()));
    // An unknown folder number gives an empty path.
    EXPECT_TRUE(PathBuffer().SetSpecialFolder(12345).IsEmpty());
    EXPECT_TRUE(PathBuffer().SetModuleFileName().Exists());
    EXPECT_EQ(PathBuffer().SetProgramFolderFile(u"Halvesk").RemoveFileSpec(),
              PathBuffer().SetModuleFileName().RemoveFileSpec());
}
