// The preview: pages drawn by the installed drawer on a thread of its own, paging, the
// zoom table, scrolling, passwords and the selection in page coordinates.

#include "tests/ui/MainDialogTestSupport.h"

#include "tests/support/TestResources.h"
#include "ui/DatalogicsPreviewCtrlWrapper.h"
#include "ui/PreviewPane.h"
#include "ui/PreviewPageDrawer.h"

#include <QScrollBar>
#include <QThread>
#include <QToolButton>

#include <atomic>

namespace {

// The path hangs off the source directory compiled into the test, so the working directory does
// not matter.
std::filesystem::path PdfFixture(const char* name)
{
    return std::filesystem::path(FOLVANE_SOURCE_DIR) / "tests" / "fixtures" / "pdf" / name;
}

// Paints every page a colour of its own and notes the thread it ran on.
class ColourDrawer : public PreviewPageDrawer {
public:
    // Page index 0 comes out red and every other index blue. The colour therefore tells the first
    // page from a later one, but not the second from the third.
    bool DrawPage(const PreviewDrawRequest& request, QImage& picture) override
    {
        // The old value is part of the condition, so one call on the window's thread turns the
        // flag false for good and later calls cannot hide it.
        offUiThread = offUiThread && QThread::currentThread() != qApp->thread();
        ++calls;
        // A plain string, unlike the two atomics: the test reads it only after IsPageDrawn has
        // reported true.
        lastPassword = request.password;
        picture.fill(request.pageIndex == 0 ? QColor(200, 0, 0) : QColor(0, 0, 200));
        return true;
    }
    // Atomic because DrawPage writes them on the drawing thread while the test reads them on the
    // window's.
    std::atomic<int> calls = 0;
    std::atomic<bool> offUiThread = true;
    std::string lastPassword;
};

// A password conversation: answers are used up from the front, and asked keeps the text each call
// came in with.
struct PasswordScript {
    std::vector<std::u16string> answers;
    std::vector<std::u16string> asked; // "" for a question, "ERROR" for the final notice
};

// The text goes both ways. On entry it tells the kind of call ("", "RETRY" or "ERROR"); when the
// function returns true it holds the password. The client pointer is the one given to
// SetPasswordCallback, so the script has to live as long as the preview may ask.
bool ScriptedPassword(std::u16string* text, const std::u16string&, void* client)
{
    auto* script = static_cast<PasswordScript*>(client);
    // Recorded first, because an answer overwrites the same string further down.
    script->asked.push_back(*text);
    if (*text == u"ERROR")
        return false;
    // A script that has run out of answers acts as a user who cancels.
    if (script->answers.empty())
        return false;
    *text = script->answers.front();
    script->answers.erase(script->answers.begin());
    return true;
}

} // namespace

class PreviewTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_drawer = std::make_shared<ColourDrawer>();
        // Installed before the pane exists, so that its pages go to this drawer from the start.
        SetPreviewPageDrawer(m_drawer);
        m_pane = std::make_unique<PreviewPane>(false);
        // The size matters to the tests: the fit-page zoom, the margins and the scroll steps are
        // worked out from it.
        m_pane->resize(400, 500);
        m_pane->show();
        m_preview = m_pane->GetPreview();
    }
    void TearDown() override
    {
        // The pane goes first, while its drawer is still installed. The fixture's own pointer
        // keeps the drawer alive beyond both steps.
        m_pane.reset();
        SetPreviewPageDrawer(nullptr);
    }
    // Items are found by object name, so 155 becomes "item155". The result is used without a null
    // check: the id has to exist in the pane.
    QString Label(int id) const { return m_pane->findChild<QLabel*>(QStringLiteral("item%1").arg(id))->text(); }

    // Declared first, so the library session is built before the pane and the drawer and destroyed
    // after them.
    PdfLibrarySession m_session;
    std::shared_ptr<ColourDrawer> m_drawer;
    std::unique_ptr<PreviewPane> m_pane;
    // Obtained from the pane and not deleted here; it must not be used once TearDown has reset
    // m_pane.
    DatalogicsPreviewCtrlWrapper* m_preview = nullptr;
};

TEST_F(PreviewTest, DrawsPagesOffTheWindowThreadAndPagesThroughTheFile)
{
    ASSERT_TRUE(m_preview->LoadDocument(ToU16(SamplePdf())));
    // The document was loaded on the preview itself, so the labels are refreshed by hand. After
    // the button click below no such call is needed.
    m_pane->UpdateLabels();
    EXPECT_EQ(m_preview->GetPageCount(), 3);
    EXPECT_EQ(Label(155), QStringLiteral("1/3"));
    // Loading returns before the page is drawn, so the picture may be looked at only after this
    // wait.
    ASSERT_TRUE(WaitUntil([&]() { return m_preview->IsPageDrawn(); }, 10000));
    EXPECT_TRUE(m_drawer->offUiThread);
    EXPECT_EQ(m_preview->GetPagePicture().pixelColor(2, 2), QColor(200, 0, 0));
    // The page shown at the fit-page zoom, centred, with its margin.
    const QRect page = m_preview->GetPageRect();
    EXPECT_GE(page.left(), 17);
    EXPECT_GE(page.top(), 17);
    EXPECT_LE(page.right(), m_preview->width() - 17);
    EXPECT_LE(page.bottom(), m_preview->height() - 17);
    // The picture checked above is the page alone, while this is what the control paints. The
    // point (3, 3) lies in the margin of at least 17 pixels and so shows the grey background.
    const QImage screen = m_preview->grab().toImage();
    EXPECT_EQ(screen.pixelColor(page.center()), QColor(200, 0, 0));
    EXPECT_EQ(screen.pixelColor(3, 3), QColor(128, 128, 128));

    QTest::mouseClick(m_pane->findChild<QToolButton*>(QStringLiteral("item135")), Qt::LeftButton);
    EXPECT_EQ(Label(155), QStringLiteral("2/3"));
    ASSERT_TRUE(WaitUntil([&]() { return m_preview->IsPageDrawn(); }, 10000));
    EXPECT_EQ(m_preview->GetPagePicture().pixelColor(2, 2), QColor(0, 0, 200));
    // The paging calls return whether the page changed. From 2/3 LastPage moves to index 2,
    // counted from zero, and NextPage then has nowhere to go; FirstPage and PreviousPage mirror
    // this at the other end.
    EXPECT_TRUE(m_preview->LastPage());
    EXPECT_FALSE(m_preview->NextPage());
    EXPECT_EQ(m_preview->GetCurrentPage(), 2);
    EXPECT_TRUE(m_preview->FirstPage());
    EXPECT_FALSE(m_preview->PreviousPage());
}

TEST_F(PreviewTest, ZoomTableScrollingAndPercentages)
{
    ASSERT_TRUE(m_preview->Open(ToU16(SamplePdf())));
    const auto& table = m_preview->GetZoomTable();
    EXPECT_GE(table.size(), 16u);
    EXPECT_TRUE(std::is_sorted(table.begin(), table.end(),
                               [](const ZOOM_DESC& a, const ZOOM_DESC& b) { return a.zoom < b.zoom; }));
    double fit = 0;
    ASSERT_TRUE(m_preview->GetZoom(fit));
    // Zooming out to the smallest step and past it.
    while (true) {
        // The loop has no step limit and ends when ZoomOut leaves the zoom as it was. Comparing
        // doubles exactly is fine here, since an unmoved zoom is the same value.
        double before = 0;
        m_preview->GetZoom(before);
        m_preview->ZoomOut();
        double after = 0;
        m_preview->GetZoom(after);
        if (after == before)
            break;
    }
    double smallest = 0;
    m_preview->GetZoom(smallest);
    EXPECT_DOUBLE_EQ(smallest, 0.01);
    m_preview->ZoomIn();
    m_preview->ZoomIn();
    // 0.125 is 12.5 percent and is reported as 12; two steps later a third is reported as 33.
    EXPECT_EQ(m_preview->GetZoomPercent(), 12); // 0.125
    m_preview->ZoomIn();
    m_preview->ZoomIn();
    EXPECT_EQ(m_preview->GetZoomPercent(), 33); // 1/3
    // Thirty steps from a third have to end at the table's last entry, and any steps left over
    // must stay there.
    for (int i = 0; i < 30; ++i)
        m_preview->ZoomIn();
    double largest = 0;
    m_preview->GetZoom(largest);
    EXPECT_DOUBLE_EQ(largest, 8.0);

    auto* vertical = m_pane->findChild<QScrollBar*>(QStringLiteral("item206"));
    auto* horizontal = m_pane->findChild<QScrollBar*>(QStringLiteral("item205"));
    // At zoom 8.0 the page is larger than the control both ways, so both bars have something to
    // scroll.
    EXPECT_TRUE(vertical->isEnabled());
    EXPECT_TRUE(horizontal->isEnabled());
    m_preview->ScrollVertically(PDFPreviewCtrl::SB_LINEDOWN, 0);
    EXPECT_EQ(m_preview->GetScrollPosition().y(), 20);
    // A page step is the control's height less one 20 pixel line, which keeps a strip of the old
    // view. With a height of 480 the position goes from 20 to 480.
    m_preview->ScrollVertically(PDFPreviewCtrl::SB_PAGEDOWN, 0);
    EXPECT_EQ(m_preview->GetScrollPosition().y(), 20 + m_preview->height() - 20);
    m_preview->ScrollVertically(PDFPreviewCtrl::SB_LINEUP, 0);
    // A thumb position far beyond the range is cut to the bar's maximum, and the bar itself is
    // moved to match.
    m_preview->ScrollHorizontally(PDFPreviewCtrl::SB_THUMBTRACK, 1000000);
    EXPECT_EQ(m_preview->GetScrollPosition().x(), horizontal->maximum());
    EXPECT_EQ(horizontal->value(), horizontal->maximum());
    // The scroll bar itself moves the page too.
    vertical->setValue(40);
    EXPECT_EQ(m_preview->GetScrollPosition().y(), 40);
    // A resize goes back to fit page, scrolled to the top.
    m_pane->resize(420, 520);
    // Lets pending layout and resize events through before the zoom is read.
    QApplication::processEvents();
    double again = 0;
    m_preview->GetZoom(again);
    // The zoom was 8.0 before the resize, so a value below 2.0 shows that it was given up.
    EXPECT_LT(again, 2.0);
    EXPECT_EQ(m_preview->GetScrollPosition(), QPoint(0, 0));
}

TEST_F(PreviewTest, SelectionIsReportedInPageCoordinatesOnlyWhenOnThePage)
{
    ASSERT_TRUE(m_preview->LoadDocument(ToU16(SamplePdf())));
    pdfl::ASFixedPoint topLeft;
    pdfl::ASFixedPoint bottomRight;
    EXPECT_FALSE(m_preview->GetSelection(topLeft, bottomRight));
    // One rectangle serves all the drags below; it holds because nothing here changes the size,
    // zoom or scroll position.
    const QRect page = m_preview->GetPageRect();
    // Without selection mode a drag selects nothing.
    QTest::mousePress(m_preview, Qt::LeftButton, {}, page.topLeft() + QPoint(5, 5));
    QTest::mouseMove(m_preview, page.center());
    QTest::mouseRelease(m_preview, Qt::LeftButton, {}, page.center());
    EXPECT_FALSE(m_preview->GetSelection(topLeft, bottomRight));

    m_preview->SetSelectionMode(true);
    // The drag runs from a tenth to a half of the page in both directions. On a page 300 pixels
    // wide that is from 30 to 150, or 120 pixels.
    const QPoint from = page.topLeft() + QPoint(page.width() / 10, page.height() / 10);
    const QPoint to = page.topLeft() + QPoint(page.width() / 2, page.height() / 2);
    QTest::mousePress(m_preview, Qt::LeftButton, {}, from);
    QTest::mouseMove(m_preview, to);
    QTest::mouseRelease(m_preview, Qt::LeftButton, {}, to);
    ASSERT_TRUE(m_preview->GetSelection(topLeft, bottomRight));
    // PDF user space: y grows upwards, so the top corner has the larger y.
    EXPECT_LT(topLeft.h, bottomRight.h);
    EXPECT_GT(topLeft.v, bottomRight.v);
    double zoom = 0;
    m_preview->GetZoom(zoom);
    // Coordinates are 16.16 fixed point, so 65536 is one point, and one point covers zoom pixels.
    // 120 pixels at zoom 0.5 make 240 points; the tolerance of 2 takes up the rounding to whole
    // pixels.
    const double widthPoints = (bottomRight.h - topLeft.h) / 65536.0;
    EXPECT_NEAR(widthPoints, (to.x() - from.x()) / zoom, 2.0);

    // A click without dragging keeps the selection.
    QTest::mouseClick(m_preview, Qt::LeftButton, {}, page.bottomRight() - QPoint(3, 3));
    EXPECT_TRUE(m_preview->GetSelection(topLeft, bottomRight));
    // A drag from outside the page: no valid selection.
    QTest::mousePress(m_preview, Qt::LeftButton, {}, QPoint(2, 2));
    // The drag ends on the page, but its start at (2, 2) is in the margin. The selection made
    // earlier does not survive it either.
    QTest::mouseMove(m_preview, page.center());
    QTest::mouseRelease(m_preview, Qt::LeftButton, {}, page.center());
    EXPECT_FALSE(m_preview->GetSelection(topLeft, bottomRight));
}

TEST_F(PreviewTest, PasswordsAreTriedThreeTimesAndBadFilesShowTheDefault)
{
    PasswordScript script;
    script.answers = {u"one", u"two", u"three"};
    m_preview->SetPasswordCallback(ScriptedPassword, &script);
    // The qualified name calls the base class's Open with its two arguments directly, past the
    // wrapper.
    EXPECT_FALSE(m_preview->PDFPreviewCtrl::Open(ToU16(PdfFixture("enc-rc4-user.pdf")), 1));
    // The second and third questions are marked as coming after a refused answer.
    EXPECT_EQ(script.asked, (std::vector<std::u16string> {u"", u"RETRY", u"RETRY", u"ERROR"}));
    EXPECT_EQ(m_preview->GetPageCount(), -1);

    script = {};
    m_preview->SetPasswordCallback(ScriptedPassword, &script);
    EXPECT_FALSE(m_preview->PDFPreviewCtrl::Open(ToU16(PdfFixture("enc-rc4-user.pdf")), 1));
    // One entry also means that a cancelled question is not followed by the "ERROR" notice.
    EXPECT_EQ(script.asked.size(), 1u); // cancelled at once

    // The callback still points at this script, so new answers are enough.
    script.answers = {u"reader"};
    script.asked.clear();
    ASSERT_TRUE(m_preview->PDFPreviewCtrl::Open(ToU16(PdfFixture("enc-rc4-user.pdf")), 1));
    ASSERT_TRUE(WaitUntil([&]() { return m_preview->IsPageDrawn(); }, 10000));
    // The accepted password travels with each draw request, as the drawer gets its own copy of it
    // there.
    EXPECT_EQ(m_drawer->lastPassword, "reader");

    EXPECT_FALSE(m_preview->LoadDocument(u"/nonexistent/file.pdf"));
    EXPECT_TRUE(m_preview->IsShowingDefault());
    m_pane->UpdateLabels();
    // The default document of ours: one page, fitted to the control.
    EXPECT_EQ(m_preview->GetPageCount(), 1);
    EXPECT_EQ(Label(155), QStringLiteral("1/1"));
}

// The program's own drawer: pages of the development corpus drawn through the PDF library.
TEST(PreviewDrawing, CorpusPagesAreDrawnWithTheirContent)
{
    using namespace folvane::testing;
    if (CorpusDir().empty())
        FOLVANE_SKIP_UNLESS_REQUIRED("the corpus is missing");
    // No drawer is installed here, so the preview uses its default one. The session comes before
    // the pane so that it also outlives it.
    PdfLibrarySession session;
    PreviewPane pane(false);
    pane.resize(420, 520);
    pane.show();
    DatalogicsPreviewCtrlWrapper* preview = pane.GetPreview();
    int drawn = 0;
    for (const char* name : {"prose/cairo-doc.pdf", "fonts/allkinds.pdf", "images/jpeg-photo.pdf", "broken/tugboat-badxref.pdf"}) {
        const auto path = CorpusDir() / name;
        // A corpus may lack a file; the count at the end still wants three of the four.
        if (!std::filesystem::is_regular_file(path))
            continue;
        SCOPED_TRACE(name);
        ASSERT_TRUE(preview->LoadDocument(ToU16(path)));
        // The result is ignored because a file with a single page simply stays on it.
        preview->NextPage();
        ASSERT_TRUE(WaitUntil([&]() { return preview->IsPageDrawn(); }, 20000));
        const QImage& picture = preview->GetPagePicture();
        // Every second pixel of every second row is looked at, a quarter of the picture. A blank
        // white page gives no pixel darker than 200 and fails.
        int dark = 0;
        for (int y = 0; y < picture.height(); y += 2)
            for (int x = 0; x < picture.width(); x += 2)
                dark += qGray(picture.pixel(x, y)) < 200 ? 1 : 0;
        EXPECT_GT(dark, 20) << "the page shows its content";
        ++drawn;
    }
    EXPECT_GE(drawn, 3);
}

// The main window's preview shows the chosen file's pages with its viewer row.
TEST_F(MainDialogFixture, TheMainWindowPreviewShowsTheChosenFile)
{
    Open();
    m_dialog->AddFiles({ToU16(CopySample("shown.pdf"))});
    DatalogicsPreviewCtrlWrapper* preview = m_dialog->GetPreview();
    EXPECT_TRUE(preview->IsShowing(ToU16(m_inputs / "shown.pdf")));
    EXPECT_EQ(m_dialog->GetItem<QLabel>(155)->text(), QStringLiteral("1/3"));
    Click(135);
    EXPECT_EQ(m_dialog->GetItem<QLabel>(155)->text(), QStringLiteral("2/3"));
    // Only a change of this text is checked, not its wording, so the test does not depend on the
    // starting zoom.
    const QString before = m_dialog->GetItem<QLabel>(151)->text();
    Click(140);
    EXPECT_NE(m_dialog->GetItem<QLabel>(151)->text(), before);
    EXPECT_TRUE(WaitUntil([&]() { return preview->IsPageDrawn(); }, 10000));
}
