// The main column: the text column into which the page's flowing text goes. Of the
// columns holding nearly as much text as the largest (80 %), the leftmost wins, so that
// a two-column page flows from its left column; in a book, so does a page whose left
// column holds less (a figure takes part of it).

#include "layout/domains/ColumnPasses.h"

#include "layout/domains/BoxOverlap.h"
#include "layout/domains/FlowingLines.h"
#include "layout/domains/OutlinedBoxes.h"
#include "layout/domains/PDFObjectDomain.h"
#include "pdfmodel/objects/PDFDocumentContext.h"

#include <algorithm>
#include <optional>
#include <vector>

namespace layout {
namespace {

// Columns with at least this share of the largest column's characters compete.
constexpr double kMainColumnShare = 0.8;
// In a book, a column to the left of the chosen one with at least this share of the largest
// column's characters is read first.
constexpr double kLeftColumnShare = 0.25;

// The boxes of the columns of the page standing to the right of the main column, beside
// it: text columns each at least a third as wide as the two together span (a contents
// page's column of page numbers is none).
std::vector<TwipsRect> SideColumns(const std::vector<Block>& blocks, const Block& main)
{
    std::vector<TwipsRect> side;
    for (const Block& b : blocks) {
        if (&b == &main || !b.textColumn || !IsLive(b.domain) || b.rect.left < main.rect.right ||
            !OverlapVertically(b.rect, main.rect)) {
            continue;
        }
        const std::int64_t span = std::int64_t{b.rect.right} - main.rect.left;
        if ((std::int64_t{b.rect.right} - b.rect.left) * 3 >= span &&
            (std::int64_t{main.rect.right} - main.rect.left) * 3 >= span) {
            side.push_back(b.rect);
        }
    }
    return side;
}

// A block below both the main column and a column beside it that reaches from under the
// one to under the other (a running foot, a table or text set across the page under the
// columns) is read after the columns: joined to the main column it would be read between
// the main column and the columns beside it.
bool BelowSideColumn(const std::vector<TwipsRect>& side, const TwipsRect& main, const TwipsRect& r)
{
    return r.top >= main.bottom && std::any_of(side.begin(), side.end(), [&](const TwipsRect& s) {
        return r.top >= s.bottom && r.left < main.right && r.right > s.left;
    });
}

// Whether a block holds more than one line (text chain head).
bool HoldsSeveralLines(const PDFObjectDomain& domain)
{
    int lines = 0;
    for (int i = 0; i < domain.GetCount() && lines < 2; ++i) {
        const PDFObject* o = domain.GetObject(i);
        if (IsLive(o) && o->GetType() == kPDFTextRun && o->prev == nullptr) {
            ++lines;
        }
    }
    return lines >= 2;
}

}  // namespace

void MarkMainColumn(PDFObjectDomain& domain)
{
    struct Entry {
        PDFObjectDomain* domain;
        bool textColumn;
        bool severalLines;
        int characters;
        bool boxed = false;
    };
    std::vector<Entry> entries;
    for (int i = 0; i < domain.GetCount(); ++i) {
        PDFObject* o = domain.GetObject(i);
        if (!IsLive(o) || o->GetType() != kPDFObjectDomain) {
            continue;
        }
        auto* sub = static_cast<PDFObjectDomain*>(o);
        if (sub->IsFramed()) {
            continue;
        }
        sub->SetMainColumn(false);
        entries.push_back({sub, IsTextColumn(*sub), HoldsSeveralLines(*sub), sub->CountCharacters()});
    }
    // The page's flow is its own text, not the text of a box drawn on it (a diagram's
    // class, a framed aside): a column inside such a box is the flow only when every
    // column is.
    const std::vector<TwipsRect> outlined = OutlinedBoxes(domain);
    for (Entry& e : entries) {
        e.boxed = InAnyBox(outlined, GetObjectRect(*e.domain));
    }
    // A column of several lines is the flow before any single line, however long (a
    // running foot across the page beside the few lines a page of figures holds): the
    // page's text runs on in the column, not in the line.
    std::stable_sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
        if (a.textColumn != b.textColumn) {
            return a.textColumn;
        }
        if (a.boxed != b.boxed) {
            return !a.boxed;
        }
        if (a.severalLines != b.severalLines) {
            return a.severalLines;
        }
        return a.characters > b.characters;
    });
    if (entries.empty() || !entries.front().textColumn) {
        return;
    }
    const double threshold = kMainColumnShare * entries.front().characters;
    PDFObjectDomain* best = nullptr;
    TwipsRect bestRect{};
    for (const Entry& e : entries) {
        if (!e.textColumn || e.characters < threshold || e.boxed != entries.front().boxed ||
            e.severalLines != entries.front().severalLines) {
            break;
        }
        const TwipsRect r = GetObjectRect(*e.domain);
        if (best == nullptr || r.left < bestRect.left || (r.left == bestRect.left && r.top < bestRect.top)) {
            best = e.domain;
            bestRect = r;
        }
    }
    // A book reads its page from the flow on, and the columns to the right of the flow after
    // it: a column of prose to the left of the chosen one, beside it on the page (it holds
    // less text when a figure takes part of it), is the flow, or the book would read the
    // right column before the left one.
    const std::int32_t kind = domain.GetDocumentKind();
    if (kind == kDocumentEpub || kind == kDocumentMobi) {
        const double leftThreshold = kLeftColumnShare * entries.front().characters;
        for (const Entry& e : entries) {
            if (!e.textColumn || e.characters < leftThreshold || e.domain == best || e.boxed != entries.front().boxed) {
                continue;
            }
            const TwipsRect r = GetObjectRect(*e.domain);
            const std::int64_t overlap =
                std::int64_t{std::min(r.bottom, bestRect.bottom)} - std::max(r.top, bestRect.top);
            const std::int64_t shorter =
                std::min(std::int64_t{r.bottom} - r.top, std::int64_t{bestRect.bottom} - bestRect.top);
            if (r.right <= bestRect.left && overlap * 2 >= shorter && shorter > 0) {
                best = e.domain;
                bestRect = r;
            }
        }
    }
    best->SetMainColumn(true);
}

int MergeIntoMainColumn(PDFObjectDomain& domain)
{
    std::vector<Block> blocks = MakeBlockList(domain);
    const auto main = std::find_if(blocks.begin(), blocks.end(),
                                   [](const Block& b) { return b.domain->IsMainColumn(); });
    if (main == blocks.end()) {
        return 0;
    }
    int merged = 0;
    PDFObjectDomain& target = *main->domain;
    // A book reads the columns beside the main column after it, so a block below them all
    // stays apart to be read after them; a document lays the block out where it stands
    // either way, and keeps it in the main column.
    const std::int32_t kind = domain.GetDocumentKind();
    const bool book = kind == kDocumentEpub || kind == kDocumentMobi;
    const std::vector<TwipsRect> side = book ? SideColumns(blocks, *main) : std::vector<TwipsRect>{};
    const TwipsRect mainRect = main->rect;
    // The text of a drawn box joins no flow outside the box.
    const std::vector<TwipsRect> outlined = OutlinedBoxes(domain);
    // The main column's lines are read once per change of the column, not once per block
    // tested against it.
    std::optional<ColumnLines> targetLines;
    for (Block& b : blocks) {
        if (&b == &*main || !b.textColumn || !IsLive(b.domain) || BelowSideColumn(side, mainRect, b.rect) ||
            PartedByBox(outlined, main->rect, b.rect)) {
            continue;
        }
        if (!targetLines) {
            targetLines = DescribeColumnLines(target, true);
        }
        if (!IsTextColumnWith(*targetLines, DescribeColumnLines(*b.domain, true))) {
            continue;
        }
        targetLines.reset();
        b.domain->MoveObjectsTo(&target, -1);
        DropEmptyRuns(target);
        target.UpdateParents();
        target.BuildTextLines(false);
        target.SortReadingOrder();
        b.domain->SetDeleted();
        main->textColumn = IsTextColumn(target);
        main->characters = target.CountCharacters();
        main->rect = GetObjectRect(target);
        b.textColumn = false;
        b.characters = 0;
        ++merged;
    }
    domain.Compact();
    return merged;
}

}  // namespace layout
