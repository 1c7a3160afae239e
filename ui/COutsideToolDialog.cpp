/*
 * Builds one dialog for five PDF tools, checks what was entered and runs the chosen tool without
 * blocking the window. The constructor creates only the fields its tool needs and leaves the other
 * pointers null, which Check uses to decide what to test. On OK, accept copies the values into a
 * job on the UI thread and a worker thread runs it. The worker posts the result back to the UI
 * thread, where OnFinished joins it and closes the dialog or lets the user try again. While
 * m_running is set, both accept and reject do nothing.
 */
#include "ui/COutsideToolDialog.h"

#include "engine/PageRangeList.h"
#include "foundation/CrashReportWriter.h"
#include "foundation/Log.h"
#include "foundation/PathBuffer.h"
#include "foundation/ResourceStrings.h"
#include "foundation/TextConversions.h"
#include "platform/pdfl/PDDoc.h"
#include "platform/ui/MessageBox.h"
#include "ui/UiThread.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string.h>

namespace {

QString ToQ(const std::u16string& text) { return QString::fromStdU16String(text); }
// Trims surrounding blanks, so a field holding only spaces counts as empty in all checks that use
// it.
std::u16string FromQ(const QString& text) { return text.trimmed().toStdU16String(); }

struct ToolTexts {
    const char* title;
    const char* description;
    const char* suffix;  // added to the source's name for the suggested output
};

const ToolTexts& TextsOf(OutsideTool tool)
{
    // Indexed by the enum's value, so the order must follow OutsideTool: Signature is 4 and picks
    // the fifth entry. A new tool needs its entry at the same position.
    static const ToolTexts texts[] = {
        {"Watermark PDF", "Add a text watermark to the pages of a PDF document.", "-watermark"},
        {"Add Bookmark", "Add a bookmark that opens a page of a PDF document.", "-bookmark"},
        {"Stamp PDF", "Add a text stamp to the pages of a PDF document.", "-stamp"},
        {"Attach File", "Embed a file in a PDF document.", "-attachment"},
        {"Sign PDF", "Sign a PDF document with your certificate.", "-signed"},
    };
    return texts[static_cast<int>(tool)];
}

// The number of pages of a PDF, or -1 when it does not open without a password (the tool
// then tells what is wrong with it).
int CountPages(const std::u16string& path)
{
    try {
        // An exception becomes -1, and Check then leaves out the page limits instead of refusing
        // the document.
        pdfl::PDDoc doc = pdfl::PDDocOpenEx(std::filesystem::path(path), {}, true);
        const int count = pdfl::PDDocGetNumPages(doc);
        pdfl::PDDocClose(doc);
        return count;
    } catch (const std::exception&) {
        return -1;
    }
}

// True only for a regular file that can be opened for reading; an empty path, a folder or a
// missing file gives false. The error_code overload keeps a failed lookup from throwing.
bool FileOpens(const std::u16string& path)
{
    std::error_code error;
    if (path.empty() || !std::filesystem::is_regular_file(std::filesystem::path(path), error))
        return false;
    std::ifstream in(std::filesystem::path(path), std::ios::binary);
    return in.good();
}

void Wipe(std::u16string& secret)
{
    // The overwrite comes before clear(), which only resets the length and would leave the
    // characters in memory. The size is in bytes: 8 characters are 16 bytes. explicit_bzero is
    // used because an ordinary memset on data that is not read again may be optimised away.
    if (!secret.empty())
        explicit_bzero(secret.data(), secret.size() * sizeof(char16_t));
    secret.clear();
}

} // namespace

COutsideToolDialog::COutsideToolDialog(OutsideTool tool, PDFToolLibrary& library, const std::u16string& startFolder,
                                       QWidget* parent)
    : QDialog(parent), m_tool(tool), m_library(library), m_startFolder(startFolder)
{
    const ToolTexts& texts = TextsOf(tool);
    setObjectName(QStringLiteral("outsideTool%1").arg(static_cast<int>(tool)));
    setWindowTitle(QString::fromUtf8(texts.title));
    setModal(true);
    auto* layout = new QVBoxLayout(this);
    auto* description = new QLabel(QString::fromUtf8(texts.description), this);
    description->setObjectName(QStringLiteral("staticDescription"));
    layout->addWidget(description);
    m_form = new QFormLayout;
    m_form->setFieldGrowthPolicy(QFormLayout::ExpandingFieldsGrow);
    layout->addLayout(m_form);

    const QString pdfFilter = QStringLiteral("Adobe PDF Files (*.pdf)");
    m_source = AddFileRow(QStringLiteral("Source PDF:"), "editSource", false, pdfFilter);
    m_output = AddFileRow(QStringLiteral("Save as:"), "editOutput", true, pdfFilter);
    // editingFinished covers typed paths; a path set by the Browse button does not emit it, so
    // AddFileRow calls SuggestOutput itself.
    connect(m_source, &QLineEdit::editingFinished, this, &COutsideToolDialog::SuggestOutput);

    switch (tool) {
    case OutsideTool::Watermark:
        m_text = AddEdit(QStringLiteral("Text:"), "editText");
        m_fontSize = AddSpin(QStringLiteral("Font size (points):"), "spinFontSize", 0, 500, 0);
        // The special text replaces the number at the spin box's minimum, so "Fit the page" is the
        // value 0 and accept passes that 0 on as the font size.
        m_fontSize->setSpecialValueText(QStringLiteral("Fit the page"));
        m_opacity = AddSpin(QStringLiteral("Opacity (%):"), "spinOpacity", 1, 100, 30);
        m_pages = AddEdit(QStringLiteral("Pages (e.g. 1, 3, 5-10):"), "editPages");
        m_pages->setPlaceholderText(QStringLiteral("All pages"));
        m_behind = new QCheckBox(QStringLiteral("Behind the page content"), this);
        m_behind->setObjectName(QStringLiteral("checkBehind"));
        m_form->addRow(QString(), m_behind);
        break;
    case OutsideTool::Bookmark:
        m_text = AddEdit(QStringLiteral("Title:"), "editText");
        m_page = AddSpin(QStringLiteral("Page:"), "spinPage", 1, 99999, 1);
        break;
    case OutsideTool::Stamp:
        m_text = AddEdit(QStringLiteral("Text:"), "editText");
        m_position = new QComboBox(this);
        m_position->setObjectName(QStringLiteral("comboPosition"));
        m_position->addItems({QStringLiteral("Top left"), QStringLiteral("Top right"), QStringLiteral("Bottom left"),
                              QStringLiteral("Bottom right"), QStringLiteral("Centre")});
        // accept casts the combo's index back to StampPosition, so the items above must stay in
        // the order of that enum.
        m_position->setCurrentIndex(static_cast<int>(StampPosition::TopRight));
        m_form->addRow(QStringLiteral("Position:"), m_position);
        m_pages = AddEdit(QStringLiteral("Pages (e.g. 1, 3, 5-10):"), "editPages");
        m_pages->setPlaceholderText(QStringLiteral("All pages"));
        break;
    case OutsideTool::Attachment:
        m_file = AddFileRow(QStringLiteral("File to attach:"), "editFile", false, QStringLiteral("All Files (*)"));
        m_description = AddEdit(QStringLiteral("Description:"), "editDescription");
        break;
    case OutsideTool::Signature:
        m_certificate = AddFileRow(QStringLiteral("Certificate:"), "editCertificate", false,
                                   QStringLiteral("Certificates (*.p12 *.pfx *.pem);;All Files (*)"));
        m_password = AddEdit(QStringLiteral("Password:"), "editPassword");
        m_password->setEchoMode(QLineEdit::Password);
        m_reason = AddEdit(QStringLiteral("Reason:"), "editReason");
        m_location = AddEdit(QStringLiteral("Location:"), "editLocation");
        break;
    }

    m_status = new QLabel(this);
    m_status->setObjectName(QStringLiteral("staticStatus"));
    layout->addWidget(m_status);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    m_ok = buttons->button(QDialogButtonBox::Ok);
    m_ok->setObjectName(QStringLiteral("button1"));
    m_cancel = buttons->button(QDialogButtonBox::Cancel);
    m_cancel->setObjectName(QStringLiteral("button2"));
    // Both signals go to the overrides below, so OK starts a run instead of closing the dialog.
    connect(buttons, &QDialogButtonBox::accepted, this, &COutsideToolDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &COutsideToolDialog::reject);
    layout->addWidget(buttons);
    layout->setSizeConstraint(QLayout::SetFixedSize);
    setMinimumWidth(480);
}

COutsideToolDialog::~COutsideToolDialog()
{
    // The source field loses the focus while the base class takes the children down.
    disconnect(m_source, nullptr, this, nullptr);
    // Destroying a joinable std::thread terminates the program, and the worker's job uses this
    // object and the library, so the destructor waits for it.
    if (m_worker.joinable())
        m_worker.join();
}

QLineEdit* COutsideToolDialog::AddEdit(const QString& label, const char* name, const QString& text)
{
    auto* edit = new QLineEdit(text, this);
    edit->setObjectName(QString::fromUtf8(name));
    edit->setMinimumWidth(280);
    m_form->addRow(label, edit);
    return edit;
}

QSpinBox* COutsideToolDialog::AddSpin(const QString& label, const char* name, int low, int high, int value)
{
    auto* spin = new QSpinBox(this);
    spin->setObjectName(QString::fromUtf8(name));
    spin->setRange(low, high);
    spin->setValue(value);
    m_form->addRow(label, spin);
    return spin;
}

// Returns only the line edit; the layout and the Browse button belong to the dialog through Qt's
// parent chain. The button is named after the field, e.g. "editSource" gives "editSourceBrowse".
QLineEdit* COutsideToolDialog::AddFileRow(const QString& label, const char* name, bool save, const QString& filter)
{
    auto* row = new QHBoxLayout;
    auto* edit = new QLineEdit(this);
    edit->setObjectName(QString::fromUtf8(name));
    edit->setMinimumWidth(280);
    auto* browse = new QPushButton(QStringLiteral("Browse..."), this);
    browse->setObjectName(QString::fromUtf8(name) + QStringLiteral("Browse"));
    row->addWidget(edit, 1);
    row->addWidget(browse);
    m_form->addRow(label, row);
    // The edit and the texts are captured by value because the lambda runs long after this method
    // has returned. m_source is read at click time, since it is not yet assigned while its own row
    // is being built.
    connect(browse, &QPushButton::clicked, this, [this, edit, save, filter, label]() {
        QString start = edit->text().trimmed();
        if (start.isEmpty())
            start = ToQ(m_startFolder);
        const QString caption = QString(label).remove(QLatin1Char(':'));
        const QString chosen = save ? QFileDialog::getSaveFileName(this, caption, start, filter)
                                    : QFileDialog::getOpenFileName(this, caption, start, filter);
        // An empty name means the chooser was cancelled, and the field keeps its text.
        if (chosen.isEmpty())
            return;
        edit->setText(chosen);
        if (edit == m_source)
            SuggestOutput();
    });
    return edit;
}

// Fills the output only while it is empty, so a name already there stays, whether it was typed or
// suggested earlier. For the watermark tool, "/docs/a.b.pdf" has the stem "a.b" and gives
// "/docs/a.b-watermark.pdf" in the same folder.
void COutsideToolDialog::SuggestOutput()
{
    const std::u16string source = FromQ(m_source->text());
    if (source.empty() || !m_output->text().trimmed().isEmpty())
        return;
    std::filesystem::path path(source);
    path.replace_filename(path.stem().u16string() + Utf8ToUtf16(TextsOf(m_tool).suffix) + u".pdf");
    m_output->setText(ToQ(path.u16string()));
}

// "/docs/a.pdf" gives "/docs"; with no source entered, the folder passed to the constructor is
// returned, so the next dialog starts where this one did.
std::u16string COutsideToolDialog::GetSourceFolder() const
{
    const std::u16string source = FromQ(m_source->text());
    if (source.empty())
        return m_startFolder;
    return std::filesystem::path(source).parent_path().u16string();
}

// The constant false lets Check write "return Refuse(...)". The field is selected after the
// message box closes, so the user can type over the wrong value at once. Fields that are neither a
// line edit nor a spin box only get the focus.
bool COutsideToolDialog::Refuse(const std::u16string& message, QWidget* field)
{
    ui::MessageBox(message, {}, ui::MB_OK | ui::MB_ICONEXCLAMATION, this);
    if (auto* edit = qobject_cast<QLineEdit*>(field))
        edit->selectAll();
    else if (auto* spin = qobject_cast<QSpinBox*>(field))
        spin->selectAll();
    field->setFocus();
    return false;
}

// Stops at the first problem, so the user sees one message at a time. Null field pointers mean the
// tool has no such field and skip its test. The source comes first because the page checks open
// it.
bool COutsideToolDialog::Check()
{
    const std::u16string source = FromQ(m_source->text());
    if (source.empty() || !FileOpens(source))
        return Refuse(source.empty() ? u"Please select a PDF file." : FormatResString(18, source), m_source);
    const std::u16string output = FromQ(m_output->text());
    if (output.empty())
        return Refuse(u"Please choose the name of the new PDF file.", m_output);
    std::error_code error;
    // Compares the files themselves, so another spelling of the path or a link to the source is
    // caught too. When the output does not exist yet, the call sets error and returns false, and
    // the check passes.
    if (std::filesystem::equivalent(std::filesystem::path(source), std::filesystem::path(output), error))
        return Refuse(FormatString(u"Can't overwrite %1 because it is the original file. Please select another name.",
                                   output),
                      m_output);
    if (m_text && FromQ(m_text->text()).empty())
        return Refuse(m_tool == OutsideTool::Bookmark ? u"Please enter the bookmark's title."
                                                      : u"Please enter the text.",
                      m_text);

    // The document is opened only for tools with a page field; the others keep -1.
    const int pageCount = (m_pages || m_page) ? CountPages(source) : -1;
    if (m_pages && !FromQ(m_pages->text()).empty()) {
        PageRangeList ranges;
        if (!ranges.Parse(FromQ(m_pages->text())))
            return Refuse(u"Range is invalid.", m_pages);
        // Compares the end of the last parsed range. For "1, 3, 5-10" in a document of 8 pages, 10
        // > 8 refuses and the message names page 10. An empty field never gets here and is passed
        // on as empty.
        if (pageCount > 0 && ranges.GetRanges().back().second > pageCount)
            return Refuse(FormatString(u"The document has %1!d! pages; page %2!d! does not exist.", pageCount,
                                       ranges.GetRanges().back().second),
                          m_pages);
    }
    // The spin box already keeps the value at 1 or more, so only the upper limit is left to test.
    if (m_page && pageCount > 0 && m_page->value() > pageCount)
        return Refuse(FormatString(u"The document has %1!d! pages; page %2!d! does not exist.", pageCount,
                                   m_page->value()),
                      m_page);
    if (m_file && !FileOpens(FromQ(m_file->text())))
        return Refuse(FromQ(m_file->text()).empty() ? u"Please select the file to attach."
                                                    : FormatResString(18, FromQ(m_file->text())),
                      m_file);
    if (m_certificate && !FileOpens(FromQ(m_certificate->text())))
        return Refuse(FromQ(m_certificate->text()).empty()
                          ? u"Please select your certificate file."
                          : FormatString(u"Could not load the certificate %1.", FromQ(m_certificate->text())),
                      m_certificate);

    // Asked last, so the user confirms replacing a file only when all other values have passed.
    // Any answer but Yes returns to the output field with the dialog still open.
    if (std::filesystem::exists(std::filesystem::path(output), error) &&
        ui::MessageBox(FormatResString(32, output), {}, ui::MB_YESNO | ui::MB_ICONQUESTION, this) != ui::IDYES) {
        m_output->selectAll();
        m_output->setFocus();
        return false;
    }
    return true;
}

void COutsideToolDialog::SetRunning(bool running)
{
    m_running = running;
    // findChildren searches the whole tree, so the Browse buttons and Cancel are disabled as well.
    // Labels are left out and keep their normal look while the status text shows.
    for (QWidget* child : findChildren<QWidget*>())
        if (child != m_status && !qobject_cast<QLabel*>(child))
            child->setEnabled(!running);
    m_status->setText(running ? QStringLiteral("Working...") : QString());
}

void COutsideToolDialog::accept()
{
    // The flag is tested first, so a second OK during a run neither repeats the checks nor starts
    // another job.
    if (m_running || !Check())
        return;
    const std::u16string source = FromQ(m_source->text());
    const std::u16string output = FromQ(m_output->text());
    // Widgets may be used only on the UI thread, so each case reads its fields here and the job
    // carries copies. The worker then needs nothing from the form.
    std::function<PDFToolResult()> job;
    switch (m_tool) {
    case OutsideTool::Watermark: {
        WatermarkSettings settings;
        settings.text = FromQ(m_text->text());
        settings.fontSize = m_fontSize->value();
        settings.opacity = m_opacity->value();
        settings.behind = m_behind->isChecked();
        settings.pages = FromQ(m_pages->text());
        job = [this, source, output, settings]() { return m_library.RunWatermarkTool(source, output, settings); };
        break;
    }
    case OutsideTool::Bookmark:
        job = [this, source, output, settings = BookmarkSettings{FromQ(m_text->text()), m_page->value()}]() {
            return m_library.RunBookmarkTool(source, output, settings);
        };
        break;
    case OutsideTool::Stamp: {
        StampSettings settings;
        settings.text = FromQ(m_text->text());
        settings.position = static_cast<StampPosition>(m_position->currentIndex());
        settings.pages = FromQ(m_pages->text());
        job = [this, source, output, settings]() { return m_library.RunStampTool(source, output, settings); };
        break;
    }
    case OutsideTool::Attachment:
        job = [this, source, output,
               settings = AttachmentSettings{FromQ(m_file->text()), FromQ(m_description->text())}]() {
            return m_library.RunAttachmentTool(source, output, settings);
        };
        break;
    case OutsideTool::Signature: {
        // The password is copied once, into settings that stay where they are until the
        // worker wipes them after the call.
        auto settings = std::make_shared<SignSettings>();
        settings->certificate = FromQ(m_certificate->text());
        // Taken without FromQ, because blanks at either end may belong to the password.
        settings->password = m_password->text().toStdU16String();
        settings->reason = FromQ(m_reason->text());
        settings->location = FromQ(m_location->text());
        // std::function may copy its callable; with the shared pointer such a copy refers to the
        // same settings and does not duplicate the password.
        job = [this, source, output, settings]() {
            PDFToolResult result = m_library.RunSignTool(source, output, *settings);
            Wipe(settings->password);
            return result;
        };
        break;
    }
    }
    // Assigning to a std::thread that is still joinable terminates the program, so an earlier
    // worker must be joined before the new one is stored.
    if (m_worker.joinable())
        m_worker.join();
    Log("[pdftools] %s: %s", TextsOf(m_tool).title, Utf16ToUtf8(source).c_str());
    SetRunning(true);
    // The lambda is mutable because it clears its own job after the call.
    m_worker = std::thread([this, job = std::move(job)]() mutable {
        CrashReportWriter::ProtectThread();
        PDFToolResult result = job();
        // Releases the captured settings on the worker before the result is posted.
        job = nullptr;
        // m_result is written on the UI thread, so GetLastResult needs no lock there.
        PostToUiThread(this, [this, result = std::move(result)]() {
            m_result = result;
            OnFinished();
        });
    });
}

void COutsideToolDialog::OnFinished()
{
    // The worker posted this call as its last step, so the wait is short.
    if (m_worker.joinable())
        m_worker.join();
    SetRunning(false);
    if (!m_result.success) {
        // The dialog stays open so the values can be corrected.
        ui::MessageBox(m_result.message, {}, ui::MB_OK | ui::MB_ICONEXCLAMATION, this);
        return;
    }
    // The field was disabled during the run, so it still holds the path the job was given.
    ui::MessageBox(FormatString(u"%1 was created.", FromQ(m_output->text())), {}, ui::MB_OK | ui::MB_ICONINFORMATION,
                   this);
    // Cleared only after a success; after a failure the password stays in the field for the next
    // try.
    if (m_password)
        m_password->clear();
    // Calls the base class directly, because this class's accept would start another run.
    QDialog::accept();
}

// QDialog routes Escape and the window's close button through reject, so this one test keeps the
// dialog open during a run.
void COutsideToolDialog::reject()
{
    if (m_running)
        return; // the tool finishes the file first; it cannot be stopped half-way
    if (m_password)
        m_password->clear();
    QDialog::reject();
}
