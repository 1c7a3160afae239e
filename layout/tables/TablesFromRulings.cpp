// Framed text boxes and ruled tables from the page's rulings (see TableDetection.h).

#include "layout/tables/TableDetection.h"

#include "layout/domains/PDFObjectDomain.h"
#include "layout/tables/PDFTable.h"
#include "layout/tables/RulingPasses.h"
#include "layout/tables/RulingTableDetector.h"
#include "pdfmodel/objects/PDFDocumentContext.h"
#include "pdfmodel/objects/PDFShape.h"
#include "pdfmodel/objects/PDFTextRun.h"

#include <algorithm>
#include <cstdlib>
#include <new>

namespace layout {
namespace {

// The stages loop while they find something; each success removes its rulings, so this
// bound is never reached on a sane page.
constexpr int kMaxStageRounds = 1000;
// A text box must be at least this wide and high (twips).
constexpr std::int32_t kSmallestTextBox = 200;
// A table from the ruling detector needs at least this many characters.
constexpr int kMinTableCharacters = 6;
// EMU per twip.
constexpr std::int32_t kEmuPerTwip = 635;

// Deleted entries are skipped, so the indices need not be adjacent. The result is shorter than
// `count` near the end of the list, and callers must check its size.
std::vector<std::size_t> LiveFrom(const HVLineList& lines, std::size_t start, std::size_t count)
{
    std::vector<std::size_t> out;
    for (std::size_t i = start; i < lines.size() && out.size() < count; ++i) {
        if (lines[i].deleted == 0) {
            out.push_back(i);
        }
    }
    return out;
}

// The search starts at the entry before `index` and returns -1 when no live entry precedes it.
std::ptrdiff_t LiveBefore(const HVLineList& lines, std::size_t index)
{
    for (std::size_t i = index; i-- > 0;) {
        if (lines[i].deleted == 0) {
            return static_cast<std::ptrdiff_t>(i);
        }
    }
    return -1;
}

bool NearRect(const TwipsRect& a, const TwipsRect& b, std::int32_t slack)
{
    return std::abs(a.left - b.left) <= slack && std::abs(a.top - b.top) <= slack &&
           std::abs(a.right - b.right) <= slack && std::abs(a.bottom - b.bottom) <= slack;
}

TwipsRect RectOf(const HVLine& l) { return {l.left, l.top, l.Right(), l.Bottom()}; }

void AddShapesOf(const HVLine& l, std::vector<PDFObject*>& shapes)
{
    for (const HVLineSource& s : l.sources) {
        // Only repeats in direct succession are dropped, so a shape can appear again later in the
        // list. The pointers do not own the shapes.
        if (s.shape != nullptr && (shapes.empty() || shapes.back() != s.shape)) {
            shapes.push_back(s.shape);
        }
    }
}

void MarkUsed(HVLineList& lines, const std::vector<std::size_t>& used)
{
    for (std::size_t i : used) {
        // The sources are erased through the ruling before its own list of them is cleared. The
        // deleted mark then hides the entry from LiveFrom and LiveBefore while the indices of the
        // other entries stay valid.
        EraseHVLineSources(lines[i]);
        lines[i].sources.clear();
        lines[i].deleted = 1;
    }
}

void FinishRound(PDFObjectDomain& domain)
{
    RemoveEmptyShapes(domain);
    domain.Compact();
    domain.SortByIndex();
}

bool HoldsTableOrFramed(const PDFObjectDomain& d)
{
    // The test covers the domain's own live objects and does not descend into nested domains.
    for (int i = 0; i < d.GetCount(); ++i) {
        const PDFObject* o = d.GetObject(i);
        if (!IsLive(o)) {
            continue;
        }
        if (o->GetType() == kPDFTable ||
            (o->GetType() == kPDFObjectDomain && static_cast<const PDFObjectDomain*>(o)->IsFramed())) {
            return true;
        }
    }
    return false;
}

HVLine ToHVLine(const RulingLine& r)
{
    HVLine l;
    l.left = r.left;
    l.top = r.top;
    l.width = r.right - r.left;
    l.height = r.bottom - r.top;
    // Red goes into the low byte, the reverse of the unpacking done for the detector. Red 255,
    // green 128 and blue 0 give 255 + 128 * 256 = 33023. Each component must lie in 0 to 255 or it
    // would spill into the next.
    l.color = r.red | r.green << 8 | r.blue << 16;
    return l;
}

}  // namespace

bool DetectTablesAndTextBoxes(PDFObjectDomain& domain)
{
    domain.SortByIndex();
    // The order matters because each stage uses up the rulings it accepts. Framed images go first,
    // and text boxes come last, when the rulings of accepted tables are gone; run earlier, the
    // text box test could claim four rulings that belong to a table.
    int found = DetectMWordTextBoxes(domain, true);
    found += DetectMWordTables(domain);
    found += CollectHVLinesFromPathsForNewTable(domain);
    found += DetectMWordTextBoxes(domain, false);
    return found > 0;
}

int DetectMWordTextBoxes(PDFObjectDomain& domain, bool imageFramesOnly)
{
    int successes = 0;
    for (int round = 0; round < kMaxStageRounds; ++round) {
        HVLineOptions options;
        options.ownShapesOnly = true;
        // The rulings are collected anew in each round, because a success changes the domain and
        // ends the scan. The stage stops after the first round without a success.
        HVLineList lines = CollectHVLines(domain, options);
        if (lines.size() < 4) {
            break;
        }
        bool success = false;
        // The scan runs from the last entry to the first, and each live entry is tried as the
        // start of a frame.
        for (std::size_t i = lines.size(); i-- > 0 && !success;) {
            if (lines[i].deleted == 0) {
                success = DetectFramedTextBox(domain, lines, i, imageFramesOnly);
            }
        }
        FinishRound(domain);
        if (!success) {
            break;
        }
        ++successes;
    }
    return successes;
}

bool DetectFramedTextBox(PDFObjectDomain& domain, HVLineList& lines, std::size_t start, bool imageFramesOnly)
{
    // The four sides must be consecutive live entries; a frame with another live ruling between
    // its sides is not matched from this start.
    const std::vector<std::size_t> frame = LiveFrom(lines, start, 4);
    if (frame.size() < 4) {
        return false;
    }
    TwipsRect outer;
    TwipsRect inner;
    std::int32_t w = 0;
    if (!MatchFrameRectangle({&lines[frame[0]], &lines[frame[1]], &lines[frame[2]], &lines[frame[3]]}, &outer, &inner,
                             &w)) {
        return false;
    }
    std::int32_t borderColour = lines[frame[0]].color;
    std::vector<std::size_t> used = frame;
    bool shadowed = false;
    std::int32_t shadowColour = kColorNone;
    std::int32_t dx = 0;
    std::int32_t dy = 0;
    bool filled = false;
    std::int32_t fillColour = kColorNone;
    std::int32_t fillZ = -1;

    const std::vector<std::size_t> second = LiveFrom(lines, frame[3] + 1, 4);
    TwipsRect outer2;
    TwipsRect inner2;
    std::int32_t w2 = 0;
    // The two frames must have the same line width and size, and the first must lie to the right
    // of and below the second, or level with it, by less than the box's size. A first frame at
    // left 1060 and a second at 1000 give dx = 60.
    if (second.size() == 4 &&
        MatchFrameRectangle({&lines[second[0]], &lines[second[1]], &lines[second[2]], &lines[second[3]]}, &outer2,
                            &inner2, &w2) &&
        w2 == w && outer2.Width() == outer.Width() && outer2.Height() == outer.Height() &&
        outer.left - outer2.left >= 0 && outer.left - outer2.left < outer.Width() && outer.top - outer2.top >= 0 &&
        outer.top - outer2.top < outer.Height()) {
        // The first frame is the shadow of the second.
        shadowed = true;
        // The colour of the first frame is saved as the shadow's before the border colour is
        // replaced by that of the second frame.
        shadowColour = borderColour;
        dx = outer.left - outer2.left;
        dy = outer.top - outer2.top;
        borderColour = lines[second[0]].color;
        outer = outer2;
        inner = inner2;
        used.insert(used.end(), second.begin(), second.end());
    } else {
        // Without a second frame, the live entry just before the frame is taken as the fill if it
        // matches the inner rectangle within one twip on each side.
        const std::ptrdiff_t fill = LiveBefore(lines, start);
        if (fill >= 0 && NearRect(RectOf(lines[static_cast<std::size_t>(fill)]), inner, 1)) {
            const HVLine& f = lines[static_cast<std::size_t>(fill)];
            filled = true;
            fillColour = f.color;
            fillZ = f.zOrder;
            used.push_back(static_cast<std::size_t>(fill));
            const std::ptrdiff_t shadow = LiveBefore(lines, static_cast<std::size_t>(fill));
            if (shadow >= 0) {
                const HVLine& s = lines[static_cast<std::size_t>(shadow)];
                const std::int32_t sdx = s.left - f.left;
                const std::int32_t sdy = s.top - f.top;
                // The shadow of a filled box is one line width larger than the fill, within 4
                // twips: a fill 2000 wide with w = 20 accepts 2016 to 2024. The offset is tested
                // against the fill's corner, whereas the stored dx and dy are measured from the
                // outer frame.
                if (std::abs(s.width - (f.width + w)) <= 4 && std::abs(s.height - (f.height + w)) <= 4 && sdx >= 0 &&
                    sdy >= 0 && sdx < f.width && sdy < f.height) {
                    shadowed = true;
                    shadowColour = s.color;
                    dx = s.left - outer.left;
                    dy = s.top - outer.top;
                    used.push_back(static_cast<std::size_t>(shadow));
                }
            }
        }
    }
    // Besides the fixed minimum, the box must hold two line widths each way: with w = 150 it needs
    // 300 twips instead of 200.
    if (outer.Width() < 2 * w || outer.Height() < 2 * w || outer.Width() < kSmallestTextBox ||
        outer.Height() < kSmallestTextBox) {
        return false;
    }

    // The shapes that draw the frame, fill and shadow are named here so that the move below does
    // not take them in as contents of the box.
    std::vector<PDFObject*> leaveOut;
    for (std::size_t i : used) {
        AddShapesOf(lines[i], leaveOut);
    }
    std::unique_ptr<PDFObjectDomain> box;
    try {
        box = std::make_unique<PDFObjectDomain>();
    } catch (const std::bad_alloc&) {
        return false;
    }
    box->SetFrame(true, borderColour, w, filled, fillColour, shadowed, shadowColour, dx, dy);
    box->SetDocument(domain.GetDocument());
    box->SetRoot(domain.GetRoot());
    MoveRequest request;
    request.leaveOut = leaveOut;
    request.zOrderLimit = filled ? fillZ : -1;
    // A frame around nothing is not a text box. From here on each refusal has to move the objects
    // back first, since they have left the domain and `box` is destroyed on return.
    if (!domain.MoveObjectsInto(box.get(), outer, &request) || request.moved == 0) {
        box->MoveObjectsTo(&domain, -1);
        return false;
    }
    const std::int32_t half = w / 2;
    // The page box runs along the middle of the border lines: an outer rectangle from 100 to 1100
    // with w = 20 gives 110 to 1090.
    box->SetPageBox({outer.left + half, outer.top + half, outer.right - half, outer.bottom - half},
                    domain.GetPageWidth(), domain.GetPageHeight(), domain.GetScale());
    domain.Compact();
    if (filled) {
        box->zOrder = fillZ;
    } else {
        // Without a fill, the box takes the lowest z-order among the four rulings of the first
        // frame.
        std::int32_t z = lines[frame[0]].zOrder;
        for (std::size_t i : frame) {
            z = std::min(z, lines[i].zOrder);
        }
        box->zOrder = z;
    }

    // A framed image needs no box of its own. The frame becomes the image's stroke, the image is
    // fitted inside the border lines and returned to the domain, and the rulings are used up. A
    // shadowed frame does not take this path.
    if (!shadowed && IsFramedImage(*box, outer, w)) {
        PDFObject* image = box->GetObject(0);
        image->strokeColor = borderColour;
        // The stroke width is stored in EMU: 20 twips become 20 * 635 = 12700.
        image->strokeWidth = w * kEmuPerTwip;
        const TwipsRect q{outer.left + w, outer.top + w, outer.right - w, outer.bottom - w};
        image->quad = {TwipsPoint{q.left, q.top}, TwipsPoint{q.right, q.top}, TwipsPoint{q.right, q.bottom},
                       TwipsPoint{q.left, q.bottom}};
        image->UpdateBounds();
        box->MoveObjectsTo(&domain, -1);
        MarkUsed(lines, used);
        return true;
    }
    if (imageFramesOnly) {
        // The rulings are not marked as used here, so the table stages and the later text box pass
        // can still try them.
        box->MoveObjectsTo(&domain, -1);
        return false;
    }

    // The text analysis runs on a clone, so that a refusal can return the objects held by `box` as
    // they were before it.
    std::unique_ptr<PDFObjectDomain> clone = box->CloneDomain();
    bool accept = clone != nullptr;
    if (accept) {
        clone->BuildTextLines(true);
        accept = clone->CountTables() == 0 && clone->CountCharacters() > 0;
        // A filled rectangle is judged more strictly: a single live image, shape, nested domain or
        // text run for which MeasureFirstWord succeeds refuses it.
        if (accept && filled) {
            for (int i = 0; i < clone->GetCount() && accept; ++i) {
                PDFObject* o = clone->GetObject(i);
                if (!IsLive(o)) {
                    continue;
                }
                std::int32_t width = 0;
                accept = o->GetType() != kPDFImage && o->GetType() != kPDFShape && !IsDomainKind(o) &&
                         !(o->GetType() == kPDFTextRun && static_cast<PDFTextRun*>(o)->MeasureFirstWord(&width));
            }
        }
        accept = accept && clone->IsTextColumn();
    }
    if (!accept) {
        box->MoveObjectsTo(&domain, -1);
        return false;
    }
    box.reset();  // its objects live on in the clone
    clone->MoveGraphicsTo(&domain);
    // The plain pointer is taken before the move, because `clone` is empty afterwards and the
    // domain owns the object.
    PDFObjectDomain* added = clone.get();
    if (!domain.AddObject(std::move(clone))) {
        return false;
    }
    added->UpdateParents();
    MarkUsed(lines, used);
    return true;
}

int CollectHVLinesFromPathsForNewTable(PDFObjectDomain& domain)
{
    HVLineOptions options;
    options.dropBoxes = true;
    options.ownShapesOnly = true;
    HVLineList lines = CollectHVLines(domain, options);
    std::vector<RulingLine> records;
    for (const HVLine& l : lines) {
        // Stopping early never leads to detection on part of the rulings: the loop ends with 10001
        // records, which is above kMaxDetectorRulings, and the function returns 0.
        if (records.size() > kMaxRulingRecords) {
            break;
        }
        RulingLine r;
        r.top = l.top;
        r.left = l.left;
        r.right = l.left + l.width;
        r.bottom = l.top + l.height;
        r.red = l.color & 0xFF;
        r.green = (l.color >> 8) & 0xFF;
        r.blue = (l.color >> 16) & 0xFF;
        // The id ties the record to its ruling. The detector reports its results as ids, and these
        // are matched against `lines` below.
        r.ids = {l.id};
        records.push_back(std::move(r));
    }
    // Nothing in the domain has been changed yet, so this return needs no FinishRound.
    if (records.size() < kMinDetectorRulings || records.size() > kMaxDetectorRulings) {
        return 0;
    }
    RulingTableDetector detector;
    detector.Detect(records, domain.GetPageWidth(), domain.GetPageHeight(), 1.0);
    int inserted = 0;
    for (const DetectedTable& result : detector.GetResults()) {
        if (result.status != kDetectedTable || !result.grid) {
            continue;
        }
        // When cells span, the regular grid is used and spans and grid positions are passed on
        // with each cell. Otherwise the table is filled by row and cell index alone.
        const bool regular = result.hasSpans && result.regularGrid;
        const TableGrid& grid = regular ? *result.regularGrid : *result.grid;
        std::unique_ptr<PDFTable> table;
        try {
            table = std::make_unique<PDFTable>();
        } catch (const std::bad_alloc&) {
            continue;
        }
        table->SetDocument(domain.GetDocument());
        for (std::size_t i = 0; i < grid.rows.size(); ++i) {
            for (std::size_t j = 0; j < grid.rows[i].cells.size(); ++j) {
                const GridCell& c = grid.rows[i].cells[j];
                // The setters below take no index and work on the table's current cell, so the
                // cell is skipped only when adding failed and there is no current cell either.
                if (!table->AddCell(static_cast<std::int32_t>(i), static_cast<std::int32_t>(j)) &&
                    table->Current() == nullptr) {
                    continue;
                }
                if (regular) {
                    table->SetCellRowSpan(c.rowSpan);
                    table->SetCellColSpan(c.columnSpan);
                    table->SetCellGridRow(c.gridRow);
                    table->SetCellGridColumn(c.gridColumn);
                }
                table->SetCellLeftBorder(ToHVLine(c.leftBorder));
                table->SetCellRightBorder(ToHVLine(c.rightBorder));
                table->SetCellTopBorder(ToHVLine(c.topBorder));
                table->SetCellBottomBorder(ToHVLine(c.bottomBorder));
            }
        }
        auto holds = [](const std::vector<std::int32_t>& ids, std::int32_t id) {
            return std::find(ids.begin(), ids.end(), id) != ids.end();
        };
        for (HVLine& l : lines) {
            // Rulings outside the region keep their flags. Consumed ones are held back from the
            // contents and erased if the table is accepted. Dropped ones get no flag, so their
            // shapes may move into the table, and the remaining ones are held back without being
            // erased.
            if (holds(result.outsideIds, l.id)) {
                continue;
            }
            // A binary search is possible because consumedIds is ascending; the other id lists are
            // searched from the front.
            if (std::binary_search(result.consumedIds.begin(), result.consumedIds.end(), l.id)) {
                l.consumed = 1;
                l.keptOut = 1;
            } else if (!holds(result.droppedIds, l.id)) {
                l.keptOut = 1;
            }
        }
        if (InsertTable(domain, std::move(table), lines, true)) {
            ++inserted;
        } else {
            // After a refusal the flags are cleared, or the next result would hold back and erase
            // rulings chosen for this one.
            for (HVLine& l : lines) {
                l.consumed = 0;
                l.keptOut = 0;
            }
        }
    }
    FinishRound(domain);
    return inserted;
}

bool InsertTable(PDFObjectDomain& domain, std::unique_ptr<PDFTable> table, HVLineList& rulings, bool fromDetector)
{
    TwipsRect bounds;
    // These checks come before any object is moved, so a table failing them leaves the domain
    // untouched.
    if (!table || !table->GetBounds(&bounds.left, &bounds.top, &bounds.right, &bounds.bottom) ||
        !table->IsConsistent()) {
        return false;
    }
    table->SetDocument(domain.GetDocument());
    table->SetRoot(domain.GetRoot());
    std::vector<PDFObject*> leaveOut;
    for (const HVLine& l : rulings) {
        if (l.keptOut != 0) {
            AddShapesOf(l, leaveOut);
        }
    }
    MoveRequest request;
    request.leaveOut = leaveOut;
    (void)domain.MoveObjectsInto(table.get(), bounds, &request);
    domain.Compact();

    // The analysis works on the clone while `table` keeps the objects as they were moved, ready to
    // be returned on refusal.
    std::unique_ptr<PDFTable> clone = table->CloneTable();
    bool accept = clone != nullptr;
    if (accept) {
        // The character count is tested before the costlier cell analysis and applies to detector
        // tables alone: five characters refuse the table, six let it go on.
        if (fromDetector && clone->CountCharacters() < kMinTableCharacters) {
            accept = false;
        } else {
            // The steps build on each other: cells need their contents before they are analysed,
            // and rows are split before paragraphs are built in them. Regularity is tested last,
            // on the table as the splitting left it.
            clone->CollectCellContents();
            clone->AnalyseCells(domain.IsShapeJoining());
            clone->SplitRowsAtSharedBaselines(domain.IsShapeJoining());
            clone->BuildCellParagraphs();
            accept = !HoldsTableOrFramed(*clone) && clone->IsRegular();
        }
    }
    if (!accept) {
        // Shapes of held-back rulings never left the domain, so returning the moved objects is
        // enough to undo the attempt.
        table->MoveObjectsTo(&domain, -1);
        return false;
    }
    table.reset();
    // INT32_MAX stands for no consumed ruling; in that case the clone keeps its own z-order below.
    std::int32_t z = INT32_MAX;
    for (HVLine& l : rulings) {
        if (l.consumed != 0) {
            // The rulings are erased only now that the table is accepted, since this step is not
            // undone.
            EraseHVLineSources(l);
            l.sources.clear();
            l.deleted = 1;
            z = std::min(z, l.zOrder);
        }
    }
    // The second move names nothing to leave out, so it can also take what the first one held back
    // within the bounds. For Excel the objects in the table's own list are then deleted; for other
    // documents they return to the domain.
    MoveRequest rest;
    (void)domain.MoveObjectsInto(clone.get(), bounds, &rest);
    domain.Compact();
    if (domain.GetDocumentKind() == kDocumentExcel) {
        for (int i = 0; i < clone->GetCount(); ++i) {
            // A slot may be empty, hence the test. The objects are only marked here, and Compact
            // follows once the loop over the indices has ended.
            if (PDFObject* o = clone->GetObject(i)) {
                o->SetDeleted();
            }
        }
        clone->Compact();
    } else {
        clone->MoveObjectsTo(&domain, -1);
    }
    clone->SetPageBox(bounds, domain.GetPageWidth(), domain.GetPageHeight(), domain.GetScale());
    clone->zOrder = z == INT32_MAX ? clone->zOrder : z;
    PDFTable* added = clone.get();
    if (!domain.AddObject(std::move(clone))) {
        return false;
    }
    added->UpdateBounds();
    return true;
}

}  // namespace layout
