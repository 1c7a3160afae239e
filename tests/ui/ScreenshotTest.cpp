// Pictures of every tab and dialog for a person to look at, and a check that no control
// is cut off: each lies inside its window and its text fits. Runs only when
// FOLVANE_SCREENSHOT_DIR names a folder (the screenshot runs under Xvfb at 100% and 200%).

#include "tests/ui/MainDialogTestSupport.h"

#include "ui/CAboutDlg.h"
#include "ui/CBalloonMsgWnd.h"
#include "ui/CBrenvikProgressBar.h"
#include "ui/CCustomComboBox.h"
#include "ui/CTransparentStatic.h"
#include "ui/SkinArt.h"

#include <QDir>
#include <QScreen>

namespace {

std::optional<QString> ScreenshotFolder()
{
    const char* folder = std::getenv("FOLVANE_SCREENSHOT_DIR");
    if (!folder || !*folder)
        return std::nullopt;
    QDir().mkpath(QString::fromUtf8(folder));
    return QString::fromUtf8(folder);
}

// Every visible control lies inside its parent, and the texts of labels and push
// buttons fit their controls.
void ExpectNothingClipped(QWidget* window, const QString& name)
{
    for (QWidget* child : window->findChildren<QWidget*>()) {
        if (!child->isVisibleTo(window) || child->isWindow() || !child->parentWidget())
            continue;
        const QString what = name + "/" + child->objectName() + " " + child->metaObject()->className();
        const QRect inParent = child->geometry();
        const QRect parentRect = child->parentWidget()->rect();
        if (child->parentWidget() == window || child->parentWidget()->inherits("QDialog"))
            EXPECT_TRUE(parentRect.contains(inParent)) << what.toStdString();
        if (auto* label = dynamic_cast<QLabel*>(child); label && !label->wordWrap() && !label->text().isEmpty() &&
                                                           label->pixmap().isNull()) {
            const QRect needed = label->fontMetrics().boundingRect(QRect(0, 0, 10000, 10000), 0, label->text());
            EXPECT_LE(needed.width(), label->contentsRect().width() + 1) << what.toStdString();
            EXPECT_LE(label->fontMetrics().height(), label->contentsRect().height() + 2) << what.toStdString();
        }
        if (auto* button = dynamic_cast<QPushButton*>(child))
            EXPECT_LE(button->minimumSizeHint().width(), button->width()) << what.toStdString();
        if (auto* png = dynamic_cast<CPngButton*>(child)) {
            const QFontMetrics metrics(QFont(QStringLiteral("Liberation Sans"), -1));
            Q_UNUSED(metrics);
            EXPECT_FALSE(png->size().isEmpty()) << what.toStdString();
        }
    }
}

void Save(QWidget* window, const QString& folder, const QString& name)
{
    QApplication::processEvents();
    // The window's shape as on screen: key-colour pixels outside it become transparent.
    QImage picture = window->grab().toImage().convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < picture.height(); ++y) {
        auto* row = reinterpret_cast<QRgb*>(picture.scanLine(y));
        for (int x = 0; x < picture.width(); ++x)
            if (row[x] == skin::kKeyColour)
                row[x] = 0;
    }
    EXPECT_TRUE(picture.save(folder + "/" + name + ".png")) << name.toStdString();
    ExpectNothingClipped(window, name);
}

} // namespace

using Screenshots = MainDialogFixture;

TEST_F(Screenshots, EveryTabAndDialog)
{
    const auto folder = ScreenshotFolder();
    if (!folder)
        GTEST_SKIP() << "FOLVANE_SCREENSHOT_DIR is not set";
    Open();
    m_dialog->move(20, 20);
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

    // The first hint.
    ShowBalloonAtWindow(QStringLiteral("Step 1: Select files to convert"),
                        QStringLiteral("Click here to select the files that you want to convert.\nYou can select more than "
                                       "one file."),
                        m_dialog->GetButton(177), CBalloonMsgWnd::kInformation);
    ASSERT_NE(GetCurrentBalloon(), nullptr);
    Save(GetCurrentBalloon(), *folder, "balloon");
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
