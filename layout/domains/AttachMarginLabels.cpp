// Margin labels: a block whose lines are each one short word standing left of the lines
// they belong to: the line numbers of a transcript or of pleading paper, the keys of a
// bibliography ("[Joh15a]"), the numbers of a contents list's entries. Block merging
// cannot join such a column to its text when the text beside it is cut into several blocks
// (a centred caption, a column of ":" marks, entries split by a figure), so the labels
// would be read as a column of their own, before or after the text. Each label that faces
// a line on its own baseline joins the front of that line instead.
//
// Line marks: the "+" or bullet before each line of a list or of a diagram's box often
// stands further from its text than a word space, so the region split cuts it off; block
// merging would then stack the marks, which share a left edge, as a column of their own.
// Each such mark joins the front of the line it faces, before the blocks are merged.

#include "layout/domains/ColumnPasses.h"

#include "layout/domains/ColumnVerdicts.h"
#include "layout/domains/LineChaining.h"
#include "layout/domains/PDFObjectDomain.h"
#include "pdfmodel/objects/PDFDocumentContext.h"
#include "pdfmodel/objects/PDFTextRun.h"
#include "foundation/LetterCase.h"

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <span>
#include <string_view>
#include <tuple>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace layout {
namespace {

// A label holds at most this many characters.
constexpr std::size_t kMaxLabelChars = 10;
// A block needs this many labels to be a column of them.
constexpr int kMinLabels = 3;

struct Line {
    PDFTextRun* head = nullptr;
    PDFObjectDomain* domain = nullptr;
    std::int32_t baseline = 0;
    std::int32_t left = 0;
    std::int32_t right = 0;
    std::int32_t size = 0;
};

std::u16string ChainText(const PDFTextRun& head)
{
    std::u16string text;
    for (const PDFTextRun* r = &head; r != nullptr; r = r->NextRun()) {
        text += r->text;
    }
    return text;
}

bool IsSpace(char16_t c) { return c == u' ' || c == u'\t' || c == 0xA0; }

// The chain's text without its outer blanks; empty for a blank line.
std::u16string Trimmed(const PDFTextRun& head)
{
    const std::u16string text = ChainText(head);
    std::size_t b = 0, e = text.size();
    while (b < e && IsSpace(text[b])) {
        ++b;
    }
    while (e > b && IsSpace(text[e - 1])) {
        --e;
    }
    return text.substr(b, e - b);
}

// Whether Trimmed(head) is not empty, without building the text: most lines asked are
// tested only for that.
bool HasText(const PDFTextRun& head)
{
    for (const PDFTextRun* r = &head; r != nullptr; r = r->NextRun()) {
        if (std::any_of(r->text.begin(), r->text.end(), [](char16_t c) { return !IsSpace(c); })) {
            return true;
        }
    }
    return false;
}

bool IsLabel(const std::u16string& word)
{
    return !word.empty() && word.size() <= kMaxLabelChars && std::none_of(word.begin(), word.end(), IsSpace);
}

std::vector<Line> LinesOf(PDFObjectDomain& domain)
{
    std::vector<Line> lines;
    for (int i = 0; i < domain.GetCount(); ++i) {
        PDFObject* o = domain.GetObject(i);
        if (!IsLive(o) || o->GetType() != kPDFTextRun || o->prev != nullptr) {
            continue;
        }
        auto* head = static_cast<PDFTextRun*>(o);
        if (head->direction != kTextHorizontal || head->IsTextShape()) {
            continue;
        }
        Line line{head, &domain, head->originY, 0, 0};
        std::int32_t top = 0, bottom = 0;
        head->GetChainBounds(&line.left, &top, &line.right, &bottom, false);
        head->GetChainBaseline(&line.baseline, &line.size);
        lines.push_back(line);
    }
    return lines;
}

std::optional<long> WholeNumber(const std::u16string& text)
{
    if (text.empty() || text.size() > 6) {
        return std::nullopt;
    }
    long value = 0;
    for (const char16_t c : text) {
        if (c < u'0' || c > u'9') {
            return std::nullopt;
        }
        value = value * 10 + (c - u'0');
    }
    return value;
}

// The labels of a block whose lines (blank ones aside) are all labels, enough of them, and
// all different: line numbers and keys name one line each, while a mark repeated down the
// lines (comment marks of a listing, a column of ":" or bullets) is part of the text's
// layout. Single characters are labels only as line numbers (whole numbers going up line
// by line): a column of single glyphs is a glyph chart's. No labels otherwise.
std::vector<Line> LabelColumn(PDFObjectDomain& block)
{
    std::vector<Line> labels;
    for (const Line& line : LinesOf(block)) {
        if (HasText(*line.head)) {
            labels.push_back(line);
        }
    }
    if (static_cast<int>(labels.size()) < kMinLabels) {
        return {};
    }
    std::sort(labels.begin(), labels.end(), [](const Line& a, const Line& b) { return a.baseline < b.baseline; });
    std::vector<std::u16string> texts;
    bool numbered = true;
    bool singleCharacter = false;
    std::optional<long> previous;
    for (const Line& line : labels) {
        std::u16string text = Trimmed(*line.head);
        if (!IsLabel(text)) {
            return {};
        }
        const std::optional<long> value = WholeNumber(text);
        numbered = numbered && value && (!previous || *value > *previous);
        previous = value;
        singleCharacter = singleCharacter || text.size() < 2;
        texts.push_back(std::move(text));
    }
    std::sort(texts.begin(), texts.end());
    if (std::adjacent_find(texts.begin(), texts.end()) != texts.end() || (singleCharacter && !numbered)) {
        return {};
    }
    return labels;
}

bool SameBaseline(const Line& a, const Line& b) { return std::abs(a.baseline - b.baseline) <= kMergeBaselineTolerance; }

// The nearest line of another block that starts right of the label on its baseline.
const Line* Facing(const Line& label, const std::vector<Line>& others)
{
    const Line* best = nullptr;
    for (const Line& other : others) {
        if (other.domain == label.domain || !SameBaseline(label, other) || other.left < label.right ||
            !HasText(*other.head)) {
            continue;
        }
        if (best == nullptr || other.left < best->left) {
            best = &other;
        }
    }
    return best;
}

// Moves the runs of the label's chain from its block into target.
bool MoveChain(const Line& label, PDFObjectDomain& target)
{
    std::unordered_set<const PDFObject*> chain;
    for (const PDFObject* r = label.head; r != nullptr; r = r->next) {
        chain.insert(r);
    }
    PDFObjectDomain& source = *label.domain;
    for (int i = 0; i < source.GetCount(); ++i) {
        if (chain.count(source.GetObject(i)) != 0 && !target.AddObject(source.ReleaseObject(i))) {
            return false;
        }
    }
    return true;
}

// Brings the blocks that gave or took lines up to date: the takers' lines are built again
// (a moved chain joins the front of the line it faces); a giver left empty is deleted.
void Settle(const std::unordered_set<PDFObjectDomain*>& changed, const std::unordered_set<const PDFObjectDomain*>& givers)
{
    for (PDFObjectDomain* block : changed) {
        block->Compact();
        block->UpdateParents();
        if (givers.count(block) == 0) {
            block->BuildTextLines(false);
        }
        block->SortReadingOrder();
        block->UpdateBounds(false);
        if (block->GetCount() == 0) {
            block->SetDeleted();
        }
    }
}

// A mark set before a line: one glyph of the kinds lists and diagrams put there ("+", "-",
// "*", a bullet, a dash, a check mark, a symbol font's private glyph). Dots and colons
// are left out: a lone one is a leader's or a separator's, part of the line's own layout.
bool IsLineMark(const std::u16string& text)
{
    static constexpr std::u16string_view kMarks = u"+-*#~>\u00B7\u2013\u2014\u2022\u2023\u2043\u2212\u2219"
                                                  u"\u25AA\u25AB\u25A0\u25A1\u25CF\u25CB\u25E6\u25C6\u25C7\u25BA\u25B8"
                                                  u"\u2713\u2714\u2717\u2718\u27A2";
    if (text.size() != 1) {
        return false;
    }
    const char16_t c = text[0];
    return kMarks.find(c) != std::u16string_view::npos || (c >= 0xE000 && c <= 0xF8FF);
}

// A mark joins a line no further right of it than this many of the larger line size: a
// list's or a diagram's mark stands a word space or two before its text, a cell of a grid
// of glyphs further from the next.
constexpr std::int32_t kMarkReach = 2;

// A mark stands before words: a line of at least two characters with a letter or a digit
// among them. A glyph beside glyphs is a cell of a grid of glyphs.
bool IsWords(const std::u16string& text)
{
    return text.size() >= 2 && std::any_of(text.begin(), text.end(), lettercase::IsLetterOrDigit);
}

// True when a line of another block ends just left of the mark on its baseline: the mark
// stands inside a line (an option's dash in a command, a cell of a glyph chart), not
// before one.
bool FollowsText(const Line& mark, const std::vector<Line>& others)
{
    return std::any_of(others.begin(), others.end(), [&](const Line& other) {
        return other.domain != mark.domain && SameBaseline(mark, other) && other.right <= mark.left &&
               mark.left - other.right <= kMarkReach * std::max(mark.size, other.size);
    });
}

}  // namespace

std::vector<PDFObjectDomain*> PlainBlocks(const PDFObjectDomain& page)
{
    std::vector<PDFObjectDomain*> blocks;
    for (int i = 0; i < page.GetCount(); ++i) {
        PDFObject* o = page.GetObject(i);
        if (IsLive(o) && o->GetType() == kPDFObjectDomain) {
            auto* block = static_cast<PDFObjectDomain*>(o);
            if (!block->IsFramed() && !block->IsDropCap()) {
                blocks.push_back(block);
            }
        }
    }
    return blocks;
}

bool AttachMarginLabels(PDFObjectDomain& domain) { return AttachMarginLabels(domain, {}); }

bool AttachMarginLabels(PDFObjectDomain& domain, std::span<const Block> known)
{
    if (domain.GetDocumentKind() == kDocumentExcel) {
        return false;
    }
    const ColumnVerdicts isColumn(known);
    std::vector<PDFObjectDomain*> blocks = PlainBlocks(domain);
    std::erase_if(blocks, [&](const PDFObjectDomain* b) { return !isColumn(*b); });
    if (blocks.size() < 2) {
        return false;
    }
    // A column of labels beside another column of labels (a glyph table, a grid of a
    // figure's labels) is a grid, not a margin: labels join only lines of other blocks.
    std::vector<std::pair<PDFObjectDomain*, std::vector<Line>>> columns;
    std::unordered_set<const PDFObjectDomain*> labelBlocks;
    std::vector<Line> text;
    for (PDFObjectDomain* block : blocks) {
        std::vector<Line> labels = LabelColumn(*block);
        if (!labels.empty()) {
            labelBlocks.insert(block);
            columns.emplace_back(block, std::move(labels));
            continue;
        }
        const std::vector<Line> lines = LinesOf(*block);
        text.insert(text.end(), lines.begin(), lines.end());
    }
    std::unordered_set<PDFObjectDomain*> changed;
    for (const auto& [block, labels] : columns) {
        // Most labels must face a line: a column of words beside a few lines of text is a
        // list or a table's column, not a margin.
        std::vector<std::pair<const Line*, const Line*>> pairs;
        for (const Line& label : labels) {
            if (const Line* facing = Facing(label, text)) {
                pairs.emplace_back(&label, facing);
            }
        }
        if (pairs.size() * 3 < labels.size() * 2) {
            continue;
        }
        for (const auto& [label, facing] : pairs) {
            if (!MoveChain(*label, *facing->domain)) {
                break;
            }
            changed.insert(facing->domain);
        }
        changed.insert(block);
    }
    Settle(changed, labelBlocks);
    return !changed.empty();
}

namespace {

// Whether a block gives marks: it has a line with text, and every such line (as LinesOf
// takes them) is a mark.
bool HoldsOnlyMarks(const PDFObjectDomain* block)
{
    bool any = false;
    for (int i = 0; i < block->GetCount(); ++i) {
        const PDFObject* o = block->GetObject(i);
        if (!IsLive(o) || o->GetType() != kPDFTextRun || o->prev != nullptr) {
            continue;
        }
        const auto* head = static_cast<const PDFTextRun*>(o);
        if (head->direction != kTextHorizontal || head->IsTextShape() || !HasText(*head)) {
            continue;
        }
        if (!IsLineMark(Trimmed(*head))) {
            return false;
        }
        any = true;
    }
    return any;
}

}  // namespace

bool AttachLineMarks(PDFObjectDomain& domain)
{
    if (domain.GetDocumentKind() == kDocumentExcel) {
        return false;
    }
    const std::vector<PDFObjectDomain*> blocks = PlainBlocks(domain);
    // Only a block of marks gives one; a page without such a block (most pages) attaches
    // nothing, and its lines need not be measured.
    if (std::none_of(blocks.begin(), blocks.end(), HoldsOnlyMarks)) {
        return false;
    }
    std::vector<std::pair<PDFObjectDomain*, std::vector<Line>>> markBlocks;
    std::unordered_set<const PDFObjectDomain*> givers;
    std::vector<Line> text;
    // Blocks of one line: the pieces of a line the region split cut at wide gaps, which
    // the merge joins again as they stand; a mark taken into one of them would change
    // which pieces the merge joins first.
    std::unordered_set<const PDFObjectDomain*> pieces;
    for (PDFObjectDomain* block : blocks) {
        std::vector<Line> lines = LinesOf(*block);
        std::erase_if(lines, [](const Line& line) { return !HasText(*line.head); });
        if (lines.empty()) {
            continue;
        }
        if (std::all_of(lines.begin(), lines.end(), [](const Line& line) { return IsLineMark(Trimmed(*line.head)); })) {
            givers.insert(block);
            markBlocks.emplace_back(block, std::move(lines));
        } else {
            if (lines.size() == 1) {
                pieces.insert(block);
            }
            text.insert(text.end(), lines.begin(), lines.end());
        }
    }
    // A mark joins its line only when the same mark stands before another line of the
    // page too: list marks repeat, while a lone glyph beside a word is a glyph chart's
    // cell (the code "#" before its name) more often than a list of one item.
    std::vector<std::tuple<PDFObjectDomain*, const Line*, const Line*>> pairs;
    std::unordered_map<char16_t, int> uses;
    for (const auto& [block, marks] : markBlocks) {
        for (const Line& mark : marks) {
            const Line* facing = Facing(mark, text);
            if (facing == nullptr || facing->left - mark.right > kMarkReach * std::max(mark.size, facing->size) ||
                pieces.count(facing->domain) != 0 || !IsWords(Trimmed(*facing->head)) || FollowsText(mark, text)) {
                continue;
            }
            pairs.emplace_back(block, &mark, facing);
            ++uses[Trimmed(*mark.head)[0]];
        }
    }
    std::unordered_set<PDFObjectDomain*> changed;
    for (const auto& [block, mark, facing] : pairs) {
        if (uses[Trimmed(*mark->head)[0]] < 2) {
            continue;
        }
        if (!MoveChain(*mark, *facing->domain)) {
            break;
        }
        changed.insert(facing->domain);
        changed.insert(block);
    }
    Settle(changed, givers);
    return !changed.empty();
}

}  // namespace layout
