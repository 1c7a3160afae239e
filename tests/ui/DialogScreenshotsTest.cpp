// Pictures of the option pages, the settings sheet, the book details dialog and the PDF
// tools dialogs, each checked for cut-off controls.

#include "tests/ui/MainDialogTestSupport.h"
#include "tests/ui/ScreenshotSupport.h"

#include "ui/CBookDetailsDlg.h"
#include "ui/CConvertPdfSettingsSheet.h"
#include "ui/CHtmlPage.h"
#include "ui/CPageEpub.h"
#include "ui/CPageExcel.h"
#include "ui/CPageJpeg.h"
#include "ui/CPagePpt.h"
#include "ui/CPageRtf.h"
#include "ui/CPageTiff.h"
#include "ui/CPdfToolsBaseDialog.h"
#include "ui/CPdfToolsProgressDlg.h"
#include "ui/CBrenvikProgressBar.h"
#include "ui/DialogItems.h"

#include <QLineEdit>
#include <QTabWidget>

using Screenshots = MainDialogFixture;

namespace {

// Runs a modal window, saves its picture once it is up, and closes it.
template <typename Window>
void Shoot(Window& window, const QString& folder, const QString& name, std::function<void()> before = {})
{
    // The work is queued before exec() because exec() blocks until the window closes. The strings
    // and the hook are captured by value, while the window can be held by reference since it
    // outlives exec(). The reject() is needed to end the loop; without it the test would hang.
    QTimer::singleShot(0, &window, [&window, folder, name, before]() {
        // The optional hook runs when the window is already up, so it can still change what the
        // picture will show.
        if (before)
            before();
        WaitForPreviews(&window);
        QApplication::processEvents();
        Save(&window, folder, name);
        window.reject();
    });
    window.exec();
}

} // namespace

TEST_F(Screenshots, OptionPagesBookDetailsAndToolDialogs)
{
    const auto folder = ScreenshotFolder();
    if (!folder)
        GTEST_SKIP() << "FOLVANE_SCREENSHOT_DIR is not set";
    ConversionSettings settings;
    // A generic lambda, because each page type is paired with its own type of settings block. The
    // values are loaded with false before the window runs, so the picture shows them.
    const auto page = [&](auto& shown, auto& block, const char* name) {
        shown.SetStandAlone(true);
        shown.ExchangeSettings(block, false);
        Shoot(shown, *folder, QString::fromUtf8(name));
    };
    {
        CPageRtf rtf;
        page(rtf, settings.m_rtf, "option-word");
        CHtmlPage html;
        page(html, settings.m_html, "option-html");
        CPageExcel excel;
        page(excel, settings.m_excel, "option-excel");
        CPageJpeg jpeg;
        page(jpeg, settings.m_jpeg, "option-jpeg");
        CPageTiff tiff;
        page(tiff, settings.m_tiff, "option-tiff");
        CPagePpt ppt;
        page(ppt, settings.m_ppt, "option-ppt");
        CPageEpub epub;
        // This picture shows the default values, as title and author are put into the same block
        // only later, for the book details dialog.
        page(epub, settings.m_epub, "option-epub");
    }
    {
        CConvertPdfSettingsSheet sheet;
        sheet.setWindowTitle(QStringLiteral("Output file format settings"));
        sheet.ExchangeSettings(settings, false);
        // The page is chosen after the settings are loaded, and the sheet is then pictured on the
        // page for OF_XLS.
        sheet.SelectPageForFormat(OF_XLS);
        Shoot(sheet, *folder, QStringLiteral("settings-sheet"));
    }
    // One copy of the sample serves both the book details dialog and the source field of the tool
    // dialogs.
    const auto sample = CopySample("Annual report 2025.pdf");
    {
        CBookDetailsDlg details;
        settings.m_epub.title = u"Annual report 2025";
        settings.m_epub.author = u"Alex Doe";
        details.ExchangeSettings(settings.m_epub, false);
        details.SetInputPath(ToU16(sample));
        Shoot(details, *folder, QStringLiteral("book-details"));
    }
    struct Tool {
        int button;
        const char* name;
    };
    // Each entry pairs the number passed to RunPdfToolsDialog with the name of its picture; a
    // further tool dialog needs only a new pair here.
    for (const Tool tool : {Tool {282, "tool-merge"}, Tool {283, "tool-split"}, Tool {286, "tool-extract"},
                            Tool {285, "tool-insert"}, Tool {287, "tool-remove"}, Tool {284, "tool-passwords"},
                            Tool {339, "tool-permissions"}, Tool {340, "tool-encrypt"}}) {
        // The handler is set anew for each tool because it refers to the loop's current entry, and
        // the dialog is run within the same pass.
        m_dialog->SetToolDialogHandler([&](CPdfToolsBaseDialog& dialog) {
            // Queued for the same reason as in Shoot: the picture has to wait until the dialog's
            // event loop is running, and reject() then ends it.
            QTimer::singleShot(0, &dialog, [&]() {
                // A dialog without item 210 is pictured as it is. Where the field exists, setting
                // the path comes before the wait, so that previews of the sample are in the
                // picture.
                if (auto* source = FindItem<QLineEdit>(&dialog, 210))
                    source->setText(QString::fromStdString(sample.string()));
                WaitForPreviews(&dialog);
                QApplication::processEvents();
                Save(&dialog, *folder, QString::fromUtf8(tool.name));
                dialog.reject();
            });
        });
        m_dialog->RunPdfToolsDialog(tool.button);
    }
    {
        CPdfToolsProgressDlg progress(QStringLiteral("Split PDF"), nullptr, m_dialog.get());
        progress.GetProgressBar()->SetProgress(3, 8, false);
        // This window is shown without a loop of its own, so the events are run by hand before the
        // picture, and it disappears at the end of the block.
        progress.show();
        QApplication::processEvents();
        Save(&progress, *folder, QStringLiteral("tool-progress"));
    }
}
