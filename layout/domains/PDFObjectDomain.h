#pragma once

// PDFObjectDomain (object kind 4): the container of page objects and the carrier of the
// layout passes. Domains nest: the page is one root domain, and text boxes, regions,
// columns, single lines and table-cell contents are sub-domains held in its list like any
// other object. PDFTable derives from it.
//
// Ownership: a domain owns every object in its list (entries may be null while a pass
// runs); an object belongs to exactly one list. Removal only marks objects deleted, and
// one Compact per pass destroys them. The page root owns the page's link areas; objects
// under a link point at its target string and never free it. The document is not owned.
//
// The passes are free functions in namespace layout, one file each; the methods below of
// the same names forward to them. A domain belongs to the conversion thread analysing its
// page; nothing is locked.

#include "pdfmodel/objects/PDFObject.h"

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

class PDFDocumentContext;
class PDFTextRun;
struct MSWordTextBox;

// A link area of the page, in page twips. The target (a URI or a "bkm://" page anchor) is
// the document's copy in its LinkTargetPool, which outlives the list and every object that
// takes the link.
struct tLink {
    std::int32_t left = 0;
    std::int32_t top = 0;
    std::int32_t right = 0;
    std::int32_t bottom = 0;
    const char* target = nullptr;
};

// What MoveObjectsInto takes, and what it counted.
struct MoveRequest {
    bool textOnly = false;
    std::span<PDFObject* const> leaveOut;  // objects that must stay
    std::int32_t zOrderLimit = -1;         // objects at or below it stay; -1 lets all through
    bool countOnly = false;                // nothing moves
    bool wholeOnly = false;                // an object moves only when wholly inside
    // When set, only these list positions (ascending) are looked at: the caller has found
    // that no other object's box meets the rectangle, so none of them would count or move.
    bool onlyCandidates = false;
    std::span<const int> candidates;
    // With onlyCandidates, when not empty: by list position, the box each candidate is
    // measured by (a run's metrics or glyph box), worked out by the caller already.
    std::span<const TwipsRect> candidateBoxes;

    std::int32_t moved = 0;
    std::int32_t whollyInside = 0;
    std::int32_t considered = 0;
    std::int32_t characters = 0;
    std::int32_t shapes = 0;
    std::int32_t images = 0;
    std::int32_t tables = 0;
    std::int32_t framedDomains = 0;
    std::int32_t otherDomains = 0;
};

class PDFObjectDomain : public PDFObject {
public:
    PDFObjectDomain();
    ~PDFObjectDomain() override;

    // PDFObject.
    std::unique_ptr<PDFObject> Clone() const override;
    void Transform(const pdfl::ASFixedMatrix& pageMatrix, double scale) override;

    // Tree.
    std::unique_ptr<PDFObjectDomain> CloneDomain() const;
    // An empty domain with this domain's own fields, as a copy takes them.
    std::unique_ptr<PDFObjectDomain> CloneFields() const;
    // The copy CloneDomain would make, taken from this domain: each chain is freed as soon
    // as it is copied, so the list and its copy never stand whole side by side. The
    // copy's own fields come from `fields` when given. This domain is left without
    // objects; null (and this domain part freed) when memory runs out.
    std::unique_ptr<PDFObjectDomain> TakeAsCopy(const PDFObjectDomain* fields = nullptr);
    void Copy(const PDFObjectDomain* source);
    void SetDocument(PDFDocumentContext* document) { m_document = document; }
    PDFDocumentContext* GetDocument() const { return m_document; }
    void SetRoot(PDFObjectDomain* root) { m_root = root; }
    PDFObjectDomain* GetRoot() const { return m_root; }
    void SetRootRecursive(PDFObjectDomain* root);
    void SetPageRoot(bool root, bool joinShapes);
    bool IsPageRoot() const { return m_pageRoot != 0; }
    bool IsShapeJoining() const { return m_shapeJoining != 0; }
    void SetMainColumn(bool on) { m_mainColumn = on ? 1 : 0; }
    bool IsMainColumn() const { return m_mainColumn != 0; }
    void SetDropCap(bool on) { m_dropCap = on ? 1 : 0; }
    bool IsDropCap() const { return m_dropCap != 0; }
    // Whether the last reading-order sort found this tree as the sort leaves it (each list in
    // order, its chains together, nothing to drop): sorted again unchanged, it stays as it is.
    // It says nothing about changes made since that sort.
    void SetSortSettled(bool on) { m_sortSettled = on ? 1 : 0; }
    bool IsSortSettled() const { return m_sortSettled != 0; }
    void SetMark(bool on) { m_mark = on ? 1 : 0; }
    bool IsMarked() const { return m_mark != 0; }
    std::int32_t GetFillColor() const { return m_fillColor; }
    void SetFillColor(std::int32_t color) { m_fillColor = color; }
    void SetPadding(std::int32_t left, std::int32_t top, std::int32_t right, std::int32_t bottom);
    double GetScale() const { return m_scale; }
    std::int32_t GetPageWidth() const { return m_pageWidth; }
    std::int32_t GetPageHeight() const { return m_pageHeight; }
    // Document kind and text mode as the passes test them (no document: RTF, mode 0).
    std::int32_t GetDocumentKind() const;
    std::int32_t GetTextMode() const;
    bool IsFlowingOutput() const;

    // Object list.
    [[nodiscard]] bool AddObject(std::unique_ptr<PDFObject> object);
    [[nodiscard]] bool Reserve(int n);
    PDFObject* GetObject(int i) const
    {
        return i >= 0 && i < GetCount() ? m_objects[static_cast<std::size_t>(i)].get() : nullptr;
    }
    // Replaces entry i (in range) and returns i; the old entry is destroyed.
    int SetObject(int i, std::unique_ptr<PDFObject> object);
    // Takes entry i out of the list without destroying it; the entry becomes null.
    std::unique_ptr<PDFObject> ReleaseObject(int i);
    // Takes the whole list out, empty entries included, and leaves the domain with none: for
    // passes that reorder a list as a whole and give it back with PutObjects.
    std::vector<std::unique_ptr<PDFObject>> TakeObjects();
    // Adds the objects in their order as AddObject adds them one by one (empty entries are
    // left out, each object's owner is set); a domain with no list takes the vector itself.
    void PutObjects(std::vector<std::unique_ptr<PDFObject>> objects);
    int GetCount() const { return static_cast<int>(m_objects.size()); }
    int GetCapacity() const { return static_cast<int>(m_objects.capacity()); }
    // Drops deleted objects, empty entries and empty sub-domains without a frame; returns
    // the count before. Every change that can give a list such an entry advances
    // DropChangeCount (the list changes here, SetDeleted, a frame taken off), so that a
    // list found clean is not walked again until one has happened.
    int Compact();
    // Whether Compact drops this entry of a list.
    static bool IsDropped(const PDFObject& object)
    {
        if (object.IsDeleted()) {
            return true;
        }
        if (object.GetType() != kPDFObjectDomain) {
            return false;
        }
        const auto& sub = static_cast<const PDFObjectDomain&>(object);
        return sub.GetCount() == 0 && sub.framed == 0;
    }
    void DeleteAll();
    void Clear(bool withLinks);
    [[nodiscard]] bool MoveObjectsInto(PDFObjectDomain* target, const TwipsRect& rect, MoveRequest* request);
    void MoveObjectsTo(PDFObjectDomain* target, int n);
    void MoveGraphicsTo(PDFObjectDomain* target);
    int RemoveObjectsOutside(std::int32_t left, std::int32_t top, std::int32_t right, std::int32_t bottom);
    void RemoveNonTextObjects();
    void UpdateParents();
    PDFObject* GetChainTail(PDFObject* object) const;

    // Geometry.
    void SetPageBox(const TwipsRect& box, std::int32_t pageWidth, std::int32_t pageHeight, double scale);
    int TransformObjects(const pdfl::ASFixedMatrix* matrix);
    void GetContentBounds(bool useLines, TwipsRect* inOut, bool excelMode) const;
    void UpdateBounds(bool excelExtend);
    // The base's box-from-quad update stays callable on a domain.
    using PDFObject::UpdateBounds;
    // Every live text chain head of the list has a line descriptor (true when none).
    bool HasLineDescs() const;
    int CountSubDomains(int* textColumns) const;
    int CountCharacters() const;
    int CountTables() const;
    int CountFramedSubDomains() const;
    int CountTextShapeRuns() const;
    int CountImages() const;
    int CountShapes() const;
    int CountUnanchoredImages() const;
    int CountUnanchoredShapes() const;

    // Links.
    void AddLink(tLink link);
    int GetLinkCount() const { return static_cast<int>(m_links.size()); }
    const tLink* GetLink(int i) const;
    void ApplyLinks();

    // Stages.
    void EmptyPass() {}
    void CheckRectShapes();

    // Reading order.
    std::vector<PDFTextRun*> CollectTextRuns(int direction, bool skipTextShapes) const;
    std::vector<PDFTextRun*> GetSortedTextRuns(int order) const;
    void SortReadingOrder();
    void SortByIndex();
    void GroupChains();

    // Line chaining.
    void BuildTextLines(bool excelCells);
    void BuildLines(bool excelCells);
    void ChainTextRuns();
    void ChainAdjacentRuns(bool skipBlank);
    void SplitChainsAtWideGaps();
    void MergeBaselineRuns(bool excelCells);
    void DetectUnderlines(bool joinFirst);
    void BreakForeignChains();
    void ChainShapes();

    // Rulings and frames.
    void ConvertThinRectsToLines();
    int RemoveEmptyShapes();
    void SetFrame(bool bordered, std::int32_t borderColor, std::int32_t borderWidth, bool filled,
                  std::int32_t fillColor, bool shadowed, std::int32_t shadowColor,
                  std::int32_t shadowDx, std::int32_t shadowDy);
    bool IsFramed() const { return framed != 0; }
    bool IsFramedImage(const TwipsRect& outer, std::int32_t borderWidth);
    // The writers' text-box record of this domain (its bounds are brought up to date).
    void GetTextBoxDesc(MSWordTextBox* out);

    // Regions.
    void SplitIntoRegions(std::int32_t pageWidth, std::int32_t pageHeight);
    int WrapLinesInDomains();

    // Clean-up of the flat page.
    void RemoveDuplicateTextRuns();
    int RemoveHiddenObjects();
    int HideObjectsUnder(const Quad& quad, std::int32_t zOrder);
    void RemoveInvisibleRectangles();
    int ClipToPage(const TwipsRect& page);
    int ComputeMargins(const TwipsRect& page, TwipsRect* margins, const TwipsRect* defaultMargins);
    bool IsFullPageImage(bool* greyImage, bool* emptyPage) const;
    void BringImagesToFront();
    bool RemoveOverlappingSpaces();
    int RemoveWideSpaces();
    void CollapseBlankRuns();
    int CombineAccents();
    bool ConvertUnderscoresToLines();
    bool RemoveBlankLines(bool unmappedAsBlank);
    void TrimLeadingBlanks();
    void TrimTrailingBlanks();
    void TrimTrailingSpacing();
    void SplitTextShapeChains();
    int CountUnmappedRuns() const;
    void ScanUnmappedWords();
    void RecognizeUnmappedText();
    void RemoveTextRuns();

    // Columns and blocks.
    bool IsTextColumn() const;
    std::int32_t GetLastLineSize() const;
    void MergeBlocks();
    int SplitIrregularBlocks();
    int SplitDropCaps();
    void MarkMainColumn();
    int MergeIntoMainColumn();
    bool IsSingleLine() const;

    // Flowing lines.
    void BuildFlowingLines(bool ownArea, bool build, const TwipsRect* area);
    void CreateFlowingLines(const TwipsRect& area);
    bool DropEmptyRuns();
    void FitToLastLine();

    // Paragraphs.
    void BuildParagraphs(const TwipsRect& area, bool useAreaEdges);

    // Anchoring and frame padding.
    void GetAnchorBox(PDFObject* object);
    void AnchorFloatingObjects(bool useSelf, bool book);
    void ComputeFramePadding();
    void DetectDomainFill(const TwipsRect& cell);
    void ComputeLineLayout(const TwipsRect* area);

    // Frame settings and other designed fields, public as in a record: passes set them.
    std::int32_t textBoxShapeId = -1;
    std::uint8_t framed = 0;  // set through SetFrame; taking it off must advance DropChangeCount
    std::uint8_t bordered = 0;
    std::uint8_t filled = 0;
    std::uint8_t shadowed = 0;
    std::int32_t borderColor = kColorNone;
    std::int32_t frameFillColor = kColorNone;
    std::int32_t shadowColor = kColorNone;
    std::int32_t borderWidth = 0;
    std::int32_t shadowOffsetX = 0;
    std::int32_t shadowOffsetY = 0;
    std::int32_t paddingLeft = 0;
    std::int32_t paddingTop = 0;
    std::int32_t paddingRight = 0;
    std::int32_t paddingBottom = 0;
    std::int32_t alignment = -1;

protected:
    // Copies the domain fields (not the list, the links or the text-box shape id).
    void CopyDomainFields(const PDFObjectDomain& source);

private:
    // GetContentBounds(true, box, false) in one walk: the box widened by the content.
    TwipsRect GetFlowContentBounds(TwipsRect box) const;

private:
    PDFDocumentContext* m_document = nullptr;
    std::vector<std::unique_ptr<PDFObject>> m_objects;
    double m_scale = 1.0;
    std::uint8_t m_pageRoot = 0;
    std::uint8_t m_shapeJoining = 0;
    std::int32_t m_pageWidth = 0;
    std::int32_t m_pageHeight = 0;
    PDFObjectDomain* m_root = this;
    std::uint8_t m_mainColumn = 0;
    std::uint8_t m_mark = 0;
    std::uint8_t m_dropCap = 0;
    std::uint8_t m_sortSettled = 0;
    std::int32_t m_fillColor = kColorNone;
    std::vector<tLink> m_links;
    // The DropChangeCount at which Compact last found or left this list with nothing to
    // drop; none yet at first.
    std::uint64_t m_nothingToDropAt = UINT64_MAX;
};

// Kind tests shared by the passes.
inline bool IsDomainKind(const PDFObject* o)
{
    return o != nullptr && (o->GetType() == kPDFObjectDomain || o->GetType() == kPDFTable);
}
inline bool IsLive(const PDFObject* o) { return o != nullptr && !o->IsDeleted(); }
// Any object's rectangle from its quad: (corner 0 x, corner 0 y, corner 1 x, corner 2 y).
inline TwipsRect GetObjectRect(const PDFObject& o)
{
    return {o.quad[0].x, o.quad[0].y, o.quad[1].x, o.quad[2].y};
}
