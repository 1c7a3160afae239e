/*
 * Runs the converter's main window: it keeps the file list, folders and controls of the two file
 * tabs in step and turns clicks, drops and menu choices into actions. Files from a drop or the
 * open dialog pass through AddFiles, which sorts them by extension into m_modes; the current tab
 * then decides which of those entries a command works on. OnInitDialog must run before files can
 * enter the lists, so earlier ones wait in m_pendingFiles. The first show then starts three idle
 * steps: preview, hint, and conversion of files already listed. A running conversion is ended
 * through the shared stop flag, which the stop button and OnCancel raise.
 */
#include "ui/CBrenvikPdfConverterDlg.h"

#include "engine/PDFDocument.h"
#include "engine/PasswordCallbackClass.h"
#include "engine/StopFlag.h"
#include "foundation/CRegistryHelper.h"
#include "foundation/FileChecks.h"
#include "foundation/Log.h"
#include "foundation/PathBuffer.h"
#include "foundation/ProductVersion.h"
#include "foundation/ResourceStrings.h"
#include "foundation/TextConversions.h"
#include "platform/ui/MessageBox.h"
#include "ui/CAboutDlg.h"
#include "ui/CBalloonMsgWnd.h"
#include "ui/CBookDetailsDlg.h"
#include "ui/CBrenvikProgressBar.h"
#include "ui/CConvertPdfSettingsSheet.h"
#include "ui/CPdfToolsBaseDialog.h"
#include "ui/CPdfToolsProgressDlg.h"
#include "ui/CCustomComboBox.h"
#include "ui/CNiceListBox.h"
#include "ui/CPngButton.h"
#include "ui/DesktopOpener.h"
#include "ui/HelpPages.h"
#include "ui/FileChoosers.h"
#include "ui/DatalogicsPreviewCtrlWrapper.h"
#include "ui/OutsideTools.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QLabel>
#include <QMenu>
#include <QMimeData>
#include <QScrollBar>
#include <QTimer>
#include <QUrl>

#include <filesystem>

namespace {

// The length is passed because a string view need not end in a null character.
QString ToQ(std::u16string_view text)
{
    return QString::fromUtf16(text.data(), static_cast<qsizetype>(text.size()));
}

std::u16string MyDocuments()
{
    return PathBuffer().SetMyDocuments().ToWString();
}

// Compares the last four characters and folds ASCII letters only, so "A.PDF" and "a.Pdf" both
// count and the user's locale plays no part.
bool HasPdfExtension(const std::u16string& path)
{
    if (path.size() < 4)
        return false;
    std::u16string tail = path.substr(path.size() - 4);
    for (char16_t& c : tail)
        if (c >= u'A' && c <= u'Z')
            c = static_cast<char16_t>(c - u'A' + u'a');
    return tail == u".pdf";
}

// The label texts of the two file tabs.
struct HintTexts {
    // The three texts go to labels 295, 296 and 297 in OnTabSwitched.
    const char* files;
    const char* middle;
    const char* folder;
};
// Indexed by the tab number, so the two rows must keep the order of MODE_FROM_PDF and MODE_TO_PDF.
constexpr HintTexts kHints[2] = {
    {"Select the PDF files to convert:", "Select the output format:", "Select the output folder:"},
    {"Select the documents to convert to PDF:", "Choose the PDF settings:", "Select the output folder:"},
};

} // namespace

CBrenvikPdfConverterDlg::CBrenvikPdfConverterDlg(QWidget* parent) : CDialogWithBackground(parent)
{
    setObjectName(QStringLiteral("mainDialog5"));
    setWindowTitle(ToQ(kProductName));
    setAcceptDrops(true);
    const std::u16string documents = MyDocuments();
    // Each entry holds the input folder, output folder, list id, folder label id and files. The
    // documents folder is the starting value; ExchangeSettings(false) can replace it with the
    // stored one.
    m_modes[MODE_FROM_PDF] = {documents, documents, 176, 109, {}};
    m_modes[MODE_TO_PDF] = {documents, documents, 192, 118, {}};
    m_pdfToolsInputFolder = documents;
    m_outsideTools = std::make_unique<OutsideTools>();

    m_combo = new OutputFormatComboCustom(this);
    RegisterControl(196, m_combo);
    m_progress = new CBrenvikProgressBar(this);
    RegisterControl(203, m_progress);
    m_preview = new DatalogicsPreviewCtrlWrapper(this);
    RegisterControl(123, m_preview);
    auto* horizontal = new QScrollBar(Qt::Horizontal, this);
    horizontal->setObjectName(QStringLiteral("scroll205"));
    horizontal->setEnabled(false);
    RegisterControl(205, horizontal);
    auto* vertical = new QScrollBar(Qt::Vertical, this);
    vertical->setObjectName(QStringLiteral("scroll206"));
    vertical->setEnabled(false);
    RegisterControl(206, vertical);
    m_preview->SetScrollBars(horizontal, vertical);
    m_preview->SetChangedHandler([this]() { UpdatePreviewInfo(); });
    // The row number is used as the output format itself, so the combo's rows must keep the order
    // of the format values. A negative index means no selection and leaves the last format in
    // place.
    m_combo->SetSelectionChangedHandler([this](int index) {
        if (index >= 0)
            m_settings.m_outputFormat = index;
    });
    // One sheet serves the window's whole life; OnSettings refills it before each use.
    m_sheet = std::make_unique<CConvertPdfSettingsSheet>(this);
    m_sheet->setWindowTitle(ToQ(LoadResString(303)));
    // The format's page before a conversion, and the book details before an e-book
    // export, are asked on this window's thread.
    ConversionSettings::SetFormatPageHandler([this](int format, ConversionSettings& settings) {
        return RunFormatPage(format, settings, this);
    });
    InstallBookDetailsDialog(this);
}

// Both installed handlers hold a pointer to this window and must not outlive it. They are removed
// after the workers are joined, since a conversion still running may need to ask them.
CBrenvikPdfConverterDlg::~CBrenvikPdfConverterDlg()
{
    CloseBalloon();
    JoinWorker();
    JoinToolsWorker();
    ConversionSettings::SetFormatPageHandler(nullptr);
    RemoveBookDetailsDialog();
}

// The sheet works on its own copy of the settings; a cancelled sheet leaves m_settings as it was.
// It opens at the page of the format chosen in the combo.
void CBrenvikPdfConverterDlg::OnSettings()
{
    m_sheet->ExchangeSettings(m_settings, false);
    m_sheet->SelectPageForFormat(m_settings.m_outputFormat);
    if (m_sheet->exec() == QDialog::Accepted)
        m_sheet->ExchangeSettings(m_settings, true);
}

// One list of calls serves both directions, so a value added here is loaded and saved alike. The
// conversion settings are exchanged before the key is opened: a false result means that the
// folders and hint flags were not exchanged, not that nothing was. The batch mode reads
// "ConverterOutputFolder" from the same key, so that name has to stay the same in both places.
bool CBrenvikPdfConverterDlg::ExchangeSettings(bool save)
{
    m_settings.Exchange(save);
    CRegistryHelper key(ConversionSettings::kRegistryKey, HKEY_CURRENT_USER, save);
    if (!key.IsOpen())
        return false;
    key.ExchangeString(u"ConverterInputFolder", m_modes[MODE_FROM_PDF].inputFolder);
    key.ExchangeString(u"ConverterOutputFolder", m_modes[MODE_FROM_PDF].outputFolder);
    key.ExchangeString(u"CreatorInputFolder", m_modes[MODE_TO_PDF].inputFolder);
    key.ExchangeString(u"CreatorOutputFolder", m_modes[MODE_TO_PDF].outputFolder);
    key.ExchangeString(u"PdfToolsInputFolder", m_pdfToolsInputFolder);
    key.ExchangeBool(u"ShowAddFilesTooltipBalloon", m_showAddFilesHint);
    key.ExchangeBool(u"ShowConvertTooltipBalloon", m_showConvertHint);
    return true;
}

bool CBrenvikPdfConverterDlg::OnInitDialog()
{
    CDialogWithBackground::OnInitDialog();
    for (int id : {109, 118}) {
        if (QLabel* label = GetItem<QLabel>(id)) {
            label->setCursor(Qt::PointingHandCursor);
            // A QLabel has no clicked signal; eventFilter catches the mouse release and opens the
            // folder choice.
            label->installEventFilter(this);
        }
    }
    for (int id : {176, 192})
        if (auto* list = GetItem<CNiceListBox>(id))
            connect(list, &QListWidget::currentRowChanged, this, [this]() { RefreshPreview(); });
    // Forced, because the tab is already the current one and ClickTab would otherwise return
    // without setting it up.
    ClickTab(GetCurrentTab(), true);
    m_combo->Fill(m_settings.m_outputFormat);
    // Lets the third idle step start a conversion if files are listed by then, such as the pending
    // ones added below.
    m_convertWhenIdle = true;
    // Has to be set before AddFiles is called below, or the files would go straight back into
    // m_pendingFiles. The swap empties that list, so they are added once.
    m_initialised = true;
    std::vector<std::u16string> pending;
    pending.swap(m_pendingFiles);
    AddFiles(pending);
    UpdateFolderTexts();
    setWindowIcon(QIcon(skin::ProgramIcon(32, devicePixelRatioF())));
    setWindowTitle(ToQ(kProductName));
    SetStatus(LoadResString(42));
    return true;
}

void CBrenvikPdfConverterDlg::showEvent(QShowEvent* event)
{
    CDialogWithBackground::showEvent(event);
    // A window can be shown more than once, for example after being hidden; the idle steps belong
    // to the first time only.
    if (m_idleStarted)
        return;
    m_idleStarted = true;
    raise();
    activateWindow();
    // The three idle steps, each once the event queue is empty again.
    QTimer::singleShot(0, this, [this]() {
        OnKickIdle(0);
        // The next timer starts only when the step before has returned, so a step that opens a
        // message box or asks for a password holds the later ones back. With this window as
        // context, a timer still waiting is dropped when the window is destroyed.
        QTimer::singleShot(0, this, [this]() {
            OnKickIdle(1);
            QTimer::singleShot(0, this, [this]() { OnKickIdle(2); });
        });
    });
}

// Step 0 loads the preview, step 1 shows the hint for an empty list, step 2 converts files that
// were there from the start.
void CBrenvikPdfConverterDlg::OnKickIdle(int count)
{
    // Static, so the line is logged once per process and not once per window.
    static std::atomic<bool> shownLogged = false;
    if (!shownLogged.exchange(true))
        Log("dialog successfully shown");
    if (count == 0) {
        RefreshPreview();
    } else if (count == 1) {
        ShowAddFilesHint();
    } else if (count == 2) {
        m_idleDone = true;
        if (!m_convertWhenIdle)
            return;
        // Cleared before OnConvert, so the automatic start happens at most once, and also when
        // there was nothing to convert.
        m_convertWhenIdle = false;
        const int tab = GetCurrentTab();
        if ((tab == MODE_FROM_PDF || tab == MODE_TO_PDF) && !m_modes[static_cast<size_t>(tab)].files.empty())
            OnConvert();
    }
}

// Shows the selected PDF file, or the default preview when no row is selected. On the tab that
// converts to PDF it returns at once and leaves the loaded document alone.
void CBrenvikPdfConverterDlg::RefreshPreview()
{
    const int tab = GetCurrentTab();
    if (tab != MODE_FROM_PDF && tab != MODE_PDF_TOOLS)
        return;
    std::u16string wanted = GetDefaultPreviewPath();
    if (tab == MODE_FROM_PDF) {
        auto* list = GetItem<CNiceListBox>(176);
        // currentRow is -1 without a selection. The row indexes the files directly, which relies
        // on list and vector having the same order.
        const int row = list ? list->currentRow() : -1;
        const auto& files = m_modes[MODE_FROM_PDF].files;
        if (row >= 0 && row < static_cast<int>(files.size()))
            wanted = files[static_cast<size_t>(row)];
    }
    // Tab switches and row changes both end here; the test keeps them from opening a document
    // again that is already showing.
    if (!m_preview->IsShowing(wanted)) {
        m_preview->LoadDocument(wanted);
        UpdatePreviewInfo();
    }
}

// Label 151 shows the zoom, such as "75%", and label 155 the page, such as "3/12". A negative page
// count is shown as 0.
void CBrenvikPdfConverterDlg::UpdatePreviewInfo()
{
    if (QLabel* zoom = GetItem<QLabel>(151))
        zoom->setText(QStringLiteral("%1%").arg(m_preview->GetZoomPercent()));
    if (QLabel* page = GetItem<QLabel>(155))
        page->setText(QStringLiteral("%1/%2").arg(m_preview->GetPageNumber()).arg(std::max(0, m_preview->GetPageCount())));
}

// Shown while the current file tab is empty. The flag is cleared here and stored by
// ExchangeSettings, so the hint does not return in later runs once the settings are saved. If
// files are already listed, the flag stays set.
void CBrenvikPdfConverterDlg::ShowAddFilesHint()
{
    const int tab = GetCurrentTab();
    if (!m_showAddFilesHint || (tab != MODE_FROM_PDF && tab != MODE_TO_PDF))
        return;
    if (!m_modes[static_cast<size_t>(tab)].files.empty())
        return;
    m_showAddFilesHint = false;
    ShowBalloonAtWindow(ToQ(LoadResString(45)), ToQ(LoadResString(46)), GetButton(177), CBalloonMsgWnd::kInformation);
}

// The counterpart of ShowAddFilesHint: it needs at least one file in the list and points at the
// convert button.
void CBrenvikPdfConverterDlg::ShowConvertHint()
{
    const int tab = GetCurrentTab();
    if (!m_showConvertHint || (tab != MODE_FROM_PDF && tab != MODE_TO_PDF))
        return;
    if (m_modes[static_cast<size_t>(tab)].files.empty())
        return;
    m_showConvertHint = false;
    ShowBalloonAtWindow(ToQ(LoadResString(47)), ToQ(LoadResString(48)), GetButton(274), CBalloonMsgWnd::kInformation);
}

CNiceListBox* CBrenvikPdfConverterDlg::ListOf(const ModeFileList& mode) const
{
    return GetItem<CNiceListBox>(mode.listId);
}

// Takes files of both kinds in one call and gives each kind to its own tab, whichever tab is open.
// Before OnInitDialog has finished its set-up the paths are only stored.
void CBrenvikPdfConverterDlg::AddFiles(const std::vector<std::u16string>& paths)
{
    if (paths.empty())
        return;
    if (!m_initialised) {
        m_pendingFiles.insert(m_pendingFiles.end(), paths.begin(), paths.end());
        return;
    }
    // PDF files to the front, the others behind: each other file from the front swaps
    // places with the nearest PDF file from the back.
    std::vector<std::u16string> files = paths;
    // Everything before front is a PDF file, everything from back on is not. With a.doc, b.pdf,
    // c.txt, d.pdf the first round swaps a.doc and d.pdf; in the second, front stops at 2 and back
    // comes down to 2, giving d.pdf, b.pdf, then c.txt, a.doc. The order within a kind can
    // therefore change.
    size_t front = 0;
    size_t back = files.size();
    while (true) {
        while (front < back && HasPdfExtension(files[front]))
            ++front;
        while (front < back && !HasPdfExtension(files[back - 1]))
            --back;
        // After the two scans either front equals back and the split is complete, or front is on
        // another file and back - 1 on a PDF file, at least one place apart. Adding 1 to front
        // avoids subtracting from back, which is unsigned and reaches 0 when there is no PDF file.
        if (front + 1 >= back)
            break;
        std::swap(files[front], files[back - 1]);
    }
    const size_t pdfCount = front;
    const std::vector<std::u16string> pdfs(files.begin(), files.begin() + static_cast<std::ptrdiff_t>(pdfCount));
    const std::vector<std::u16string> others(files.begin() + static_cast<std::ptrdiff_t>(pdfCount), files.end());
    AddFilesToMode(pdfs, m_modes[MODE_FROM_PDF]);
    AddFilesToMode(others, m_modes[MODE_TO_PDF]);
    // A batch of one kind brings its tab forward; a mixed batch leaves the user on the current
    // tab. The choice goes by the paths given, even if some of them turn out to be unreadable.
    if (others.empty())
        ClickTab(MODE_FROM_PDF, false);
    else if (pdfs.empty())
        ClickTab(MODE_TO_PDF, false);
}

// mode.files and the list widget are parallel: row n shows files[n]. RefreshPreview and
// OnRemoveFile depend on this, so a skipped file must be missing from both.
void CBrenvikPdfConverterDlg::AddFilesToMode(const std::vector<std::u16string>& paths, ModeFileList& mode)
{
    CNiceListBox* list = ListOf(mode);
    bool first = true;
    for (const std::u16string& path : paths) {
        if (!CheckFileReadable(path, this))
            continue; // the check has told the user
        // Stored before its row can become current, because the row change calls RefreshPreview,
        // which looks the path up here.
        mode.files.push_back(path);
        auto* item = new QListWidgetItem(ToQ(PathBuffer(path).FindFileName()));
        item->setToolTip(ToQ(path));
        list->addItem(item);
        if (CPngButton* remove = GetButton(178))
            remove->setEnabled(true);
        // Only the list of PDF files carries page ranges. The document is opened just to count its
        // pages, which may ask the user for a password.
        if (mode.listId == 176) {
            PDFDocument document;
            document.SetPasswordCallback(PreviewPasswordCallback, nullptr);
            const int pageCount = document.Open(path, this) ? document.GetPageCount() : -1;
            document.Close();
            PageRangeItem data;
            data.filePath = path;
            // A file of 12 pages gets "1-12", all of its pages. The same text is kept as the
            // default beside the editable range.
            data.pageRangeText = FormatString(u"1-%1!d!", pageCount);
            data.defaultPageRangeText = data.pageRangeText;
            CNiceListBox::SetItemData(item, data);
        }
        // Selects the first file accepted in this call, not the last: two files added to a list of
        // three rows make row 3 current. This comes after the item has its data, as the selection
        // signal fires at once.
        if (first) {
            list->setCurrentRow(list->count() - 1);
            first = false;
        }
        // The folder of the last accepted file is where the next open dialog starts.
        mode.inputFolder = PathBuffer(path).RemoveFileSpec().ToWString();
    }
}

void CBrenvikPdfConverterDlg::ClickTab(int mode, bool force)
{
    if (mode == GetCurrentTab() && !force)
        return;
    SwitchTab(mode);
}

// The hint texts exist for the two file tabs alone, so the tab is tested before it indexes kHints.
// The outside tools' buttons and the preview are brought up to date on all tabs.
void CBrenvikPdfConverterDlg::OnTabSwitched(int tab)
{
    if (tab == MODE_FROM_PDF || tab == MODE_TO_PDF) {
        const HintTexts& hints = kHints[tab];
        GetItem<QLabel>(295)->setText(QString::fromUtf8(hints.files));
        GetItem<QLabel>(296)->setText(QString::fromUtf8(hints.middle));
        GetItem<QLabel>(297)->setText(QString::fromUtf8(hints.folder));
        // The keyboard starts in the tab's file list.
        if (QWidget* list = GetDlgItem(m_modes[static_cast<size_t>(tab)].listId))
            list->setFocus();
    }
    m_outsideTools->UpdateButtons(*this);
    RefreshPreview();
}

void CBrenvikPdfConverterDlg::SetBusy(bool busy)
{
    SetBusyFlag(busy);
    // Cleared at the start and at the end of a run, so a stop asked for in one run cannot end the
    // next one.
    GetStopFlag() = false;
    const int tab = GetCurrentTab();
    const bool fileTab = tab == MODE_FROM_PDF || tab == MODE_TO_PDF;
    // Stop and convert take turns: on a file tab exactly one of them is visible, on another tab
    // neither.
    if (CPngButton* stop = GetButton(195))
        stop->setVisible(busy && fileTab);
    if (CPngButton* convert = GetButton(274))
        convert->setVisible(!busy && fileTab);
    if (!busy)
        m_progress->Reset();
}

void CBrenvikPdfConverterDlg::SetStatus(const std::u16string& text)
{
    // A long file name is shortened in its middle, so the line keeps its start and its
    // end ("...") inside the label; the whole text is the label's tip.
    QLabel* label = GetItem<QLabel>(172);
    // The full text is kept apart because the label may hold a shortened one; GetStatusText
    // returns this member.
    m_statusText = ToQ(text);
    label->setText(label->fontMetrics().elidedText(m_statusText, Qt::ElideMiddle, label->width() - 2));
    // A text that fits gets no tip, since the tip would only repeat it.
    label->setToolTip(label->text() == m_statusText ? QString() : m_statusText);
}

QString CBrenvikPdfConverterDlg::GetStatusText() const
{
    return m_statusText;
}

// Updates the labels of both modes, whichever tab is open, so a later tab switch needs no refresh.
// The tip holds the full path.
void CBrenvikPdfConverterDlg::UpdateFolderTexts()
{
    for (const ModeFileList& mode : m_modes) {
        QLabel* label = GetItem<QLabel>(mode.labelId);
        const QString path = ToQ(mode.outputFolder);
        label->setToolTip(path);
        // The floor of 40 pixels keeps a piece of the path readable in a very narrow label: a
        // width of 30 would leave 26, and 40 is used.
        label->setText(label->fontMetrics().elidedText(path, Qt::ElideMiddle, std::max(40, label->width() - 4)));
    }
}

void CBrenvikPdfConverterDlg::OnAddFile()
{
    const int tab = GetCurrentTab();
    if (tab != MODE_FROM_PDF && tab != MODE_TO_PDF)
        return;
    CloseBalloon();
    ModeFileList& mode = m_modes[static_cast<size_t>(tab)];
    OpenFilesDialog dialog;
    // The chosen files go through AddFiles and not straight into this mode, so a file of the other
    // kind lands in the other tab's list.
    if (dialog.Show(tab == MODE_FROM_PDF, true, this, &mode.inputFolder, nullptr))
        AddFiles(dialog.GetFiles());
    // Called even when the dialog was cancelled; ShowConvertHint itself checks that the list,
    // perhaps of a new current tab, has files.
    ShowConvertHint();
}

void CBrenvikPdfConverterDlg::OnRemoveFile()
{
    const int tab = GetCurrentTab();
    if (tab != MODE_FROM_PDF && tab != MODE_TO_PDF)
        return;
    ModeFileList& mode = m_modes[static_cast<size_t>(tab)];
    CNiceListBox* list = ListOf(mode);
    const int row = list->currentRow();
    if (row < 0 || row >= static_cast<int>(mode.files.size()))
        return;
    // The same index is removed from the vector and from the widget, so the two stay parallel.
    // takeItem gives up ownership of the item, hence the delete.
    mode.files.erase(mode.files.begin() + row);
    delete list->takeItem(row);
    // The selection stays at the same place, now held by the next file. After removing row 2 of
    // three, two rows are left and min(2, 1) selects row 1. With an empty list the remove button
    // is disabled until AddFilesToMode adds a file.
    if (list->count() > 0)
        list->setCurrentRow(std::min(row, list->count() - 1));
    else if (CPngButton* remove = GetButton(178))
        remove->setEnabled(false);
}

void CBrenvikPdfConverterDlg::OnSelectOutputFolder()
{
    const int tab = GetCurrentTab();
    if (tab != MODE_FROM_PDF && tab != MODE_TO_PDF)
        return;
    ModeFileList& mode = m_modes[static_cast<size_t>(tab)];
    // The browser works on a copy, so the mode's folder and its label change only when a folder
    // was chosen.
    std::u16string folder = mode.outputFolder;
    if (BrowseForFolder(folder, LoadResString(49), this)) {
        mode.outputFolder = folder;
        UpdateFolderTexts();
    }
}

// When this returns, the output folder was found, has just been created, or has been replaced by
// the documents folder. The file system calls report through the error code and do not throw.
void CBrenvikPdfConverterDlg::EnsureOutputFolder(ModeFileList& mode)
{
    std::error_code error;
    // An empty path counts as a missing folder and leads to the question as well.
    if (!mode.outputFolder.empty() && std::filesystem::exists(std::filesystem::path(mode.outputFolder), error))
        return;
    const int answer = ui::MessageBox(FormatResString(351, mode.outputFolder), {},
                                      ui::MB_YESNO | ui::MB_ICONEXCLAMATION, this);
    if (answer == ui::IDYES) {
        // One level, as asked: a folder whose parent is gone too cannot be made.
        if (!mode.outputFolder.empty() && std::filesystem::create_directory(std::filesystem::path(mode.outputFolder), error))
            return;
        ui::MessageBox(LoadResString(357), {}, ui::MB_OK, this);
    } else {
        ui::MessageBox(LoadResString(362), {}, ui::MB_OK, this);
    }
    // Reached both when the user declines and when the folder could not be made; each case has
    // shown its own message before.
    mode.outputFolder = MyDocuments();
    UpdateFolderTexts();
}

// All button clicks are told apart here by control id. The outside tools' buttons are looked up
// first and do not reach the switch.
void CBrenvikPdfConverterDlg::OnCommand(int id)
{
    CloseBalloon();
    if (const auto tool = OutsideTools::ToolOfButton(id)) {
        m_outsideTools->RunTool(*tool, this, m_pdfToolsInputFolder);
        return;
    }
    switch (id) {
    case 170:
        if (!m_helpPath.empty())
            OpenOnDesktop(m_helpPath);
        break;
    case 322: OnCancel(); break;
    case 321: showMinimized(); break;
    case 274: OnConvert(); break;
    case 177: OnAddFile(); break;
    case 178: OnRemoveFile(); break;
    case 271: OnSelectOutputFolder(); break;
    // One button opens the settings that belong to the current tab.
    case 277:
        if (GetCurrentTab() == MODE_TO_PDF)
            OnPdfSettings();
        else if (GetCurrentTab() == MODE_FROM_PDF)
            OnSettings();
        else
            SayNotAvailable(u"The PDF settings are not available in this version.");
        break;
    case 179:
    case 186: OpenOnDesktop(HelpPagePath(kHelpToPdf)); break;
    case 188: OpenOnDesktop(HelpPagePath(kHelpFileManager)); break;
    // Only raises the flag; the running work has to notice it, and SetBusy(false) then brings the
    // convert button back.
    case 195: GetStopFlag() = true; break;
    // The page and zoom labels are refreshed after each preview command.
    case 130: m_preview->FirstPage(); UpdatePreviewInfo(); break;
    case 132: m_preview->PreviousPage(); UpdatePreviewInfo(); break;
    case 135: m_preview->NextPage(); UpdatePreviewInfo(); break;
    case 138: m_preview->LastPage(); UpdatePreviewInfo(); break;
    case 140: m_preview->ZoomIn(); UpdatePreviewInfo(); break;
    case 147: m_preview->ZoomOut(); UpdatePreviewInfo(); break;
    case 194: m_combo->DropDown(); break;
    // The tab buttons call SwitchTab directly, without ClickTab's test for the current tab.
    case 180: SwitchTab(MODE_FROM_PDF); break;
    case 181: SwitchTab(MODE_TO_PDF); break;
    case 281: SwitchTab(MODE_PDF_TOOLS); break;
    // These ids share one function, which receives the id to tell the tools apart.
    case 282: case 283: case 284: case 285: case 286: case 287: case 339: case 340:
        RunPdfToolsDialog(id);
        break;
    case 315: case 316: case 319: case 331: case 332:
        SayNotAvailable(u"The PDF tools are not available in this version.");
        break;
    default: break;
    }
}

void CBrenvikPdfConverterDlg::SayNotAvailable(const char16_t* what)
{
    // The text is passed as an argument, not as the format, so a percent sign in it would be
    // harmless.
    Log("[ui] %s", Utf16ToUtf8(what).c_str());
    ui::MessageBox(what, {}, ui::MB_OK | ui::MB_ICONINFORMATION, this);
}

void CBrenvikPdfConverterDlg::AddSysMenuItems(QMenu& menu)
{
    // With no resource text neither the separator nor the entry is added. The action carries its
    // id as data.
    const std::u16string text = FormatResString(4, kProductName);
    if (text.empty())
        return;
    menu.addSeparator();
    menu.addAction(ToQ(text))->setData(kIdAbout);
}

void CBrenvikPdfConverterDlg::OnSysCommand(int id)
{
    // The range is 0x140 to 0x14F, so the low four bits of the id do not matter. Menu ids are
    // separate from the control ids of OnCommand, where 321 and 322 minimise and close the window.
    if (id >= 320 && id <= 335) {
        CAboutDlg about(this);
        about.exec();
        return;
    }
    CDialogWithBackground::OnSysCommand(id);
}

// A release on either folder label opens the folder choice, and true stops further handling. Which
// label it was does not matter, as OnSelectOutputFolder goes by the current tab.
bool CBrenvikPdfConverterDlg::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::MouseButtonRelease &&
        (watched == GetDlgItem(109) || watched == GetDlgItem(118))) {
        OnSelectOutputFolder();
        return true;
    }
    return CDialogWithBackground::eventFilter(watched, event);
}

void CBrenvikPdfConverterDlg::dragEnterEvent(QDragEnterEvent* event)
{
    // Qt delivers no drop unless the drag was accepted on entry. URLs of any kind are let in here;
    // dropEvent sorts out the local files.
    if (event->mimeData()->hasUrls())
        event->acceptProposedAction();
}

void CBrenvikPdfConverterDlg::dropEvent(QDropEvent* event)
{
    std::vector<std::u16string> files;
    for (const QUrl& url : event->mimeData()->urls()) {
        // Web addresses and other URLs without a local path are skipped. If nothing is left,
        // AddFiles returns without changing lists or tabs.
        if (url.isLocalFile() && !url.toLocalFile().isEmpty())
            files.push_back(url.toLocalFile().toStdU16String());
    }
    event->acceptProposedAction();
    AddFiles(files);
}

// Qt calls this for the Escape key and for closing the window, so those ways out also meet the
// question about a running conversion.
void CBrenvikPdfConverterDlg::reject()
{
    OnCancel();
}

void CBrenvikPdfConverterDlg::OnCancel()
{
    if (!IsBusyFlag()) {
        // Calls the base class by name, because this window's own reject would lead back here
        // without end.
        QDialog::reject();
        return;
    }
    const int answer = ui::MessageBox(LoadResString(29), {}, ui::MB_YESNO | ui::MB_ICONQUESTION, this);
    // Any answer but No counts as consent. The window stays open for now: the wish to close is
    // noted and the stop flag raised, and until the busy flag falls another attempt asks again.
    if (answer != ui::IDNO) {
        m_closing = true;
        GetStopFlag() = true;
    }
}
