// The book details dialog: author, title, the file name as title, the show flag, and a
// crop rectangle drawn on the preview that the e-book export keeps to.

#include "tests/ui/MainDialogTestSupport.h"

#include "tests/support/TestResources.h"
#include "ui/CBookDetailsDlg.h"
#include "ui/DatalogicsPreviewCtrlWrapper.h"
#include "ui/DialogItems.h"
#include "ui/PreviewPane.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QToolButton>

namespace {

QString Q(const std::filesystem::path& path)
{
    return QString::fromStdString(path.string());
}

// Drags a rectangle on the preview from and to fractions of the shown page.
void DragOnPage(PDFPreviewCtrl* preview, QPointF from, QPointF to)
{
    // The fractions are measured from the page's rectangle, not the widget's. On a page 200 pixels
    // wide, 0.5 lies 100 pixels from its left edge and 1.3 lies 260, which is beyond the page.
    const QRect page = preview->GetPageRect();
    const auto at = [&](QPointF f) {
        return page.topLeft() + QPoint(static_cast<int>(page.width() * f.x()), static_cast<int>(page.height() * f.y()));
    };
    // The move is sent between press and release, so the preview sees the second corner while the
    // button is still down.
    QTest::mousePress(preview, Qt::LeftButton, {}, at(from));
    QTest::mouseMove(preview, at(to));
    QTest::mouseRelease(preview, Qt::LeftButton, {}, at(to));
}

} // namespace

class BookDetailsTest : public ::testing::Test {
protected:
    // Declared first, so the library session starts before a test body and ends after the dialogs
    // in it are gone.
    PdfLibrarySession m_session;
    ScopedTempFolder m_folder;
};

// Runs the dialog twice on one settings block. The cancelled run must leave the block and the flag
// alone; the accepted run must change both.
TEST_F(BookDetailsTest, FileNameAsTitleCancelAndTheShowFlag)
{
    // The block holds a pointer to this flag rather than a copy, so the flag has to outlive the
    // block and is checked directly.
    std::atomic<int> flag = 1;
    EbookOptions block;
    block.author = u"Ann Author";
    block.title = u"Old title";
    block.showBookDetails = &flag;
    // The name has two dots on purpose: only the last extension is dropped, which gives the title
    // "report.final".
    const auto input = m_folder.Path() / "report.final.pdf";
    std::filesystem::copy_file(SamplePdf(), input);

    {
        CBookDetailsDlg dialog;
        // False fills the dialog from the block; true, used after the second run, copies the
        // dialog's values back.
        dialog.ExchangeSettings(block, false);
        dialog.SetInputPath(ToU16(input));
        // exec() blocks until the dialog ends, so the steps are queued beforehand and run inside
        // its event loop.
        QTimer::singleShot(0, &dialog, [&]() {
            EXPECT_EQ(FindItem<QLineEdit>(&dialog, 136)->text(), QStringLiteral("report.final.pdf"));
            EXPECT_EQ(FindItem<QLineEdit>(&dialog, 104)->text(), QStringLiteral("Ann Author"));
            // This text is not saved, so the next click drops it: the title comes from the file
            // name and the author goes back to the block's value.
            FindItem<QLineEdit>(&dialog, 104)->setText(QStringLiteral("Typed since"));
            FindItem<QToolButton>(&dialog, 3003)->click();
            EXPECT_EQ(FindItem<QLineEdit>(&dialog, 129)->text(), QStringLiteral("report.final"));
            EXPECT_EQ(FindItem<QLineEdit>(&dialog, 104)->text(), QStringLiteral("Ann Author")); // reverted
            FindItem<QCheckBox>(&dialog, 162)->click();
            dialog.reject();
        });
        EXPECT_EQ(dialog.exec(), QDialog::Rejected);
    }
    // The check box was clicked before the cancel, yet the flag behind the pointer must still be
    // 1.
    EXPECT_EQ(block.title, u"Old title");
    EXPECT_EQ(flag.load(), 1);

    CBookDetailsDlg dialog;
    dialog.ExchangeSettings(block, false);
    dialog.SetInputPath(ToU16(input));
    QTimer::singleShot(0, &dialog, [&]() {
        FindItem<QToolButton>(&dialog, 3003)->click();
        FindItem<QCheckBox>(&dialog, 162)->click();
        // A rectangle reaching outside the page gives no crop.
        FindItem<QToolButton>(&dialog, 3010)->click();
        PDFPreviewCtrl* preview = dialog.GetPreviewPane()->GetPreview();
        // The drag starts in the middle of the page and ends 30% of its width past the right edge
        // and 20% of its height below the bottom.
        DragOnPage(preview, {0.5, 0.5}, {1.3, 1.2});
        dialog.accept();
    });
    ASSERT_EQ(dialog.exec(), QDialog::Accepted);
    dialog.ExchangeSettings(block, true);
    EXPECT_EQ(block.title, u"report.final");
    EXPECT_EQ(flag.load(), 0);
    pdfl::ASFixedPoint topLeft;
    pdfl::ASFixedPoint bottomRight;
    EXPECT_FALSE(dialog.GetCropRect(topLeft, bottomRight));
}

using BookDetailsConversionTest = MainDialogFixture;

// Follows the values typed in the dialog through a real conversion and looks for them in the
// finished book.
TEST_F(BookDetailsConversionTest, TitleAuthorAndCropReachTheBook)
{
    using namespace folvane::testing;
    if (!HaveProgram("unzip"))
        FOLVANE_SKIP_UNLESS_REQUIRED("unzip is missing");
    // The accessor returns a reference; setting it to 1 makes the details dialog appear during the
    // conversion.
    GetEpubShowBookDetails() = 1;
    m_dialog->GetSettings().m_outputFormat = OF_EPUB;
    Open();
    // No click on "Add File" follows, so the list is empty when 274 is clicked and the document
    // has to come from this prepared answer.
    m_chosenFiles = {ToU16(CopySample("columns.pdf"))};
    // The watcher must exist before the click that leads to the dialog. It is kept in a variable
    // so that its count can be read at the end.
    std::unique_ptr<WhenShown> details(WhenShown::Watch<CBookDetailsDlg>([](CBookDetailsDlg* dialog) {
        FindItem<QLineEdit>(dialog, 104)->setText(QStringLiteral("Bea Writer"));
        FindItem<QLineEdit>(dialog, 129)->setText(QStringLiteral("Two Columns Only Left"));
        PreviewPane* pane = dialog->GetPreviewPane();
        // Page 2 holds two columns; keep the left one.
        FindItem<QToolButton>(pane, 135)->click();
        EXPECT_EQ(FindItem<QLabel>(pane, 155)->text(), QStringLiteral("2/3"));
        FindItem<QToolButton>(dialog, 3010)->click();
        // The right edge at 0.45 of the width stays left of the middle, so the second column falls
        // outside the crop.
        DragOnPage(pane->GetPreview(), {0.02, 0.02}, {0.45, 0.6});
        FindItem<QToolButton>(dialog, 3010)->click(); // off again: the selection stays
        dialog->accept();
    }));
    Click(274);
    ASSERT_TRUE(WaitUntil([&]() { return m_success.shown; }, 120000));
    WaitForIdle();
    EXPECT_EQ(details->Count(), 1);
    const auto output = m_outputs / "columns.epub";
    // With -p unzip writes the contents of the archive's members to standard output, so one search
    // covers the whole book.
    ToolResult text = RunTool(QStringLiteral("unzip"), {QStringLiteral("-p"), Q(output)});
    ASSERT_EQ(text.status, 0);
    EXPECT_TRUE(text.output.contains(QStringLiteral("Bea Writer")));
    EXPECT_TRUE(text.output.contains(QStringLiteral("Two Columns Only Left")));
    // Both checks are needed: the left text shows that the page was converted, the missing right
    // text that the crop was applied.
    EXPECT_TRUE(text.output.contains(QStringLiteral("The left column starts here"))) << text.output.toStdString();
    EXPECT_FALSE(text.output.contains(QStringLiteral("The right column follows")));
}
