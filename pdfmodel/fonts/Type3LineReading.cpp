/*
 * Finds the characters of a Type 3 font's codes by reading whole lines of text, where neighbouring
 * letters give context. ReadType3GlyphsInLines walks the pages: LineCollector gathers the font's
 * lines, DrawLine paints each from the glyph masks, and the recogniser reads the picture.
 * AlignSymbolsToGlyphs then ties the read characters to glyphs, CharacterInItsWord settles digits
 * that look like letters, and each tied character votes for its glyph's code. A line, its pixel
 * edges and its owners share one index, so their order must stay the same throughout.
 */
#include "pdfmodel/fonts/Type3LineReading.h"

#include "pdfmodel/fonts/GlyphScriptChoice.h"
#include "platform/pdfl/CosObj.h"
#include "platform/pdfl/PDDoc.h"
#include "platform/pdfl/PDEContent.h"
#include "platform/pdfl/PDEObject.h"
#include "platform/pdfl/PdflError.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <map>

namespace {

// Forms nested deeper than this are not searched for lines.
constexpr int kMaxDepth = 8;
// Fewer glyphs than this give the recogniser no context.
constexpr std::size_t kMinGlyphsPerLine = 3;
// Line pictures are drawn no larger than this (pixels).
constexpr double kMaxLineWidth = 4000;
constexpr double kMaxLineHeight = 300;
// Share of a line's glyphs that must each meet exactly one read character for the line's
// reading to count: below it the reading went its own way (merged or split letters).
constexpr double kAlignedShare = 0.8;
// A read character belongs to a glyph when this share of its width lies on the glyph.
constexpr double kSymbolOnGlyph = 0.6;
// Glyphs on one line: baselines this close and gaps this small (in line heights).
constexpr double kBaselineTolerance = 0.25;
constexpr double kLargestGap = 1.5;
// A matrix turning text by more than this (sine) is not a line across the page.
constexpr double kTurnTolerance = 0.01;
// Two read characters closer than this share of the line picture's height belong to one
// word.
constexpr double kWordGapShare = 0.15;

bool IsDigitCharacter(char16_t c) { return c >= u'0' && c <= u'9'; }

// A to Z, and the Cyrillic capitals from 0x0400 to 0x042F.
bool IsCapital(char16_t c)
{
    return (c >= u'A' && c <= u'Z') || (c >= 0x0400 && c <= 0x042F);
}

// The letter a digit is drawn like, in a script and case: 1 and і or l, 0 and о, 3 and з.
char16_t LetterLikeDigit(char16_t digit, GlyphScript script, bool capital)
{
    // Zero means that the digit has no look-alike, and CharacterInItsWord then keeps it; 3 has one
    // in Cyrillic alone.
    if (script == GlyphScript::Cyrillic) {
        switch (digit) {
        case u'1': return capital ? u'\u0406' : u'\u0456';
        case u'0': return capital ? u'\u041E' : u'\u043E';
        case u'3': return capital ? u'\u0417' : u'\u0437';
        default: return 0;
        }
    }
    if (script == GlyphScript::Latin) {
        switch (digit) {
        case u'1': return capital ? u'I' : u'l';
        case u'0': return capital ? u'O' : u'o';
        default: return 0;
        }
    }
    return 0;
}

// A glyph as it stands on the page, with the box of its mask. The code is 0 to 255 and has a mask,
// since ReadText drops the others; DrawLine relies on this and looks the mask up without a check.
struct PlacedGlyph {
    int code = 0;
    double left = 0, right = 0, top = 0, bottom = 0;  // user space, top above bottom
};

using Line = std::vector<PlacedGlyph>;
using Masks = std::array<std::optional<Type3GlyphMask>, 256>;

// The height of the tallest single glyph, not the span from the highest top to the lowest bottom;
// 0 for an empty line.
double LineHeight(const Line& line)
{
    double height = 0;
    for (const PlacedGlyph& glyph : line)
        height = std::max(height, glyph.top - glyph.bottom);
    return height;
}

// Collects the lines set in one font from page content.
class LineCollector {
public:
    // The masks are held by reference and must outlive the collector.
    LineCollector(int32_t fontObjectId, const pdfl::ASFixedMatrix& fontMatrix, const Masks& masks)
        : m_fontObjectId(fontObjectId), m_fontMatrix(fontMatrix), m_masks(masks)
    {
    }

    // Walks content recursively and appends to lines. Forms, containers and groups each add a
    // level; the page's own content is level 0, so levels 0 to 8 are read.
    void ReadContent(const pdfl::PDEContent& content, int depth)
    {
        if (!content || depth > kMaxDepth)
            return;
        const int count = pdfl::PDEContentGetNumElems(content);
        for (int index = 0; index < count; ++index) {
            // The try stands inside the loop so that an element that throws costs only itself:
            // lines finished before it stay, and the next element is still read.
            try {
                const pdfl::PDEElement element = pdfl::PDEContentGetElem(content, index);
                switch (pdfl::PDEObjectGetType(element)) {
                case pdfl::kPDEText: ReadText(pdfl::PDEElementAsText(element)); break;
                case pdfl::kPDEForm:
                    ReadContent(pdfl::PDEFormGetContent(pdfl::PDEElementAsForm(element)), depth + 1);
                    break;
                case pdfl::kPDEContainer:
                    ReadContent(pdfl::PDEContainerGetContent(pdfl::PDEElementAsContainer(element)), depth + 1);
                    break;
                case pdfl::kPDEGroup:
                    ReadContent(pdfl::PDEGroupGetContent(pdfl::PDEElementAsGroup(element)), depth + 1);
                    break;
                default: break;
                }
            } catch (const pdfl::PdflError&) {
                // An unreadable element gives no line.
            }
        }
    }

    std::vector<Line> lines;

private:
    void ReadText(const pdfl::PDEText& text)
    {
        if (!text)
            return;
        // A line never reaches across two text elements, but it may go on over runs in other fonts
        // and over glyphs without a mask: these are skipped without closing it, and only the gap
        // they leave counts.
        Line line;
        const int runs = pdfl::PDETextGetNumRuns(text);
        for (int run = 0; run < runs; ++run) {
            const pdfl::CosObj font = pdfl::PDETextGetFontCosObj(text, pdfl::kPDETextRun, run);
            // Fonts are told apart by object number, so one written directly into the resources
            // cannot match.
            if (!pdfl::CosObjIsIndirect(font) || pdfl::CosObjGetID(font) != m_fontObjectId)
                continue;
            const int first = pdfl::PDETextRunGetCharOffset(text, run);
            const int count = pdfl::PDETextRunGetNumChars(text, run);
            for (int k = 0; k < count; ++k) {
                // The run's offset makes k an index into the whole text element. Only one-byte
                // codes can index the 256 masks.
                const std::string bytes = pdfl::PDETextGetText(text, pdfl::kPDETextChar, first + k);
                if (bytes.size() != 1)
                    continue;
                const int code = static_cast<unsigned char>(bytes[0]);
                const std::optional<Type3GlyphMask>& mask = m_masks[static_cast<std::size_t>(code)];
                if (!mask)
                    continue;
                const pdfl::ASFixedMatrix m = pdfl::ASFixedMatrixConcat(
                    pdfl::PDETextGetTextMatrix(text, pdfl::kPDETextChar, first + k), m_fontMatrix);
                const double a = pdfl::ASFixedToFloat(m.a), b = pdfl::ASFixedToFloat(m.b);
                const double c = pdfl::ASFixedToFloat(m.c), d = pdfl::ASFixedToFloat(m.d);
                // Mirrored, upside-down and turned glyphs are left out, because the boxes below
                // use only the scale and the shift. With a at 10, b may be at most 0.1 either way.
                if (a <= 0 || d <= 0 || std::abs(b) > kTurnTolerance * a || std::abs(c) > kTurnTolerance * d)
                    continue;
                const double h = pdfl::ASFixedToFloat(m.h), v = pdfl::ASFixedToFloat(m.v);
                PlacedGlyph glyph;
                glyph.code = code;
                glyph.left = h + a * pdfl::ASFixedToFloat(mask->box.left);
                glyph.right = h + a * pdfl::ASFixedToFloat(mask->box.right);
                // Top and bottom change places: the mask box holds its smaller y in top and its
                // larger in bottom, while a PlacedGlyph has top above bottom. Since d is positive,
                // a box the other way round fails the test below.
                glyph.bottom = v + d * pdfl::ASFixedToFloat(mask->box.top);
                glyph.top = v + d * pdfl::ASFixedToFloat(mask->box.bottom);
                if (glyph.right <= glyph.left || glyph.top <= glyph.bottom)
                    continue;
                if (!line.empty()) {
                    const double height = std::max(LineHeight(line), glyph.top - glyph.bottom);
                    const PlacedGlyph& last = line.back();
                    // The baseline is compared with that of the line's first glyph, so small steps
                    // cannot add up to a slope. At a height of 10 it may differ by 2.5 and the gap
                    // may be 15. Overlapping glyphs pass, but one that starts left of the last one
                    // opens a new line.
                    const bool sameLine = std::abs(v - m_baseline) <= kBaselineTolerance * height &&
                                          glyph.left >= last.left && glyph.left - last.right <= kLargestGap * height;
                    if (!sameLine)
                        Finish(line);
                }
                // Also true right after Finish has emptied the line, so each new line takes its
                // baseline from its own first glyph.
                if (line.empty())
                    m_baseline = v;
                line.push_back(glyph);
            }
        }
        Finish(line);
    }

    // Closes a line: keeps it when it has at least three glyphs, drops it otherwise, and leaves it
    // empty for the next one in both cases.
    void Finish(Line& line)
    {
        if (line.size() >= kMinGlyphsPerLine)
            lines.push_back(std::move(line));
        // Needed after the move as well, since a moved-from vector has no promised content.
        line.clear();
    }

    int32_t m_fontObjectId;
    pdfl::ASFixedMatrix m_fontMatrix;
    const Masks& m_masks;
    // The baseline of the open line's first glyph; without meaning while the line is empty.
    double m_baseline = 0;
};

// Draws the line from its glyphs' masks; the glyphs' left and right edges in pixels go to
// `edges`. False when the line cannot be drawn.
bool DrawLine(const Line& line, const Masks& masks, std::vector<uint8_t>& pixels, int& width, int& height,
              std::vector<std::pair<int32_t, int32_t>>& edges)
{
    double left = line.front().left, right = line.front().right;
    double top = line.front().top, bottom = line.front().bottom;
    std::vector<double> scales;
    for (const PlacedGlyph& glyph : line) {
        left = std::min(left, glyph.left);
        right = std::max(right, glyph.right);
        top = std::max(top, glyph.top);
        bottom = std::min(bottom, glyph.bottom);
        // Mask pixels per unit of user space: a mask 20 pixels wide on a glyph 10 units wide gives
        // 2. ReadText lets no glyph without width through, so the divisor is above zero.
        scales.push_back(masks[static_cast<std::size_t>(glyph.code)]->width / (glyph.right - glyph.left));
    }
    // The masks' own resolution (the middle one), within the picture bounds.
    std::nth_element(scales.begin(), scales.begin() + static_cast<std::ptrdiff_t>(scales.size() / 2), scales.end());
    // The middle value keeps one odd mask from setting the scale; of an even number, the upper of
    // the two middle ones is taken.
    double scale = scales[scales.size() / 2];
    scale = std::min({scale, kMaxLineWidth / (right - left), kMaxLineHeight / (top - bottom)});
    // Written as a negation so that a NaN fails as well.
    if (!(scale > 0))
        return false;
    width = static_cast<int>(std::ceil((right - left) * scale)) + 1;
    height = static_cast<int>(std::ceil((top - bottom) * scale)) + 1;
    if (width < 2 || height < 2)
        return false;
    // One byte a pixel, white to begin with. Only ink is written below, so a glyph's blank parts
    // do not wipe out a neighbour it overlaps.
    pixels.assign(static_cast<std::size_t>(width) * static_cast<std::size_t>(height), 255);
    edges.clear();
    for (const PlacedGlyph& glyph : line) {
        const Type3GlyphMask& mask = *masks[static_cast<std::size_t>(glyph.code)];
        const int x0 = static_cast<int>(std::lround((glyph.left - left) * scale));
        const int x1 = std::min(width, static_cast<int>(std::lround((glyph.right - left) * scale)));
        // Rows count down from the top of the line while user space counts up, hence the
        // subtraction from top.
        const int y0 = static_cast<int>(std::lround((top - glyph.top) * scale));
        const int y1 = std::min(height, static_cast<int>(std::lround((top - glyph.bottom) * scale)));
        // Both edges are inclusive, and a glyph narrower than a pixel still gets one. Every glyph
        // adds its pair, even if nothing of it is drawn, so that edges keep the line's indices.
        edges.emplace_back(x0, std::max(x0, x1 - 1));
        // Each mask row starts on a whole byte: 10 pixels take 2 bytes.
        const int rowBytes = (mask.width + 7) / 8;
        for (int y = std::max(0, y0); y < y1; ++y) {
            // Takes the nearest mask row by proportion: with 20 mask rows on 10 picture rows, row
            // 3 reads mask row 6. Columns work the same way.
            const int sy = std::min(mask.height - 1, (y - y0) * mask.height / std::max(1, y1 - y0));
            for (int x = std::max(0, x0); x < x1; ++x) {
                const int sx = std::min(mask.width - 1, (x - x0) * mask.width / std::max(1, x1 - x0));
                const std::size_t at = static_cast<std::size_t>(sy) * rowBytes + static_cast<std::size_t>(sx >> 3);
                // The leftmost pixel is the highest bit: column 10 is bit 0x20 of the row's second
                // byte. Where the mask has too few bytes, the pixel stays white.
                if (at < mask.bits.size() && (mask.bits[at] & (0x80 >> (sx & 7))) != 0)
                    pixels[static_cast<std::size_t>(y) * width + x] = 0;
            }
        }
    }
    return true;
}

}  // namespace

// Returns for each glyph the index of the one symbol that lies on it, or -1. Each symbol goes to
// the glyph it overlaps most, the earlier one on a tie. With glyphs at 0 to 9 and 10 to 19, a
// symbol at 1 to 8 belongs to the first. One at 5 to 14 covers 5 pixels of each, less than 0.6 of
// its 10, so neither glyph gets it.
std::vector<int> AlignSymbolsToGlyphs(const std::vector<std::pair<int32_t, int32_t>>& glyphs,
                                      const std::vector<LineSymbol>& symbols)
{
    std::vector<int> owner(glyphs.size(), -1);
    // A glyph keeps its owner only with exactly one claim. Two symbols on one glyph make two, and
    // a symbol lying across glyphs counts double, so both cases lose the owner.
    std::vector<int> claims(glyphs.size(), 0);
    for (std::size_t s = 0; s < symbols.size(); ++s) {
        const LineSymbol& symbol = symbols[s];
        const double symbolWidth = std::max(1, symbol.right - symbol.left + 1);
        int best = -1;
        int bestOverlap = 0;
        for (std::size_t g = 0; g < glyphs.size(); ++g) {
            const int overlap =
                std::min(symbol.right, glyphs[g].second) - std::max(symbol.left, glyphs[g].first) + 1;
            if (overlap > bestOverlap) {
                bestOverlap = overlap;
                best = static_cast<int>(g);
            }
        }
        // A symbol that touches no glyph claims nothing and spoils nothing.
        if (best < 0)
            continue;
        ++claims[static_cast<std::size_t>(best)];
        if (bestOverlap >= kSymbolOnGlyph * symbolWidth)
            owner[static_cast<std::size_t>(best)] = static_cast<int>(s);
        else
            ++claims[static_cast<std::size_t>(best)];  // a character across glyphs spoils the glyph
    }
    for (std::size_t g = 0; g < glyphs.size(); ++g)
        if (claims[g] != 1)
            owner[g] = -1;
    return owner;
}

// Returns the symbol's character, with a digit turned into the letter it resembles when its
// neighbours call for it: a 1 between two small Latin letters becomes l. A digit that stands
// alone, next to another digit or between two scripts stays as read. An index past the end gives
// 0.
char16_t CharacterInItsWord(const std::vector<LineSymbol>& symbols, std::size_t index, int32_t wordGap)
{
    if (index >= symbols.size())
        return 0;
    const LineSymbol& symbol = symbols[index];
    if (!IsDigitCharacter(symbol.character))
        return symbol.character;
    // The neighbours within the word, the one before and the one after.
    const LineSymbol* before =
        index > 0 && symbol.left - symbols[index - 1].right <= wordGap ? &symbols[index - 1] : nullptr;
    // The gap runs from one symbol's right edge to the next one's left, so symbols must come in
    // reading order; overlapping ones give a negative gap and count as one word.
    const LineSymbol* after =
        index + 1 < symbols.size() && symbols[index + 1].left - symbol.right <= wordGap ? &symbols[index + 1] : nullptr;
    GlyphScript script = GlyphScript::None;
    bool capital = true;
    for (const LineSymbol* neighbour : {before, after}) {
        if (neighbour == nullptr)
            continue;
        if (IsDigitCharacter(neighbour->character))
            return symbol.character;
        const GlyphScript own = ScriptOfLetter(neighbour->character);
        // A neighbour of no script, unlike a digit, does not settle the matter: the other
        // neighbour still decides.
        if (own == GlyphScript::None)
            continue;
        if (script != GlyphScript::None && own != script)
            return symbol.character;
        script = own;
        // One small letter is enough to make the result small: the 1 in A1b becomes l, the one in
        // A1B becomes I.
        capital = capital && IsCapital(neighbour->character);
    }
    const char16_t letter = LetterLikeDigit(symbol.character, script, capital);
    return letter != 0 ? letter : symbol.character;
}

// Reads lines from the given page onwards until the pages run out or a limit is met, and returns
// the best-voted character for each code. A code without votes keeps the result's initial value.
// The cut flag tells that the time, line or pixel limit broke the reading off.
Type3LineReadings ReadType3GlyphsInLines(const pdfl::PDPage& page, int32_t fontObjectId,
                                         const pdfl::ASFixedMatrix& fontMatrix, const Masks& masks,
                                         GlyphRecognitionBridge& recognizer, const Type3LineLimits& limits)
{
    Type3LineReadings result;
    if (!static_cast<bool>(page) || fontObjectId < 0)
        return result;
    // The clock is looked at between lines and after each page, so a page or a line once begun is
    // finished even if it overruns.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(limits.maxSeconds);
    // By code, then by character: the sum of the confidences with which lines read it.
    std::map<int, std::map<char16_t, double>> votes;
    try {
        const pdfl::PDDoc document = pdfl::PDPageGetDoc(page);
        const int first = pdfl::PDPageGetNumber(page);
        // One past the last page to read: from page 5 with maxPages 3, pages 5, 6 and 7 of a
        // longer document.
        const int last = std::min(pdfl::PDDocGetNumPages(document), first + limits.maxPages);
        for (int index = std::max(0, first); index < last && result.linesRead < limits.maxLines; ++index) {
            LineCollector collector(fontObjectId, fontMatrix, masks);
            pdfl::PDPage other = pdfl::PDDocAcquirePage(document, index);
            pdfl::PDEContent content;
            // An own try for the page's content, so that the releases below run after a failure
            // too and the lines gathered up to then are still read. These lines hold plain numbers
            // and do not need the page any more.
            try {
                content = pdfl::PDPageAcquirePDEContent(other);
                collector.ReadContent(content, 0);
            } catch (const pdfl::PdflError&) {
            }
            pdfl::PDPageReleasePDEContent(content);
            pdfl::PDPageRelease(other);
            for (const Line& line : collector.lines) {
                if (result.linesRead >= limits.maxLines || std::chrono::steady_clock::now() > deadline) {
                    result.cut = true;
                    break;
                }
                std::vector<uint8_t> pixels;
                int width = 0, height = 0;
                std::vector<std::pair<int32_t, int32_t>> edges;
                if (!DrawLine(line, masks, pixels, width, height, edges))
                    continue;
                const int64_t area = static_cast<int64_t>(width) * height;
                // Tested before the recogniser is called, so the total never passes maxPixels. The
                // first line that does not fit ends the reading, even if a smaller one follows.
                if (result.pixelsRead + area > limits.maxPixels) {
                    result.cut = true;
                    break;
                }
                result.pixelsRead += area;
                LineRecognitionResult reading;
                // Counted before the call, so a line the recogniser fails on uses up the limit as
                // well.
                ++result.linesRead;
                if (!recognizer.RecognizeLine(LineRequest{pixels, width, height}, reading))
                    continue;
                const std::vector<int> owner = AlignSymbolsToGlyphs(edges, reading.symbols);
                const auto aligned = std::count_if(owner.begin(), owner.end(), [](int s) { return s >= 0; });
                // Of 10 glyphs 8 must have an owner, and of 3 all must, as 2 is below 2.4.
                if (aligned < kAlignedShare * static_cast<double>(line.size()))
                    continue;  // the glyphs keep their single readings
                ++result.linesAligned;
                // In pixels of the picture, like the symbols' edges: a height of 40 gives a gap of
                // 6.
                const auto wordGap = static_cast<int32_t>(std::lround(kWordGapShare * height));
                for (std::size_t g = 0; g < line.size(); ++g) {
                    if (owner[g] < 0)
                        continue;
                    const auto index = static_cast<std::size_t>(owner[g]);
                    const LineSymbol& symbol = reading.symbols[index];
                    // A confidence below 1 counts as 1, so each aligned glyph adds at least 0.01.
                    // Repetition can outweigh certainty: two readings at 60 give 1.2 and beat one
                    // at 95.
                    votes[line[g].code][CharacterInItsWord(reading.symbols, index, wordGap)] +=
                        std::max(symbol.confidence, 1) / 100.0;
                }
            }
            // The breaks above leave only the loop over lines; this one ends the loop over pages.
            if (result.cut || std::chrono::steady_clock::now() > deadline) {
                result.cut = true;
                break;
            }
        }
    } catch (const pdfl::PdflError&) {
        // The pages read so far have voted.
    }
    for (const auto& [code, counts] : votes) {
        // On a tie the lowest character code wins, as the map is sorted and max_element returns
        // the first of equals.
        const auto best = std::max_element(counts.begin(), counts.end(),
                                           [](const auto& x, const auto& y) { return x.second < y.second; });
        if (best != counts.end())
            result.characters[static_cast<std::size_t>(code)] = best->first;
    }
    return result;
}
