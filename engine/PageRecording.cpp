/*
 * Records the drawing calls for a page as a byte stream and plays them back later into a real
 * writer. Each recorder method appends an operation code followed by its arguments, and Replay
 * reads them back in the same order and makes the matching call. Character formats are kept once
 * in a table and named by index, and link targets go through the pool. Where the caller needs an
 * answer during recording, the recorder gives its own: Replay checks the paragraph answers against
 * the writer's and translates text box numbers into the writer's shape ids.
 */
#include "engine/PageRecording.h"

#include "pdfmodel/objects/LinkTargetPool.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <string_view>
#include <type_traits>

namespace {

// The byte that opens each record. A new code needs both a recorder method that writes it and a
// case in Replay that reads the same types in the same order, since the stream carries no other
// description of its contents.
enum class Op : std::uint8_t {
    kBeginPage,
    kEndPage,
    kBeginPath,
    kEndPath,
    kMoveTo,
    kLineTo,
    kCurveTo,
    kClosePath,
    kSetCharFormat,
    kBeginParagraph,
    kWriteText,
    kWriteLetters,
    kEndParagraph,
    kBeginTextBox,
    kEndTextBox,
    kAddPicture,
    kAddRotatedText,
    kSetLineStyle,
    kSetFillStyle,
    kBeginTable,
    kEndTable,
    kBeginRow,
    kEndRow,
    kBeginCell,
    kEndCell,
    kSetCellPadding,
    kBeginTextArea,
    kEndTextArea,
};

struct Ints2 { int a, b; };
struct Ints4 { int a, b, c, d; };
struct Ints6 { int a, b, c, d, e, f; };
// The link is stored as a pointer, here and in the records below, so the pooled strings must still
// exist when the recording is replayed.
struct PathEnd { bool behindText; const char* hyperlink; };
struct Rotated { int left, top, right, bottom, rotation, zOrder; const char* hyperlink; };
struct LineStyle { int width, dashing, join, cap, miter; bool stroked; int color, opacity; };
struct FillStyle { bool filled; int color, opacity, patternWidth, patternHeight, patternType; };
struct Picture { MSWordPicture record; const char* hyperlink; };

// The same test of a paragraph frame against the page as the writers make.
bool WithinPage(const MSWordParagraphFormat& format, int pageWidth, int pageHeight)
{
    // Answers without a writer whether a paragraph frame is accepted; a direction outside 0 to 2
    // is refused.
    if (format.direction < 0 || format.direction > 2)
        return false;
    // Both edges must lie outside on the same side for a refusal, so a frame that sticks out only
    // partly is kept.
    if ((format.left < 0 && format.right < 0) || (format.top < 0 && format.bottom < 0))
        return false;
    // A page width of 0 or less switches this test off. On a page 12240 wide, a frame from 12240
    // to 13000 is refused and one from 12000 to 13000 is kept.
    if (pageWidth > 0 && format.left >= pageWidth && format.right >= pageWidth)
        return false;
    if (pageHeight > 0 && format.top >= pageHeight && format.bottom >= pageHeight)
        return false;
    return true;
}

// Takes values off the recording from front to back. Each read must ask for the type that was
// written at that place, because a wrong one shifts everything after it.
class Reader {
public:
    explicit Reader(const std::vector<std::byte>& bytes) : m_bytes(bytes) {}
    bool AtEnd() const { return m_at >= m_bytes.size(); }
    template <typename T> T Get()
    {
        static_assert(std::is_trivially_copyable_v<T>);
        T value;
        // Copied out because the values lie back to back, without the alignment a direct access
        // would need.
        std::memcpy(&value, m_bytes.data() + m_at, sizeof(T));
        m_at += sizeof(T);
        return value;
    }
    // The view points into `m_text` and lasts only until the next call of Text.
    std::u16string_view Text()
    {
        const auto size = Get<std::uint32_t>();
        // Written by PutText from a char16_t array; the arena keeps no alignment, so the
        // characters are read back through a copy.
        m_text.resize(size);
        std::memcpy(m_text.data(), m_bytes.data() + m_at, size * sizeof(char16_t));
        m_at += size * sizeof(char16_t);
        return m_text;
    }
    // Unlike Text this hands out the recording's own bytes without a copy, so the span is good as
    // long as the recording is neither changed nor freed.
    std::span<const std::uint8_t> Bytes()
    {
        const auto size = Get<std::uint32_t>();
        const auto* data = reinterpret_cast<const std::uint8_t*>(m_bytes.data() + m_at);
        m_at += size;
        return {data, size};
    }

private:
    const std::vector<std::byte>& m_bytes;
    std::size_t m_at = 0;
    std::u16string m_text;
};

} // namespace

PageRecorder::PageRecorder(ParagraphRule rule, bool joinsTexts, LinkTargetPool& links)
    : m_rule(rule), m_joinsTexts(joinsTexts), m_links(links)
{
}

PageRecorder::PageRecorder(ParagraphRule rule, bool joinsTexts, LinkTargetPool& links, std::vector<std::byte> buffer)
    : m_rule(rule), m_joinsTexts(joinsTexts), m_links(links), m_bytes(std::move(buffer))
{
    // Drops the old contents but keeps the capacity, so a buffer passed on from an earlier
    // recording saves new allocations.
    m_bytes.clear();
}

template <typename T> void PageRecorder::Put(const T& value)
{
    static_assert(std::is_trivially_copyable_v<T>);
    // The records' padding is cleared, so that the same calls make the same recording.
    T copy = value;
    __builtin_clear_padding(&copy);
    Append(&copy, sizeof(T));
}

void PageRecorder::Append(const void* data, std::size_t size)
{
    // Appended as they are: a resize would clear the room first, and it was the recording's
    // most frequent call.
    const auto* bytes = static_cast<const std::byte*>(data);
    m_bytes.insert(m_bytes.end(), bytes, bytes + size);
}

void PageRecorder::PutText(std::u16string_view text)
{
    // The length is counted in characters, not bytes; Reader::Text multiplies it back.
    Put(static_cast<std::uint32_t>(text.size()));
    Append(text.data(), text.size() * sizeof(char16_t));
}

void PageRecorder::PutBytes(std::span<const std::uint8_t> bytes)
{
    Put(static_cast<std::uint32_t>(bytes.size()));
    Append(bytes.data(), bytes.size());
}

// Swaps the caller's pointer for the pool's, so the recording does not depend on how long the
// caller keeps its string. Null stays null and means no link.
const char* PageRecorder::Link(const char* target)
{
    return target == nullptr ? nullptr : m_links.Intern(target);
}

// Finds the format in the table or adds it, and answers its index. The few formats used last are
// tried first, then a lookup by hash, and only a format found in neither is stored.
std::uint32_t PageRecorder::CharFormatIndex(const MSWordCharFormat& format)
{
    MSWordCharFormat copy = format;
    // Done before the comparison, which looks at the pointer and not at the text: formats with a
    // link share an index only when the pool answers the same pointer for both.
    copy.hyperlink = Link(format.hyperlink);
    __builtin_clear_padding(&copy);
    // Compared as bytes: the kept formats' padding is cleared too, and a format holds no
    // floating-point field, so equal bytes are equal fields.
    const auto same = [&copy](const MSWordCharFormat& kept) { return std::memcmp(&kept, &copy, sizeof copy) == 0; };
    for (std::size_t at = 0; at < kRecentCharFormats; ++at) {
        const std::uint32_t index = m_recentCharFormats[at];
        // The range test comes first, so a recent place whose index has no format in the table yet
        // is passed over.
        if (index < m_charFormats.size() && same(m_charFormats[index])) {
            // Moves the hit to the front and shifts those before it back by one: a hit on the
            // third of 4, 7, 9, 1 gives 9, 4, 7, 1.
            std::rotate(m_recentCharFormats.begin(), m_recentCharFormats.begin() + static_cast<std::ptrdiff_t>(at),
                        m_recentCharFormats.begin() + static_cast<std::ptrdiff_t>(at) + 1);
            return index;
        }
    }
    const std::size_t hash =
        std::hash<std::string_view>{}({reinterpret_cast<const char*>(&copy), sizeof copy});
    const auto [first, end] = m_charFormatPlaces.equal_range(hash);
    // Different formats can have the same hash, so the bytes still decide.
    auto found = std::find_if(first, end, [&](const auto& place) { return same(m_charFormats[place.second]); });
    std::uint32_t index = 0;
    if (found != end) {
        index = found->second;
    } else {
        // Taken before the push, when the table's size is the index the new format will get.
        index = static_cast<std::uint32_t>(m_charFormats.size());
        m_charFormats.push_back(copy);
        m_charFormatPlaces.emplace(hash, index);
    }
    // Makes room at the front by dropping the format used longest ago. Copying from the back keeps
    // the overlapping places from being overwritten before they are read.
    std::copy_backward(m_recentCharFormats.begin(), m_recentCharFormats.end() - 1, m_recentCharFormats.end());
    m_recentCharFormats[0] = index;
    return index;
}

void PageRecorder::BeginPage(int width, int height, int marginLeft, int marginTop, int marginRight, int marginBottom)
{
    // Kept for BeginParagraph, which tests frames against the size of the page begun last.
    m_pageWidth = width;
    m_pageHeight = height;
    Put(Op::kBeginPage);
    Put(Ints6{width, height, marginLeft, marginTop, marginRight, marginBottom});
}

void PageRecorder::EndPage(bool lastPage)
{
    Put(Op::kEndPage);
    Put(lastPage);
}

void PageRecorder::BeginPath() { Put(Op::kBeginPath); }

void PageRecorder::EndPath(bool behindText, const char* hyperlink)
{
    Put(Op::kEndPath);
    Put(PathEnd{behindText, Link(hyperlink)});
}

void PageRecorder::MoveTo(int x, int y)
{
    Put(Op::kMoveTo);
    Put(Ints2{x, y});
}

void PageRecorder::LineTo(int x, int y)
{
    Put(Op::kLineTo);
    Put(Ints2{x, y});
}

void PageRecorder::CurveTo(int x1, int y1, int x2, int y2, int x3, int y3)
{
    Put(Op::kCurveTo);
    Put(Ints6{x1, y1, x2, y2, x3, y3});
}

void PageRecorder::ClosePath() { Put(Op::kClosePath); }

void PageRecorder::SetCharFormat(const MSWordCharFormat& format)
{
    const std::uint32_t index = CharFormatIndex(format);
    Put(Op::kSetCharFormat);
    Put(index);
}

// The caller needs to know at once whether the paragraph is accepted, but no writer is there to
// ask. The answer is worked out from the rule given at construction and recorded, so that Replay
// can compare it with the writer's.
bool PageRecorder::BeginParagraph(const MSWordParagraphFormat& format)
{
    bool accepted = true;
    if (m_rule == ParagraphRule::kWithinPage ||
        (m_rule == ParagraphRule::kWithinPageOutsideTextArea && !m_textAreaOpen))
        accepted = WithinPage(format, m_pageWidth, m_pageHeight);
    // A refused paragraph is recorded too, so the writer gets the same call and can refuse it
    // itself.
    Put(Op::kBeginParagraph);
    Put(format);
    Put(accepted);
    return accepted;
}

void PageRecorder::WriteText(std::u16string_view text)
{
    Put(Op::kWriteText);
    PutText(text);
}

void PageRecorder::WriteLetters(std::u16string_view text)
{
    Put(Op::kWriteLetters);
    PutText(text);
}

void PageRecorder::EndParagraph(bool joinNext)
{
    Put(Op::kEndParagraph);
    Put(joinNext);
}

int PageRecorder::BeginTextBox(const MSWordTextBox& box)
{
    m_textAreaOpen = true;
    Put(Op::kBeginTextBox);
    Put(box);
    // Every call gets a number of its own, whose shape id is whatever the writer answers
    // that call: the id the engine keeps from any call is then the one it would keep.
    return m_boxes++;
}

void PageRecorder::EndTextBox() { Put(Op::kEndTextBox); }

void PageRecorder::AddPicture(MSWordPicture& picture, const char* hyperlink)
{
    Put(Op::kAddPicture);
    MSWordPicture copy = picture;
    // The address would mean nothing at replay and would make equal calls record different bytes;
    // the contents are copied into the stream below instead.
    copy.data = nullptr;
    Put(Picture{copy, Link(hyperlink)});
    // Missing data or a size of 0 or less records an empty run of bytes.
    const std::size_t size = picture.data != nullptr && picture.dataSize > 0 ? static_cast<std::size_t>(picture.dataSize) : 0;
    PutBytes({picture.data, size});
    // Tells a picture with no data from one with data but no bytes, which the length 0 alone
    // cannot do.
    Put(picture.data != nullptr);
}

void PageRecorder::AddRotatedText(int left, int top, int right, int bottom, const MSWordCharFormat& format,
                                  int rotation, int zOrder, std::u16string_view text, const char* hyperlink)
{
    Put(Op::kAddRotatedText);
    Put(Rotated{left, top, right, bottom, rotation, zOrder, Link(hyperlink)});
    // The format goes between the fixed fields and the text, and Replay reads it at that place.
    Put(CharFormatIndex(format));
    PutText(text);
}

void PageRecorder::SetLineStyle(int width, int dashing, int joinStyle, int endCapStyle, int miterLimit, bool stroked,
                                int color, int opacity)
{
    Put(Op::kSetLineStyle);
    Put(LineStyle{width, dashing, joinStyle, endCapStyle, miterLimit, stroked, color, opacity});
}

void PageRecorder::SetFillStyle(bool filled, int color, int opacity, int patternWidth, int patternHeight,
                                int patternType, std::span<const std::uint8_t> pattern)
{
    Put(Op::kSetFillStyle);
    Put(FillStyle{filled, color, opacity, patternWidth, patternHeight, patternType});
    // The pattern's bytes are copied in, so the caller's span need not outlive this call.
    PutBytes(pattern);
}

void PageRecorder::BeginTable(int x, int y)
{
    Put(Op::kBeginTable);
    Put(Ints2{x, y});
}

void PageRecorder::EndTable() { Put(Op::kEndTable); }
void PageRecorder::BeginRow() { Put(Op::kBeginRow); }

void PageRecorder::EndRow(int height, bool lastRow)
{
    Put(Op::kEndRow);
    Put(height);
    Put(lastRow);
}

void PageRecorder::BeginCell() { Put(Op::kBeginCell); }

void PageRecorder::EndCell(const MSWordTableCell& cell)
{
    Put(Op::kEndCell);
    Put(cell);
}

void PageRecorder::SetCellPadding(int left, int top, int right, int bottom)
{
    Put(Op::kSetCellPadding);
    Put(Ints4{left, top, right, bottom});
}

void PageRecorder::BeginTextArea(int left, int top, int right, int bottom)
{
    m_textAreaOpen = true;
    Put(Op::kBeginTextArea);
    Put(Ints4{left, top, right, bottom});
}

void PageRecorder::EndTextArea()
{
    m_textAreaOpen = false;
    Put(Op::kEndTextArea);
}

// Makes the recorded calls on `writer` in their order. The recording is not changed, so it can be
// replayed again. An exception can come in the middle, when the writer has already received the
// calls before it.
void PageRecorder::Replay(MSWordWriter& writer) const
{
    Reader in(m_bytes);
    const auto CharFormat = [this](std::uint32_t index) -> const MSWordCharFormat& {
        // The checked access throws for an index the table does not hold.
        return m_charFormats.at(index);
    };
    // The writer's shape id of every box the recording numbered, by that number.
    std::vector<int> shapeIds;
    while (!in.AtEnd()) {
        switch (in.Get<Op>()) {
        case Op::kBeginPage: {
            const auto v = in.Get<Ints6>();
            writer.BeginPage(v.a, v.b, v.c, v.d, v.e, v.f);
            break;
        }
        case Op::kEndPage: writer.EndPage(in.Get<bool>()); break;
        case Op::kBeginPath: writer.BeginPath(); break;
        case Op::kEndPath: {
            const auto v = in.Get<PathEnd>();
            writer.EndPath(v.behindText, v.hyperlink);
            break;
        }
        case Op::kMoveTo: {
            const auto v = in.Get<Ints2>();
            writer.MoveTo(v.a, v.b);
            break;
        }
        case Op::kLineTo: {
            const auto v = in.Get<Ints2>();
            writer.LineTo(v.a, v.b);
            break;
        }
        case Op::kCurveTo: {
            const auto v = in.Get<Ints6>();
            writer.CurveTo(v.a, v.b, v.c, v.d, v.e, v.f);
            break;
        }
        case Op::kClosePath: writer.ClosePath(); break;
        case Op::kSetCharFormat: writer.SetCharFormat(CharFormat(in.Get<std::uint32_t>())); break;
        case Op::kBeginParagraph: {
            const auto format = in.Get<MSWordParagraphFormat>();
            const bool recorded = in.Get<bool>();
            // The caller went on according to the recorded answer, so the calls that follow fit
            // only a writer that answers the same.
            if (writer.BeginParagraph(format) != recorded)
                throw PageReplayMismatch();
            break;
        }
        case Op::kWriteText: writer.WriteText(in.Text()); break;
        case Op::kWriteLetters: writer.WriteLetters(in.Text()); break;
        case Op::kEndParagraph: writer.EndParagraph(in.Get<bool>()); break;
        case Op::kBeginTextBox: {
            auto box = in.Get<MSWordTextBox>();
            // A box that refers to an earlier one carries the number the recorder gave it, which
            // is exchanged for the writer's id: if the writer answered 57 for the first box, a
            // later box with shape id 0 is passed on with 57. Negative ids go through unchanged.
            if (box.shapeId >= 0) {
                if (static_cast<std::size_t>(box.shapeId) >= shapeIds.size())
                    throw PageReplayMismatch();  // a number this recording never gave
                box.shapeId = shapeIds[static_cast<std::size_t>(box.shapeId)];
            }
            // Every answer is stored, whatever it is, because its place in the list is the
            // recorder's number for that box.
            shapeIds.push_back(writer.BeginTextBox(box));
            break;
        }
        case Op::kEndTextBox: writer.EndTextBox(); break;
        case Op::kAddPicture: {
            auto picture = in.Get<Picture>();
            const auto bytes = in.Bytes();
            // Without the flag the pointer stays null, as recorded. Otherwise it points into the
            // recording itself, so the writer reads the picture from there.
            if (in.Get<bool>())
                picture.record.data = bytes.data();
            writer.AddPicture(picture.record, picture.hyperlink);
            break;
        }
        case Op::kAddRotatedText: {
            const auto v = in.Get<Rotated>();
            // Read in a statement of its own: the order in which call arguments are evaluated is
            // not fixed, so a call may contain only one read from the stream.
            const MSWordCharFormat& format = CharFormat(in.Get<std::uint32_t>());
            writer.AddRotatedText(v.left, v.top, v.right, v.bottom, format, v.rotation, v.zOrder, in.Text(),
                                  v.hyperlink);
            break;
        }
        case Op::kSetLineStyle: {
            const auto v = in.Get<LineStyle>();
            writer.SetLineStyle(v.width, v.dashing, v.join, v.cap, v.miter, v.stroked, v.color, v.opacity);
            break;
        }
        case Op::kSetFillStyle: {
            const auto v = in.Get<FillStyle>();
            writer.SetFillStyle(v.filled, v.color, v.opacity, v.patternWidth, v.patternHeight, v.patternType,
                                in.Bytes());
            break;
        }
        case Op::kBeginTable: {
            const auto v = in.Get<Ints2>();
            writer.BeginTable(v.a, v.b);
            break;
        }
        case Op::kEndTable: writer.EndTable(); break;
        case Op::kBeginRow: writer.BeginRow(); break;
        case Op::kEndRow: {
            // The height is read ahead of the call for the same reason, since the row flag follows
            // it in the stream.
            const int height = in.Get<int>();
            writer.EndRow(height, in.Get<bool>());
            break;
        }
        case Op::kBeginCell: writer.BeginCell(); break;
        case Op::kEndCell: writer.EndCell(in.Get<MSWordTableCell>()); break;
        case Op::kSetCellPadding: {
            const auto v = in.Get<Ints4>();
            writer.SetCellPadding(v.a, v.b, v.c, v.d);
            break;
        }
        case Op::kBeginTextArea: {
            const auto v = in.Get<Ints4>();
            writer.BeginTextArea(v.a, v.b, v.c, v.d);
            break;
        }
        case Op::kEndTextArea: writer.EndTextArea(); break;
        }
    }
}
