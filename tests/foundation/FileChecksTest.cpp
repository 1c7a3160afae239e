/*
 * Runs the file predicates, the readable and writable checks and the ownership rules of TempFile
 * against real files in a scratch folder. The two checks report a failure through a message box,
 * so their tests install scripted answers or a presenter of their own before the call and inspect
 * the recorded requests afterwards. A missing file gets a plain notice, while an entry that exists
 * but cannot be opened gets a Retry/Cancel loop.
 */
#include "foundation/FileChecks.h"

#include "foundation/TempFile.h"
#include "foundation/TextConversions.h"
#include "platform/ui/MessageBox.h"
#include "tests/support/ScopedTempFolder.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sys/stat.h>

TEST(FileChecks, RecognisesPdfFilesByExtensionAndKind)
{
    ScopedTempFolder folder;
    std::ofstream(folder / "A.PDF") << "%PDF-1.4";
    std::ofstream(folder / "b.txt") << "text";
    // The name passes the extension test, so only the check of the entry's kind can turn this one
    // down.
    std::filesystem::create_directory(folder / "x.pdf");
    EXPECT_TRUE(IsPdfFile(Utf8ToUtf16(folder / "A.PDF")));
    EXPECT_FALSE(IsPdfFile(Utf8ToUtf16(folder / "b.txt")));
    EXPECT_FALSE(IsPdfFile(Utf8ToUtf16(folder / "x.pdf")));
    EXPECT_FALSE(IsPdfFile(Utf8ToUtf16(folder / "missing.pdf")));
    EXPECT_FALSE(IsPdfFile(u""));
}

TEST(FileChecks, MissingFileShowsTheSystemText)
{
    ScopedTempFolder folder;
    ui::ScopedMessageBoxAnswers answers;
    EXPECT_FALSE(CheckFileReadable(Utf8ToUtf16(folder / "missing.pdf")));
    ASSERT_EQ(answers.Requests().size(), 1u);
    EXPECT_EQ(answers.Requests()[0].text, u"No such file or directory");
    EXPECT_EQ(answers.Requests()[0].type, unsigned(ui::MB_OK));
}

TEST(FileChecks, ReadableFilePassesSilently)
{
    ScopedTempFolder folder;
    std::ofstream(folder / "a.pdf") << "%PDF";
    ui::ScopedMessageBoxAnswers answers;
    EXPECT_TRUE(CheckFileReadable(Utf8ToUtf16(folder / "a.pdf")));
    EXPECT_TRUE(CheckFileWritable(Utf8ToUtf16(folder / "a.pdf")));
    EXPECT_TRUE(answers.Requests().empty());
}

TEST(FileChecks, UnreadableFileAsksAgainUntilItCanBeRead)
{
    ScopedTempFolder folder;
    const std::string path = folder / "a.pdf";
    // A folder in the file's place cannot be opened as a file, whoever runs the test.
    std::filesystem::create_directory(path);
    // Answers Retry to each box and swaps the folder for a real file during the second one, before
    // returning. Attempts one and two fail and the third succeeds, which makes two boxes.
    struct Presenter : ui::MessageBoxPresenter {
        std::string path;
        std::vector<ui::MessageBoxRequest> shown;
        int Show(const ui::MessageBoxRequest& request) override
        {
            shown.push_back(request);
            if (shown.size() == 2) {
                std::filesystem::remove(path);
                std::ofstream(path) << "%PDF";
            }
            return ui::IDRETRY;
        }
    };
    auto presenter = std::make_shared<Presenter>();
    presenter->path = path;
    ui::SetMessageBoxPresenter(presenter);
    EXPECT_TRUE(CheckFileReadable(Utf8ToUtf16(path)));
    // Uninstalled before the ASSERT below, which leaves the test at once on failure and would keep
    // this presenter in place for later tests.
    ui::SetMessageBoxPresenter(nullptr);
    ASSERT_EQ(presenter->shown.size(), 2u);
    EXPECT_EQ(presenter->shown[0].text, u"Could not open file " + Utf8ToUtf16(path) + u" for reading. Is a directory");
    EXPECT_EQ(presenter->shown[0].type, unsigned(ui::MB_RETRYCANCEL | ui::MB_ICONEXCLAMATION));
}

TEST(FileChecks, CancelEndsTheRetries)
{
    ScopedTempFolder folder;
    std::filesystem::create_directory(folder / "a.pdf");
    ui::ScopedMessageBoxAnswers answers({ui::IDRETRY, ui::IDCANCEL});
    EXPECT_FALSE(CheckFileReadable(Utf8ToUtf16(folder / "a.pdf")));
    EXPECT_EQ(answers.Requests().size(), 2u);
    // Both scripted answers are used up by now; only the newest box is compared, for its "writing"
    // text.
    EXPECT_FALSE(CheckFileWritable(Utf8ToUtf16(folder / "a.pdf")));
    EXPECT_EQ(answers.Requests().back().text,
              u"Could not open file " + Utf8ToUtf16(folder / "a.pdf") + u" for writing. Is a directory");
}

TEST(TempFile, DeletesItsFileUnlessReleased)
{
    ScopedTempFolder folder;
    std::ofstream(folder / "a") << "x";
    std::ofstream(folder / "b") << "x";
    {
        TempFile a(Utf8ToUtf16(folder / "a"));
        // The duty to delete goes over to the new object, while b gives its own up through
        // Release. The inner block ends these lifetimes before the files are looked for.
        TempFile moved = std::move(a);
        TempFile b(Utf8ToUtf16(folder / "b"));
        EXPECT_EQ(b.Release(), Utf8ToUtf16(folder / "b"));
        TempFile empty;
    }
    EXPECT_FALSE(std::filesystem::exists(folder / "a"));
    EXPECT_TRUE(std::filesystem::exists(folder / "b"));
}
