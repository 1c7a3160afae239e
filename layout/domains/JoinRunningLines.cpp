// Running heads and feet set in pieces: a title at the left margin and a date or page
// number at the right one, a tab's width apart. The region split cuts such a line in two,
// and on a page whose body is no one column of prose (a diagram, a form) block merging
// then stacks each piece with whatever body block stands below or above it, so the head
// is read in two places. The pieces of the page's first and last line join one block
// before the merge when that line stands alone in the page's margin, apart from the body.

#include "layout/domains/ColumnPasses.h"

#include "layout/domains/LineChaining.h"
#include "layout/domains/PDFObjectDomain.h"
#include "pdfmodel/objects/PDFDocumentContext.h"
#include "pdfmodel/objects/PDFTextRun.h"

#include <algorithm>
#include <cstdlib>
#include <vector>

namespace layout {
namespace {

// A running line stands in the top or bottom this share (3/20) of the page ...
constexpr std::int64_t kMarginShareNum = 3;
constexpr std::int64_t kMarginShareDen = 20;
// ... at least its line size clear of every other block.
constexpr std::int32_t kClearLines = 1;

struct Piece {
    PDFObjectDomain* block = nullptr;
    TwipsRect box{};
    std::int32_t baseline = 0;
    std::int32_t size = 0;
    int lines = 0;  // text chain heads of the block
};

Piece Describe(PDFObjectDomain& block)
{
    Piece piece{&block, block.bounds, 0, 0, 0};
    for (int i = 0; i < block.GetCount(); ++i) {
        PDFObject* o = block.GetObject(i);
        if (!IsLive(o) || o->GetType() != kPDFTextRun || o->prev != nullptr) {
            continue;
        }
        const auto* head = static_cast<const PDFTextRun*>(o);
        if (head->direction != kTextHorizontal || head->IsTextShape()) {
            piece.lines = -1;  // only plain horizontal lines are running lines
            return piece;
        }
        ++piece.lines;
        head->GetChainBaseline(&piece.baseline, &piece.size);
    }
    return piece;
}

// The pieces of the line on the page's edge (top when top is set), or none when that line
// is no running line in pieces: every block that reaches the edge line's band must be one
// line on its baseline, at least two of them, and the rest of the page clear of the band.
std::vector<const Piece*> EdgeLine(const std::vector<Piece>& pieces, bool top, std::int32_t pageHeight)
{
    const auto edge = std::min_element(pieces.begin(), pieces.end(), [&](const Piece& a, const Piece& b) {
        return top ? a.box.top < b.box.top : a.box.bottom > b.box.bottom;
    });
    if (edge == pieces.end() || edge->lines != 1) {
        return {};
    }
    const std::int64_t margin = std::int64_t{pageHeight} * kMarginShareNum / kMarginShareDen;
    if (top ? edge->box.bottom > margin : edge->box.top < pageHeight - margin) {
        return {};
    }
    std::vector<const Piece*> line;
    std::int32_t bandTop = edge->box.top;
    std::int32_t bandBottom = edge->box.bottom;
    std::int32_t size = edge->size;
    for (const Piece& p : pieces) {
        if (p.lines == 1 && std::abs(p.baseline - edge->baseline) <= kMergeBaselineTolerance) {
            line.push_back(&p);
            bandTop = std::min(bandTop, p.box.top);
            bandBottom = std::max(bandBottom, p.box.bottom);
            size = std::max(size, p.size);
        }
    }
    if (line.size() < 2) {
        return {};
    }
    const std::int64_t clear = std::int64_t{kClearLines} * size;
    for (const Piece& p : pieces) {
        if (std::find(line.begin(), line.end(), &p) != line.end()) {
            continue;
        }
        const bool apart = top ? p.box.top >= bandBottom + clear : p.box.bottom + clear <= bandTop;
        if (!apart) {
            return {};
        }
    }
    return line;
}

// Moves every object of the other pieces into the leftmost one and builds its line again.
void Join(std::vector<const Piece*> line)
{
    std::sort(line.begin(), line.end(), [](const Piece* a, const Piece* b) { return a->box.left < b->box.left; });
    PDFObjectDomain& target = *line.front()->block;
    for (std::size_t k = 1; k < line.size(); ++k) {
        line[k]->block->MoveObjectsTo(&target, -1);  // sets the parents of the objects it moves
        line[k]->block->SetDeleted();
    }
    target.BuildTextLines(false);
    target.SortReadingOrder();
    target.UpdateBounds(false);
}

}  // namespace

int JoinRunningLines(PDFObjectDomain& domain)
{
    if (domain.GetDocumentKind() == kDocumentExcel || domain.GetPageHeight() <= 0) {
        return 0;
    }
    std::vector<Piece> pieces;
    for (PDFObjectDomain* block : PlainBlocks(domain)) {
        Piece piece = Describe(*block);
        if (piece.lines != 0) {
            pieces.push_back(piece);
        }
    }
    int joined = 0;
    for (const bool top : {true, false}) {
        const std::vector<const Piece*> line = EdgeLine(pieces, top, domain.GetPageHeight());
        if (line.empty()) {
            continue;
        }
        Join(line);
        ++joined;
        // The joined pieces are one block now: the foot is looked for among the rest.
        std::vector<const PDFObjectDomain*> taken;
        for (const Piece* p : line) {
            taken.push_back(p->block);
        }
        std::erase_if(pieces, [&](const Piece& p) { return std::find(taken.begin(), taken.end(), p.block) != taken.end(); });
    }
    return joined;
}

}  // namespace layout
