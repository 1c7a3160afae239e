// The option pages and the settings sheet: defaults shown, values stored back into the
// record, refused values, the enable rules, and a conversion that uses what was chosen.

#include "tests/ui/MainDialogTestSupport.h"

#include "tests/support/TestResources.h"
#include "ui/CColorStatic.h"
#include "ui/CConvertPdfSettingsSheet.h"
#include "ui/CHtmlPage.h"
#include "ui/CPageEpub.h"
#include "ui/CPageExcel.h"
#include "ui/CPageJpeg.h"
#include "ui/CPagePpt.h"
#include "ui/CPageRtf.h"
#include "ui/CPageTiff.h"
#include "ui/DialogItems.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QPointer>
#include <QRadioButton>
#include <QSlider>
#include <QTabWidget>
#include <QTimer>

namespace {

QString Q(const std::filesystem::path& path)
{
    return QString::fromStdString(path.string());
}

// Finds a control by its number and reports a missing one under that number. EXPECT is used
// because ASSERT leaves the function with a plain return, which a function with a result cannot
// do.
template <typename T = QAbstractButton>
T* Item(QWidget* page, int id)
{
    T* item = FindItem<T>(page, id);
    EXPECT_NE(item, nullptr) << id;
    return item;
}

// Runs the sheet on `settings`, lets `edit` change its controls and presses OK or Cancel.
template <typename Edit>
void RunSheet(CConvertPdfSettingsSheet& sheet, ConversionSettings& settings, bool ok, Edit edit)
{
    // The direction flag decides everything here: false copies the record into the controls, true
    // copies the controls back into the record.
    sheet.ExchangeSettings(settings, false);
    sheet.SelectPageForFormat(settings.m_outputFormat);
    // The timer fires only once exec() below runs its event loop, so the edit meets an open sheet.
    // Capturing the parameters by reference works because exec() does not return until the sheet
    // has closed.
    QTimer::singleShot(0, &sheet, [&]() {
        edit(sheet);
        QTest::mouseClick(sheet.findChild<QPushButton*>(ok ? QStringLiteral("sheetOk") : QStringLiteral("sheetCancel")),
                          Qt::LeftButton);
    });
    // The record is written on acceptance alone. A cancelled sheet leaves it as it was, whatever
    // the controls showed.
    if (sheet.exec() == QDialog::Accepted)
        sheet.ExchangeSettings(settings, true);
}

} // namespace

// Gives each test real message boxes and a private settings folder, without a main window. The
// presenter is process-wide, hence its removal in TearDown.
class OptionPagesTest : public ::testing::Test {
protected:
    void SetUp() override { QtMessageBoxPresenter::Install(); }
    void TearDown() override { ui::SetMessageBoxPresenter(nullptr); }
    ScopedConfigHome m_home;
};

// Runs one sheet twice on the same record: first accepted with a change on nearly every page, then
// cancelled. Control numbers repeat from page to page (161 is on the HTML, TIFF and MOBI pages),
// so a number means something only together with its page.
TEST_F(OptionPagesTest, TheSheetShowsTheDefaultsAndStoresWhatWasChanged)
{
    ConversionSettings settings;
    CConvertPdfSettingsSheet sheet;
    RunSheet(sheet, settings, true, [&](CConvertPdfSettingsSheet& s) {
        // The EPUB page is chosen for the EPUB format; the first opening shows the defaults.
        EXPECT_EQ(s.GetTabs()->currentIndex(), 6);
        EXPECT_EQ(s.GetTabs()->tabText(7), QStringLiteral("MOBI Options"));
        EXPECT_TRUE(Item(s.m_rtf, 160)->isChecked()); // flowing
        EXPECT_FALSE(Item(s.m_rtf, 1)->isVisible());  // OK and Cancel of the page are hidden
        EXPECT_TRUE(Item(s.m_excel, 160)->isChecked()); // a sheet per page
        EXPECT_EQ(Item<QSlider>(s.m_jpeg, 165)->value(), 6);
        EXPECT_EQ(Item<QSlider>(s.m_jpeg, 167)->value(), 2);
        EXPECT_TRUE(Item(s.m_tiff, 161)->isChecked()); // LZW
        EXPECT_EQ(Item<QLineEdit>(s.m_ppt, 104)->text(), QStringLiteral("1"));
        // The seconds field can be edited only while button 171 is chosen; the click further down
        // enables it before the text is set.
        EXPECT_FALSE(Item<QLineEdit>(s.m_ppt, 104)->isEnabled());
        EXPECT_TRUE(Item(s.m_epub, 169)->isChecked());

        Item(s.m_rtf, 164)->click();               // simple text
        Item(s.m_html, 161)->click();              // one file per page
        Item(s.m_excel, 159)->click();             // all pages on one sheet
        Item<QSlider>(s.m_jpeg, 165)->setValue(9);
        Item<QSlider>(s.m_tiff, 167)->setValue(4);
        Item(s.m_tiff, 160)->click();              // fax
        Item(s.m_ppt, 171)->click();               // automatically after ...
        EXPECT_TRUE(Item<QLineEdit>(s.m_ppt, 104)->isEnabled());
        Item<QLineEdit>(s.m_ppt, 104)->setText(QStringLiteral("12"));
        Item(s.m_mobi, 161)->click();              // MOBI without images; EPUB untouched
    });
    // A radio group is stored as a position, not as a control number: the group is 159, 160, 161,
    // 164, so button 164 is stored as 3.
    EXPECT_EQ(settings.m_rtf.exportOption, 3);
    EXPECT_EQ(settings.m_html.exportOption, 1);
    // The numbers run against the ids in this group: 159 is stored as 2, while 161 is stored as 0,
    // as the enable-rule test shows.
    EXPECT_EQ(settings.m_excel.exportSheet, 2);
    EXPECT_EQ(settings.m_jpeg.level, 9);
    EXPECT_EQ(settings.m_tiff.resolution, 4);
    EXPECT_EQ(settings.m_tiff.level, 1);
    EXPECT_EQ(settings.m_ppt.autoAfter, 1);
    EXPECT_EQ(settings.m_ppt.time, 12);
    EXPECT_EQ(settings.m_mobi.color, 2);
    // EPUB and MOBI keep separate blocks, so the click on the MOBI page must not show up here.
    EXPECT_EQ(settings.m_epub.color, 0);

    // Cancel changes nothing; TXT opens the page last chosen.
    settings.m_outputFormat = OF_TXT;
    // A full copy taken before the second run, so the comparison is with the values the first run
    // stored and not with the defaults.
    const ConversionSettings before = settings;
    RunSheet(sheet, settings, false, [&](CConvertPdfSettingsSheet& s) {
        // The same sheet object is used again, and its tab still stands at 6 from the first run
        // because nothing switched it.
        EXPECT_EQ(s.GetTabs()->currentIndex(), 6);
        Item(s.m_rtf, 159)->click();
        Item<QSlider>(s.m_jpeg, 165)->setValue(1);
    });
    EXPECT_EQ(settings.m_rtf.exportOption, before.m_rtf.exportOption);
    EXPECT_EQ(settings.m_jpeg.level, before.m_jpeg.level);
}

// Seconds from 1 to 10000 are accepted. The cases are an empty field, which gets its own message,
// and the nearest value outside each end, 0 and 10001. A refusal must keep the sheet open, show
// the offending page and store nothing, not even valid changes from other pages.
TEST_F(OptionPagesTest, RefusedSecondsKeepTheSheetOpenAndStoreNothing)
{
    struct Case {
        const char* text;
        const char* message;
    };
    for (const Case& c : {Case {"", "Please enter an integer."},
                          Case {"0", "Please enter an integer between 1 and 10000."},
                          Case {"10001", "Please enter an integer between 1 and 10000."}}) {
        ConversionSettings settings;
        settings.m_outputFormat = OF_PPT;
        CConvertPdfSettingsSheet sheet;
        QStringList messages;
        // A QPointer turns null when its object is destroyed, which is how the polling timer below
        // learns that the box is gone.
        QPointer<QMessageBox> shown;
        std::unique_ptr<WhenShown> answer(WhenShown::Watch<QMessageBox>([&](QMessageBox* box) {
            messages << box->text();
            shown = box;
            box->accept();
        }));
        RunSheet(sheet, settings, true, [&](CConvertPdfSettingsSheet& s) {
            // A valid change on another page. It must be missing from the record afterwards, which
            // shows that a refusal does not store half of the sheet.
            Item(s.m_html, 161)->click();
            Item(s.m_ppt, 171)->click();
            Item<QLineEdit>(s.m_ppt, 104)->setText(QString::fromUtf8(c.text));
            // Leaves the PowerPoint page on purpose: the sheet is later expected on tab 5, and it
            // can get there only by switching back itself.
            s.GetTabs()->setCurrentIndex(0);
            // Once the refusal's box is gone the sheet has chosen the page to show and is
            // still open on it: look then (however slow the machine), and cancel it.
            auto* look = new QTimer(&s);
            // Polls every 20 ms and does nothing until a message has been recorded and its box
            // destroyed. Checking inside the box's own handler would be too early, because the
            // sheet is still in the middle of refusing.
            QObject::connect(look, &QTimer::timeout, &s, [&s, &messages, &shown, look]() {
                if (messages.isEmpty() || !shown.isNull()) return;
                look->stop();
                EXPECT_TRUE(s.isVisible());
                EXPECT_EQ(s.GetTabs()->currentIndex(), 5);
                // Rejecting makes exec() return something other than Accepted, so RunSheet skips
                // storing and the record can be compared with its defaults.
                s.reject();
            });
            look->start(20);
            // A sheet that refused nothing would wait for ever.
            QTimer::singleShot(30000, &s, [&s]() {
                ADD_FAILURE() << "no refusal was shown";
                s.reject();
            });
        });
        // Exactly one box: a second would mean that the refusal was repeated, none that the value
        // was accepted.
        ASSERT_EQ(messages.size(), 1) << c.text;
        EXPECT_EQ(messages[0], QString::fromUtf8(c.message));
        EXPECT_EQ(settings.m_ppt.time, 1);
        EXPECT_EQ(settings.m_html.exportOption, 0);
        EXPECT_EQ(settings.m_ppt.autoAfter, 0);
    }
}

// Starts from a record whose values contradict each other or lie outside their groups, and checks
// both what the controls show and what comes back when the sheet is accepted.
TEST_F(OptionPagesTest, EnableRulesAndValuesOutsideTheirGroups)
{
    ConversionSettings settings;
    settings.m_excel.exportSheet = 0;
    settings.m_excel.keepImages = 0;
    settings.m_epub.keepFormatting = 0;
    settings.m_epub.keepHyperlinks = 1;
    settings.m_rtf.exportOption = 7;   // outside the group: no button checked, stored back as -1
    settings.m_html.bkImage = 5;       // outside 0 to 2: shown unchecked
    CConvertPdfSettingsSheet sheet;
    RunSheet(sheet, settings, true, [&](CConvertPdfSettingsSheet& s) {
        // These controls depend on the sheet choice and are disabled while exportSheet is 0.
        // Choosing 160 enables them and 161 disables them again; 166 stands for the group in those
        // two checks.
        for (int id : {166, 169, 3006, 128, 295, 296, 297})
            EXPECT_FALSE(Item<QWidget>(s.m_excel, id)->isEnabled()) << id;
        Item(s.m_excel, 160)->click();
        EXPECT_TRUE(Item<QWidget>(s.m_excel, 166)->isEnabled());
        Item(s.m_excel, 161)->click();
        EXPECT_FALSE(Item<QWidget>(s.m_excel, 166)->isEnabled());

        QAbstractButton* hyperlinks = Item(s.m_epub, 144);
        // The record asks for hyperlinks, but with formatting off the box is shown unchecked as
        // well as disabled.
        EXPECT_FALSE(hyperlinks->isChecked());
        EXPECT_FALSE(hyperlinks->isEnabled());
        Item(s.m_epub, 163)->click();
        EXPECT_TRUE(hyperlinks->isEnabled());
        // Turning formatting on only enables the box. The earlier wish for hyperlinks is not
        // brought back, so keepHyperlinks goes in as 1 and is stored as 0.
        EXPECT_FALSE(hyperlinks->isChecked());
        for (int id : {159, 160, 161, 164})
            EXPECT_FALSE(Item(s.m_rtf, id)->isChecked());
        EXPECT_FALSE(Item(s.m_html, 163)->isChecked());
    });
    EXPECT_EQ(settings.m_excel.exportSheet, 0);
    EXPECT_EQ(settings.m_excel.keepImages, 0); // disabled, kept and saved
    EXPECT_EQ(settings.m_epub.keepFormatting, 1);
    EXPECT_EQ(settings.m_epub.keepHyperlinks, 0);
    EXPECT_EQ(settings.m_rtf.exportOption, -1);
    // An out-of-range value is not kept: 5 is shown as unchecked, and unchecked is stored as 0.
    EXPECT_EQ(settings.m_html.bkImage, 0);
}

TEST_F(OptionPagesTest, ColourAndBookDetailsFlag)
{
    ConversionSettings settings;
    settings.m_outputFormat = OF_PPT;
    // Replaces the colour dialog with a fixed answer, and checks that the chooser is offered the
    // stored colour, 0 by default, as its starting point. The chooser is static and has to be
    // reset after the run.
    CPagePpt::SetColorChooser([](int initial, QWidget*) -> std::optional<int> {
        EXPECT_EQ(initial, 0);
        return 0x00336699;
    });
    CConvertPdfSettingsSheet sheet;
    RunSheet(sheet, settings, true, [&](CConvertPdfSettingsSheet& s) {
        Item<QPushButton>(s.m_ppt, 3003)->click();
        EXPECT_EQ(Item<CColorStatic>(s.m_ppt, 295)->GetColor(), 0x00336699);
        Item(s.m_mobi, 169)->click(); // the MOBI book details off
    });
    CPagePpt::SetColorChooser(nullptr);
    EXPECT_EQ(settings.m_ppt.color, 0x00336699);
    // The book details flags live outside the record as process-wide atomics. Only the MOBI one
    // may change, and it is set back to 1 so that later tests start from the usual state.
    EXPECT_EQ(GetMobiShowBookDetails().load(), 0);
    EXPECT_EQ(GetEpubShowBookDetails().load(), 1);
    GetMobiShowBookDetails() = 1;
}

// Shows one format page as a dialog of its own, three times over: cancelled, accepted with the
// page switched off for the future, and then not shown at all.
TEST_F(OptionPagesTest, AStandAlonePageCancelledLeavesTheBlockAndStopsTheConversion)
{
    ConversionSettings settings;
    settings.m_outputFormat = OF_JPEG;
    // ShowFormatPage goes through this static handler, so RunFormatPage has to be registered first
    // and removed at the end.
    ConversionSettings::SetFormatPageHandler([](int format, ConversionSettings& s) { return RunFormatPage(format, s); });
    {
        // Each watcher lives in its own block, so the cancelling one is gone before the accepting
        // one is installed and the two never answer the same page.
        std::unique_ptr<WhenShown> cancel(WhenShown::Watch<CPageJpeg>([](CPageJpeg* page) {
            EXPECT_TRUE(FindItem<QPushButton>(page, 2)->isVisible());
            FindItem<QSlider>(page, 165)->setValue(2);
            FindItem<QPushButton>(page, 2)->click();
        }));
        EXPECT_FALSE(settings.ShowFormatPage());
    }
    EXPECT_EQ(settings.m_jpeg.level, 6);
    {
        std::unique_ptr<WhenShown> ok(WhenShown::Watch<CPageJpeg>([](CPageJpeg* page) {
            FindItem<QSlider>(page, 165)->setValue(2);
            FindItem<QAbstractButton>(page, 162)->click(); // no page next time
            FindItem<QPushButton>(page, 1)->click();
        }));
        EXPECT_TRUE(settings.ShowFormatPage());
    }
    EXPECT_EQ(settings.m_jpeg.level, 2);
    EXPECT_EQ(settings.m_jpeg.show, 0);
    // No watcher is alive any more. With show stored as 0 the call returns true at once, which
    // lets the conversion go on.
    EXPECT_TRUE(settings.ShowFormatPage()); // no page shown, nothing to answer
    ConversionSettings::SetFormatPageHandler(nullptr);
}

// A conversion through the main window: the format's page is shown before the
// conversion, an option is changed there, and the output shows the change.
class OptionConversionTest : public MainDialogFixture {
protected:
    // Converts the sample with `format`; `edit` changes the stand-alone page.
    std::filesystem::path Convert(int format, const char* extension, std::function<void(QWidget*)> edit)
    {
        m_dialog->GetSettings().m_outputFormat = format;
        Open();
        // Becomes the answer of the fixture's file chooser; an empty list would count as a
        // cancelled chooser.
        m_chosenFiles = {ToU16(CopySample("options.pdf"))};
        // Watches the common base class of the pages, so one watcher serves whichever format is
        // converted. The edit runs first and then button 1, the page's OK, is pressed.
        std::unique_ptr<WhenShown> page(WhenShown::Watch<CStandAloneCapablePropertyPage>(
            [&](CStandAloneCapablePropertyPage* shown) {
                edit(shown);
                FindItem<QPushButton>(shown, 1)->click();
            }));
        Click(274);
        // The shown flag is set while the success dialog is still open, so the wait for idle after
        // it is needed before the window is used again.
        EXPECT_TRUE(WaitUntil([&]() { return m_success.shown; }, 120000));
        WaitForIdle();
        EXPECT_EQ(page->Count(), 1);
        // Holds for formats that name the file after the input, such as options.rtf for
        // options.pdf. The picture tests take their names from the success dialog instead.
        return m_outputs / (std::string("options") + extension);
    }
};

TEST_F(OptionConversionTest, SimpleTextOnTheWordPageWritesPlainText)
{
    m_dialog->GetSettings().m_rtf.show = 1;
    const auto output = Convert(OF_RTF, ".rtf", [](QWidget* page) { FindItem<QAbstractButton>(page, 164)->click(); });
    std::ifstream in(output, std::ios::binary);
    // Five bytes are enough: an RTF file begins with an opening brace followed by \rtf, exactly
    // five characters.
    std::string head(5, '\0');
    in.read(head.data(), 5);
    EXPECT_NE(head, "{\\rtf");
    EXPECT_EQ(m_dialog->GetSettings().m_rtf.exportOption, 3);
}

TEST_F(OptionConversionTest, ExcelSheetChoiceDecidesTheSheets)
{
    using namespace folvane::testing;
    if (!HaveProgram("python3"))
        FOLVANE_SKIP_UNLESS_REQUIRED("python3 for xlrd is missing");
    const auto output = Convert(OF_XLS, ".xls", [](QWidget* page) { FindItem<QAbstractButton>(page, 159)->click(); });
    ToolResult sheets = RunTool(QStringLiteral("/usr/bin/python3"),
                                {QStringLiteral("-c"),
                                 QStringLiteral("import sys,xlrd; print(xlrd.open_workbook(sys.argv[1]).nsheets)"), Q(output)});
    // The sample has three pages, so a single sheet shows that they were put together rather than
    // given a sheet each.
    EXPECT_EQ(sheets.output.trimmed(), QStringLiteral("1")) << sheets.output.toStdString();
}

TEST_F(OptionConversionTest, EbookWithoutFormattingHasNoHyperlinksAndTheChoiceIsSaved)
{
    using namespace folvane::testing;
    if (!HaveProgram("unzip"))
        FOLVANE_SKIP_UNLESS_REQUIRED("unzip is missing");
    GetEpubShowBookDetails() = 0;
    m_dialog->GetSettings().m_epub.show = 1;
    const auto output = Convert(OF_EPUB, ".epub", [](QWidget* page) {
        FindItem<QAbstractButton>(page, 161)->click(); // no images
        FindItem<QAbstractButton>(page, 163)->click(); // no formatting
    });
    GetEpubShowBookDetails() = 1;
    ToolResult listing = RunTool(QStringLiteral("unzip"), {QStringLiteral("-l"), Q(output)});
    EXPECT_EQ(listing.status, 0);
    for (const char* image : {".png", ".jpg", ".jpeg", ".gif"})
        EXPECT_FALSE(listing.output.contains(QString::fromUtf8(image))) << listing.output.toStdString();
    // The window stores the record when it closes; a fresh record loads the choice.
    m_dialog->ExchangeSettings(true);
    ConversionSettings loaded;
    ASSERT_TRUE(loaded.Exchange(false));
    EXPECT_EQ(loaded.m_epub.color, 2);
    EXPECT_EQ(loaded.m_epub.keepFormatting, 0);
    // The test never touches the hyperlinks box; it is stored as 0 because switching formatting
    // off clears it too.
    EXPECT_EQ(loaded.m_epub.keepHyperlinks, 0);
}

TEST_F(OptionConversionTest, HtmlOnePerPageWritesAFileForEveryPage)
{
    const auto output = Convert(OF_HTML, ".html", [](QWidget* page) { FindItem<QAbstractButton>(page, 161)->click(); });
    // Three pages give three files: the first keeps the plain name and the following ones are
    // numbered from 1.
    EXPECT_TRUE(std::filesystem::exists(output));
    EXPECT_TRUE(std::filesystem::exists(m_outputs / "options1.html"));
    EXPECT_TRUE(std::filesystem::exists(m_outputs / "options2.html"));
}

TEST_F(OptionConversionTest, TiffMultiPageAndResolutionReachTheFile)
{
    using namespace folvane::testing;
    if (!HaveProgram("tiffinfo"))
        FOLVANE_SKIP_UNLESS_REQUIRED("tiffinfo is missing");
    Convert(OF_TIFF, ".tiff", [](QWidget* page) {
        FindItem<QAbstractButton>(page, 163)->click();       // one multi-page file
        FindItem<QSlider>(page, 167)->setValue(0);           // 72 dpi
    });
    ASSERT_EQ(m_success.files.size(), 1) << m_success.files.join("|").toStdString();
    const auto file = m_outputs / m_success.files[0].toStdString();
    ToolResult info = RunTool(QStringLiteral("tiffinfo"), {Q(file)});
    // tiffinfo prints one directory for each picture in the file, so three of them in one file are
    // the sample's three pages.
    EXPECT_EQ(info.output.count(QStringLiteral("TIFF Directory")), 3) << info.output.toStdString();
    // At 72 dpi a pixel equals a PDF point, so a page 595 points wide (A4) becomes 595 pixels
    // wide.
    EXPECT_TRUE(info.output.contains(QStringLiteral("Image Width: 595"))) << info.output.toStdString();
}

TEST_F(OptionConversionTest, JpegGrayscaleWritesOneComponentPictures)
{
    Convert(OF_JPEG, ".jpeg", [](QWidget* page) { FindItem<QAbstractButton>(page, 171)->click(); });
    ASSERT_FALSE(m_success.files.isEmpty());
    std::ifstream in(m_outputs / m_success.files[0].toStdString(), std::ios::binary);
    const std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The frame header (baseline or progressive) names the number of components.
    size_t at = std::string::npos;
    // Stops nine bytes short of the end, so that the component count read after the loop lies
    // inside the data whenever a marker was found.
    for (size_t i = 0; i + 9 < data.size(); ++i)
        if (static_cast<unsigned char>(data[i]) == 0xFF &&
            (static_cast<unsigned char>(data[i + 1]) == 0xC0 || static_cast<unsigned char>(data[i + 1]) == 0xC2)) {
            at = i;
            break;
        }
    ASSERT_NE(at, std::string::npos);
    // After the marker (2 bytes) come the length (2), the precision (1), the height (2) and the
    // width (2), which puts the component count at offset 9. Greyscale has 1 component, the usual
    // colour JPEG 3.
    EXPECT_EQ(static_cast<int>(data[at + 9]), 1);
}
