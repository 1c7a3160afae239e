/*
 * Shows the conversion options either as a sheet of tabs or as a single page run alone. For the
 * sheet, the caller loads the pages with ExchangeSettings, may pick a tab with
 * SelectPageForFormat, runs exec, and after OK calls ExchangeSettings again to store. accept only
 * checks the pages and writes nothing to the settings record. RunFormatPage does the loading,
 * running and storing itself with a temporary page. The order in which pages are added fixes the
 * tab indices used elsewhere in the sheet.
 */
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
#include <QScreen>
#include <QScrollArea>
#include <QTabBar>
#include <QTabWidget>
#include <QVBoxLayout>

CConvertPdfSettingsSheet::CConvertPdfSettingsSheet(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("settingsSheet"));
    m_tabs = new QTabWidget(this);
    m_tabs->setObjectName(QStringLiteral("sheetTabs"));
    m_tabs->setUsesScrollButtons(false); // every tab visible: the sheet is as wide as its tabs
    m_rtf = new CPageRtf;
    m_html = new CHtmlPage;
    m_excel = new CPageExcel;
    m_jpeg = new CPageJpeg;
    m_tiff = new CPageTiff;
    m_ppt = new CPagePpt;
    m_epub = new CPageEpub;
    m_mobi = new CPageEpub;
    // EPUB and MOBI share one page class, so the second instance gets an object name and, below, a
    // tab title of its own.
    m_mobi->setObjectName(QStringLiteral("page1005mobi"));
    // Each page in a scroll area of its own: on a small screen (or a large scale) the sheet
    // is kept within the screen and a page too tall for it scrolls.
    const auto addPage = [this](CStandAloneCapablePropertyPage* page, const QString& title) {
        // The pages are created without a parent; setWidget and addTab hand them to the scroll
        // area and the tab widget, which delete them. The member pointers own nothing.
        auto* scroll = new QScrollArea;
        scroll->setFrameShape(QFrame::NoFrame);
        scroll->setWidgetResizable(true);
        scroll->setWidget(page);
        m_tabs->addTab(scroll, title);
    };
    // The order here gives the indices used in SelectPageForFormat, from 0 for m_rtf to 6 for
    // m_epub; m_mobi, added last, is 7.
    for (CStandAloneCapablePropertyPage* page :
         std::initializer_list<CStandAloneCapablePropertyPage*> {m_rtf, m_html, m_excel, m_jpeg, m_tiff, m_ppt, m_epub})
        addPage(page, page->windowTitle());
    addPage(m_mobi, QStringLiteral("MOBI Options"));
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
    // A tab holds a scroll area, not the page itself, so the page is fetched from inside it. An
    // index without a tab gives null.
    auto* scroll = qobject_cast<QScrollArea*>(m_tabs->widget(tab));
    return scroll ? dynamic_cast<CStandAloneCapablePropertyPage*>(scroll->widget()) : nullptr;
}

void CConvertPdfSettingsSheet::FitToScreen()
{
    // Room for the pages: the screen less the tabs, the buttons and the window's frame.
    const QScreen* screen = parentWidget() && parentWidget()->screen() ? parentWidget()->screen() : this->screen();
    // With 1024 by 768 available, room is 964 by 618; pages needing 500 by 700 then get a minimum
    // of 500 by 618 and scroll. Without a screen there is no practical limit.
    const QSize room = screen ? screen->availableGeometry().size() - QSize(60, 150) : QSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    QSize need(0, 0);
    for (int i = 0; i < m_tabs->count(); ++i)
        need = need.expandedTo(GetPage(i)->sizeHint());
    for (int i = 0; i < m_tabs->count(); ++i)
        m_tabs->widget(i)->setMinimumSize(need.boundedTo(room));
    // Every tab stays in sight where the screen is wide enough; else the tab bar scrolls.
    m_tabs->setUsesScrollButtons(false);
    m_tabs->setUsesScrollButtons(m_tabs->tabBar()->sizeHint().width() > room.width());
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
    // m_activeTab is set as well as the tab widget because exec selects the tab from it again.
    m_tabs->setCurrentIndex(m_activeTab);
}

int CConvertPdfSettingsSheet::exec()
{
    // Repeated on each exec, as the pages live on between runs. It comes before FitToScreen, which
    // reads the pages' size hints.
    for (int i = 0; i < m_tabs->count(); ++i) {
        CStandAloneCapablePropertyPage* page = GetPage(i);
        page->SetStandAlone(false);
        page->OnInitDialog();
    }
    m_tabs->setCurrentIndex(m_activeTab);
    FitToScreen();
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
    // Remembered only on OK: after Cancel the next exec returns to the tab stored before, not to
    // the one last looked at.
    m_activeTab = m_tabs->currentIndex();
    QDialog::accept();
}

namespace {

// A template because each page is exchanged with its own member block of the settings. The block
// is written only after the page was accepted.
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
