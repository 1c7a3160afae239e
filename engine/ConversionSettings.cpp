/*
 * Holds the conversion options and moves them between memory, the registry, option pages and
 * name/value text. Tables pair each stored name with a member of an option block, and both the
 * registry exchange and SetValueByName run over these same tables. The output format selects which
 * block supplies the show flag, and which one accepts a named value. The show-book-details flags
 * and the option page handler live outside the settings objects and are shared across the process,
 * the flags as atomics and the handler under a mutex.
 */
#include "engine/ConversionSettings.h"

#include "foundation/CRegistryHelper.h"
#include "foundation/TextConversions.h"

#include <array>
#include <charconv>
#include <mutex>
#include <optional>
#include <string>

namespace {

// The registry value names of each block, in the order they are exchanged. The
// same tables let the developer tool set any option by its stored name.
template <class Block>
struct IntValue {
    // Serves as the registry value name and as the name SetValueByName matches, so changing it
    // cuts the link to values already stored.
    std::u16string_view name;
    // A pointer to member, so one table serves whichever block object is passed in.
    int Block::*member;
};

constexpr std::array<IntValue<HtmlOptions>, 4> kHtmlValues{{
    {u"Auto Rotate Page Html", &HtmlOptions::autoRotate},
    {u"Show Html", &HtmlOptions::show},
    {u"Html Export Option", &HtmlOptions::exportOption},
    {u"BkImage", &HtmlOptions::bkImage},
}};

constexpr std::array<IntValue<RtfOptions>, 4> kRtfValues{{
    {u"Auto Rotate Page Rtf", &RtfOptions::autoRotate},
    {u"Perform OCR Rtf", &RtfOptions::performOcr},
    {u"Show Rtf", &RtfOptions::show},
    {u"Rtf Export Option", &RtfOptions::exportOption},
}};

constexpr std::array<IntValue<JpegOptions>, 7> kJpegValues{{
    {u"Show Jpeg", &JpegOptions::show},
    {u"Jpeg Level", &JpegOptions::level},
    {u"Progressive", &JpegOptions::progressive},
    {u"Grayscale", &JpegOptions::grayscale},
    {u"Disable Color Subsampling", &JpegOptions::disableColorSubsampling},
    {u"Optimized", &JpegOptions::optimized},
    {u"Jpeg Resolution", &JpegOptions::resolution},
}};

constexpr std::array<IntValue<TiffOptions>, 4> kTiffValues{{
    {u"Show Tiff", &TiffOptions::show},
    {u"Tiff Level", &TiffOptions::level},
    {u"Tiff Resolution", &TiffOptions::resolution},
    {u"Multi-Page TIFF", &TiffOptions::multiPage},
}};

constexpr std::array<IntValue<ExcelOptions>, 6> kExcelValues{{
    {u"Show Excel", &ExcelOptions::show},
    {u"Excel Export Sheet", &ExcelOptions::exportSheet},
    {u"Excel Line Up Tables", &ExcelOptions::lineUpTables},
    {u"Excel Keep Images", &ExcelOptions::keepImages},
    {u"Excel Keep Content", &ExcelOptions::keepContent},
    {u"Excel Perform OCR", &ExcelOptions::performOcr},
}};

constexpr std::array<IntValue<PptOptions>, 6> kPptValues{{
    {u"Ppt Orientation", &PptOptions::orientation},
    {u"Ppt Mouse Click", &PptOptions::mouseClick},
    {u"Ppt Auto After", &PptOptions::autoAfter},
    {u"Ppt Show", &PptOptions::show},
    {u"Ppt Color", &PptOptions::color},
    {u"Ppt Time", &PptOptions::time},
}};

constexpr std::array<IntValue<EbookOptions>, 5> kEbookValues{{
    {u"Epub Show", &EbookOptions::show},
    {u"Epub Color", &EbookOptions::color},
    {u"Epub OCR", &EbookOptions::ocr},
    {u"Epub Keep Hyperlinks", &EbookOptions::keepHyperlinks},
    {u"Epub Keep Formatting", &EbookOptions::keepFormatting},
}};
// Kept out of the table above because the flag is reached through a pointer to an atomic and is no
// plain int member; the two names after it hold text.
constexpr std::u16string_view kShowBookDetailsName = u"Epub Show Book Details";
constexpr std::u16string_view kAuthorName = u"Epub Author";
constexpr std::u16string_view kTitleName = u"Epub Title";

// Indexed by the output format number, so the order here has to follow that numbering.
constexpr std::array<std::u16string_view, kOutputFormatCount> kExtensions{
    u".doc", u".html", u".rtf", u".txt", u".xls", u".jpeg", u".tiff", u".ppt", u".epub", u".mobi"};

// Accepts a whole decimal number and nothing else: "150" and "+7" parse, while "12x", " 5", an
// empty text, a lone "+" and a value beyond int give nullopt.
std::optional<int> ParseInt(std::u16string_view text)
{
    std::string narrow;
    for (char16_t c : text) {
        // Refused before narrowing, since the cast would otherwise turn some wide characters into
        // digits: U+0135 would become "5".
        if (c > 0x7F)
            return std::nullopt;
        narrow.push_back(static_cast<char>(c));
    }
    int value = 0;
    const char* begin = narrow.data();
    const char* end = begin + narrow.size();
    // std::from_chars takes a minus sign but no plus, so the plus is stepped over here.
    if (begin != end && *begin == '+')
        ++begin;
    auto [ptr, ec] = std::from_chars(begin, end, value);
    if (ec != std::errc() || ptr != end || begin == end)
        return std::nullopt;
    return value;
}

template <class Block, size_t N>
bool SetIntByName(const std::array<IntValue<Block>, N>& table, Block& block,
                  std::u16string_view name, std::u16string_view value)
{
    // Names must match exactly, including case. False means an unknown name or a value that is not
    // a number, and the block is then unchanged.
    for (const IntValue<Block>& entry : table) {
        if (entry.name != name)
            continue;
        std::optional<int> parsed = ParseInt(value);
        if (!parsed)
            return false;
        block.*entry.member = *parsed;
        return true;
    }
    return false;
}

bool SetEbookValueByName(EbookOptions& block, std::u16string_view name, std::u16string_view value)
{
    // The text values are tried first, because they take any string and must not go through
    // ParseInt. A name that is none of the special ones falls through to the table.
    if (name == kAuthorName) {
        block.author = value;
        return true;
    }
    if (name == kTitleName) {
        block.title = value;
        return true;
    }
    if (name == kShowBookDetailsName) {
        std::optional<int> parsed = ParseInt(value);
        // The pointer is checked because a block that was not set up by the ConversionSettings
        // constructor may have no flag to write to.
        if (!parsed || !block.showBookDetails)
            return false;
        block.showBookDetails->store(*parsed);
        return true;
    }
    return SetIntByName(kEbookValues, block, name, value);
}

std::mutex& FormatPageHandlerLock()
{
    // A function-local static is created on first use, and that creation is thread-safe, so the
    // lock is ready even for calls made during static initialisation.
    static std::mutex lock;
    return lock;
}

// Touch the slot only while holding FormatPageHandlerLock, as both of its users do.
ConversionSettings::FormatPageHandler& FormatPageHandlerSlot()
{
    static ConversionSettings::FormatPageHandler handler;
    return handler;
}

std::u16string Number(int value)
{
    std::string digits = std::to_string(value);
    // Digits and the minus sign are ASCII, so widening char by char gives correct UTF-16.
    return std::u16string(digits.begin(), digits.end());
}

template <class Block, size_t N>
void ExchangeBlock(CRegistryHelper& key, const std::array<IntValue<Block>, N>& table, Block& block)
{
    // The direction is not passed here: it was given to the key when it was opened.
    for (const IntValue<Block>& entry : table)
        key.ExchangeInt(entry.name, block.*entry.member);
}

void ExchangeEbook(CRegistryHelper& key, EbookOptions& block)
{
    ExchangeBlock(key, kEbookValues, block);
    if (block.showBookDetails) {
        // An atomic cannot be bound to the int reference that the helper takes, so the value
        // passes through a local. It is stored back only when the exchange reports success;
        // otherwise the flag keeps its value.
        int flag = block.showBookDetails->load();
        if (key.ExchangeInt(kShowBookDetailsName, flag))
            block.showBookDetails->store(flag);
    }
    key.ExchangeString(kAuthorName, block.author);
    key.ExchangeString(kTitleName, block.title);
}

// The longest text ExchangeStringA copies either way.
constexpr size_t kMaxNarrowText = 1024;

} // namespace

// Fails only when the main key cannot be opened. The results of the single values are not looked
// at, so one that could not be exchanged does not stop the rest.
bool ConversionSettings::Exchange(bool save)
{
    CRegistryHelper key(kRegistryKey, HKEY_CURRENT_USER, save);
    if (!key.IsOpen())
        return false;
    key.ExchangeInt(u"Output Format", m_outputFormat);
    key.ExchangeInt(u"Page Workers", m_pageWorkers);
    ExchangeBlock(key, kHtmlValues, m_html);
    ExchangeBlock(key, kRtfValues, m_rtf);
    ExchangeBlock(key, kJpegValues, m_jpeg);
    ExchangeBlock(key, kTiffValues, m_tiff);
    ExchangeBlock(key, kExcelValues, m_excel);
    ExchangeBlock(key, kPptValues, m_ppt);
    ExchangeEbook(key, m_epub);
    // Both ebook blocks use the same value names; without a key of its own this block would
    // overwrite the EPUB values.
    CRegistryHelper mobiKey = key.OpenSubKey(u"Mobi");
    ExchangeEbook(mobiKey, m_mobi);
    return true;
}

// One flag for the whole process, on until a stored or named value changes it. Being atomic, it
// can be read on one thread while another sets it.
std::atomic<int>& GetEpubShowBookDetails()
{
    static std::atomic<int> flag{1};
    return flag;
}

std::atomic<int>& GetMobiShowBookDetails()
{
    static std::atomic<int> flag{1};
    return flag;
}

// Settings objects built here point at the same two flags, so a change made through one of them is
// seen by the others.
ConversionSettings::ConversionSettings()
{
    m_epub.showBookDetails = &GetEpubShowBookDetails();
    m_mobi.showBookDetails = &GetMobiShowBookDetails();
}

std::u16string_view ConversionSettings::GetExtension(int outputFormat)
{
    // The format may come unchecked from the registry, so a number outside the table gives an
    // empty view and not a read past its end.
    if (outputFormat < 0 || outputFormat >= kOutputFormatCount)
        return {};
    return kExtensions[static_cast<size_t>(outputFormat)];
}

std::u16string_view ConversionSettings::GetExtension() const
{
    return GetExtension(m_outputFormat);
}

// Replaces the handler for all settings objects. An empty one removes it, and ShowFormatPage then
// goes on without a page.
void ConversionSettings::SetFormatPageHandler(FormatPageHandler handler)
{
    std::lock_guard guard(FormatPageHandlerLock());
    FormatPageHandlerSlot() = std::move(handler);
}

// True means that the conversion may go on, also when no page is wanted or no handler is set;
// false comes only from the handler itself. DOC has no block of its own and uses the RTF one.
bool ConversionSettings::ShowFormatPage()
{
    int show = 0;
    switch (m_outputFormat) {
    case OF_DOC:
    case OF_RTF: show = m_rtf.show; break;
    case OF_HTML: show = m_html.show; break;
    case OF_TXT: show = 0; break;
    case OF_XLS: show = m_excel.show; break;
    case OF_JPEG: show = m_jpeg.show; break;
    case OF_TIFF: show = m_tiff.show; break;
    case OF_PPT: show = m_ppt.show; break;
    case OF_EPUB: show = m_epub.show; break;
    case OF_MOBI: show = m_mobi.show; break;
    default: show = 0; break;
    }
    if (!show)
        return true;
    // The handler is copied under the lock and called after it is released. A page can stay open
    // for long, and a handler that itself called SetFormatPageHandler would otherwise lock the
    // same mutex twice.
    FormatPageHandler handler;
    {
        std::lock_guard guard(FormatPageHandlerLock());
        handler = FormatPageHandlerSlot();
    }
    if (!handler)
        return true;
    // The page works on a copy so that Cancel leaves the block exactly as it was.
    ConversionSettings edited = *this;
    if (!handler(m_outputFormat, edited))
        return false;
    *this = std::move(edited);
    return true;
}

// The output format has to be set first, since it picks the table: "Show Html" is unknown while
// the format is RTF. Plain text has no options, so any name gives false.
bool ConversionSettings::SetValueByName(std::u16string_view name, std::u16string_view value)
{
    switch (m_outputFormat) {
    case OF_DOC:
    case OF_RTF: return SetIntByName(kRtfValues, m_rtf, name, value);
    case OF_HTML: return SetIntByName(kHtmlValues, m_html, name, value);
    case OF_XLS: return SetIntByName(kExcelValues, m_excel, name, value);
    case OF_JPEG: return SetIntByName(kJpegValues, m_jpeg, name, value);
    case OF_TIFF: return SetIntByName(kTiffValues, m_tiff, name, value);
    case OF_PPT: return SetIntByName(kPptValues, m_ppt, name, value);
    case OF_EPUB: return SetEbookValueByName(m_epub, name, value);
    case OF_MOBI: return SetEbookValueByName(m_mobi, name, value);
    default: return false;
    }
}

// Saving goes from the page to the setting, loading the other way; the functions below keep the
// same direction.
void ExchangeInt(int& shown, int& stored, bool save)
{
    if (save)
        stored = shown;
    else
        shown = stored;
}

void ExchangeStringW(std::u16string& shown, std::u16string& stored, bool save)
{
    if (save)
        stored = shown;
    else
        shown = stored;
}

void ExchangeStringA(std::u16string& shown, std::string& stored, bool save)
{
    if (save) {
        // The limit counts UTF-16 units and is applied before the conversion, so the stored text
        // may have more bytes than that: 1024 letters "é" take 2048 bytes in UTF-8.
        stored = Utf16ToUtf8(std::u16string_view(shown).substr(0, kMaxNarrowText));
    } else {
        shown = Utf8ToUtf16(stored);
        if (shown.size() > kMaxNarrowText)
            shown.resize(kMaxNarrowText);
    }
}

void ExchangeIntText(std::u16string& shown, int& stored, bool save)
{
    // Text that is no whole number is stored as 0, so "12x" does not become 12 and the earlier
    // value is not kept.
    if (save)
        stored = ParseInt(shown).value_or(0);
    else
        shown = Number(stored);
}
