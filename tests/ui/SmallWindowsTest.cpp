/*
 * Exercises the small windows and helpers around the main dialog by building each on the test's
 * own stack and checking its state directly. Whatever needs the event loop is either awaited with
 * WaitUntil or, for modal dialogs, queued on a zero timer before exec() so that it runs inside the
 * dialog's own loop. Some state belongs to the whole process: the desktop opener, the current
 * balloon and XDG_RUNTIME_DIR. Tests that change it put it back or clear it before they end, so
 * that the next test starts clear of it.
 */
#include "tests/ui/UiTestSupport.h"

#include "engine/ConversionSettings.h"
#include "tests/engine/EngineTestSupport.h"
#include "ui/CAboutDlg.h"
#include "ui/CBalloonMsgWnd.h"
#include "ui/CBrenvikProgressBar.h"
#include "ui/CCustomComboBox.h"
#include "ui/CHyperLink.h"
#include "ui/CSuccessDlg.h"
#include "ui/DesktopOpener.h"
#include "ui/SetupMutex.h"
#include "ui/ScreenKeeper.h"
#include "ui/WindowHelpers.h"

#include <QComboBox>
#include <QGuiApplication>
#include <QScreen>

#include <QLabel>
#include <QListWidget>
#include <QPushButton>

TEST(CBrenvikProgressBar, FillsByPagesOrOcrAndRunsTheMarqueeUntilProgressArrives)
{
    CBrenvikProgressBar bar;
    bar.resize(300, 16);
    bar.SetProgress(3, 10, false);
    // The fill is the done share of the bar's width: 3 of 10 on 300 pixels gives 90. The OCR flag
    // changes the look and leaves this width alone.
    EXPECT_EQ(bar.GetFillWidth(), 90);
    EXPECT_FALSE(bar.IsOcrLook());
    bar.SetProgress(3, 10, true);
    EXPECT_EQ(bar.GetFillWidth(), 90);
    EXPECT_TRUE(bar.IsOcrLook());
    bar.SetProgress(1, 0, false); // no total: nothing filled, no division by zero
    EXPECT_EQ(bar.GetFillWidth(), 0);
    bar.StartMarquee();
    // Starting a marquee that already runs must be harmless, and a single SetProgress must still
    // end it.
    bar.StartMarquee();
    EXPECT_TRUE(bar.IsMarqueeRunning());
    bar.SetProgress(5, 10, false);
    EXPECT_FALSE(bar.IsMarqueeRunning());
    EXPECT_EQ(bar.GetFillWidth(), 150);
    bar.Reset();
    EXPECT_EQ(bar.GetFillWidth(), 0);
}

TEST(CSuccessDlg, ListsTheFilesAndOpensTheSelectedFileOrItsFolder)
{
    std::vector<std::u16string> opened;
    // The recorder takes the place of the real opener, so no desktop program starts. It holds a
    // reference to the local list and therefore has to be removed before the test returns.
    SetDesktopOpener([&](const std::u16string& path) { opened.push_back(path); });
    {
        CSuccessDlg empty(false);
        empty.SetCountText(u"0 files converted");
        // exec() blocks until the dialog closes, so the checks are queued first and finish with
        // accept(), which lets exec() return. With no files listed, both buttons must be disabled.
        QTimer::singleShot(0, &empty, [&]() {
            EXPECT_FALSE(empty.findChild<QPushButton*>(QStringLiteral("button269"))->isEnabled());
            EXPECT_FALSE(empty.findChild<QPushButton*>(QStringLiteral("button173"))->isEnabled());
            EXPECT_EQ(empty.findChild<QLabel*>(QStringLiteral("count174"))->text(), QStringLiteral("0 files converted"));
            empty.accept();
        });
        empty.exec();
    }
    CSuccessDlg dialog(true);
    dialog.AddFile(u"/out/one.epub");
    dialog.AddFile(u"/out/sub/two.epub");
    EXPECT_EQ(dialog.GetFileCount(), 2);
    QTimer::singleShot(0, &dialog, [&]() {
        auto* list = dialog.findChild<QListWidget*>(QStringLiteral("list201"));
        ASSERT_EQ(list->count(), 2);
        // The list shows only the file name, while the full path is still needed for opening:
        // /out/sub/two.epub appears as two.epub.
        EXPECT_EQ(list->item(1)->text(), QStringLiteral("two.epub"));
        EXPECT_EQ(list->currentRow(), 0);
        EXPECT_NE(dialog.findChild<CHyperLink*>(QStringLiteral("link295")), nullptr);
        // The first row is selected from the start, so this opens /out/one.epub itself. The other
        // button, pressed with the second row selected, opens that file's folder, /out/sub.
        dialog.findChild<QPushButton*>(QStringLiteral("button269"))->click();
        list->setCurrentRow(1);
        dialog.findChild<QPushButton*>(QStringLiteral("button173"))->click();
        dialog.accept();
    });
    dialog.exec();
    SetDesktopOpener(nullptr);
    EXPECT_EQ(opened, (std::vector<std::u16string> {u"/out/one.epub", u"/out/sub"}));
}

TEST(CAboutDlg, ShowsTheProductAndItsCaption)
{
    CAboutDlg about;
    EXPECT_EQ(about.windowTitle(), QStringLiteral("About Folvane"));
    // The label is compared as a whole, so a new version number has to be changed here too.
    EXPECT_EQ(about.findChild<QLabel*>(QStringLiteral("static207"))->text(), QStringLiteral("Folvane 6.3.0.495"));
}

TEST(Balloon, OneAtATimeAndWithoutAWindowNoPosition)
{
    QWidget anchor;
    anchor.setGeometry(100, 100, 40, 20);
    anchor.show();
    ShowBalloonAtWindow(QStringLiteral("Step 1"), QStringLiteral("Click here"), &anchor, CBalloonMsgWnd::kInformation);
    // A QPointer turns null when its widget is destroyed, which is how the test later sees that
    // the second balloon replaced the first.
    QPointer<CBalloonMsgWnd> first = GetCurrentBalloon();
    ASSERT_TRUE(first);
    ASSERT_TRUE(first->GetPosition().has_value());
    // It points at the middle of the widget's left edge and stands to its left.
    EXPECT_EQ(*first->GetPosition(), anchor.mapToGlobal(QPoint(0, anchor.height() / 2)));
    EXPECT_LE(first->frameGeometry().right(), anchor.mapToGlobal(QPoint(0, 0)).x());
    // Without a widget to point at, the balloon still appears but reports no position.
    ShowBalloonAtWindow(QStringLiteral("Step 2"), QStringLiteral("Convert"), nullptr, CBalloonMsgWnd::kInformation);
    EXPECT_TRUE(WaitUntil([&]() { return first.isNull(); }));
    ASSERT_NE(GetCurrentBalloon(), nullptr);
    EXPECT_FALSE(GetCurrentBalloon()->GetPosition().has_value());
    CloseBalloon();
    // CloseBalloon clears the current balloon at once; unlike the replacement above, this is
    // checked without running the event loop.
    EXPECT_EQ(GetCurrentBalloon(), nullptr);
}

TEST(CCustomComboBox, EmptyDropDownMinusOneAndASecondClick)
{
    QWidget window;
    window.resize(400, 300);
    CCustomComboBox combo(&window);
    combo.setGeometry(10, 10, 300, 40);
    combo.CreateParts();
    window.show();
    combo.DropDown();
    // The list window exists before its opening animation ends, so its height is read only once
    // the animation is over.
    ASSERT_TRUE(WaitUntil([&]() { return combo.GetDropDown() && !combo.GetDropDown()->IsAnimating(); }));
    EXPECT_EQ(combo.GetDropDown()->height(), 8); // no entries: only the frame
    combo.DropDown();                           // a second click closes it
    EXPECT_TRUE(WaitUntil([&]() { return combo.GetDropDown() == nullptr; }));

    OutputFormatComboCustom formats(&window);
    formats.setGeometry(10, 60, 345, 41);
    formats.Fill(OF_EPUB);
    EXPECT_EQ(formats.GetCount(), kOutputFormatCount);
    EXPECT_EQ(formats.GetEditLine()->GetItem()->text, QStringLiteral("Electronic Publication (EPUB)"));
    formats.SetCurSel(-1); // keeps the shown entry
    EXPECT_EQ(formats.GetCurSel(), -1);
    EXPECT_EQ(formats.GetEditLine()->GetItem()->text, QStringLiteral("Electronic Publication (EPUB)"));
}

TEST(SetupMutex, IsSeenWhileTheProgramRunsAndLivesInAPrivateFolder)
{
    ScopedTempFolder runtime;
    const char* old = std::getenv("XDG_RUNTIME_DIR");
    // The value is copied because a later setenv may invalidate the pointer from getenv. After
    // that, the old pointer is only tested for null, to tell an unset variable from an empty one.
    const std::string saved = old ? old : "";
    ::setenv("XDG_RUNTIME_DIR", runtime.Path().c_str(), 1);
    {
        EXPECT_FALSE(SetupMutex::IsProgramRunning());
        SetupMutex mutex;
        EXPECT_TRUE(mutex.IsHeld());
        EXPECT_TRUE(SetupMutex::IsProgramRunning());
        // The mask keeps just the read, write and execute bits, which must be 0700: full access
        // for the owner and none for others.
        EXPECT_EQ(std::filesystem::status(runtime.Path() / "brenvik").permissions() & std::filesystem::perms::all,
                  std::filesystem::perms::owner_all);
    }
    // The inner block has destroyed the mutex, so the program must no longer count as running.
    EXPECT_FALSE(SetupMutex::IsProgramRunning());
    // A shared folder open to others is refused rather than used.
    std::filesystem::permissions(runtime.Path() / "brenvik", std::filesystem::perms::all);
    // The folder outlives the mutex. Once opened to everyone (0777), it yields an empty path
    // instead of a lock file in it.
    EXPECT_EQ(SetupMutex::LockFilePath(), "");
    if (old)
        ::setenv("XDG_RUNTIME_DIR", saved.c_str(), 1);
    else
        ::unsetenv("XDG_RUNTIME_DIR");
}

TEST(WindowHelpers, CombosByIdAndOffscreenPictures)
{
    QWidget dialog;
    auto* combo = new QComboBox(&dialog);
    // The helpers find a combo by its object name, "combo" followed by the id, so id 294 reaches
    // this one.
    combo->setObjectName(QStringLiteral("combo294"));
    AddComboItem(&dialog, 294, u"Low (40-bit RC4)");
    AddComboItemFromResource(&dialog, 294, 42);
    AddComboItem(&dialog, 999, u"no such combo"); // nothing happens
    AddComboItem(nullptr, 294, u"no dialog");
    // Only the two calls with a dialog and id 294 add an entry; the text for resource 42 comes
    // second.
    ASSERT_EQ(combo->count(), 2);
    EXPECT_EQ(combo->itemText(1), QStringLiteral("Ready."));
    QPixmap bitmap;
    CreateOffscreenBitmap(bitmap, 20, 10);
    // The size is compared in device-independent units, so it stays 20x10 on a scaled screen,
    // where the pixmap may hold more pixels.
    EXPECT_EQ(bitmap.deviceIndependentSize().toSize(), QSize(20, 10));
}

TEST(CHyperLink, OpensItsAddressOnClickAndFitsItsText)
{
    std::vector<std::u16string> opened;
    SetDesktopOpener([&](const std::u16string& path) { opened.push_back(path); });
    QWidget window;
    CHyperLink link(&window);
    link.setText(QStringLiteral("How do I transfer an EPUB file to my eReader?"));
    link.SetFont(QStringLiteral("Liberation Sans"), 15, 400, false);
    link.SetURL(QStringLiteral("https://example.org/help.htm"));
    EXPECT_EQ(link.toolTip(), QStringLiteral("https://example.org/help.htm"));
    window.show();
    link.show();
    // A font change sizes the label to its text, descenders included.
    EXPECT_TRUE(WaitUntil([&]() { return link.width() > 200; }, 2000));
    // Same family and pixel size as given to SetFont, so these metrics give the least height the
    // label needs.
    QFont drawn(QStringLiteral("Liberation Sans"));
    drawn.setPixelSize(15);
    EXPECT_GE(link.height(), QFontMetrics(drawn).height());
    // Of the three clicks only this one may open the address: the second comes with m_openOnClick
    // off, the third with the link disabled.
    QTest::mouseClick(&link, Qt::LeftButton);
    link.m_openOnClick = false;
    QTest::mouseClick(&link, Qt::LeftButton);
    link.setEnabled(false);
    QTest::mouseClick(&link, Qt::LeftButton);
    SetDesktopOpener(nullptr);
    EXPECT_EQ(opened, std::vector<std::u16string> {u"https://example.org/help.htm"});
}

// A window laid out wider and taller than its screen is shrunk towards its least size and
// moved inside the screen's free area when first shown; one that cannot shrink keeps its
// least size; pop-ups are left to their owners.
TEST(ScreenKeeper, KeepsAWindowWithinItsScreenWhenFirstShown)
{
    // ScreenKeeper is not set up here: the test program's environment installs it on the
    // application before the first test.
    const QScreen* screen = QGuiApplication::primaryScreen();
    ASSERT_NE(screen, nullptr);
    const QRect free = screen->availableGeometry();
    QWidget window;
    window.setMinimumSize(200, 100);
    window.resize(free.width() * 2, free.height() * 2);
    // Twice the free area in size and starting 50 pixels from its far corner, the window needs
    // both shrinking and moving.
    window.move(free.right() - 50, free.bottom() - 50);
    window.show();
    EXPECT_TRUE(free.contains(window.geometry())) << window.width() << "x" << window.height();
    EXPECT_GE(window.width(), 200);

    // The user's own size later is not undone.
    window.hide();
    // 100 pixels wider than the free area, yet the second show must leave this width as it is.
    window.resize(free.width() + 100, 150);
    window.show();
    EXPECT_EQ(window.width(), free.width() + 100);

    QWidget rigid;
    rigid.setFixedSize(free.width() + 40, 120);
    rigid.show();
    EXPECT_EQ(rigid.width(), free.width() + 40);
    EXPECT_EQ(rigid.x(), free.left()); // its top-left corner stays in sight

    QWidget popup(nullptr, Qt::Popup);
    // 300 pixels wide but starting 10 pixels before the right edge, the pop-up sticks out and must
    // still stay where it was put.
    popup.setGeometry(free.right() - 10, free.top(), 300, 40);
    popup.show();
    EXPECT_EQ(popup.x(), free.right() - 10);
}
