// The fixed-layout HTML export: every analysed page as absolutely placed lines, boxes
// and pictures, in one file or one file per page.

#include "engine/PDFDocument.h"

#include "foundation/Log.h"
#include "foundation/TextConversions.h"
#include "layout/domains/PDFObjectDomain.h"
#include "layout/tables/PDFTable.h"
#include "pdfmodel/objects/PDFImage.h"
#include "pdfmodel/objects/PDFShape.h"
#include "pdfmodel/objects/PDFTextRun.h"
#include "writers/MSWordRecords.h"
#include "writers/html/HTMLWriter.h"

#include <algorithm>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

namespace {

// An inch is 914400 EMU or 1440 twips, and 914400 / 1440 = 635.
constexpr double kEmuPerTwip = 635.0;

// The file of page i: the target itself for the first page, else the index before the
// extension of the file name (a dot in a folder name does not count).
std::u16string HtmlPageFile(const std::u16string& target, int index)
{
    if (index == 0)
        return target;
    const std::size_t slash = target.find_last_of(u'/');
    const std::size_t nameStart = slash == std::u16string::npos ? 0 : slash + 1;
    std::size_t dot = target.find_last_of(u'.');
    // With index 2, "out/report.html" becomes "out/report2.html". In "a.b/report" the only dot
    // lies before the name, so the index goes at the end: "a.b/report2".
    if (dot == std::u16string::npos || dot < nameStart)
        dot = target.size();
    return target.substr(0, dot) + Utf8ToUtf16(std::to_string(index)) + target.substr(dot);
}

// Figures of up to four points along a shape chain: axis-aligned rectangles become
// boxes, the horizontal and vertical edges of other stroked figures thin filled boxes;
// curves and slanted edges are not drawn.
class HtmlShapeWriter {
public:
    // The line width is raised to at least 1, so that a hairline whose width was cut to 0 twips
    // still shows.
    HtmlShapeWriter(HTMLWriter& writer, int offset, bool filled, int fillColor, bool stroked, int strokeColor,
                    int lineWidth)
        : m_writer(writer), m_offset(offset), m_filled(filled), m_fillColor(fillColor), m_stroked(stroked),
          m_strokeColor(strokeColor), m_lineWidth(std::max(lineWidth, 1))
    {
    }

    // Takes the path one segment at a time and holds the open figure in m_points. Output happens
    // when a figure is closed, when a rectangle arrives, when a new figure starts or when the
    // points overflow, so the segments must come in path order.
    void Segment(const PATH_SEGMENT& segment)
    {
        switch (segment.type) {
        case kSegMoveTo:
            // A figure left open is not tested for being a rectangle: only its stroked edges are
            // written.
            FlushOpen();
            m_points.assign(1, segment.devicePoints[0]);
            break;
        case kSegLineTo:
            // After a curve, lines are ignored until the next move or rectangle starts a new
            // figure.
            if (m_dropped)
                break;
            if (m_points.size() < 4)
                m_points.push_back(segment.devicePoints[0]);
            else
                Overflow(segment.devicePoints[0]);
            break;
        case kSegClosePath:
            if (!m_dropped && !m_points.empty()) {
                // A figure of fewer than four points gets its start again, so that the closing
                // edge is among those Edges walks.
                const TwipsPoint first = m_points.front();
                if (m_points.size() < 4)
                    m_points.push_back(first);
                Figure();
                // After a close the current point is the figure's start, so lines that follow
                // without a move go on from there.
                m_points.assign(1, first);
            }
            break;
        case kSegCurveTo:
            m_points.clear();
            m_dropped = true;
            break;
        case kSegRect:
            FlushOpen();
            // A rectangle segment brings its four corners at once and needs no close. Nothing is
            // kept afterwards, so the next figure starts empty.
            m_points.assign(segment.devicePoints, segment.devicePoints + 4);
            Figure();
            m_points.clear();
            break;
        default: break;
        }
        // Cleared only after the switch, so that FlushOpen above still judges the earlier figure
        // by its own flag.
        if (segment.type == kSegMoveTo || segment.type == kSegRect)
            m_dropped = false;
    }

    // To be called after the last segment; otherwise a figure still open at the end of the path is
    // never written.
    void Finish() { FlushOpen(); }

private:
    // A figure of more than four points: its edges so far, then it goes on from the
    // last point.
    void Overflow(TwipsPoint next)
    {
        // With points 1 to 4 held and a fifth arriving, the edges 1-2 to 4-5 are written and point
        // 5 alone stays. The next edge starts there, and no edge is written twice.
        m_points.push_back(next);
        Edges();
        m_points.assign(1, next);
    }

    void FlushOpen()
    {
        if (m_points.size() >= 2 && !m_dropped)
            Edges();
        m_points.clear();
    }

    void Figure()
    {
        if (m_points.size() == 4 || m_points.size() == 5) {
            const TwipsPoint& a = m_points[0];
            const TwipsPoint& b = m_points[1];
            const TwipsPoint& c = m_points[2];
            const TwipsPoint& d = m_points[3];
            const bool horizontalFirst = a.y == b.y && b.x == c.x && c.y == d.y && d.x == a.x;
            // The corners may run along a horizontal or a vertical side first. Both orders are
            // tested with exact equality, so a rectangle turned even slightly is not taken as a
            // box.
            const bool verticalFirst = a.x == b.x && b.y == c.y && c.x == d.x && d.y == a.y;
            if (horizontalFirst || verticalFirst) {
                const int left = std::min({a.x, b.x, c.x, d.x});
                const int top = std::min({a.y, b.y, c.y, d.y});
                const int right = std::max({a.x, b.x, c.x, d.x});
                const int bottom = std::max({a.y, b.y, c.y, d.y});
                // The far edge is counted in: corners at 100 and 300 give a width of 201. A flat
                // rectangle therefore still has a size of 1.
                m_writer.WriteRectangle(left, top + m_offset, right - left + 1, bottom - top + 1, m_filled,
                                        m_fillColor, m_stroked, m_strokeColor, m_lineWidth);
                return;
            }
        }
        // Other figures have only their edges written, so one that is filled but not stroked
        // leaves nothing on the page.
        Edges();
    }

    void Edges()
    {
        if (!m_stroked)
            return;
        const int half = m_lineWidth / 2;
        for (std::size_t i = 1; i < m_points.size(); ++i) {
            const TwipsPoint& from = m_points[i - 1];
            const TwipsPoint& to = m_points[i];
            // Edges of no length and slanted edges match neither branch and are skipped. The box
            // is filled with the stroke colour and has no border of its own.
            if (from.y == to.y && from.x != to.x) {
                const int left = std::min(from.x, to.x);
                m_writer.WriteRectangle(left, from.y - half + m_offset, std::abs(to.x - from.x), m_lineWidth, true,
                                        m_strokeColor, false, -1, 0);
            } else if (from.x == to.x && from.y != to.y) {
                const int top = std::min(from.y, to.y);
                m_writer.WriteRectangle(from.x - half, top + m_offset, m_lineWidth, std::abs(to.y - from.y), true,
                                        m_strokeColor, false, -1, 0);
            }
        }
    }

    HTMLWriter& m_writer;
    int m_offset;
    bool m_filled;
    int m_fillColor;
    bool m_stroked;
    int m_strokeColor;
    int m_lineWidth;
    // The open figure's points in drawing order, at most four between calls; Overflow holds a
    // fifth only while it writes the edges.
    std::vector<TwipsPoint> m_points;
    bool m_dropped = false;  // the figure met a curve: nothing of it is drawn
};

} // namespace

void PDFDocument::WriteHtmlHead(HTMLWriter& writer)
{
    writer.BeginHead();
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    // The stamp takes 19 characters and its terminator, so it fits; the time is local and the day
    // comes first.
    char stamp[32] = {};
    std::strftime(stamp, sizeof stamp, "%d/%m/%Y %H:%M:%S", &local);
    writer.WriteMeta("creation-date", stamp);
    if (m_title)
        writer.WriteTitle(*m_title);
    writer.EndHead();
}

// A line set up or down the page (a margin stamp, a turned label) stands where its box
// is, its text running the way the page shows it.
void PDFDocument::WriteHtmlTurnedLine(HTMLWriter& writer, PDFTextRun& head)
{
    std::int32_t left = 0;
    std::int32_t top = 0;
    std::int32_t right = 0;
    std::int32_t bottom = 0;
    head.GetChainBounds(&left, &top, &right, &bottom, true);
    MSWordCharFormat format;
    head.GetCharFormat(&format, head.originY);
    // The caller passes only lines running down (1) or up (2) the page; WriteHtmlLine uses 0 for
    // horizontal ones.
    const int direction = head.direction == kTextTopToBottom ? 1 : 2;
    // When no paragraph was begun, neither text nor an end is written, which keeps the two calls
    // paired.
    if (!writer.BeginParagraph(left, top + m_htmlVerticalOffset, direction, format))
        return;
    for (PDFTextRun* run = &head; run != nullptr; run = run->NextRun()) {
        MSWordCharFormat runFormat;
        // Each run is formatted against its own origin, since the runs of a turned line share no
        // horizontal baseline.
        run->GetCharFormat(&runFormat, run->originY);
        writer.WriteText(runFormat, run->text);
    }
    writer.EndParagraph();
}

// Writes one horizontal line, or any line inside a table cell, as a paragraph. The gaps between
// the runs are measured and evened out first, and the formats are read only after that.
void PDFDocument::WriteHtmlLine(HTMLWriter& writer, PDFTextRun& head, bool inCell)
{
    std::int32_t left = 0;
    std::int32_t top = 0;
    std::int32_t right = 0;
    std::int32_t bottom = 0;
    head.GetChainBounds(&left, &top, &right, &bottom, false);
    std::int32_t baseline = 0;
    std::int32_t largest = 0;
    head.GetChainBaseline(&baseline, &largest);
    std::int32_t totalGap = 0;
    std::int32_t negativeGap = 0;
    std::int32_t scaledWidth = 0;
    head.MeasureChain(&totalGap, &negativeGap, this, &scaledWidth);
    if (negativeGap < 0) {
        // The overlaps are taken from the wider gaps of the line, and what that took
        // is given back to the overlapping runs.
        std::int32_t amount = negativeGap;
        // DistributeGap leaves in amount what it could not place. If -30 goes in and -10 remains,
        // the wider gaps gave 20, and rest = -10 - (-30) = 20 goes to the overlapping runs. If
        // nothing could be taken, rest is 0.
        head.DistributeGap(&amount);
        std::int32_t rest = amount - negativeGap;
        head.DistributeGap(&rest);
    }
    MSWordCharFormat format;
    head.GetCharFormat(&format, baseline);
    // A paragraph in a cell gets no position, as the cell places it; on the page it stands at the
    // line's left and top, moved down by the heights of the pages before it.
    const bool begun = inCell ? writer.BeginCellParagraph(format)
                              : writer.BeginParagraph(left, top + m_htmlVerticalOffset, 0, format);
    if (!begun)
        return;
    for (PDFTextRun* run = &head; run != nullptr; run = run->NextRun()) {
        MSWordCharFormat runFormat;
        // All runs of the line are formatted against the one baseline found for the chain.
        run->GetCharFormat(&runFormat, baseline);
        writer.WriteText(runFormat, run->text);
    }
    writer.EndParagraph();
}

// Writes a table's rows and the text in its cells, calling WriteHtmlObjects for each cell's
// content; that in turn comes back here for a table nested in a cell. A table without bounds is
// left out.
void PDFDocument::WriteHtmlTable(HTMLWriter& writer, PDFTable& table, const std::u16string& folder, int pageWidth,
                                 int pageHeight, bool inCell)
{
    std::int32_t left = 0, top = 0, right = 0, bottom = 0;
    if (!table.GetBounds(&left, &top, &right, &bottom))
        return;
    // The last argument is true only for a table that stands on the page itself, not for one
    // inside a cell.
    writer.BeginTable(left, top + m_htmlVerticalOffset, right - left, !inCell);
    const std::int32_t rows = table.GetRowCount();
    for (std::int32_t r = 0; r < rows; ++r) {
        writer.BeginTableRow(table.GetRowHeight(r));
        const std::int32_t count = table.GetCellCount(r);
        // The body moves k on: by one past a position that holds no cell, else past every column
        // the cell covers.
        for (std::int32_t k = 0; k < count;) {
            // SelectCell sets the cell that GetCellDesc and GetCellDomain then read, so it must
            // come before them, and again for each covered cell below.
            if (table.SelectCell(r, k) < 0) {
                ++k;
                continue;
            }
            MSWordTableCell cell;
            table.GetCellDesc(&cell);
            // A cell spanning columns stands for the cells it covers: one HTML cell as wide
            // as all of them, holding the text of each.
            const std::int32_t last = std::clamp(k + cell.columnSpan - 1, k, count - 1);
            // The clamp keeps last within the row. In a row of 5, a cell at 1 spanning 3 ends at
            // 3, a span of 9 ends at 4, and a span of 0 still covers the cell itself.
            std::vector<PDFObjectDomain*> contents;
            std::int32_t cellRight = cell.right;
            // The walk starts at k again, so that the first cell's own content is gathered in the
            // same way and stays in front.
            for (std::int32_t c = k; c <= last; ++c) {
                if (table.SelectCell(r, c) < 0)
                    continue;
                MSWordTableCell covered;
                table.GetCellDesc(&covered);
                cellRight = std::max(cellRight, covered.right);
                // The merged cell ends where the last covered one does, so its right border comes
                // from there.
                if (c == last)
                    cell.TakeRightBorder(covered);
                if (PDFObjectDomain* content = table.GetCellDomain())
                    contents.push_back(content);
            }
            // The span written is the clamped one, not cell.columnSpan, so that it agrees with the
            // step of k below.
            writer.BeginTableCell(cell, cellRight - cell.left, last - k + 1);
            for (PDFObjectDomain* content : contents)
                WriteHtmlObjects(writer, *content, folder, pageWidth, pageHeight, HtmlPart::kText);
            writer.EndTableCell();
            k = last + 1;
        }
        writer.EndTableRow();
    }
    writer.EndTable();
}

void PDFDocument::WriteHtmlPageBody(HTMLWriter& writer, PDFObjectDomain& domain, const std::u16string& folder,
                                    int pageWidth, int pageHeight)
{
    WriteHtmlObjects(writer, domain, folder, pageWidth, pageHeight, HtmlPart::kAll);
}

// Walks a domain and writes what part asks for: kAll everything, kText only the text for a table
// cell, kDrawn only shapes and pictures. Nested domains are walked with the same part. Splitting a
// cell into a text pass and a drawn pass keeps its drawings out of the HTML table without losing
// them.
void PDFDocument::WriteHtmlObjects(HTMLWriter& writer, PDFObjectDomain& domain, const std::u16string& folder,
                                   int pageWidth, int pageHeight, HtmlPart part)
{
    domain.RemoveWideSpaces();
    const bool drawn = part != HtmlPart::kText;
    const bool text = part != HtmlPart::kDrawn;
    const bool inCell = part == HtmlPart::kText;
    for (int i = 0; i < domain.GetCount(); ++i) {
        PDFObject* object = domain.GetObject(i);
        // An object with a predecessor belongs to a chain and is written with its head; taking it
        // here as well would write it twice.
        if (!IsLive(object) || object->prev != nullptr)
            continue;
        switch (object->GetType()) {
        case kPDFShape: {
            if (!drawn)
                break;
            const auto& shape = static_cast<const PDFShape&>(*object);
            // A colour of -1 means that there is none, so that side of the shape is not painted
            // whatever its flag says.
            const bool filled = shape.IsFilled() && shape.fillColor != -1;
            const bool stroked = shape.IsStroked() && shape.strokeColor != -1;
            if (!filled && !stroked)
                break;
            // The scaled width is divided from EMU into twips and cut to a whole number: 6350
            // gives 10, 600 gives 0, which HtmlShapeWriter raises to 1.
            const int lineWidth = static_cast<int>(shape.strokeWidth * m_pageScale / kEmuPerTwip);
            HtmlShapeWriter figures(writer, m_htmlVerticalOffset, filled, shape.fillColor, stroked, shape.strokeColor,
                                    lineWidth);
            // One writer serves the whole chain with the head's colours and width, so a figure may
            // run on from one link into the next.
            for (const PDFObject* link = object; link != nullptr; link = link->next) {
                if (link->GetType() != kPDFShape)
                    continue;
                for (const PATH_SEGMENT& segment : static_cast<const PDFShape*>(link)->Segments())
                    figures.Segment(segment);
            }
            figures.Finish();
            break;
        }
        case kPDFImage:
            if (drawn)
                WriteHtmlImage(writer, static_cast<PDFImage&>(*object), folder, pageWidth, pageHeight);
            break;
        case kPDFTextRun: {
            auto& head = static_cast<PDFTextRun&>(*object);
            // The odd PDF render modes (1, 3, 5 and 7) do not fill the glyphs. The head's mode
            // decides for the whole line.
            if (!text || (head.renderMode % 2) != 0)
                break;
            // Inside a cell a turned line is written like any other. On the page, a line whose
            // direction is none of the three named here is not written.
            if (!inCell && (head.direction == kTextTopToBottom || head.direction == kTextBottomToTop))
                WriteHtmlTurnedLine(writer, head);
            else if (inCell || head.direction == kTextHorizontal)
                WriteHtmlLine(writer, head, inCell);
            break;
        }
        case kPDFObjectDomain:
            WriteHtmlObjects(writer, static_cast<PDFObjectDomain&>(*object), folder, pageWidth, pageHeight, part);
            break;
        case kPDFTable: {
            // The table's text in an HTML table; what its cells draw stands on the page
            // around it, at its place.
            auto& table = static_cast<PDFTable&>(*object);
            // On the page both halves run: the text goes into the table first, then the drawings
            // are written. For a table nested in a cell, each pass reaches only its own half.
            if (text)
                WriteHtmlTable(writer, table, folder, pageWidth, pageHeight, inCell);
            if (!drawn)
                break;
            for (int c = 0; c < table.CellTotal(); ++c) {
                const CTableCell* cell = table.CellAt(c);
                // kDrawn keeps the cell's text from being written a second time beside the table.
                if (cell != nullptr && cell->GetDomain() != nullptr)
                    WriteHtmlObjects(writer, *cell->GetDomain(), folder, pageWidth, pageHeight, HtmlPart::kDrawn);
            }
            break;
        }
        default: break;
        }
    }
}

// Writes the selected pages in order, into one file or one each. It returns false when no page is
// selected, when a file cannot be opened or closed, and when the user stops.
bool PDFDocument::ExportHtml(const std::u16string& target, std::span<const PageRange> ranges, bool onePerPage,
                             bool backgroundImage)
{
    const std::vector<int> pages = BeginExportWithoutWriter(kDocumentHtml, ranges);
    const int count = static_cast<int>(pages.size());
    if (count == 0)
        return false;

    m_htmlVerticalOffset = 0;
    const std::size_t slash = target.find_last_of(u'/');
    // The folder keeps its closing slash; it is empty when the target has none.
    const std::u16string folder = slash == std::u16string::npos ? std::u16string() : target.substr(0, slash + 1);
    HTMLWriter writer;
    for (int i = 0; i < count; ++i) {
        // The counterpart of the test at the end of the loop: a file is opened before its first
        // page and closed after its last, which is the same page when each has its own file.
        if (i == 0 || onePerPage) {
            if (!writer.Open(HtmlPageFile(target, onePerPage ? i : 0)))
                return false;
            WriteHtmlHead(writer);
            ResetPage();
            writer.BeginBody();
        }
        int width = 0;
        int height = 0;
        // The flag is raised only around AnalyzePage and lowered at once, so that it does not
        // reach any later analysis.
        m_htmlBackgroundImage = backgroundImage;
        // Without margins: the lines stay where the page has them.
        const bool analysed = AnalyzePage(pages[static_cast<std::size_t>(i)], width, height);
        m_htmlBackgroundImage = false;
        // A page that cannot be analysed does not end the export: its file still gets a head and a
        // body, and in a single file it takes up no height.
        if (analysed) {
            WriteHtmlPageBody(writer, *m_pageDomain, folder, width, height);
            // In a single file the pages stand below one another: with heights of 15840, the
            // second starts at 15840 and the third at 31680. With a file per page each starts at
            // 0.
            m_htmlVerticalOffset = onePerPage ? 0 : m_htmlVerticalOffset + height;
        }
        // Asked after every page, including failed ones; with a file per page, those of the
        // earlier pages are already closed by then.
        if (!ReportProgress(i + 1, count, false)) {
            // A stop leaves no half-written page under its name.
            writer.Abandon();
            return false;
        }
        if (i == count - 1 || onePerPage) {
            writer.EndBody();
            if (!writer.Close()) {
                Log("[convert] the HTML page file could not be written");
                return false;
            }
        }
    }
    return true;
}
