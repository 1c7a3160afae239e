#include "engine/PDFDocument.h"

#include "engine/LineText.h"
#include "engine/ReadingOrder.h"
#include "layout/domains/PDFObjectDomain.h"
#include "layout/tables/PDFTable.h"
#include "pdfmodel/objects/PDFGraphicState.h"
#include "pdfmodel/objects/PDFImage.h"
#include "pdfmodel/objects/PDFShape.h"
#include "pdfmodel/objects/PDFTextRun.h"
#include "writers/MSWordRecords.h"
#include "writers/MSWordWriter.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <vector>

namespace {

constexpr int kDefaultMiterLimit = 0x80000;  // 8.0

// A word processor may drop the negative spacing of the last character before a change
// of character properties (LibreOffice does), and a blank narrowed that way is always
// such a character: the line then runs longer than on the page and wraps a word early.
// A narrowed blank is written as a horizontally scaled blank instead, which every word
// processor honours; rounded down, so the line never grows. A run whose last character
// is such a blank (IsNarrowableBlank) is narrowed so.
bool IsNarrowableBlank(char16_t last) { return last == u' ' || last == u'\u00A0'; }

void NarrowBlankByScale(MSWordCharFormat& format)
{
    if (format.spacing >= 0 || format.spaceWidth <= 0)
        return;
    const std::int64_t shrink = (std::int64_t{-format.spacing} * 100 + format.spaceWidth - 1) / format.spaceWidth;
    const std::int64_t scale = format.horizontalScale - shrink;
    if (scale < 1)
        return;
    format.horizontalScale = static_cast<std::int32_t>(scale);
    format.spacing = 0;
}

// A letter set closer to the next than its advance (a kern) carries negative spacing, and a
// letter kerned on its own is always the last character before a change of properties, so
// LibreOffice drops its kern as well and the line runs long (a heading's last word then
// breaks inside). A kern of up to a quarter of the letter (width: its measured width at
// 100 %, twips) narrows the letter by scale instead, rounded down; a wider one (a mark set
// back over its letter) stays spacing.
void NarrowLetterByScale(MSWordCharFormat& format, double width)
{
    if (format.spacing >= 0 || width <= 0 || -format.spacing * 4.0 > width)
        return;
    const auto shrink = static_cast<std::int64_t>(std::ceil(-format.spacing * 100.0 / width));
    const std::int64_t scale = format.horizontalScale - shrink;
    if (scale < 1)
        return;
    format.horizontalScale = static_cast<std::int32_t>(scale);
    format.spacing = 0;
}

// The formats a line writes the runs of one run format in, each made once and named by
// its key for LineText: the run format itself; without extra spacing (a run's letters
// but its last: the run's extra spacing belongs after its last character only); and, for
// a word processor, with a narrowed blank. A variant equal to the run format shares its
// key, so a line whose runs alternate between them hands the writer no new format.
class RunFormats {
public:
    struct Keyed {
        const MSWordCharFormat* format = nullptr;
        LineText::FormatKey key = LineText::kNoKey;
    };

    // The record of the next run format, for the caller to fill before calling Made.
    MSWordCharFormat& Next()
    {
        ++m_generation;
        return m_plain;
    }

    void Made(bool wordOutput)
    {
        const LineText::FormatKey base = m_generation * 3;  // never kNoKey
        m_plainKey = base;
        m_innerKey = base;
        m_blankKey = base;
        if (m_plain.spacing != 0) {
            m_inner = m_plain;
            m_inner.spacing = 0;
            m_innerKey = base + 1;
        }
        if (wordOutput && m_plain.spacing < 0) {
            m_blank = m_plain;
            NarrowBlankByScale(m_blank);
            if (m_blank.spacing != m_plain.spacing)  // narrowed: the spacing went into the scale
                m_blankKey = base + 2;
        }
    }

    [[nodiscard]] Keyed Plain() const { return {&m_plain, m_plainKey}; }
    [[nodiscard]] Keyed Inner() const { return m_innerKey == m_plainKey ? Plain() : Keyed{&m_inner, m_innerKey}; }
    [[nodiscard]] Keyed NarrowedBlank() const
    {
        return m_blankKey == m_plainKey ? Plain() : Keyed{&m_blank, m_blankKey};
    }

private:
    LineText::FormatKey m_generation = 0;
    MSWordCharFormat m_plain;
    MSWordCharFormat m_inner;
    MSWordCharFormat m_blank;
    LineText::FormatKey m_plainKey = LineText::kNoKey;
    LineText::FormatKey m_innerKey = LineText::kNoKey;
    LineText::FormatKey m_blankKey = LineText::kNoKey;
};

// True when SetShapeStyles hands the writer the same styles for both runs: it reads
// these fields of a text run and nothing else (a graphic state by its identity here, and
// only for a stroked run: each run of a page may hold a state of its own).
bool SharesShapeStyles(const PDFTextRun& a, const PDFTextRun& b)
{
    return a.filled == b.filled && a.stroked == b.stroked && a.fillColor == b.fillColor &&
           a.strokeColor == b.strokeColor && a.strokeWidth == b.strokeWidth &&
           a.GetFillOpacity() == b.GetFillOpacity() && a.GetStrokeOpacity() == b.GetStrokeOpacity() &&
           (a.stroked == 0 || a.GetGraphicState() == b.GetGraphicState());
}

// The chain's text in reading order.
std::u16string ChainText(const PDFTextRun& head)
{
    std::vector<const PDFTextRun*> runs;
    for (const PDFTextRun* run = &head; run != nullptr; run = run->NextRun())
        runs.push_back(run);
    return ReadingOrderText(runs);
}

// A table hung on a run after a domain hung there is read after that domain, whose text
// is written only once the flow is done: the table waits for it.
bool ReadAfterAnchoredDomain(const PDFTextRun& run, const PDFObject& object)
{
    if (object.GetType() != kPDFTable)
        return false;
    for (const PDFObject* anchored : run.anchoredObjects) {
        if (anchored == &object)
            return false;
        if (anchored != nullptr && !anchored->IsDeleted() && anchored->GetType() == kPDFObjectDomain)
            return true;
    }
    return false;
}

// In a book, a domain of text hung on a line is read after the paragraph that line
// belongs to. Two are not, and are read after the flow as before: a lone letter, a drop
// cap, which the book's writer joins to the paragraph it begins; and lines set up or down
// the page standing out of the flow's width, a stamp in the margin rather than part of
// the text. Turned lines within that width (a figure's axis label) are the figure's, and
// are read with it. flow is the box of the flow's text.
bool ReadInBookFlow(const PDFObject& object, const TwipsRect& flow)
{
    if (object.IsDeleted() || object.GetType() != kPDFObjectDomain)
        return false;
    const auto& domain = static_cast<const PDFObjectDomain&>(object);
    if (domain.CountCharacters() < 2)
        return false;
    bool turned = false;
    for (int i = 0; i < domain.GetCount(); ++i) {
        const PDFObject* o = domain.GetObject(i);
        if (o == nullptr || o->IsDeleted() || o->GetType() != kPDFTextRun)
            continue;
        const auto direction = static_cast<const PDFTextRun*>(o)->direction;
        if (direction == kTextHorizontal)
            return true;
        turned = turned || direction == kTextTopToBottom || direction == kTextBottomToTop;
    }
    const TwipsRect& box = domain.bounds;
    return turned && flow.right > flow.left && box.left > flow.left && box.right < flow.right &&
           box.top > flow.top && box.bottom < flow.bottom;
}

bool IsAnchoredToRun(const PDFObject& object)
{
    return object.anchored != 0;
}

// A line set up or down the page (a margin stamp, a turned label) gets no flowing-line
// description, so no paragraph would carry it: without its own path its text is lost.
bool IsTurnedLine(const PDFTextRun& head)
{
    return (head.direction == kTextTopToBottom || head.direction == kTextBottomToTop) && head.lineDesc == nullptr;
}

} // namespace

void PDFDocument::SetShapeStyles(MSWordWriter& writer, const PDFObject& object, double scale)
{
    const PDFObjectType type = object.GetType();
    if (type != kPDFShape && type != kPDFImage && type != kPDFTextRun)
        return;
    bool filled = false;
    bool stroked = false;
    if (type == kPDFShape) {
        filled = object.IsFilled();
        stroked = object.IsStroked();
    } else if (type == kPDFImage) {
        stroked = object.strokeColor != -1;
    } else {
        const auto& run = static_cast<const PDFTextRun&>(object);
        filled = run.filled != 0;
        stroked = run.stroked != 0;
    }
    if (object.fillColor == -1)
        filled = false;
    if (object.strokeColor == -1)
        stroked = false;

    int width = 0;
    int dashing = 0;
    int join = 1;
    int cap = 2;
    int miter = kDefaultMiterLimit;
    const PDFGraphicState* state = object.GetGraphicState();
    if (stroked && state != nullptr) {
        width = static_cast<int>(object.strokeWidth * scale);
        PDFGraphicState copy = *state;
        dashing = copy.GetDashStyle();
        join = state->lineJoin == 0 ? 1 : state->lineJoin == 2 ? 0 : 2;
        cap = state->lineCap == 1 ? 0 : state->lineCap == 2 ? 1 : 2;
        miter = state->miterLimit;
    }
    writer.SetLineStyle(width, dashing, join, cap, miter, stroked, object.strokeColor, object.GetStrokeOpacity());
    // A shape filled with a tiling pattern hands over the picture of one repeat; its
    // resolution tells the writer the repeat's size on the page.
    const PDF_IMAGE_DATA* picture =
        type == kPDFShape ? static_cast<const PDFShape&>(object).GetFillImage() : nullptr;
    if (picture != nullptr && !picture->Bytes().empty()) {
        writer.SetFillStyle(filled, object.fillColor, filled ? object.GetFillOpacity() : 0, picture->width,
                            picture->height, picture->format, picture->Bytes());
        return;
    }
    writer.SetFillStyle(filled, object.fillColor, filled ? object.GetFillOpacity() : 0, 0, 0, 2, {});
}

void PDFDocument::EmitShape(MSWordWriter& writer, const PDFShape& shape)
{
    if (!shape.IsFilled() && !shape.IsStroked())
        return;
    SetShapeStyles(writer, shape, m_pageScale);
    writer.BeginPath();
    for (const PDFObject* link = &shape; link != nullptr; link = link->next) {
        if (link->GetType() != kPDFShape)
            break;
        for (const PATH_SEGMENT& segment : static_cast<const PDFShape*>(link)->Segments()) {
            const TwipsPoint* p = segment.devicePoints;
            switch (segment.type) {
            case kSegMoveTo: writer.MoveTo(p[0].x, p[0].y); break;
            case kSegLineTo: writer.LineTo(p[0].x, p[0].y); break;
            case kSegCurveTo: writer.CurveTo(p[1].x, p[1].y, p[2].x, p[2].y, p[3].x, p[3].y); break;
            case kSegRect:
                writer.MoveTo(p[0].x, p[0].y);
                for (int i = 1; i < 4; ++i)
                    writer.LineTo(p[i].x, p[i].y);
                writer.ClosePath();
                break;
            case kSegClosePath: writer.ClosePath(); break;
            default: break;
            }
        }
    }
    writer.EndPath(true, shape.linkTarget);
}

namespace {

bool IsBlankLine(const PDFTextRun& head)
{
    for (const PDFTextRun* run = &head; run != nullptr; run = run->NextRun())
        if (!run->anchoredObjects.empty() || (!run->text.empty() && !run->IsBlank(false)))
            return false;
    return true;
}

} // namespace

void PDFDocument::EmitAnchored(MSWordWriter& writer, PDFObject& object)
{
    if (object.IsDeleted())
        return;
    switch (object.GetType()) {
    case kPDFShape: EmitShape(writer, static_cast<const PDFShape&>(object)); break;
    case kPDFObjectDomain: {
        auto& domain = static_cast<PDFObjectDomain&>(object);
        MSWordTextBox box;
        domain.GetTextBoxDesc(&box);
        domain.textBoxShapeId = writer.BeginTextBox(box);
        break;
    }
    case kPDFImage: EmitImage(writer, static_cast<PDFImage&>(object)); break;
    case kPDFTable:
        // Only a book hangs a table on a line: the table follows the line in the text.
        if (object.parent != nullptr)
            EmitTable(writer, static_cast<PDFTable&>(object), *object.parent);
        break;
    default: break;
    }
}

void PDFDocument::EmitPage(MSWordWriter& writer, PDFObjectDomain& domain, bool asTextBox, bool asTextArea,
                           const TwipsRect& area, bool inCell)
{
    if (asTextBox) {
        MSWordTextBox box;
        domain.GetTextBoxDesc(&box);
        writer.BeginTextBox(box);
    } else if (asTextArea) {
        writer.BeginTextArea(area.left, area.top, area.right, area.bottom);
    }

    auto emitDomain = [&](PDFObjectDomain& child) {
        if (child.IsMainColumn())
            EmitPage(writer, child, false, true, area, false);
        else if (child.IsTextColumn())
            EmitPage(writer, child, true, true, area, false);
        else
            EmitPage(writer, child, false, false, area, false);
    };

    const bool ebook = documentKind == kDocumentEpub || documentKind == kDocumentMobi;
    std::vector<PDFTextRun*> heads;
    // A book has no boxes beside its text: a domain hung on a line (a block the flow could
    // not take in, a text box) is read where it stands, after the paragraph its line ends
    // or runs on in, never inside it; the tables hung after it follow it there.
    std::vector<PDFObject*> afterParagraph;
    // What hangs on the domain's last line stands below all its text (a running foot, the
    // columns a book reads after the flow): it is read after the flow as before.
    const PDFTextRun* lastLine = nullptr;
    for (int i = 0; ebook && i < domain.GetCount(); ++i) {
        const PDFObject* object = domain.GetObject(i);
        if (object != nullptr && !object->IsDeleted() && object->prev == nullptr && object->GetType() == kPDFTextRun &&
            static_cast<const PDFTextRun*>(object)->lineDesc != nullptr)
            lastLine = static_cast<const PDFTextRun*>(object);
    }
    const auto readAfterParagraph = [&]() {
        for (PDFObject* anchored : afterParagraph) {
            if (anchored->GetType() == kPDFObjectDomain)
                emitDomain(static_cast<PDFObjectDomain&>(*anchored));
            else
                EmitAnchored(writer, *anchored);
        }
        afterParagraph.clear();
    };
    for (int i = 0; i < domain.GetCount(); ++i) {
        PDFObject* object = domain.GetObject(i);
        if (object == nullptr || object->IsDeleted() || object->prev != nullptr || IsAnchoredToRun(*object))
            continue;
        switch (object->GetType()) {
        case kPDFShape: EmitShape(writer, static_cast<const PDFShape&>(*object)); break;
        case kPDFObjectDomain: emitDomain(static_cast<PDFObjectDomain&>(*object)); break;
        case kPDFImage: EmitImage(writer, static_cast<PDFImage&>(*object)); break;
        case kPDFTextRun: {
            auto& head = static_cast<PDFTextRun&>(*object);
            heads.push_back(&head);
            if (!head.IsTextShape() && IsTurnedLine(head) && IsBlankLine(head))
                break;
            if ((ebook || documentKind == kDocumentExcel) && !head.IsTextShape() && IsTurnedLine(head)) {
                // A book and a worksheet have no turned text: the line becomes a paragraph
                // where it stands in the reading order (in a sheet, a row or its cell's text).
                MSWordParagraphFormat paragraph;
                head.GetChainBounds(&paragraph.left, &paragraph.top, &paragraph.right, &paragraph.bottom, true);
                if (!writer.BeginParagraph(paragraph))
                    break;
                MSWordCharFormat format;
                head.GetCharFormat(&format, head.originY);
                if (documentKind == kDocumentExcel && inCell && format.color == 0xFFFFFF &&
                    (domain.GetFillColor() == kColorNone || domain.GetFillColor() == 0xFFFFFF))
                    format.color = 0;  // white text on an unfilled cell would vanish in a sheet
                writer.SetCharFormat(format);
                writer.WriteText(ChainText(head));
                writer.EndParagraph(false);
                break;
            }
            const bool wordOutput = documentKind == kDocumentDoc || documentKind == kDocumentRtf;
            if (head.IsTextShape() || (wordOutput && IsTurnedLine(head))) {
                std::int32_t left = 0, top = 0, right = 0, bottom = 0;
                if (head.direction == kTextHorizontal) {
                    head.GetChainBounds(&left, &top, &right, &bottom, true);
                } else {
                    std::int32_t length = 0, thickness = 0;
                    TwipsPoint centre;
                    head.GetChainGeometry(&length, &thickness, &centre, true);
                    const bool upright = (head.rotation >= 0x2D0000 && head.rotation <= 0x86FFFF) ||
                        (head.rotation >= 0xE10000 && head.rotation <= 0x13AFFFF);
                    const std::int32_t w = upright ? thickness : length;
                    const std::int32_t h = upright ? length : thickness;
                    left = centre.x - w / 2;
                    right = left + w;
                    top = centre.y - h / 2;
                    bottom = top + h;
                }
                SetShapeStyles(writer, head, m_pageScale);
                MSWordCharFormat format;
                head.GetCharFormat(&format, head.originY);
                writer.AddRotatedText(left, top, right, bottom, format, head.rotation, head.zOrder,
                                      ChainText(head), head.linkTarget);
                break;
            }
            if (!asTextArea || head.lineDesc == nullptr)
                break;
            // A book's paragraphs carry their own spacing: a blank line of the page (no
            // run with a visible character) is no paragraph of the book.
            if (ebook && IsBlankLine(head))
                break;

            const FLOWING_LINE_DESC& line = *head.lineDesc;
            MSWordParagraphFormat paragraph;
            paragraph.left = line.left;
            paragraph.top = line.top;
            paragraph.right = line.right + 10;
            paragraph.bottom = line.bottom;
            paragraph.firstLineIndent = line.firstLineIndent;
            paragraph.leftIndent = line.leftIndent;
            paragraph.rightIndent = line.rightIndent;
            paragraph.spaceBefore = line.spaceBefore;
            paragraph.spaceAfter = line.spaceAfter;
            paragraph.lineSpacing = line.lineSpacing;
            paragraph.lineSpacingBase = 0;
            paragraph.direction = head.direction;
            paragraph.alignment = domain.alignment < 0 ? line.alignment : domain.alignment;
            if (line.startsParagraph) {
                if (!writer.BeginParagraph(paragraph))
                    break;
            } else {
                writer.WriteText(u" ");
            }
            LineText text(writer);
            // Most runs of a line share their format with the run before: it is made once.
            RunFormats formats;
            const PDFTextRun* formatRun = nullptr;
            const PDFTextRun* styleRun = nullptr;  // the run whose line and fill styles were set last
            // A narrowed letter's own record, filled when one is needed. It is made once for
            // the line: an empty optional of a record this size still costs a clearing of the
            // whole record where it is made, and most runs are one letter. LineText takes a
            // copy of any format it is given, so the record may change for the next run.
            std::optional<MSWordCharFormat> letter;
            bool wroteText = false;
            for (const auto& [run, turned] : RunsInReadingOrder(head)) {
                if (!run->anchoredObjects.empty()) {
                    text.Flush();
                    styleRun = nullptr;  // an anchored object may set styles of its own
                }
                const bool inFlow = ebook && &head != lastLine;
                for (PDFObject* anchored : run->anchoredObjects) {
                    if (anchored == nullptr)
                        continue;
                    if (inFlow && (ReadInBookFlow(*anchored, domain.bounds) ||
                                   (anchored->GetType() == kPDFTable && !afterParagraph.empty())))
                        afterParagraph.push_back(anchored);
                    else if (inFlow ? anchored->GetType() != kPDFObjectDomain
                                    : !ReadAfterAnchoredDomain(*run, *anchored))
                        EmitAnchored(writer, *anchored);
                }
                // A book's writers draw nothing and take no styles. The styles in force stay
                // until set again, and a line's texts leave them be: the styles of a run like
                // the last one styled are set already.
                if (!ebook && (styleRun == nullptr || !SharesShapeStyles(*run, *styleRun))) {
                    SetShapeStyles(writer, *run, m_pageScale);
                    styleRun = run;
                }
                if (formatRun == nullptr || !run->SharesCharFormat(*formatRun)) {
                    MSWordCharFormat& runFormat = formats.Next();
                    run->GetCharFormat(&runFormat, line.baseline);
                    if (documentKind == kDocumentExcel && inCell && runFormat.color == 0xFFFFFF &&
                        (domain.GetFillColor() == kColorNone || domain.GetFillColor() == 0xFFFFFF))
                        runFormat.color = 0;  // white text on an unfilled cell would vanish in a sheet
                    formats.Made(wordOutput);
                    formatRun = run;
                }
                if (run->text.empty())
                    continue;
                wroteText = true;
                // A run read from the right: its characters in reading order.
                const std::u16string turnedText = turned ? TurnedText(run->text) : std::u16string();
                const std::u16string& shown = turned ? turnedText : run->text;
                const bool narrowBlank = wordOutput && IsNarrowableBlank(shown.back());
                RunFormats::Keyed last = narrowBlank ? formats.NarrowedBlank() : formats.Plain();
                if (shown.size() > 1) {
                    const RunFormats::Keyed inner = formats.Inner();
                    text.SetCharFormat(*inner.format, inner.key);
                    for (std::size_t c = 0; c + 1 < shown.size(); ++c)
                        text.WriteText(std::u16string_view(&shown[c], 1));
                    text.SetCharFormat(*last.format, last.key);
                    text.WriteText(std::u16string_view(&shown.back(), 1));
                    continue;
                }
                double width = 0;
                if (wordOutput && last.format->spacing < 0 && !run->IsBlank(false) &&
                    run->MeasureText(&width, nullptr)) {
                    NarrowLetterByScale(letter.emplace(*last.format), width);
                    if (letter->spacing != last.format->spacing)  // narrowed: a record of its own
                        last = {&*letter, LineText::kNoKey};
                }
                text.SetCharFormat(*last.format, last.key);
                text.WriteText(shown);
            }
            if (wordOutput && !wroteText && formatRun != nullptr && domain.IsFramed()) {
                // The line of an empty form field's box (a framed box whose run has no
                // characters) still carries the field's format: the paragraph mark takes
                // it. The page's own empty lines keep the format in force.
                const RunFormats::Keyed plain = formats.Plain();
                text.SetCharFormat(*plain.format, plain.key);
                text.KeepFormat();
            }
            text.Flush();
            if (line.endsParagraph) {
                const bool continues = !asTextBox && line.join != 0;
                writer.EndParagraph(continues);
                if (!continues)  // a paragraph going on elsewhere is not cut by them
                    readAfterParagraph();
            }
            break;
        }
        case kPDFTable: EmitTable(writer, static_cast<PDFTable&>(*object), domain); break;
        default:
            break;
        }
    }

    if (asTextBox)
        writer.EndTextBox();
    else if (asTextArea)
        writer.EndTextArea();

    // Domains anchored to runs fill the boxes their anchors made, and the tables read
    // after them follow.
    for (PDFTextRun* head : heads)
        for (PDFTextRun* run = head; run != nullptr; run = run->NextRun())
            for (PDFObject* anchored : run->anchoredObjects) {
                if (anchored == nullptr || anchored->IsDeleted())
                    continue;
                if (ebook && head != lastLine && (ReadInBookFlow(*anchored, domain.bounds) || anchored->GetType() == kPDFTable))
                    continue;  // read in the flow above, after the paragraph or at its anchor
                if (anchored->GetType() == kPDFObjectDomain)
                    emitDomain(static_cast<PDFObjectDomain&>(*anchored));
                else if (ReadAfterAnchoredDomain(*run, *anchored))
                    EmitAnchored(writer, *anchored);
            }
    // The blocks hung on a paragraph the domain leaves open (it goes on in a column read
    // after the flow) follow what is read after the flow, so as not to cut it.
    readAfterParagraph();
}
