// The clip reader: every element's clip (paths with their fill rule, text used as a clip,
// marked content inside a clip, a form's box, a shading pattern's path) becomes a
// PDFClipContainer that holds its parent's members and its own. Equal containers are
// registered once per page in the clip domain and shared; the work per page is bounded.

#include "engine/PDFDocument.h"

#include "engine/ClipStatistics.h"
#include "engine/ElementMatrix.h"
#include "engine/PathShapes.h"
#include "foundation/Log.h"
#include "layout/domains/PDFObjectDomain.h"
#include "pdfmodel/objects/PDFClipContainer.h"
#include "pdfmodel/objects/PDFGraphicState.h"
#include "pdfmodel/objects/PDFShape.h"
#include "platform/pdfl/PdflError.h"

#include <algorithm>
#include <new>

namespace {

// Clip elements one container takes; the intersection of the innermost ones shows at
// least what the whole clip shows, so a longer clip is cut short rather than dropped.
constexpr int kMaxClipElements = 64;
// Clip members one page may build; past it, elements are read unclipped.
constexpr int kMaxClipMembersPerPage = 20000;
// Registered containers compared with a new one of the same hash.
constexpr int kMaxEqualityChecks = 64;
// Marked content nests this deep inside a clip at most.
constexpr int kMaxClipContainerDepth = 8;
// Clip members are drawn (in debugging output) as a translucent blue.
constexpr std::int32_t kClipMemberColor = 0x0000C0;
constexpr pdfl::ASFixed kClipMemberOpacity = 0x4000;

// The parent is cloned and not extended, since other elements may share it. A child therefore
// starts with the parent's members and appends its own. Null means that cloning or reserving room
// failed; running out of memory here is turned into null as well.
std::unique_ptr<PDFClipContainer> NewContainer(PDFDocumentContext* owner, PDFClipContainer* parent, int extra)
{
    std::unique_ptr<PDFClipContainer> clip;
    try {
        if (parent != nullptr) {
            std::unique_ptr<PDFObject> copy = parent->Clone();
            if (!copy)
                return nullptr;
            clip.reset(static_cast<PDFClipContainer*>(copy.release()));
        } else {
            clip = std::make_unique<PDFClipContainer>(owner);
        }
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
    if (!clip->Reserve(clip->GetCount() + extra))
        return nullptr;
    return clip;
}

} // namespace

// Appends the element's clip members to a copy of the parent's container and registers the result.
// Null can mean no clip, a failed read, a spent budget or a member that could not be added. The
// parent is not handed back in its place, so the caller has to decide what applies then.
// hasTextClip may be null and is only ever set to true, so it must be initialised before the call.
PDFClipContainer* PDFDocument::BuildElementClip(const pdfl::PDEElement& element, const pdfl::ASFixedMatrix& matrix,
                                                PDFClipContainer* parent, bool* hasTextClip)
{
    ConversionStatistics& statistics = GetStatistics();
    pdfl::PDEClip libraryClip;
    try {
        libraryClip = pdfl::PDEElementGetClip(element);
    } catch (const pdfl::PdflError&) {
        statistics.Increment(kStatClipReadFailed);
        return nullptr;
    }
    if (!libraryClip)
        return nullptr;
    int elementCount = pdfl::PDEClipGetNumElems(libraryClip);
    if (elementCount <= 0)
        return nullptr;
    // The limit is tested before building, so the last container may overshoot it. Inherited
    // members count too: a container with 5 from its parent and 3 of its own adds 8, even if
    // RegisterClipContainer then finds an equal one and discards it.
    if (m_clipState.membersBuilt >= kMaxClipMembersPerPage) {
        statistics.Increment(kStatClipBudget);
        if (!m_clipState.budgetLogged) {
            m_clipState.budgetLogged = true;
            Log("[clips] page built %d clip members; further elements are read unclipped",
                m_clipState.membersBuilt);
        }
        return nullptr;
    }
    int firstElement = 0;
    if (elementCount > kMaxClipElements) {
        statistics.Increment(kStatClipTooLong);
        if (!m_clipState.longClipLogged) {
            m_clipState.longClipLogged = true;
            Log("[clips] a clip of %d paths is cut to its innermost %d", elementCount, kMaxClipElements);
        }
        // Of 100 clip elements, numbers 36 to 99 are read, because the innermost ones come last.
        firstElement = elementCount - kMaxClipElements;
        elementCount = kMaxClipElements;
    }

    std::unique_ptr<PDFClipContainer> clip = NewContainer(this, parent, elementCount);
    if (!clip) {
        statistics.Increment(kStatClipAddFailed);
        return nullptr;
    }
    // Tracks how many members the finished container must have. With 2 inherited members and 3
    // elements, one of them marked content holding 4 paths, it starts at 5, drops to 4 for the
    // wrapper and rises to 8 for its content.
    int expected = clip->GetCount() + elementCount;
    for (int i = 0; i < elementCount; ++i) {
        const pdfl::PDEElement clipElement = pdfl::PDEClipGetElem(libraryClip, firstElement + i);
        const pdfl::ASFixedMatrix clipMatrix = GetElementMatrix(clipElement, matrix);
        bool added = true;
        switch (pdfl::PDEObjectGetType(clipElement)) {
        case pdfl::kPDEText:
            added = AddTextClip(*clip, pdfl::PDEElementAsText(clipElement), clipMatrix);
            if (hasTextClip != nullptr)
                *hasTextClip = true;
            statistics.Increment(kStatClipTextMember);
            break;
        case pdfl::kPDEPath: added = AddPathClip(*clip, pdfl::PDEElementAsPath(clipElement), clipMatrix); break;
        case pdfl::kPDEContainer:
            --expected;
            statistics.Increment(kStatClipNestedContainer);
            added = AddContainerClip(*clip, pdfl::PDEElementAsContainer(clipElement), clipMatrix, hasTextClip,
                                     &expected);
            break;
        // An element of another type adds no member but leaves added true, so it is the count
        // check after the loop that rejects the container.
        default: statistics.Increment(kStatClipOtherMember); break;
        }
        if (!added) {
            statistics.Increment(kStatClipAddFailed);
            return nullptr;
        }
    }
    m_clipState.membersBuilt += clip->GetCount();
    // A container short of a member would clip less than the page asks for and could be shared
    // with other elements, so it is discarded and not registered.
    if (clip->GetCount() != expected) {
        statistics.Increment(kStatClipCountMismatch);
        return nullptr;
    }
    return RegisterClipContainer(std::move(clip));
}

PDFClipContainer* PDFDocument::BuildRectClip(pdfl::ASFixed left, pdfl::ASFixed bottom, pdfl::ASFixed right,
                                             pdfl::ASFixed top, const pdfl::ASFixedMatrix& matrix,
                                             PDFClipContainer* parent)
{
    std::unique_ptr<PDFClipContainer> clip = NewContainer(this, parent, 1);
    if (!clip || !AddRectClip(*clip, left, bottom, right, top, matrix)) {
        GetStatistics().Increment(kStatClipRectFailed);
        return nullptr;
    }
    m_clipState.membersBuilt += clip->GetCount();
    return RegisterClipContainer(std::move(clip));
}

PDFClipContainer* PDFDocument::BuildPathClip(const pdfl::PDEPath& path, const pdfl::ASFixedMatrix& matrix,
                                             PDFClipContainer* parent)
{
    std::unique_ptr<PDFClipContainer> clip = NewContainer(this, parent, 1);
    if (!clip) {
        GetStatistics().Increment(kStatClipPathFailed);
        return nullptr;
    }
    const int before = clip->GetCount();
    // The count is compared as well, so success means that the path added exactly one member to
    // those taken from the parent.
    if (!AddPathClip(*clip, path, matrix) || clip->GetCount() != before + 1) {
        GetStatistics().Increment(kStatClipPathFailed);
        return nullptr;
    }
    m_clipState.membersBuilt += clip->GetCount();
    return RegisterClipContainer(std::move(clip));
}

bool PDFDocument::AddPathClip(PDFClipContainer& clip, const pdfl::PDEPath& path, const pdfl::ASFixedMatrix& matrix)
{
    if (!path)
        return false;
    PDFGraphicState state;
    pdfl::PDEGraphicState libraryState;
    if (pdfl::PDEElementHasGState(path, &libraryState))
        state.SetFromPDE(libraryState, GetColorTransforms());
    std::unique_ptr<PDFShape> shape =
        BuildShapeFromPath(path, matrix, &state, pdfl::kASFixedOne, pdfl::kASFixedOne, true, kBlendNormal);
    if (!shape)
        return false;
    if (shape->paintOp & kPaintEOFill) {
        Quad corners{};
        // A plain rectangle covers the same area under either fill rule, so it is stored with the
        // ordinary one. ApplyClips reads this flag when it turns a clip path into a visible shape.
        if (shape->GetRectangle(&corners, false)) {
            shape->paintOp = kPaintFill;
            GetStatistics().Increment(kStatClipEvenOddRect);
        } else {
            GetStatistics().Increment(kStatClipEvenOdd);
        }
    }
    return clip.Add(std::move(shape));
}

bool PDFDocument::AddRectClip(PDFClipContainer& clip, pdfl::ASFixed left, pdfl::ASFixed bottom, pdfl::ASFixed right,
                              pdfl::ASFixed top, const pdfl::ASFixedMatrix& matrix)
{
    auto shape = std::make_unique<PDFShape>();
    PDFGraphicState state;
    shape->SetGraphicState(&state, kClipMemberOpacity, pdfl::kASFixedOne);
    shape->paintOp = kPaintFill;
    shape->matrix = matrix;
    shape->pathHash = 0;
    shape->fillColor = kClipMemberColor;
    shape->strokeColor = -1;
    PATH_SEGMENT rect;
    rect.type = kSegRect;
    rect.pointCount = 4;
    rect.hasPdfPoints = 1;
    // The corners run round the rectangle and are transformed one by one, so a matrix that rotates
    // or skews gives the true slanted outline and not its bounding box.
    const pdfl::ASFixedPoint corners[4] = {{left, bottom}, {right, bottom}, {right, top}, {left, top}};
    for (int i = 0; i < 4; ++i)
        rect.pdfPoints[i] = pdfl::ASFixedMatrixTransform(matrix, corners[i]);
    rect.owner = shape.get();
    if (!shape->AddSegment(rect, true))
        return false;
    return clip.Add(std::move(shape));
}

// The runs are read into a domain of their own with the page's size and scale, and that domain
// joins the clip as one member however many runs it holds. Text that yields no object makes the
// call fail, and with it the whole clip.
bool PDFDocument::AddTextClip(PDFClipContainer& clip, const pdfl::PDEText& text, const pdfl::ASFixedMatrix& matrix)
{
    auto domain = std::make_unique<PDFObjectDomain>();
    const std::int32_t width = m_pageDomain->GetPageWidth();
    const std::int32_t height = m_pageDomain->GetPageHeight();
    domain->SetPageBox(TwipsRect{0, 0, width, height}, width, height, m_pageDomain->GetScale());
    domain->SetDocument(this);
    // Text read as a clip is read even where the text switch leaves page text out.
    const bool textSwitch = options.text;
    options.text = true;
    ReadTextRuns(domain.get(), text, matrix, pdfl::kASFixedOne, pdfl::kASFixedOne, nullptr, true, true);
    options.text = textSwitch;
    if (domain->GetCount() == 0)
        return false;
    return clip.Add(std::move(domain));
}

// Marked content is flattened: its paths and texts become members of the same container, and
// nested content is read by recursion up to the depth limit. The caller has already taken the
// wrapper out of expectedCount, so only the elements inside are added to it here.
bool PDFDocument::AddContainerClip(PDFClipContainer& clip, const pdfl::PDEContainer& container,
                                   const pdfl::ASFixedMatrix& matrix, bool* hasTextClip, int* expectedCount, int depth)
{
    ConversionStatistics& statistics = GetStatistics();
    if (!container || depth >= kMaxClipContainerDepth) {
        statistics.Increment(kStatClipAddFailed);
        return false;
    }
    const pdfl::PDEContent content = pdfl::PDEContainerGetContent(container);
    // Empty content leaves the count at zero and succeeds, which agrees with the caller having
    // subtracted the wrapper.
    const int count = content ? pdfl::PDEContentGetNumElems(content) : 0;
    for (int i = 0; i < count; ++i) {
        const pdfl::PDEElement element = pdfl::PDEContentGetElem(content, i);
        const pdfl::ASFixedMatrix elementMatrix = GetElementMatrix(element, matrix);
        if (expectedCount != nullptr)
            ++*expectedCount;
        bool added = false;
        switch (pdfl::PDEObjectGetType(element)) {
        case pdfl::kPDEText:
            added = AddTextClip(clip, pdfl::PDEElementAsText(element), elementMatrix);
            if (hasTextClip != nullptr)
                *hasTextClip = true;
            statistics.Increment(kStatClipTextMember);
            break;
        case pdfl::kPDEPath: added = AddPathClip(clip, pdfl::PDEElementAsPath(element), elementMatrix); break;
        case pdfl::kPDEContainer:
            if (expectedCount != nullptr)
                --*expectedCount;
            statistics.Increment(kStatClipNestedContainer);
            added = AddContainerClip(clip, pdfl::PDEElementAsContainer(element), elementMatrix, hasTextClip,
                                     expectedCount, depth + 1);
            break;
        // Unlike in BuildElementClip, added starts as false here, so an element of another type
        // fails the whole clip at once.
        default: statistics.Increment(kStatClipOtherMember); break;
        }
        if (!added) {
            statistics.Increment(kStatClipAddFailed);
            return false;
        }
    }
    return true;
}

// Returns an equal container already registered on this page, or files the new one. In the first
// case the new container is destroyed on return, so callers must go on with the returned pointer,
// which they do not own. A container without members gives null.
PDFClipContainer* PDFDocument::RegisterClipContainer(std::unique_ptr<PDFClipContainer> clip)
{
    if (!clip || clip->GetCount() == 0)
        return nullptr;
    std::vector<PDFClipContainer*>& sameHash = m_clipState.byHash[clip->GetHash()];
    int checks = 0;
    // The newest containers are compared first, and only a limited number of them. Past that limit
    // an equal container may be registered twice, which costs memory but does not change the clip.
    for (auto it = sameHash.rbegin(); it != sameHash.rend() && checks < kMaxEqualityChecks; ++it, ++checks) {
        if ((*it)->IsEqual(clip.get())) {
            GetStatistics().Increment(kStatClipShared);
            return *it;
        }
    }
    // The raw pointer is taken before ownership moves to the clip domain, and it is listed for
    // sharing only after the domain has accepted the container.
    PDFClipContainer* registered = clip.get();
    if (!m_clipDomain->AddObject(std::move(clip)))
        return nullptr;
    // The clip domain holds a use of its own: a container stays until the page ends,
    // however many of its objects are dropped on the way.
    registered->AddRef();
    sameHash.push_back(registered);
    GetStatistics().Increment(kStatClipBuilt);
    return registered;
}

// Works on the registered containers and not on page objects, so a shared clip is simplified once
// for all its users. It belongs after reading: a container changed here may no longer match the
// hash it is filed under.
void PDFDocument::SimplifyClips()
{
    // The page box in device twips, given with its larger y as top as Simplify expects.
    const TwipsRect pageRect{0, m_pageDomain->GetPageHeight(), m_pageDomain->GetPageWidth(), 0};
    for (int i = 0; i < m_clipDomain->GetCount(); ++i) {
        PDFObject* object = m_clipDomain->GetObject(i);
        if (object == nullptr || object->GetType() != kPDFClipContainer)
            continue;
        auto* clip = static_cast<PDFClipContainer*>(object);
        // Text used as a clip: the container's transform moved the domain, not its runs.
        for (int m = 0; m < clip->GetCount(); ++m) {
            PDFObject* member = clip->GetAt(m);
            if (member != nullptr && member->GetType() == kPDFObjectDomain) {
                auto* domain = static_cast<PDFObjectDomain*>(member);
                // The runs are moved in place, so running this twice on one page would shift the
                // clip text twice. Bounds are refreshed before Simplify looks at the members.
                domain->TransformObjects(&m_objectMatrix);
                domain->UpdateBounds(false);
            }
        }
        clip->Simplify(pageRect, true);
        if (clip->GetCount() > 1)
            GetStatistics().Increment(kStatClipSeveralLeft);
    }
}

// A PDF rectangle may name any two opposite corners, so the box is put in order: a left of 200 and
// a right of 0 become 0 and 200, and the larger y becomes top. The box is written only on success;
// a missing or malformed entry and a library error both give false.
bool ReadFormBox(const pdfl::PDEForm& form, pdfl::ASFixedRect& box)
{
    try {
        const pdfl::CosObj stream = pdfl::PDEFormGetCosObj(form);
        if (pdfl::CosObjGetType(stream) != pdfl::CosStream)
            return false;
        pdfl::ASFixedRect read;
        if (!pdfl::CosArrayToFixedRect(pdfl::CosDictGetKeyString(pdfl::CosStreamDict(stream), "BBox"), &read))
            return false;
        box = {std::min(read.left, read.right), std::max(read.top, read.bottom), std::max(read.left, read.right),
               std::min(read.top, read.bottom)};
        return true;
    } catch (const pdfl::PdflError&) {
        return false;
    }
}
