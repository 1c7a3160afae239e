// Pictures of every tab and dialog for a person to look at, and a check that no control
// is cut off: each lies inside its window and its text fits. Runs only when
// FOLVANE_SCREENSHOT_DIR names a folder (the screenshot runs under Xvfb at 100% and 200%).

#include "tests/ui/MainDialogTestSupport.h"
#include "tests/ui/ScreenshotSupport.h"

#include "ui/CAboutDlg.h"
#include "ui/CBalloonMsgWnd.h"
#include "ui/CBrenvikProgressBar.h"
#include "ui/CCustomComboBox.h"
#include "ui/CTransparentStatic.h"
#include "ui/SkinArt.h"

#include <QDir>
#include <QScreen>

using Screenshots = MainDialogFixture;

TEST_F(Screenshots, EveryTabAndDialog)
{
    const auto folder = ScreenshotFolder();
    if (!folder)
        GTEST_SKIP() << "FOLVANE_SCREENSHOT_DIR is not set";
    Open();
    m_dialog->move(0, 0); // the window fills a 1600x1000 screen at 200%
    m_dialog->AddFiles({ToU16(CopySample("Annual report 2025.pdf")), ToU16(CopySample("minutes.pdf"))});
    // A folder as a user would have it (nothing is written in this test).
    m_dialog->GetModeFileList(MODE_FROM_PDF).outputFolder = u"/home/alex/Documents/Converted";
    m_dialog->UpdateFolderTexts();
    Save(m_dialog.get(), *folder, "main-convert-from-pdf");

    m_dialog->SetBusy(true);
    m_dialog->SetStatus(u"Converting file \"Annual report 2025.pdf\"...");
    m_dialog->GetProgressBar()->SetProgress(2, 5, false);
    Save(m_dialog.get(), *folder, "main-converting");
    m_dialog->SetBusy(false);
    m_dialog->SetStatus(u"Ready.");

    // The format list, open.
    OutputFormatComboCustom* combo = m_dialog->GetFormatCombo();
    combo->DropDown();
    ASSERT_TRUE(WaitUntil([&]() { return combo->GetDropDown() && !combo->GetDropDown()->IsAnimating(); }));
    QApplication::processEvents();
    Save(combo->GetDropDown(), *folder, "format-list");
    combo->DropDown();
    WaitUntil([&]() { return combo->GetDropDown() == nullptr; });

    Click(181);
    Save(m_dialog.get(), *folder, "main-convert-to-pdf");
    Click(281);
    Save(m_dialog.get(), *folder, "main-pdf-tools");
    Click(180);

    // The keyboard's place moves with Tab, and shows: each press changes the picture.
    m_dialog->activateWindow();
    m_dialog->GetButton(177)->setFocus(Qt::TabFocusReason);
    QImage before;
    for (int press = 1; press <= 3; ++press) {
        QApplication::processEvents();
        const QImage now = m_dialog->grab().toImage();
        if (press > 1) {
            EXPECT_NE(now, before) << "Tab press " << press - 1 << " changed nothing";
        }
        before = now;
        Save(m_dialog.get(), *folder, QStringLiteral("main-focus-%1").arg(press));
        QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : m_dialog.get(), Qt::Key_Tab);
    }

    // The first hint, beside the window's buttons, as a new user sees it.
    ShowBalloonAtWindow(QStringLiteral("Step 1: Select files to convert"),
                        QStringLiteral("Click here to select the files that you want to convert.\nYou can select more than "
                                       "one file."),
                        m_dialog->GetButton(177), CBalloonMsgWnd::kInformation);
    ASSERT_NE(GetCurrentBalloon(), nullptr);
    Save(GetCurrentBalloon(), *folder, "balloon");
    if (QScreen* screen = m_dialog->screen()) {
        const QRect area = m_dialog->frameGeometry().united(GetCurrentBalloon()->frameGeometry());
        EXPECT_TRUE(screen->grabWindow(0, area.x(), area.y(), area.width(), area.height()).save(*folder + "/main-first-run-hint.png"));
    }
    CloseBalloon();

    {
        CSuccessDlg success(true, m_dialog.get());
        success.AddFile(ToU16(m_outputs / "Annual report 2025.epub"));
        success.AddFile(ToU16(m_outputs / "minutes.epub"));
        success.SetCountText(u"2 files converted");
        QTimer::singleShot(0, &success, [&]() {
            Save(&success, *folder, "success-dialog");
            success.accept();
        });
        success.exec();
    }
    {
        CAboutDlg about(m_dialog.get());
        QTimer::singleShot(0, &about, [&]() {
            Save(&about, *folder, "about");
            about.accept();
        });
        about.exec();
    }
    {
        std::unique_ptr<WhenShown> box(WhenShown::Watch<QMessageBox>([&](QMessageBox* shown) {
            Save(shown, *folder, "overwrite-question");
            shown->button(QMessageBox::No)->click();
        }));
        ui::MessageBox(u"/home/user/Documents/Annual report 2025.epub already exists.\nDo you want to replace it?", {},
                       ui::MB_YESNO | ui::MB_ICONEXCLAMATION);
    }
}
