#pragma once

#include <atomic>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

// Output formats, in the order of the format combo and of the registry value
// "Output Format".
enum OutputFormat : int {
    OF_DOC = 0,
    OF_HTML = 1,
    OF_RTF = 2,
    OF_TXT = 3,
    OF_XLS = 4,
    OF_JPEG = 5,
    OF_TIFF = 6,
    OF_PPT = 7,
    OF_EPUB = 8,
    OF_MOBI = 9,
};
inline constexpr int kOutputFormatCount = 10;

// Option blocks, one per output format (DOC and RTF share RtfOptions). Every int is
// a flag (0/1) or an index; the defaults are those of a first run.
struct HtmlOptions {
    int show = 1;
    int exportOption = 0; // 0 one file, 1 one file per page
    int bkImage = 1;      // one background image holding a page's graphics
    int autoRotate = 1;
};

struct RtfOptions {
    int show = 0;
    int exportOption = 1; // 0 exact, 1 flowing, 2 no images, 3 simple text
    int autoRotate = 1;
    int performOcr = 0;   // 0 automatic, 1 always, 2 never
};

struct JpegOptions {
    int show = 1;
    int resolution = 2; // 0 72, 1 150, 2 200, 3 300, above 600 dpi
    int level = 6;      // quality 1..9
    int progressive = 0;
    int grayscale = 0;
    int disableColorSubsampling = 0;
    int optimized = 0;
};

struct TiffOptions {
    int show = 1;
    int resolution = 2;
    int level = 2; // 0 none, 1 fax (black and white), 2 LZW
    int multiPage = 0;
};

struct ExcelOptions {
    int show = 1;
    int exportSheet = 1;  // 0 sheet per table, 1 sheet per page, 2 one sheet
    int lineUpTables = 0; // 0 by column widths, 1 by inserting columns
    int keepImages = 1;
    int keepContent = 1;
    int performOcr = 0;
};

struct PptOptions {
    int show = 1;
    int orientation = 0; // 0 landscape, 1 portrait
    int mouseClick = 1;
    int autoAfter = 0;
    int color = 0;       // slide background, 0x00BBGGRR
    int time = 1;        // seconds
};

struct EbookOptions {
    int show = 0;
    int color = 0; // 0 colour, 1 grayscale, 2 no images
    int ocr = 0;
    std::u16string author;
    std::u16string title;
    int keepFormatting = 1;
    int keepHyperlinks = 1;
    // Process-wide "Enter book details after conversion" flag of this block: every
    // copy of the settings (the tasks' copies too) reads and writes the same flag.
    std::atomic<int>* showBookDetails = nullptr;
};

// A rectangle of every page, in PDF points, given by two opposite corners in either
// order: a conversion limited to it leaves out every page object not wholly inside.
struct PageRegion {
    double x0 = 0;
    double y0 = 0;
    double x1 = 0;
    double y1 = 0;
};

// Everything a conversion produces: the chosen format and one block per format.
// The main window owns one record; every task gets a full copy, so a running job
// never reads the window's record. A value type, used by one thread at a time
// (the book-details flags excepted, which are atomic).
class ConversionSettings {
public:
    ConversionSettings();

    HtmlOptions m_html;
    RtfOptions m_rtf;
    JpegOptions m_jpeg;
    TiffOptions m_tiff;
    ExcelOptions m_excel;
    PptOptions m_ppt;
    EbookOptions m_epub;
    EbookOptions m_mobi;
    int m_outputFormat = OF_EPUB;
    // A region of the page the conversion is limited to (not stored with the settings).
    std::optional<PageRegion> m_pageRegion;
    // Threads that analyse the pages of the editable formats: 0 one per core, 1 the
    // conversion's own thread alone. The output is the same whatever the number.
    int m_pageWorkers = 0;

    // The product key under HKEY_CURRENT_USER.
    static constexpr std::u16string_view kRegistryKey = u"Software\\Brenvik\\Folvane";

    // Loads (save false) or saves (save true) the record under the product key.
    // False when the key cannot be opened; then nothing changes. A missing or
    // mistyped value keeps its member.
    bool Exchange(bool save);

    // ".doc" ... ".mobi" for the chosen format, dot included; "" out of range.
    std::u16string_view GetExtension() const;
    static std::u16string_view GetExtension(int outputFormat);

    // Shows the chosen format's option page when its show flag is set; false when
    // the user cancelled it (the conversion must not start).
    bool ShowFormatPage();

    // The block a format reads its options from (EPUB and MOBI have their own).
    const EbookOptions& GetEbookOptions() const { return m_outputFormat == OF_MOBI ? m_mobi : m_epub; }

    // Sets one int value of the chosen format's block by its registry value name
    // ("Rtf Export Option", "Epub Color" ...); the two strings "Epub Author" and
    // "Epub Title" take the text as it is. False for a name the block does not hold
    // or a number that does not parse.
    bool SetValueByName(std::u16string_view name, std::u16string_view value);

    // The option page of one format: runs modally on the block of that format and
    // answers false on Cancel. The user interface installs it; without one no page
    // can be shown and ShowFormatPage goes on with the stored options.
    using FormatPageHandler = std::function<bool(int outputFormat, ConversionSettings& settings)>;
    static void SetFormatPageHandler(FormatPageHandler handler);
};

// The process-wide book-details flags (1 at program start).
std::atomic<int>& GetEpubShowBookDetails();
std::atomic<int>& GetMobiShowBookDetails();

// Copy between an option page's shown value and the stored value; save true copies
// from the page into the stored value.
void ExchangeInt(int& shown, int& stored, bool save);
void ExchangeStringW(std::u16string& shown, std::u16string& stored, bool save);
void ExchangeStringA(std::u16string& shown, std::string& stored, bool save);
// Saving parses the shown text as a decimal int (a non-number gives 0); showing
// formats the stored int with "%d".
void ExchangeIntText(std::u16string& shown, int& stored, bool save);
