#pragma once

// PDFObject: the abstract base of every object on an analysed page (shapes, images, text
// runs, clip containers, object domains, tables).
//
// The content reader creates an object with its geometry in PDF user space (16.16 points)
// and a matrix; the page transform then converts it once into device twips (Transform).
// The layout passes read and change the public fields, chain text runs into lines through
// the previous/next links and mark objects deleted; the owning list destroys deleted
// objects when it compacts.
//
// Ownership: an object belongs to exactly one list (a domain, a clip container's members,
// a table cell). Chain links, the parent, the link target and the clip container are not
// owned; the clip container is shared and reference counted. Page objects belong to the
// conversion thread of their document; nothing here is locked.

#include "pdfmodel/objects/GraphicStateRef.h"
#include "pdfmodel/objects/PDFGraphicState.h"
#include "pdfmodel/objects/QuadGeometry.h"
#include "pdfmodel/objects/Twips.h"
#include "platform/pdfl/ASFixed.h"

#include <cstdint>
#include <memory>

class PDFClipContainer;
class PDFObjectDomain;

// A byte: the tag sits in the padding after the object's byte flags.
enum PDFObjectType : std::uint8_t {
    kPDFShape = 0,
    kPDFImage = 1,
    kPDFTextRun = 2,
    kPDFTable = 3,
    kPDFObjectDomain = 4,
    kPDFClipContainer = 5,
};

inline constexpr std::int32_t kColorNone = -1;  // colours are 0x00BBGGRR, -1 = none

class PDFObject {
public:
    explicit PDFObject(PDFObjectType type);
    PDFObject(const PDFObject&) = delete;
    PDFObject& operator=(const PDFObject&) = delete;
    virtual ~PDFObject();

    // A new object of the same kind starting from CopyTo; null when it cannot be made
    // (the source is left untouched).
    virtual std::unique_ptr<PDFObject> Clone() const = 0;
    virtual bool IsInsideQuad(const Quad& quad) const;
    virtual bool IsEqual(const PDFObject* other) const;
    virtual bool IsOpaque() const;
    virtual bool IsStroked() const { return false; }
    virtual bool IsFilled() const { return false; }
    // From PDF page space into device twips through the page matrix and scale.
    virtual void Transform(const pdfl::ASFixedMatrix& pageMatrix, double scale) = 0;
    // The kind is a tag set once by the constructor rather than a virtual call: every
    // list scan of the layout passes asks it of every object.
    PDFObjectType GetType() const { return m_type; }
    bool IsTextRun() const { return m_type == kPDFTextRun; }

    // Copies the shared fields into target (see the field list); chain links, parent,
    // anchor box and anchored flag are not copied; target takes this clip container.
    void CopyTo(PDFObject* target) const;

    // Chain links (text lines; any kind may carry them).
    PDFObject* LinkNext(PDFObject* nextObject);
    void UnlinkPrev();
    PDFObject* UnlinkNext();
    PDFObject* Unlink();
    // Cuts the object out of its chain and marks it dead; the owner destroys it later.
    void SetDeleted();
    bool IsDeleted() const { return deleted != 0; }

    // Copies state (null: the default state) and derives opacities and the opaque flag;
    // the factors are the opacities of enclosing forms and groups (0x10000 for none).
    void SetGraphicState(const PDFGraphicState* state, pdfl::ASFixed fillFactor,
                         pdfl::ASFixed strokeFactor);
    // The embedded state, or null when it is the default state.
    const PDFGraphicState* GetGraphicState() const;
    // The embedded state; the default state when none was set.
    const PDFGraphicState& GraphicState() const;
    // The state to change in place: the object's own copy, made on the first change when
    // the state was shared with other objects.
    PDFGraphicState& EditGraphicState();
    // Takes the same state as `from` (shared, not copied).
    void ShareGraphicState(const PDFObject& from) { m_graphicState = from.m_graphicState; }
    pdfl::ASFixed GetFillOpacity() const { return fillOpacity; }
    pdfl::ASFixed GetStrokeOpacity() const { return strokeOpacity; }
    // Stroke width in EMU from the state's line width through the object matrix.
    void UpdateStrokeWidth();
    // What SetGraphicState and UpdateStrokeWidth gave model (its shared state,
    // opacities, opaque flag and stroke width), for an object that would pass them the
    // same state and factors with the same fill, stroke and matrix: the glyphs of one
    // text run after its first.
    void TakePaintOf(const PDFObject& model)
    {
        m_graphicState = model.m_graphicState;
        opaque = model.opaque;
        fillOpacity = model.fillOpacity;
        strokeOpacity = model.strokeOpacity;
        strokeWidth = model.strokeWidth;
    }
    void SetOpaqueContext(bool opaqueInContext) { opaqueContext = opaqueInContext ? 1 : 0; }

    void UpdateBounds() { bounds = GetQuadRect(quad); }
    // Each of the eight quad coordinates within 7 twips of the other's.
    bool HasSameQuad(const PDFObject* other) const;
    // Marks the object deleted when it lies off the page (about one eighth of the page
    // left of or above it still counts as on the page).
    void RemoveIfOffPage(std::int32_t pageWidth, std::int32_t pageHeight);
    // The same test for a kind with nothing to prepare, on bounds the caller just made
    // from the quad (a text run's transform leaves them so).
    void RemoveIfBoundsOffPage(std::int32_t pageWidth, std::int32_t pageHeight);

    // Takes a reference on clip (null allowed) and releases the old container.
    void SetClipContainer(PDFClipContainer* clip);
    PDFClipContainer* GetClipContainer() const { return m_clipContainer; }

    // Fields shared by every kind, public as in a record: the passes read and set them.
    // Grouped by size so that a page's many objects carry no padding.
    pdfl::ASFixedMatrix matrix{};     // own coordinates -> PDF page space
    Quad quad{};                      // corners in device twips
    TwipsRect bounds{};               // box of the quad (UpdateBounds)
    TwipsRect anchorBox{INT32_MAX, INT32_MAX, INT32_MIN, INT32_MIN};  // anchoring pass
    std::int32_t fillColor = 0;
    std::int32_t strokeColor = 0;
    std::int32_t strokeWidth = 0;     // EMU
    pdfl::ASFixed fillOpacity = pdfl::kASFixedOne;
    pdfl::ASFixed strokeOpacity = pdfl::kASFixedOne;
    std::int32_t zOrder = -1;
    std::uint8_t anchored = 0;
    std::uint8_t synthetic = 0;       // made by the program, not read from the page
    std::uint8_t opaque = 1;
    std::uint8_t deleted = 0;
    std::uint8_t opaqueContext = 1;
    std::uint8_t aboveText = 0;

protected:
    // The most derived kind: each constructor sets its own, so a table (a domain) ends up
    // as a table once constructed. Declared among the byte flags so that it takes no room
    // of its own.
    PDFObjectType m_type;

public:
    const char* linkTarget = nullptr; // in the document's LinkTargetPool
    PDFObject* prev = nullptr;
    PDFObject* next = nullptr;
    PDFObjectDomain* parent = nullptr;

protected:
    // Kind-specific work before the off-page test: a shape drops its subpaths outside the
    // page, a text run larger than the page becomes a text shape. False when that left the
    // object deleted.
    virtual bool PrepareOffPageTest(std::int32_t pageWidth, std::int32_t pageHeight);

private:
    PDFClipContainer* m_clipContainer = nullptr;
    // Objects painted with equal states share one immutable copy (a page holds thousands
    // of objects and few distinct states); null is the default state.
    GraphicStateRef m_graphicState;
};
