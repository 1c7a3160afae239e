// Lines cut at a word space. In type whose glyphs stand well inside their advances
// (typewriter type above all: a comma or a colon fills a fraction of its cell), the ink of
// two words one space apart stands further apart than the region split reaches, so the
// split cuts the line there, and the pieces are blocks of their own. Block merging stacks
// blocks before it sets them side by side: a piece stacked with the block above or below
// it ("Washington," over "Tuesday,") leaves the rest of its line ("D.C.") to whichever
// block takes it later, a column beside the text or nothing at all, and the line is read
// in two places. A block of one line that continues a line of another block one word space
// away, measured between the runs' advances (which hold no side bearings), in the font it
// ends in, is a piece of that line and joins its block before the merge. Lone glyphs a
// space apart (a glyph chart's cells, a rule of spaced dashes) are left to the merge.
// Only a font the file does not embed is so joined: its ink is an installed face's, whose
// bearings need not be the file's, so the split may cut its lines where the page shows a
// single space. An embedded program's ink is the page's own; where the split cut such a
// line, the merge weighs the pieces with what stands beside them (a field list's values a
// word space after their labels are then read with the labels, not as a column of values).

#include "layout/domains/ColumnPasses.h"

#include "layout/domains/LineChaining.h"
#include "layout/domains/PDFObjectDomain.h"
#include "pdfmodel/fonts/PDFFont.h"
#include "pdfmodel/objects/PDFDocumentContext.h"
#include "pdfmodel/objects/PDFTextRun.h"
#include "foundation/LetterCase.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <numeric>
#include <optional>
#include <span>
#include <vector>

namespace layout {
namespace {

// The advances of two pieces of one line stand one word space apart, give or take this
// share (1/4) of a space for rounding and a space a little wider than the font's own (the
// gap between the cells of a table is wider); a space set half as wide is still one.
constexpr std::int32_t kSpareShareDen = 4;

// A line of a block as the join looks at it: the box of its visible runs' advances, its
// baseline and size, the fonts at its two ends and the space of the one at its right end.
struct PieceLine {
    std::size_t block = 0;
    std::int32_t left = 0;
    std::int32_t right = 0;
    std::int32_t baseline = 0;
    std::int32_t size = 0;
    std::int32_t rightSpace = 0;
    const PDFFont* leftFont = nullptr;
    const PDFFont* rightFont = nullptr;
    bool word = false;  // two visible characters or more, a letter or a digit among them
};

// The line of the chain at head; nullopt when it holds nothing visible or is no plain
// horizontal line (only such lines are pieces, or take them).
std::optional<PieceLine> DescribeLine(const PDFTextRun& head, std::size_t block)
{
    if (head.direction != kTextHorizontal || head.IsTextShape()) {
        return std::nullopt;
    }
    std::optional<PieceLine> line;
    std::size_t visible = 0;
    bool letter = false;
    for (const PDFTextRun* r = &head; r != nullptr; r = r->NextRun()) {
        if (r->IsTextShape() || r->direction != kTextHorizontal) {
            return std::nullopt;
        }
        if (r->IsBlank(true)) {
            continue;
        }
        for (const char16_t c : r->text) {
            visible += c != u' ' ? 1 : 0;
            letter = letter || lettercase::IsLetterOrDigit(c);
        }
        const TwipsRect box = GetQuadRect(r->quad);
        if (!line) {
            line = PieceLine{block, box.left, box.right, 0, 0, r->spaceWidth, r->font, r->font};
        }
        if (box.left < line->left) {
            line->left = box.left;
            line->leftFont = r->font;
        }
        if (box.right > line->right) {
            line->right = box.right;
            line->rightSpace = r->spaceWidth;
            line->rightFont = r->font;
        }
    }
    if (line) {
        (void)head.GetChainBaseline(&line->baseline, &line->size);
        line->word = visible >= 2 && letter;
    }
    return line;
}

// The lines of a block; a block holding a line that is no plain horizontal line takes
// no part (empty list).
std::vector<PieceLine> LinesOf(const PDFObjectDomain& block, std::size_t index)
{
    std::vector<PieceLine> lines;
    for (int i = 0; i < block.GetCount(); ++i) {
        const PDFObject* o = block.GetObject(i);
        if (!IsLive(o) || o->prev != nullptr) {
            continue;
        }
        if (o->GetType() != kPDFTextRun) {
            return {};
        }
        const auto& head = static_cast<const PDFTextRun&>(*o);
        if (head.direction != kTextHorizontal || head.IsTextShape()) {
            return {};
        }
        if (std::optional<PieceLine> line = DescribeLine(head, index)) {
            lines.push_back(*line);
        }
    }
    return lines;
}

// True when b continues a on its right one word space away: both words (glyphs one space
// apart are the cells of a glyph chart, or a rule of spaced dashes), on the same baseline,
// the same font and size where they meet (whose space is the measure), that font not
// embedded (the split measured an installed face's ink), and b's first advance starting
// where a space after a's last one ends.
bool ContinuesAtSpace(const PieceLine& a, const PieceLine& b)
{
    if (!a.word || !b.word || std::abs(a.baseline - b.baseline) > kMergeBaselineTolerance || a.size != b.size ||
        a.rightFont != b.leftFont || a.rightFont == nullptr || a.rightFont->IsEmbedded()) {
        return false;
    }
    const std::int32_t space = a.rightSpace;
    if (space <= 0 || space > a.size) {  // no word space known, or wider than an em
        return false;
    }
    const std::int64_t gap = std::int64_t{b.left} - a.right;
    const std::int64_t spare = space / kSpareShareDen;
    return gap >= space - 2 * spare && gap <= space + spare;
}

// A forest over the blocks: the pieces of one line end up in one tree.
class BlockSets {
public:
    explicit BlockSets(std::size_t n) : m_parent(n) { std::iota(m_parent.begin(), m_parent.end(), std::size_t{0}); }

    std::size_t Find(std::size_t k)
    {
        while (m_parent[k] != k) {
            m_parent[k] = m_parent[m_parent[k]];
            k = m_parent[k];
        }
        return k;
    }

    void Join(std::size_t a, std::size_t b) { m_parent[Find(a)] = Find(b); }

private:
    std::vector<std::size_t> m_parent;
};

// Moves the objects of the pieces into the block and builds its lines again, as the
// side-by-side merge of blocks builds them.
void Join(PDFObjectDomain& into, std::span<PDFObjectDomain* const> pieces)
{
    for (PDFObjectDomain* piece : pieces) {
        piece->MoveObjectsTo(&into, -1);  // sets the parents of the objects it moves
    }
    into.BuildTextLines(false);
    into.MergeBaselineRuns(false);
    into.SortReadingOrder();
    into.UpdateBounds(false);
}

// Whether the pieces, joined to the block, continue its lines rather than stand as lines
// of their own (runs drawn over one another build into lines of their own way): the block
// then holds as many lines as it is to hold, and stays a text column if it was one. Tried
// on copies; false when they cannot be made.
bool KeepsItsLines(const PDFObjectDomain& into, std::span<PDFObjectDomain* const> pieces, std::size_t lines)
{
    std::unique_ptr<PDFObjectDomain> copy = into.CloneDomain();
    if (copy == nullptr) {
        return false;
    }
    std::vector<std::unique_ptr<PDFObjectDomain>> copies;
    std::vector<PDFObjectDomain*> pieceCopies;
    for (const PDFObjectDomain* piece : pieces) {
        copies.push_back(piece->CloneDomain());
        if (copies.back() == nullptr) {
            return false;
        }
        pieceCopies.push_back(copies.back().get());
    }
    Join(*copy, pieceCopies);
    return LinesOf(*copy, 0).size() == lines && (IsTextColumn(*copy) || !IsTextColumn(into));
}

// Whether a line of a block (the chains LinesOf walks) holds a run in a font the file does
// not embed. A line continues another only where it ends in such a font (ContinuesAtSpace),
// so a page without one joins nothing, and its lines need no describing.
bool HoldsInstalledFont(const PDFObjectDomain* block)
{
    for (int i = 0; i < block->GetCount(); ++i) {
        const PDFObject* o = block->GetObject(i);
        if (!IsLive(o) || o->prev != nullptr || o->GetType() != kPDFTextRun) {
            continue;
        }
        for (const PDFTextRun* r = static_cast<const PDFTextRun*>(o); r != nullptr; r = r->NextRun()) {
            if (r->font != nullptr && !r->font->IsEmbedded()) {
                return true;
            }
        }
    }
    return false;
}

}  // namespace

int JoinLinePieces(PDFObjectDomain& domain)
{
    if (domain.GetDocumentKind() == kDocumentExcel) {
        return 0;
    }
    const std::vector<PDFObjectDomain*> blocks = PlainBlocks(domain);
    if (std::none_of(blocks.begin(), blocks.end(), HoldsInstalledFont)) {
        return 0;
    }
    std::vector<PieceLine> lines;
    std::vector<int> lineCounts(blocks.size(), 0);
    for (std::size_t k = 0; k < blocks.size(); ++k) {
        std::vector<PieceLine> own = LinesOf(*blocks[k], k);
        lineCounts[k] = static_cast<int>(own.size());
        lines.insert(lines.end(), own.begin(), own.end());
    }
    // Lines by baseline, so that each line meets only those it may continue.
    std::sort(lines.begin(), lines.end(), [](const PieceLine& a, const PieceLine& b) {
        return a.baseline != b.baseline ? a.baseline < b.baseline : a.left < b.left;
    });
    BlockSets sets(blocks.size());
    bool any = false;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const PieceLine& a = lines[i];
        for (std::size_t j = i + 1;
             j < lines.size() && lines[j].baseline - a.baseline <= kMergeBaselineTolerance; ++j) {
            const PieceLine& b = lines[j];
            if (a.block == b.block || (lineCounts[a.block] != 1 && lineCounts[b.block] != 1)) {
                continue;  // one of the two must be a piece: a block of that one line
            }
            if (ContinuesAtSpace(a, b) || ContinuesAtSpace(b, a)) {
                sets.Join(a.block, b.block);
                any = true;
            }
        }
    }
    if (!any) {
        return 0;
    }
    // Each set joins the block among them that holds more than one line, or else its
    // leftmost piece; a set holding two blocks of several lines would join two blocks the
    // merge has to weigh, and is left to it.
    std::vector<std::vector<std::size_t>> members(blocks.size());
    for (std::size_t k = 0; k < blocks.size(); ++k) {
        members[sets.Find(k)].push_back(k);
    }
    int joined = 0;
    for (const std::vector<std::size_t>& set : members) {
        if (set.size() < 2) {
            continue;
        }
        const auto several = std::count_if(set.begin(), set.end(), [&](std::size_t k) { return lineCounts[k] > 1; });
        if (several > 1) {
            continue;
        }
        std::size_t target = set.front();
        for (const std::size_t k : set) {
            const bool takes = several == 1 ? lineCounts[k] > 1 : blocks[k]->bounds.left < blocks[target]->bounds.left;
            if (takes) {
                target = k;
            }
        }
        std::vector<PDFObjectDomain*> pieces;
        for (const std::size_t k : set) {
            if (k != target) {
                pieces.push_back(blocks[k]);
            }
        }
        const std::size_t expected = several == 1 ? static_cast<std::size_t>(lineCounts[target]) : 1;
        if (!KeepsItsLines(*blocks[target], pieces, expected)) {
            continue;
        }
        Join(*blocks[target], pieces);
        for (PDFObjectDomain* piece : pieces) {
            piece->SetDeleted();
        }
        joined += static_cast<int>(pieces.size());
    }
    return joined;
}

}  // namespace layout
