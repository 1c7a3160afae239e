#pragma once
// A real main window for the tests, offscreen, with its settings in a private folder,
// real Qt message boxes (the tests answer them), chooser answers from the test and the
// desktop opener recorded instead of started.

#include "engine/PdfLibrarySession.h"
#include "engine/StopFlag.h"
#include "foundation/CRegistryHelper.h"
#include "platform/ui/MessageBox.h"
#include "tests/engine/EngineTestSupport.h"
#include "tests/ui/UiTestSupport.h"
#include "ui/CBrenvikPdfConverterDlg.h"
#include "ui/CPngButton.h"
#include "ui/CSuccessDlg.h"
#include "ui/DesktopOpener.h"
#include "ui/FileChoosers.h"
#include "ui/QtMessageBoxPresenter.h"

#include <QLabel>
#include <QListWidget>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>

#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

inline std::filesystem::path SamplePdf()
{
    return std::filesystem::path(FOLVANE_SOURCE_DIR) / "resources" / "samples" / "sample.pdf";
}

// Runs a checker with an argument vector; its exit status and output.
struct ToolResult {
    int status = -1;
    QString output;
};
inline ToolResult RunTool(const QString& program, const QStringList& arguments, int timeoutMs = 120000)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    if (!process.waitForFinished(timeoutMs)) {
        process.kill();
        process.waitForFinished();
        return {};
    }
    return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
            QString::fromUtf8(process.readAll())};
}

// What a success dialog showed when it ran.
struct SuccessSeen {
    bool shown = false;
    QString countText;
    QStringList files;
    bool openFileEnabled = false;
};

class MainDialogFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        QtMessageBoxPresenter::Install();
        SetDesktopOpener([this](const std::u16string& path) { m_opened.push_back(path); });
        ChooserOverride chooser;
        chooser.files = [this](bool, const std::u16string&) -> std::optional<std::vector<std::u16string>> {
            if (m_chosenFiles.empty())
                return std::nullopt;
            return m_chosenFiles;
        };
        chooser.folder = [this](const std::u16string&) -> std::optional<std::u16string> { return m_chosenFolder; };
        SetChooserOverride(chooser);
        m_inputs = m_folder.Path() / "in";
        m_outputs = m_folder.Path() / "out";
        std::filesystem::create_directories(m_inputs);
        std::filesystem::create_directories(m_outputs);
        {
            CRegistryHelper key(ConversionSettings::kRegistryKey, HKEY_CURRENT_USER, true);
            std::u16string folder = ToU16(m_outputs);
            key.ExchangeString(u"ConverterOutputFolder", folder);
            bool no = false;
            key.ExchangeBool(u"ShowAddFilesTooltipBalloon", no);
            key.ExchangeBool(u"ShowConvertTooltipBalloon", no);
        }
        // The book details are asked only where a test wants them.
        GetEpubShowBookDetails() = 0;
        GetMobiShowBookDetails() = 0;
        m_dialog = std::make_unique<CBrenvikPdfConverterDlg>();
        m_dialog->ExchangeSettings(false);
        m_dialog->SetSuccessDialogHandler([this](CSuccessDlg& dialog) { WatchSuccess(dialog); });
    }

    void TearDown() override
    {
        if (m_dialog) {
            // A box left open by a failing test must not keep the worker waiting for ever.
            std::unique_ptr<WhenShown> closer(WhenShown::Watch<QMessageBox>([](QMessageBox* box) { box->reject(); }));
            WaitUntil([this]() { return !m_dialog->IsJobRunning(); });
            m_dialog.reset();
        }
        SetChooserOverride(std::nullopt);
        SetDesktopOpener(nullptr);
        GetEpubShowBookDetails() = 1;
        GetMobiShowBookDetails() = 1;
        ui::SetMessageBoxPresenter(nullptr);
        GetStopFlag() = false;
    }

    // Brings the window up as start-up does.
    void Open(std::vector<std::u16string> commandLineFiles = {})
    {
        m_dialog->AddFiles(commandLineFiles);
        m_dialog->OnInitDialog();
        m_dialog->show();
        WaitUntil([this]() { return m_dialog->IsIdleDone(); });
    }

    std::filesystem::path CopySample(const std::string& name, const std::filesystem::path& folder = {})
    {
        std::filesystem::path target = (folder.empty() ? m_inputs : folder) / name;
        std::filesystem::copy_file(SamplePdf(), target, std::filesystem::copy_options::overwrite_existing);
        return target;
    }

    void Click(int id)
    {
        CPngButton* button = m_dialog->GetButton(id);
        ASSERT_NE(button, nullptr) << id;
        QTest::mouseClick(button, Qt::LeftButton);
    }

    QStringList ListEntries(int id) const
    {
        QStringList entries;
        auto* list = m_dialog->GetItem<QListWidget>(id);
        for (int i = 0; list && i < list->count(); ++i)
            entries << list->item(i)->text();
        return entries;
    }

    // Records the success dialog, presses "Open Folder" when asked, and closes it.
    void WatchSuccess(CSuccessDlg& dialog)
    {
        QTimer::singleShot(0, &dialog, [this, &dialog]() {
            m_success.shown = true;
            m_success.countText = dialog.findChild<QLabel*>(QStringLiteral("count174"))->text();
            auto* list = dialog.findChild<QListWidget*>(QStringLiteral("list201"));
            for (int i = 0; i < list->count(); ++i)
                m_success.files << list->item(i)->text();
            auto* openFile = dialog.findChild<QPushButton*>(QStringLiteral("button269"));
            m_success.openFileEnabled = openFile->isEnabled();
            if (m_openFolderInSuccess)
                dialog.findChild<QPushButton*>(QStringLiteral("button173"))->click();
            dialog.findChild<QPushButton*>(QStringLiteral("button1"))->click();
        });
    }

    // Answers every message box whose text contains `text` with `button`, recording the texts.
    WhenShown* Answer(QMessageBox::StandardButton button, QString text = {})
    {
        return WhenShown::Watch<QMessageBox>([this, button, text](QMessageBox* box) {
            m_boxes << box->text();
            if (!text.isEmpty() && !box->text().contains(text))
                ADD_FAILURE() << "unexpected box: " << box->text().toStdString();
            if (QAbstractButton* answer = box->button(button))
                answer->click();
            else
                box->reject();
        });
    }

    // Waits until a started conversion has ended and the window is idle again.
    bool WaitForIdle()
    {
        return WaitUntil([this]() { return !m_dialog->IsJobRunning() && !m_dialog->IsBusy(); }, 120000);
    }

    ScopedConfigHome m_home;
    ScopedTempFolder m_folder;
    PdfLibrarySession m_session;
    std::filesystem::path m_inputs;
    std::filesystem::path m_outputs;
    std::unique_ptr<CBrenvikPdfConverterDlg> m_dialog;
    std::vector<std::u16string> m_opened;
    std::vector<std::u16string> m_chosenFiles;
    std::optional<std::u16string> m_chosenFolder;
    SuccessSeen m_success;
    bool m_openFolderInSuccess = false;
    QStringList m_boxes;
};
