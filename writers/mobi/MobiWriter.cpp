#include "writers/mobi/MobiWriter.h"

#include "foundation/Log.h"
#include "foundation/TextConversions.h"
#include "writers/epub/BookGeometry.h"
#include "writers/mobi/PalmDocCompression.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <utility>

namespace {

constexpr std::string_view kUnknown = "Unknown";
constexpr std::string_view kPageLinkPrefix = "<a filepos=";
constexpr std::string_view kUnresolvedPosition = "0000000000";
constexpr std::size_t kPositionDigits = 10;
// "bkm://bkmpage": the page number follows.
constexpr std::size_t kPageTargetPrefix = 13;

std::uint32_t ReadLittle(const std::uint8_t* p, int width)
{
    std::uint32_t value = 0;
    for (int i = width - 1; i >= 0; --i)
        value = (value << 8) | p[i];
    return value;
}

// A bare DIB (BITMAPINFOHEADER, palette, bits) is no image file a reader opens: it
// becomes a BMP file by its 14-byte file header. Nothing for a DIB too short to hold
// its own header.
std::optional<std::vector<std::uint8_t>> BmpFromDib(const std::uint8_t* data, std::size_t size)
{
    constexpr std::size_t kInfoHeaderSize = 40;
    constexpr std::size_t kFileHeaderSize = 14;
    if (size < kInfoHeaderSize)
        return std::nullopt;
    const std::uint32_t headerSize = ReadLittle(data, 4);
    const std::uint32_t bitCount = ReadLittle(data + 14, 2);
    const std::uint32_t compression = ReadLittle(data + 16, 4);
    const std::uint32_t colorsUsed = ReadLittle(data + 32, 4);
    if (headerSize < kInfoHeaderSize || headerSize > size)
        return std::nullopt;
    std::uint64_t paletteSize = 4ull * (colorsUsed ? colorsUsed : (bitCount <= 8 ? 1u << bitCount : 0));
    if (headerSize == kInfoHeaderSize && compression == 3)  // BI_BITFIELDS: three masks
        paletteSize += 12;
    const std::uint64_t bitsOffset = kFileHeaderSize + headerSize + paletteSize;
    if (bitsOffset > kFileHeaderSize + size)
        return std::nullopt;
    std::vector<std::uint8_t> file;
    file.reserve(kFileHeaderSize + size);
    const auto little = [&file](std::uint64_t value, int width) {
        for (int i = 0; i < width; ++i)
            file.push_back(static_cast<std::uint8_t>((value >> (8 * i)) & 0xFF));
    };
    file.push_back('B');
    file.push_back('M');
    little(kFileHeaderSize + size, 4);
    little(0, 4);
    little(bitsOffset, 4);
    file.insert(file.end(), data, data + size);
    return file;
}

// The page index of a "bkm://bkmpage<n>" target; 0 when the number is missing or bad.
std::size_t PageIndexOf(std::string_view target)
{
    if (target.size() <= kPageTargetPrefix)
        return 0;
    unsigned long index = 0;
    const char* first = target.data() + kPageTargetPrefix;
    const auto result = std::from_chars(first, target.data() + target.size(), index);
    return result.ec == std::errc{} ? index : 0;
}

}  // namespace

MobiWriter::MobiWriter()
    : m_generator(kUnknown),
      m_emScale(bookgeometry::kDefaultEmScale),
      m_random(static_cast<std::mt19937::result_type>(std::random_device{}() ^
                                                     static_cast<unsigned>(std::time(nullptr))))
{
}

MobiWriter::~MobiWriter() { Abandon(); }

void MobiWriter::Abandon() noexcept
{
    m_open = false;
    m_out.reset();  // removes the temporary file
    m_images.Clear();
    m_storedImages.clear();
    m_text.Clear();
    m_tail.clear();
    m_closed.clear();
    m_heldChunks.clear();
    m_heldClosed.clear();
}

bool MobiWriter::Open(std::u16string_view path, int options)
{
    Abandon();
    m_paragraphOpen = false;
    m_paragraphHasNoText = false;
    m_tableDepth = 0;
    m_current = {};
    m_textLength = 0;
    m_noImages = (options & kNoImages) != 0;
    m_noLinks = (options & kNoLinks) != 0;
    m_plainText = (options & kPlainText) != 0;
    m_title = kUnknown;
    m_author.clear();
    m_subject.clear();
    m_path = path;
    m_scratchFailed = false;
    m_pageLinks.clear();
    m_pageStarts.clear();
    m_inline.Reset(m_plainText);
    m_surrogates.Reset();
    m_pageWidth = 0;
    m_pageHeight = 0;
    m_emScale = bookgeometry::kDefaultEmScale;

    m_out = OutputFile::Create(std::filesystem::path(Utf16ToUtf8(path)));
    if (!m_out) {
        Log("MOBI: cannot write a book at \"%s\"", Utf16ToUtf8(path).c_str());
        return false;
    }
    PrepareBook();
    m_open = true;
    return true;
}

void MobiWriter::PrepareBook()
{
    m_time = static_cast<std::uint32_t>(std::time(nullptr));
    std::uniform_int_distribution<std::uint32_t> draw(0, 254);
    m_uniqueId = 0;
    for (int i = 0; i < 4; ++i)
        m_uniqueId = m_uniqueId * 255 + draw(m_random);
    m_exth.clear();
    for (const std::string_view chunk : {"<html>", "<head>", "<guide>", "</guide>", "</head>", "<body>"})
        AppendChunk(std::string(chunk));
}

bool MobiWriter::Close()
{
    if (!m_open)
        return false;
    m_open = false;
    EndParagraph(false);
    ClosePendingMarkup();
    for (const std::string_view chunk : {"<mbp:pagebreak/>", "</body>", "</html>"})
        AppendChunk(std::string(chunk));
    FlushTail(m_tail.size());
    bool written = false;
    try {
        written = !m_scratchFailed && WriteBook();
    } catch (const std::exception& error) {
        Log("MOBI: %s", error.what());
    }
    m_out.reset();
    m_images.Clear();
    m_storedImages.clear();
    m_text.Clear();
    if (!written)
        Log("MOBI: the book \"%s\" could not be written", Utf16ToUtf8(m_path).c_str());
    return written;
}

bool MobiWriter::WriteBook()
{
    if (!m_out)
        return false;
    olestorage::SpillLog records;
    std::vector<std::uint32_t> recordLengths;
    CompressTextRecords(records, recordLengths);
    std::vector<std::uint32_t> imageLengths;
    for (const auto& image : m_storedImages)
        imageLengths.push_back(image.size);
    mobifile::BookContents book;
    book.databaseName = mobifile::DatabaseName(m_path);
    book.time = m_time;
    book.uniqueId = m_uniqueId;
    book.title = m_title;
    book.exth = m_exth;
    book.textRecords = &records;
    book.textRecordLengths = recordLengths;
    book.textLength = static_cast<std::uint32_t>(m_textLength);
    book.images = &m_images;
    book.imageLengths = imageLengths;
    mobifile::WriteBook(*m_out, book);
    return m_out->Commit();
}

void MobiWriter::CompressTextRecords(olestorage::SpillLog& records, std::vector<std::uint32_t>& lengths) const
{
    std::string record;
    record.reserve(palmdoc::kRecordSize);
    std::size_t recordStart = 0;
    std::size_t nextLink = 0;
    const auto finish = [&] {
        // The digits of a link may run across the boundary of two records.
        const std::size_t recordEnd = recordStart + record.size();
        for (; nextLink < m_pageLinks.size() && m_pageLinks[nextLink].digitsAt < recordEnd; ++nextLink) {
            const PageLink& link = m_pageLinks[nextLink];
            if (link.pageIndex < m_pageStarts.size()) {  // else no such page: the link stays unresolved
                char digits[kPositionDigits + 1];
                std::snprintf(digits, sizeof digits, "%010zu", m_pageStarts[link.pageIndex]);
                for (std::size_t i = 0; i < kPositionDigits; ++i) {
                    const std::size_t at = link.digitsAt + i;
                    if (at >= recordStart && at < recordEnd)
                        record[at - recordStart] = digits[i];
                }
            }
            if (link.digitsAt + kPositionDigits > recordEnd)
                break;  // its last digits are in the next record
        }
        const auto compressed =
            palmdoc::CompressRecord(std::span(reinterpret_cast<const std::uint8_t*>(record.data()), record.size()));
        records.Append(compressed);
        records.Append(std::uint8_t{0});  // the trailing entry: no multi-byte character continues
        lengths.push_back(static_cast<std::uint32_t>(compressed.size()));
        recordStart = recordEnd;
        record.clear();
    };
    m_text.ForEachPiece([&](std::span<const std::uint8_t> piece) {
        while (!piece.empty()) {
            const std::size_t take = std::min(piece.size(), palmdoc::kRecordSize - record.size());
            record.append(reinterpret_cast<const char*>(piece.data()), take);
            piece = piece.subspan(take);
            if (record.size() == palmdoc::kRecordSize)
                finish();
        }
    });
    // The last record, shorter; a book without text has one empty record.
    if (!record.empty() || lengths.empty())
        finish();
}

// ---- the book text ----

void MobiWriter::AppendChunk(std::string chunk, std::optional<std::size_t> linkPage)
{
    if (chunk.empty())
        return;
    m_tail.push_back({std::move(chunk), std::nullopt, linkPage});
}

// Positions in the book text are known only here: a page's start and a page link's
// digits are noted as their chunks reach the records.
void MobiWriter::FlushTail(std::size_t count)
{
    count = std::min(count, m_tail.size());
    if (count == 0)
        return;
    for (std::size_t i = 0; i < count; ++i) {
        const Chunk& chunk = m_tail[i];
        if (chunk.pageStart && *chunk.pageStart < m_pageStarts.size())
            m_pageStarts[*chunk.pageStart] = m_textLength;
        if (chunk.linkPage) {
            const auto at = chunk.text.find(kPageLinkPrefix);
            if (at != std::string::npos)
                m_pageLinks.push_back({m_textLength + at + kPageLinkPrefix.size(), *chunk.linkPage});
        }
        AppendRaw(chunk.text);
    }
    m_tail.erase(m_tail.begin(), m_tail.begin() + static_cast<std::ptrdiff_t>(count));
    m_current.start -= std::min(m_current.start, count);
    for (auto& closed : m_closed) {
        closed.start -= count;
        closed.end -= count;
    }
}

void MobiWriter::AppendRaw(std::string_view chunk)
{
    m_textLength += chunk.size();
    if (m_scratchFailed)
        return;
    try {
        m_text.Append(std::span(reinterpret_cast<const std::uint8_t*>(chunk.data()), chunk.size()));
    } catch (const std::exception& error) {
        Log("MOBI: %s", error.what());
        m_scratchFailed = true;
    }
}

void MobiWriter::ClosePendingMarkup() { AppendChunk(m_inline.TakePendingClose()); }

// ---- metadata ----

void MobiWriter::SetApplication(std::u16string_view text)
{
    const auto blank = text.find_last_of(u' ');
    if (blank == std::u16string_view::npos)
        return;
    m_generator = xmltext::EscapeXmlText(text.substr(blank + 1));
    mobifile::SetExthRecord(m_exth, mobifile::kExthGenerator, m_generator);
}

void MobiWriter::SetAuthor(std::u16string_view text)
{
    m_author = xmltext::EscapedMetadata(text).value_or("");
    if (!m_author.empty())
        mobifile::SetExthRecord(m_exth, mobifile::kExthAuthor, m_author);
}

void MobiWriter::SetSubject(std::u16string_view text)
{
    m_subject = xmltext::EscapedMetadata(text).value_or("");
    if (!m_subject.empty())
        mobifile::SetExthRecord(m_exth, mobifile::kExthSubject, m_subject);
}

void MobiWriter::SetTitle(std::u16string_view text)
{
    auto title = xmltext::EscapedMetadata(text);
    if (!title)
        return;
    // A title longer than the full name area is cut, never inside a character reference.
    if (title->size() > mobifile::kMaxTitleLength) {
        title->resize(mobifile::kMaxTitleLength);
        const auto amp = title->rfind('&');
        if (amp != std::string::npos && title->find(';', amp) == std::string::npos)
            title->resize(amp);
    }
    m_title = std::move(*title);
}

// ---- pages and text ----

void MobiWriter::BeginPage(int width, int height, int, int marginTop, int, int marginBottom)
{
    m_tail.push_back({std::string(), m_pageStarts.size(), std::nullopt});
    m_pageStarts.push_back(0);
    m_inline.BeginPage();
    m_pageWidth = width;
    m_pageHeight = height;
    m_emScale = bookgeometry::EmScale(width, height, marginTop, marginBottom);
}

void MobiWriter::SetCharFormat(const MSWordCharFormat& format)
{
    m_inline.SetCharFormat(format);
    m_tracer.FormatChanged();
}

bool MobiWriter::BeginParagraph(const MSWordParagraphFormat& format)
{
    EndParagraph(false);
    m_paragraphHasNoText = true;
    AppendChunk("<p>");
    m_paragraphOpen = true;
    m_current = continuedparagraph::Trace{};
    m_current.start = m_tail.size() - 1;
    m_current.page = static_cast<int>(m_pageStarts.size()) - 1;
    m_current.pageHeight = m_pageHeight;
    m_current.left = format.left;
    m_current.top = format.top;
    m_current.right = format.right;
    m_current.bottom = format.bottom;
    m_current.plain = m_tableDepth == 0;
    m_tracer.Begin();
    return true;
}

void MobiWriter::EndParagraph(bool)
{
    ClosePendingMarkup();
    m_inline.EndParagraph();
    if (!m_paragraphOpen)
        return;
    m_paragraphOpen = false;
    if (m_paragraphHasNoText) {
        AppendChunk("&nbsp;</p>");
    } else {
        AppendChunk("</p>");
        if (m_tracer.HasText())
            NoteParagraphClosed();
    }
    // What stood between the halves of a joined paragraph follows it.
    const std::size_t heldAt = m_tail.size();
    for (auto& chunk : m_heldChunks)
        m_tail.push_back(std::move(chunk));
    for (auto trace : m_heldClosed) {
        trace.start += heldAt;
        trace.end += heldAt;
        m_closed.push_back(trace);
    }
    m_heldChunks.clear();
    m_heldClosed.clear();
    // Text before the oldest paragraph a join may reach stays as it is; the last end
    // tag waits for the next page's first text.
    std::size_t keep = m_closed.empty() ? m_tail.size() : m_closed.front().start;
    if (keep == m_tail.size() && keep > 0 && m_tail.back().text == "</p>")
        --keep;
    FlushTail(keep);
}

void MobiWriter::NoteParagraphClosed()
{
    if (m_tableDepth > 0)
        m_current.plain = false;
    m_current.end = m_tail.size();
    m_closed.push_back(m_current);
    if (m_closed.size() > continuedparagraph::kTracedParagraphs)
        m_closed.erase(m_closed.begin());
}

// At the first text of a page: the last paragraph of the page before goes on when the
// format did not change, its text did not end a sentence and it is no line of the
// page's head or foot.
void MobiWriter::JoinAcrossPageBreak()
{
    if (!m_paragraphOpen || m_inline.FormatChanged() || !m_inline.ContinuesAcrossPageBreak() || m_tail.empty() ||
        m_tail.back().text != "<p>")
        return;
    std::size_t end = m_tail.size() - 1;  // the earlier paragraph's end tag, past the page marks
    while (end > 0 && m_tail[end - 1].pageStart)
        --end;
    if (end == 0 || m_tail[end - 1].text != "</p>")
        return;
    --end;
    const bool traced = !m_closed.empty() && m_closed.back().end == end + 1;
    if (traced && continuedparagraph::InMargin(m_closed.back()))
        return;
    if (traced) {
        m_current.start = m_closed.back().start;
        m_closed.pop_back();
    } else {
        m_current.plain = false;
    }
    m_tail.pop_back();
    m_tail.erase(m_tail.begin() + static_cast<std::ptrdiff_t>(end));
    AppendChunk(" ");
}

// At the first text of any paragraph: the paragraph before a column or page break,
// past the margin lines and notes between, may go on here (ContinuedParagraph.h).
void MobiWriter::JoinAcrossColumnBreak(char16_t first)
{
    const std::size_t count = m_tail.size();
    if (!m_current.plain || m_tableDepth > 0 || !m_heldChunks.empty() || count < 2 ||
        m_current.start != count - 1 || m_tail.back().text != "<p>")
        return;
    // Between closed paragraphs only the marks of pages begun may stand.
    const auto onlyFiller = [this](std::size_t end, std::size_t start) {
        if (m_tail[end - 1].text != "</p>")
            return false;
        for (std::size_t k = end; k < start; ++k)
            if (!m_tail[k].pageStart)
                return false;
        return true;
    };
    if (const auto cut = continuedparagraph::FindCutParagraph(m_closed, m_current, first, m_inline.Format(), onlyFiller))
        JoinWith(cut->index, cut->join);
}

void MobiWriter::JoinWith(std::size_t closedIndex, continuedparagraph::Join join)
{
    const continuedparagraph::Trace before = m_closed[closedIndex];
    const std::size_t tag = m_tail.size() - 1;
    continuedparagraph::HoldPassedOver(m_closed, closedIndex, m_heldClosed);
    for (std::size_t k = before.end; k < tag; ++k)
        m_heldChunks.push_back(std::move(m_tail[k]));
    // The new start tag, the lines between and the earlier end tag go.
    m_tail.resize(before.end - 1);
    m_current.start = before.start;

    if (join == continuedparagraph::Join::kSoftHyphen && before.lastChar == u'-') {
        // The hyphen the line end made goes soft, as inside a paragraph.
        std::size_t text = m_tail.size();
        while (text > 0 && m_tail[text - 1].text.starts_with("</"))
            --text;
        if (text > 0 && m_tail[text - 1].text.ends_with('-')) {
            std::string& chunk = m_tail[text - 1].text;
            chunk.pop_back();
            chunk += xmltext::EscapeXmlText(u"\u00AD");
        }
    } else if (join == continuedparagraph::Join::kBlank) {
        AppendChunk(" ");
    }
}

std::optional<std::string> MobiWriter::LinkTag(const char* link, std::optional<std::size_t>& pageIndex) const
{
    pageIndex.reset();
    if (!link || m_noLinks)
        return std::nullopt;
    const std::string_view target(link);
    if (target.find("bkm://") != std::string_view::npos) {
        if (target.find("bkmpage") == std::string_view::npos)
            return std::nullopt;
        pageIndex = PageIndexOf(target);
        return std::string(kPageLinkPrefix) + std::string(kUnresolvedPosition) + ">";
    }
    const auto href = xmltext::MakeLinkHref(target);
    if (!href)
        return std::nullopt;
    return "<a href=\"" + *href + "\">";
}

void MobiWriter::WriteText(std::u16string_view input)
{
    if (!m_open)
        return;
    // A character beyond the basic plane may arrive as two texts, one per surrogate.
    const std::u16string text = m_surrogates.Join(input);
    if (text.empty())
        return;
    m_paragraphHasNoText = false;
    if (m_inline.IsFirstTextOfPage()) {
        JoinAcrossPageBreak();
        m_inline.PageTextStarted();
    }
    if (m_paragraphOpen) {
        if (!m_tracer.HasText()) {
            const auto first = std::find_if(text.begin(), text.end(), [](char16_t c) { return !IsWhiteSpaceChar(c); });
            if (first != text.end())
                JoinAcrossColumnBreak(*first);
        }
        m_tracer.Note(m_current, text, m_inline.Format());
    }
    std::optional<std::size_t> pageIndex;
    InlineMarkup::Piece piece =
        m_inline.Text(xmltext::EscapeXmlText(text),
                      [&](const MSWordCharFormat& format, const char* link, std::string& closing) {
                          return OpeningMarkup(format, link, closing, pageIndex);
                      });
    AppendChunk(std::move(piece.close));
    AppendChunk(std::move(piece.text), pageIndex);
}

// Elements for the emphasis, the link, a span for the size and a font for the face and
// colour (black is the reader's own and is not written).
std::string MobiWriter::OpeningMarkup(const MSWordCharFormat& f, const char* link, std::string& closing,
                                      std::optional<std::size_t>& pageIndex) const
{
    std::string open;
    closing.clear();
    const std::pair<bool, const char*> elements[] = {{f.bold != 0, "b"},        {f.italic != 0, "i"},
                                                     {f.underline != 0, "u"},   {f.strike != 0, "strike"},
                                                     {f.subscript != 0, "sub"}, {f.superscript != 0, "sup"}};
    for (const auto& [on, name] : elements) {
        if (on) {
            open += std::string("<") + name + ">";
            closing.insert(0, std::string("</") + name + ">");
        }
    }
    if (const auto tag = LinkTag(link, pageIndex)) {
        open += *tag;
        closing.insert(0, "</a>");
    }
    if (f.size > 0) {
        // The size is in half-points and not halved: 12-point text is 200.0%, as the
        // readers this book is made for show it at the intended size.
        open += "<span style=\"font-size: " + bookgeometry::Fixed(f.size / 12.0 * 100.0, 1) + "%;\">";
        closing.insert(0, "</span>");
    }
    const bool face = !f.FaceName().empty();
    const bool color = f.color != -1 && f.color != 0;
    if (face || color) {
        open += "<font";
        if (face) {
            // A quoted 7-bit name; the markup characters CSS leaves alone are escaped too.
            std::string name;
            for (const char c : xmltext::CssString(f.FaceName()))
                name += c == '&' ? std::string("&amp;") : c == '<' ? std::string("&lt;") : std::string(1, c);
            open += " face=" + name;
        }
        if (color)
            open += " color=\"" + xmltext::HexColor(f.color) + "\"";
        open += ">";
        closing.insert(0, "</font>");
    }
    return open;
}

void MobiWriter::AddPicture(MSWordPicture& picture, const char* hyperlink)
{
    if (!m_open || m_noImages || !picture.data || picture.dataSize < 1)
        return;
    std::vector<std::uint8_t> image;
    if (picture.encoding == MSWordPicture::kDib) {
        auto bmp = BmpFromDib(picture.data, static_cast<std::size_t>(picture.dataSize));
        if (!bmp)
            return;
        image = std::move(*bmp);
    } else {
        image.assign(picture.data, picture.data + picture.dataSize);
    }
    std::size_t stored = 0;
    try {
        stored = StoreImage(image);
    } catch (const std::exception& error) {
        Log("MOBI: %s", error.what());
        m_scratchFailed = true;
        return;
    }
    char recordIndex[16];
    std::snprintf(recordIndex, sizeof recordIndex, "%05zu", stored);

    std::string markup = "<div";
    switch (bookgeometry::PlacePicture(picture, m_pageWidth)) {
    case bookgeometry::PicturePlace::kLeft: markup += ">"; break;
    case bookgeometry::PicturePlace::kCentre: markup += " align=\"center\">"; break;
    case bookgeometry::PicturePlace::kRight: markup += " align=\"right\">"; break;
    }
    std::optional<std::size_t> pageIndex;
    const auto link = LinkTag(hyperlink, pageIndex);
    if (link)
        markup += *link;
    markup += std::string("<img recindex=\"") + recordIndex + "\" alt=\"\" ";
    markup += bookgeometry::PictureSizeAttributes(picture, m_emScale);
    markup += " />";
    if (link)
        markup += "</a>";
    markup += "</div>";
    AppendChunk(std::move(markup), pageIndex);
    // A paragraph with a picture in it is no plain text to join.
    if (m_paragraphOpen)
        m_current.plain = false;
}

// The same picture placed again is stored in one record: one with the same length and
// hash is read back and compared.
std::size_t MobiWriter::StoreImage(std::span<const std::uint8_t> image)
{
    const std::size_t hash =
        std::hash<std::string_view>{}(std::string_view(reinterpret_cast<const char*>(image.data()), image.size()));
    std::vector<std::uint8_t> stored;
    for (std::size_t i = 0; i < m_storedImages.size(); ++i) {
        const StoredImage& entry = m_storedImages[i];
        if (entry.hash != hash || entry.size != image.size())
            continue;
        stored.resize(entry.size);
        m_images.ReadAt(entry.offset, stored);
        if (std::equal(stored.begin(), stored.end(), image.begin()))
            return i + 1;
    }
    m_storedImages.push_back({m_images.Size(), static_cast<std::uint32_t>(image.size()), hash});
    m_images.Append(image);
    return m_storedImages.size();
}

// ---- tables ----
// Open character elements are closed first, so they never straddle a cell's edge.

void MobiWriter::BeginTable(int, int)
{
    ClosePendingMarkup();
    // A table cannot stand inside a paragraph: one hung on a line ends the line's paragraph.
    if (m_paragraphOpen)
        EndParagraph(false);
    AppendChunk("<table border=\"1\" cellspacing=\"0\">");
    ++m_tableDepth;
}

void MobiWriter::EndTable()
{
    ClosePendingMarkup();
    AppendChunk("</table>");
    m_tableDepth = std::max(0, m_tableDepth - 1);
}

void MobiWriter::BeginRow()
{
    ClosePendingMarkup();
    AppendChunk("<tr>");
}

void MobiWriter::EndRow(int, bool)
{
    ClosePendingMarkup();
    AppendChunk("</tr>");
}

void MobiWriter::BeginCell()
{
    ClosePendingMarkup();
    AppendChunk("<td>");
}

void MobiWriter::EndCell(const MSWordTableCell&)
{
    EndParagraph(false);
    AppendChunk("</td>");
}
