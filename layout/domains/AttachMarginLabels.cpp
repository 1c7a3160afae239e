// Margin labels: a block whose lines are each one short word standing left of the lines
// they belong to: the line numbers of a transcript or of pleading paper, the keys of a
// bibliography ("[Joh15a]"), the numbers of a contents list's entries. Block merging
// cannot join such a column to its text when the text beside it is cut into several blocks
// (a centred caption, a column of ":" marks, entries split by a figure), so the labels
// would be read as a column of their own, before or after the text. Each label that faces
// a line on its own baseline joins the front of that line instead.

#include "layout/domains/ColumnPasses.h"

#include "layout/domains/ColumnVerdicts.h"
#include "layout/domains/LineChaining.h"
#include "layout/domains/PDFObjectDomain.h"
#include "pdfmodel/objects/PDFDocumentContext.h"
#include "pdfmodel/objects/PDFTextRun.h"

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <span>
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
        std::int32_t top = 0, bottom = 0, size = 0;
        head->GetChainBounds(&line.left, &top, &line.right, &bottom, false);
        head->GetChainBaseline(&line.baseline, &size);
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
        if (!Trimmed(*line.head).empty()) {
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
            Trimmed(*other.head).empty()) {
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

}  // namespace

bool AttachMarginLabels(PDFObjectDomain& domain) { return AttachMarginLabels(domain, {}); }

bool AttachMarginLabels(PDFObjectDomain& domain, std::span<const Block> known)
{
    if (domain.GetDocumentKind() == kDocumentExcel) {
        return false;
    }
    const ColumnVerdicts isColumn(known);
    std::vector<PDFObjectDomain*> blocks;
    for (int i = 0; i < domain.GetCount(); ++i) {
        PDFObject* o = domain.GetObject(i);
        if (IsLive(o) && o->GetType() == kPDFObjectDomain) {
            auto* sub = static_cast<PDFObjectDomain*>(o);
            if (!sub->IsFramed() && !sub->IsDropCap() && isColumn(*sub)) {
                blocks.push_back(sub);
            }
        }
    }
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
    for (PDFObjectDomain* block : changed) {
        block->Compact();
        block->UpdateParents();
        if (labelBlocks.count(block) == 0) {
            block->BuildTextLines(false);
        }
        block->SortReadingOrder();
        block->UpdateBounds(false);
        if (block->GetCount() == 0) {
            block->SetDeleted();
        }
    }
    return !changed.empty();
}

}  // namespace layout
