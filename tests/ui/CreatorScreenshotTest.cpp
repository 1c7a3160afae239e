// Pictures of the windows of PDF creation: the creator tab at work, the PDF settings
// sheet's three pages, the Save To PDF dialog, the merge question and the success dialog.

#include "creator/PrintPdfSettings.h"
#include "tests/ui/MainDialogTestSupport.h"
#include "tests/ui/ScreenshotSupport.h"
#include "ui/CBrenvikProgressBar.h"
#include "ui/CCreatorSaveAsDlg.h"
#include "ui/CPrintPdfSettingsSheet.h"
#include "ui/PrintImagesSettingsDlg.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QLineEdit>
#include <QListWidget>
#include <QTabWidget>

#include <fstream>

using Screenshots = MainDialogFixture;

// One dialog from the fixture serves the whole test, so the blocks depend on their order. The
// files added first stay listed until the picture book block empties the list, and the profile
// filled in the middle is shown twice, in the settings sheet and in the save dialog.
TEST_F(Screenshots, PdfCreationDialogs)
{
    const auto folder = ScreenshotFolder();
    // GTEST_SKIP returns from the test, so every later use of *folder has a value behind it.
    if (!folder)
        GTEST_SKIP() << "FOLVANE_SCREENSHOT_DIR is not set";
    Open();
    m_dialog->move(0, 0); // the window fills a 1600x1000 screen at 200%
    std::vector<std::u16string> documents;
    for (const char* name : {"Garden committee minutes.docx", "Budget 2026.xlsx", "Holiday.jpg"}) {
        // One letter is enough content, because these three files are only listed for the pictures
        // and are taken off the list again before the one click that starts anything.
        std::ofstream(m_inputs / name) << "x";
        documents.push_back(ToU16(m_inputs / name));
    }
    m_dialog->AddFiles(documents);
    // The folder is written straight into the tab's data, which does not touch the window;
    // UpdateFolderTexts must follow or the picture would show the old text.
    m_dialog->GetModeFileList(MODE_TO_PDF).outputFolder = u"/home/alex/Documents/PDF";
    m_dialog->UpdateFolderTexts();
    Save(m_dialog.get(), *folder, "creator-files");
    // The busy look is put on by hand and no job runs behind it. It has to be taken off again
    // after the picture, since the later blocks use the same dialog and the last check on it
    // expects it not to be busy.
    m_dialog->SetBusy(true);
    m_dialog->SetStatus(u"Converting file \"Garden committee minutes.docx\"...");
    m_dialog->GetProgressBar()->StartMarquee();
    Save(m_dialog.get(), *folder, "creator-printing");
    m_dialog->SetBusy(false);

    PrintPdfSettings profile;
    profile.m_description.Title = u"Minutes of the garden committee";
    profile.m_description.Author = u"Alex Moreau";
    profile.m_description.Keywords = u"garden, hedge, May";
    profile.m_security.ReqPasswd1 = 1;
    profile.m_security.Passwd1 = "s3cret";
    profile.m_security.EncryptLevel = 3;
    profile.m_security.Printing = 0;
    profile.m_advanced.ImagesCompression = 1;
    {
        CPrintPdfSettingsSheet sheet(m_dialog.get());
        sheet.setWindowTitle(QStringLiteral("Output PDF Settings"));
        // With false the exchange goes from the profile into the controls, so it has to come
        // before the sheet is shown and pictured.
        sheet.Exchange(profile, false);
        sheet.show();
        const char* pages[] = {"pdf-settings-description", "pdf-settings-security", "pdf-settings-advanced"};
        for (int i = 0; i < 3; ++i) {
            sheet.GetTabs()->setCurrentIndex(i);
            // Changing the tab only queues the layout and painting of the new page; the events are
            // run here so that the picture shows that page finished.
            QApplication::processEvents();
            Save(&sheet, *folder, pages[i]);
        }
        // A refused value: the page says why.
        sheet.GetTabs()->setCurrentIndex(1);
        QApplication::processEvents();
        // The profile filled this field, so emptying it on the second page gives accept() a value
        // to refuse.
        sheet.findChild<QLineEdit*>("edit105")->clear();
        // The watcher must exist before accept() is called, because the message box appears as a
        // result of that call and only the callback closes it.
        std::unique_ptr<WhenShown> box(WhenShown::Watch<QMessageBox>([&](QMessageBox* shown) {
            Save(shown, *folder, "pdf-settings-refused");
            shown->accept();
        }));
        sheet.accept();
        // This also covers a box that comes up after accept() has returned; the sheet is rejected
        // only once the box has been seen.
        WaitUntil([&] { return box->Count() > 0; }, 5000);
        sheet.reject();
    }
    {
        const std::filesystem::path pdfs = m_outputs / "PDF";
        std::filesystem::create_directories(pdfs);
        CCreatorSaveAsDlg saveAs(ToU16(pdfs / "Garden committee minutes.pdf"), nullptr);
        saveAs.GetSheet().Exchange(profile, false);
        saveAs.show();
        WaitUntil([&] { return saveAs.isVisible(); }, 2000);
        QApplication::processEvents();
        Save(&saveAs, *folder, "save-to-pdf");
        saveAs.reject();
    }
    {
        PrintImagesSettingsDlg merge(m_dialog.get());
        merge.show();
        QApplication::processEvents();
        Save(&merge, *folder, "merge-images");
        merge.reject();
    }
    {
        // The picture book's save dialog, reached as a user reaches it.
        m_dialog->GetModeFileList(MODE_TO_PDF).files.clear();
        // The tab's file data and the list widget are emptied separately, as neither line clears
        // the other. Left in place, the documents would be mixed with the images, and a mixed list
        // brings no merge question.
        m_dialog->GetItem<QListWidget>(192)->clear();
        // The folder used for the first pictures was just a text to show; from here on the tab
        // points at the test's own output folder.
        m_dialog->GetModeFileList(MODE_TO_PDF).outputFolder = ToU16(m_outputs);
        std::vector<std::u16string> images;
        for (const char* name : {"beach.png", "harbour.png"}) {
            QImage picture(64, 48, QImage::Format_RGB32);
            picture.fill(Qt::darkCyan);
            picture.save(QString::fromStdString((m_inputs / name).string()));
            images.push_back(ToU16(m_inputs / name));
        }
        m_dialog->AddFiles(images);
        // Both watchers are set before the click. The first answers the merge question so that the
        // save dialog follows, and the second takes its picture and cancels, so no print job
        // starts.
        std::unique_ptr<WhenShown> merge(WhenShown::Watch<PrintImagesSettingsDlg>([](PrintImagesSettingsDlg* shown) {
            shown->findChild<QCheckBox*>("check3007")->click();
            shown->findChild<QPushButton*>("button1")->click();
        }));
        std::unique_ptr<WhenShown> save(WhenShown::Watch<QFileDialog>(
            [&](QFileDialog* shown) {
                QApplication::processEvents();
                Save(shown, *folder, "picture-book-save");
                shown->reject();
            },
            QStringLiteral("pictureBookDialog")));
        Click(274);
        // A count of one proves that the click got through the merge question to the save dialog;
        // without it a missing picture would go unnoticed.
        EXPECT_EQ(save->Count(), 1);
        EXPECT_FALSE(m_dialog->IsBusy());
    }
    {
        CSuccessDlg success(false, nullptr);
        success.AddFile(u"/home/alex/Documents/PDF/Garden committee minutes.pdf");
        success.SetCountText(u"1 file was converted");
        // exec() does not return until the dialog closes, so the picture is queued beforehand and
        // taken once the dialog's event loop runs. The accept() at its end is what lets exec()
        // return.
        QTimer::singleShot(0, &success, [&]() {
            Save(&success, *folder, "pdf-created");
            success.accept();
        });
        success.exec();
    }
}
