#include "ui/CConvertPdfSettingsSheet.h"

#include "ui/CHtmlPage.h"
#include "ui/CPageEpub.h"
#include "ui/CPageExcel.h"
#include "ui/CPageJpeg.h"
#include "ui/CPagePpt.h"
#include "ui/CPageRtf.h"
#include "ui/CPageTiff.h"

#include <QDialogButtonBox>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>

CConvertPdfSettingsSheet::CConvertPdfSettingsSheet(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("settingsSheet"));
    m_tabs = new QTabWidget(this);
    m_tabs->setObjectName(QStringLiteral("sheetTabs"));
    m_rtf = new CPageRtf;
    m_html = new CHtmlPage;
    m_excel = new CPageExcel;
    m_jpeg = new CPageJpeg;
    m_tiff = new CPageTiff;
    m_ppt = new CPagePpt;
    m_epub = new CPageEpub;
    m_mobi = new CPageEpub;
    m_mobi->setObjectName(QStringLiteral("page1005mobi"));
    for (CStandAloneCapablePropertyPage* page :
         std::initializer_list<CStandAloneCapablePropertyPage*> {m_rtf, m_html, m_excel, m_jpeg, m_tiff, m_ppt, m_epub})
        m_tabs->addTab(page, page->windowTitle());
    m_tabs->addTab(m_mobi, QStringLiteral("MOBI Options"));
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->button(QDialogButtonBox::Ok)->setObjectName(QStringLiteral("sheetOk"));
    buttons->button(QDialogButtonBox::Cancel)->setObjectName(QStringLiteral("sheetCancel"));
    connect(buttons, &QDialogButtonBox::accepted, this, &CConvertPdfSettingsSheet::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &CConvertPdfSettingsSheet::reject);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_tabs);
    layout->addWidget(buttons);
}

CConvertPdfSettingsSheet::~CConvertPdfSettingsSheet() = default;

CStandAloneCapablePropertyPage* CConvertPdfSettingsSheet::GetPage(int tab) const
{
    return dynamic_cast<CStandAloneCapablePropertyPage*>(m_tabs->widget(tab));
}

void CConvertPdfSettingsSheet::ExchangeSettings(ConversionSettings& settings, bool save)
{
    m_html->ExchangeSettings(settings.m_html, save);
    m_rtf->ExchangeSettings(settings.m_rtf, save);
    m_tiff->ExchangeSettings(settings.m_tiff, save);
    m_excel->ExchangeSettings(settings.m_excel, save);
    m_jpeg->ExchangeSettings(settings.m_jpeg, save);
    m_ppt->ExchangeSettings(settings.m_ppt, save);
    m_epub->ExchangeSettings(settings.m_epub, save);
    m_mobi->ExchangeSettings(settings.m_mobi, save);
}

void CConvertPdfSettingsSheet::SelectPageForFormat(int outputFormat)
{
    switch (outputFormat) {
    case OF_DOC:
    case OF_RTF: m_activeTab = 0; break;
    case OF_HTML: m_activeTab = 1; break;
    case OF_XLS: m_activeTab = 2; break;
    case OF_JPEG: m_activeTab = 3; break;
    case OF_TIFF: m_activeTab = 4; break;
    case OF_PPT: m_activeTab = 5; break;
    case OF_EPUB: m_activeTab = 6; break;
    case OF_MOBI: m_activeTab = 7; break;
    default: return; // TXT and anything else: the page last chosen
    }
    m_tabs->setCurrentIndex(m_activeTab);
}

int CConvertPdfSettingsSheet::exec()
{
    for (int i = 0; i < m_tabs->count(); ++i) {
        CStandAloneCapablePropertyPage* page = GetPage(i);
        page->SetStandAlone(false);
        page->OnInitDialog();
    }
    m_tabs->setCurrentIndex(m_activeTab);
    adjustSize();
    return QDialog::exec();
}

void CConvertPdfSettingsSheet::accept()
{
    // Every page is read before anything is stored, so a refused value stores nothing.
    for (int i = 0; i < m_tabs->count(); ++i) {
        CStandAloneCapablePropertyPage* page = GetPage(i);
        if (!page->DoDataExchange(true)) {
            m_tabs->setCurrentIndex(i);
            return;
        }
    }
    m_activeTab = m_tabs->currentIndex();
    QDialog::accept();
}

namespace {

template <typename Page, typename Block>
bool RunPage(Block& block, QWidget* owner)
{
    Page page(owner);
    page.SetStandAlone(true);
    page.ExchangeSettings(block, false);
    if (page.exec() != QDialog::Accepted)
        return false;
    page.ExchangeSettings(block, true);
    return true;
}

} // namespace

bool RunFormatPage(int outputFormat, ConversionSettings& settings, QWidget* owner)
{
    switch (outputFormat) {
    case OF_DOC:
    case OF_RTF: return RunPage<CPageRtf>(settings.m_rtf, owner);
    case OF_HTML: return RunPage<CHtmlPage>(settings.m_html, owner);
    case OF_XLS: return RunPage<CPageExcel>(settings.m_excel, owner);
    case OF_JPEG: return RunPage<CPageJpeg>(settings.m_jpeg, owner);
    case OF_TIFF: return RunPage<CPageTiff>(settings.m_tiff, owner);
    case OF_PPT: return RunPage<CPagePpt>(settings.m_ppt, owner);
    case OF_EPUB: return RunPage<CPageEpub>(settings.m_epub, owner);
    case OF_MOBI: return RunPage<CPageEpub>(settings.m_mobi, owner);
    default: return true;
    }
}
