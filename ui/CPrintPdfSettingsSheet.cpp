/*
 * Moves a print profile's values between a PrintPdfSettings and three tab pages, and runs the
 * pages' checks when OK is pressed. Exchange with save false fills the page members and then
 * refreshes the pages. PressOk, directly or through accept, lets the pages take over their
 * controls, and Exchange with save true copies the members to the profile. Saving without a
 * successful PressOk would therefore store values the user has since edited.
 */
#include "ui/CPrintPdfSettingsSheet.h"

#include "creator/PrintPdfSettings.h"
#include "creator/ProfilePasswordText.h"
#include "ui/CPagePdfAdvanced.h"
#include "ui/CPagePdfDescription.h"
#include "ui/CPagePdfSecurityNew.h"

#include <QDialogButtonBox>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>

namespace {

// A permission is shown as "disallow": a ticked box (1) is the profile value 0.
void ExchangeInverted(int& pageValue, int& profileValue, bool save)
{
    // A nonzero value counts as set, so a profile value of 2 unticks the box and is written back
    // as 1.
    if (save)
        profileValue = pageValue ? 0 : 1;
    else
        pageValue = profileValue ? 0 : 1;
}

// The profile keeps passwords as PDFDocEncoding bytes while the page holds UTF-16 text, so both
// directions convert.
void ExchangePassword(std::u16string& pageValue, std::string& profileValue, bool save)
{
    if (!save) {
        pageValue = PasswordFromPdfDocEncoding(profileValue);
    } else if (auto bytes = PasswordToPdfDocEncoding(pageValue)) {
        profileValue = std::move(*bytes);
    }
    // A text no PDF can hold keeps the profile's password (the page refused it if opened).
}

} // namespace

CPrintPdfSettingsSheet::CPrintPdfSettingsSheet(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("printPdfSettingsSheet"));
    auto* layout = new QVBoxLayout(this);
    m_tabs = new QTabWidget(this);
    m_tabs->setObjectName(QStringLiteral("sheetTabs"));
    // The pages are created without a parent; addTab hands them to the tab widget, which then owns
    // and deletes them.
    m_description = new CPagePdfDescription;
    m_security = new CPagePdfSecurityNew;
    m_advanced = new CPagePdfAdvanced;
    for (PdfSettingsPage* page : std::initializer_list<PdfSettingsPage*>{m_description, m_security, m_advanced})
        m_tabs->addTab(page, page->GetTitle());
    layout->addWidget(m_tabs);
    m_buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    m_buttons->setObjectName(QStringLiteral("sheetButtons"));
    m_buttons->button(QDialogButtonBox::Ok)->setObjectName(QStringLiteral("button1"));
    m_buttons->button(QDialogButtonBox::Cancel)->setObjectName(QStringLiteral("button2"));
    connect(m_buttons, &QDialogButtonBox::accepted, this, &CPrintPdfSettingsSheet::accept);
    connect(m_buttons, &QDialogButtonBox::rejected, this, &CPrintPdfSettingsSheet::reject);
    layout->addWidget(m_buttons);
}

// With its buttons hidden, the sheet has no OK to press, so the host dialog has to call PressOk
// itself before it saves.
void CPrintPdfSettingsSheet::EmbedIn(QWidget* parent)
{
    setParent(parent, Qt::Widget);
    m_buttons->hide();
    layout()->setContentsMargins(0, 0, 0, 0);
}

void CPrintPdfSettingsSheet::Exchange(PrintPdfSettings& profile, bool save)
{
    // These helpers let one list of calls serve both directions: the page member comes first, the
    // profile field second, and the captured flag decides which is overwritten.
    auto text = [save](std::u16string& page, std::u16string& value) { save ? void(value = page) : void(page = value); };
    auto number = [save](int& page, int& value) { save ? void(value = page) : void(page = value); };

    PdfDescriptionSettings& info = profile.m_description;
    text(m_description->m_title, info.Title);
    text(m_description->m_author, info.Author);
    text(m_description->m_subject, info.Subject);
    text(m_description->m_keywords, info.Keywords);

    PdfSecuritySettings& security = profile.m_security;
    CPagePdfSecurityNew& page = *m_security;
    ExchangeInverted(page.m_disallowCommenting, security.Commenting, save);
    ExchangeInverted(page.m_disallowCopying, security.ContentCopyingOrExtraction, save);
    ExchangeInverted(page.m_disallowAssembly, security.DocumentAssembly, save);
    ExchangeInverted(page.m_disallowModifying, security.ModifyDoc, save);
    ExchangeInverted(page.m_disallowPrinting, security.Printing, save);
    ExchangeInverted(page.m_disallowFormFilling, security.FormFieldFillInOrSigning, save);
    number(page.m_requireOpenPassword, security.ReqPasswd1);
    number(page.m_requirePermissionsPassword, security.ReqPasswd2);
    number(page.m_encryptionLevel, security.EncryptLevel);
    ExchangePassword(page.m_openPassword, security.Passwd1, save);
    ExchangePassword(page.m_permissionsPassword, security.Passwd2, save);

    PdfAdvancedSettings& advanced = profile.m_advanced;
    CPagePdfAdvanced& options = *m_advanced;
    number(options.m_alternateEmfRendering, advanced.AlternateEmfRendering);
    number(options.m_documentCompression, advanced.DocumentCompression);
    number(options.m_imagesCompression, advanced.ImagesCompression);
    number(options.m_pageLayout, advanced.PageLayout);
    number(options.m_pageMode, advanced.PageMode);
    number(options.m_pdfVersion, advanced.PdfVersion);
    if (save) {
        // A quality text that does not parse gives a negative number and leaves the profile's old
        // quality in place.
        if (const int quality = ParseJpegQuality(options.m_jpegQuality); quality >= 0)
            advanced.JpegQuality = quality;
    } else {
        options.m_jpegQuality = QString::number(advanced.JpegQuality).toStdU16String();
    }

    // Only loading changes the page members, so only then are the pages refreshed, once all the
    // values are in.
    if (!save) {
        for (PdfSettingsPage* each : std::initializer_list<PdfSettingsPage*>{m_description, m_security, m_advanced})
            each->Refresh();
    }
}

bool CPrintPdfSettingsSheet::PressOk()
{
    for (int i = 0; i < m_tabs->count(); ++i) {
        // The cast is unchecked, so only PdfSettingsPage widgets may be added as tabs.
        auto* page = static_cast<PdfSettingsPage*>(m_tabs->widget(i));
        if (!page->OnOK()) {
            // The first refusal ends the loop: if page 1 refuses, OnOK of page 2 is not called in
            // this attempt.
            m_tabs->setCurrentIndex(i);
            return false;
        }
    }
    return true;
}

// Accepting does not write the profile; the caller does that with Exchange afterwards.
void CPrintPdfSettingsSheet::accept()
{
    if (PressOk())
        QDialog::accept();
}
