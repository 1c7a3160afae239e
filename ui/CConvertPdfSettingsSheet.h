#pragma once

#include "engine/ConversionSettings.h"

#include <QDialog>

class CHtmlPage;
class CPageEpub;
class CPageExcel;
class CPageJpeg;
class CPagePpt;
class CPageRtf;
class CPageTiff;
class CStandAloneCapablePropertyPage;
class QTabWidget;

// The options of every output format as tabs of one dialog. The main window loads the
// pages from its settings record, selects the current format's page and runs the sheet;
// on OK the pages go back into the record (every page's values checked first: a refused
// value brings its page to the front and keeps the sheet open).
class CConvertPdfSettingsSheet : public QDialog {
public:
    explicit CConvertPdfSettingsSheet(QWidget* parent = nullptr);
    ~CConvertPdfSettingsSheet() override;

    void ExchangeSettings(ConversionSettings& settings, bool save);
    void SelectPageForFormat(int outputFormat);

    int exec() override;
    void accept() override;

    QTabWidget* GetTabs() const { return m_tabs; }
    CStandAloneCapablePropertyPage* GetPage(int tab) const;

    CPageRtf* m_rtf;
    CHtmlPage* m_html;
    CPageExcel* m_excel;
    CPageJpeg* m_jpeg;
    CPageTiff* m_tiff;
    CPagePpt* m_ppt;
    CPageEpub* m_epub;
    CPageEpub* m_mobi;

private:
    // Sizes the pages to the largest of them, within the screen.
    void FitToScreen();

    QTabWidget* m_tabs;
    int m_activeTab = 0;
};

// Runs the option page of `outputFormat` alone on its block; true on OK (the block then
// holds the page's values), false on Cancel (the block unchanged). TXT has no page: true.
bool RunFormatPage(int outputFormat, ConversionSettings& settings, QWidget* owner = nullptr);
