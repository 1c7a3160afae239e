// Annotations of a page: link areas and the appearances of visible annotations.

#include "engine/AnnotationStatistics.h"
#include "engine/LinkTargets.h"
#include "engine/PDFDocument.h"
#include "engine/SharedNamedDestinations.h"

#include "foundation/Log.h"
#include "layout/domains/PDFObjectDomain.h"
#include "platform/pdfl/CosObj.h"
#include "platform/pdfl/PdflError.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <string>
#include <vector>

namespace {

// More annotations than this on one page are not read (a hostile file could hold
// millions, each with its own appearance).
constexpr int kMaxAnnotationsPerPage = 8192;
// A rectangle side beyond 200 inches, or a corner that far from the origin, is absurd.
constexpr pdfl::ASFixed kMaxRectExtent = pdfl::ASInt32ToFixed(14400);

// Bits of the annotation's F entry. ReadAnnotations tests them together, so one set bit is enough
// to leave an annotation out: F = 34 (0x22) carries both the hidden and the no-view bit.
constexpr int kFlagInvisible = 1;
constexpr int kFlagHidden = 2;
constexpr int kFlagNoView = 0x20;

// Gives the type without the value. ReadAnnotationAppearance relies on an absent key reading as
// CosNull to tell "no Matrix" from "a Matrix of the wrong kind".
int KeyType(const pdfl::CosObj& dict, std::string_view key)
{
    return pdfl::CosObjGetType(pdfl::CosDictGetKeyString(dict, key));
}

// A value that is not a name gives an empty string, so callers compare the result with "Link" or
// "URI" straight away and a malformed entry simply matches nothing.
std::string NameOf(const pdfl::CosObj& obj)
{
    return pdfl::CosObjGetType(obj) == pdfl::CosName ? pdfl::CosNameBytes(obj) : std::string();
}

// Expects a rectangle already normalised by ReadRect. With each corner held within 14400 units of
// the origin, a side is at most 28800, or 1,887,436,800 in 16.16 fixed point. That is still below
// 2^31, so the later width and height subtractions cannot overflow.
bool IsUsableRect(const pdfl::ASFixedRect& rect)
{
    const auto far = [](pdfl::ASFixed value) { return value > kMaxRectExtent || value < -kMaxRectExtent; };
    return rect.right > rect.left && rect.top > rect.bottom && !far(rect.left) && !far(rect.right)
        && !far(rect.top) && !far(rect.bottom);
}

// The four numbers as a normalised rectangle (top above bottom).
bool ReadRect(const pdfl::CosObj& array, pdfl::ASFixedRect& rect)
{
    if (!pdfl::CosArrayToFixedRect(array, &rect))
        return false;
    const pdfl::ASFixedRect read = rect;
    // The corners may come in either order: 300 500 100 450 becomes left 100, top 500, right 300,
    // bottom 450. A rectangle with no area passes here and is left to IsUsableRect or the
    // appearance's own size test.
    rect = {std::min(read.left, read.right), std::max(read.top, read.bottom), std::max(read.left, read.right),
            std::min(read.top, read.bottom)};
    return true;
}

} // namespace

// Turns an explicit destination array into the writers' page anchor. Just the first element, the
// page, is used; a position or zoom in the rest is dropped. The null object ResolveNamedDest
// returns for an unknown name is accepted too and ends in the first test, so such a link raises
// two counters.
std::optional<std::string> PDFDocument::DestToAnchor(const pdfl::CosObj& destination)
{
    if (pdfl::CosObjGetType(destination) != pdfl::CosArray || pdfl::CosArrayLength(destination) < 1) {
        GetStatistics().Increment(kStatDestNotArray);
        return std::nullopt;
    }
    const pdfl::CosObj page = pdfl::CosArrayGet(destination, 0);
    if (pdfl::CosObjGetType(page) != pdfl::CosDict) {
        GetStatistics().Increment(kStatDestNoPage);
        return std::nullopt;
    }
    // A negative index means the dictionary is not found among the document's pages; it is counted
    // like a destination without a page.
    const int index = pdfl::PDPageNumFromCosObj(page);
    if (index < 0) {
        GetStatistics().Increment(kStatDestNoPage);
        return std::nullopt;
    }
    // The writers number their pages in writing order: a link goes to the page's place
    // among the written pages, and a page that is not written has no place.
    int place = index;
    // An empty list means the page index is used as it stands. Otherwise the list must be
    // ascending for the binary search. With written pages 2, 5 and 9, index 5 gives place 1, while
    // index 6 lands on 9, does not match and yields no anchor.
    if (!m_writtenPages.empty()) {
        const auto found = std::lower_bound(m_writtenPages.begin(), m_writtenPages.end(), index);
        if (found == m_writtenPages.end() || *found != index) {
            GetStatistics().Increment(kStatDestNotWritten);
            return std::nullopt;
        }
        place = static_cast<int>(found - m_writtenPages.begin());
    }
    // The place counts from zero. The scheme prefix is also how ReadAnnotations tells an internal
    // link from an external one, so both must keep using the same constant.
    return std::string(kPageAnchorScheme) + "bkmpage" + std::to_string(place);
}

// Looks a name up in the catalogue's Dests dictionary first and in the name tree second, whether
// it was written as a name or as a string. The result is either a destination array or a null
// object, which DestToAnchor turns into "no target".
pdfl::CosObj PDFDocument::ResolveNamedDest(const pdfl::CosObj& name)
{
    std::string key;
    const int type = pdfl::CosObjGetType(name);
    if (type == pdfl::CosName)
        key = pdfl::CosNameBytes(name);
    else if (type == pdfl::CosString)
        key = pdfl::CosStringValue(name);
    else
        return {};
    // A dictionary entry gives its D; an array is the destination itself.
    auto destinationOf = [this](const pdfl::CosObj& entry) -> pdfl::CosObj {
        const int entryType = pdfl::CosObjGetType(entry);
        if (entryType == pdfl::CosArray)
            return entry;
        if (entryType == pdfl::CosDict) {
            const pdfl::CosObj d = pdfl::CosDictGetKeyString(entry, "D");
            if (pdfl::CosObjGetType(d) == pdfl::CosArray)
                return d;
            // This does not end the search: a dictionary entry without a usable D is counted, and
            // the name tree is still tried.
            GetStatistics().Increment(kStatDestNoD);
        }
        return {};
    };
    try {
        const pdfl::CosObj dests = m_catalogFacts.noDests
                                       ? pdfl::CosObj()
                                       : pdfl::CosDictGetKeyString(pdfl::PDDocGetCatalog(m_doc), "Dests");
        if (pdfl::CosObjGetType(dests) == pdfl::CosDict) {
            const pdfl::CosObj found = destinationOf(pdfl::CosDictGetKeyString(dests, key));
            if (!pdfl::CosObjIsNull(found))
                return found;
        }
        // The index is built at the first name that needs it and kept for the following ones. If
        // building it throws, the member stays unset and the next name tries again.
        if (!m_namedDestinations) {
            // A worker whose document has no tree finds nothing without reading the
            // catalogue: a long document's can hold its page labels, 0.4 MB parsed in
            // each worker's reading of a 4,116-page manual.
            const auto reading = m_pageCount > kPagesWithLinksKept ? pdfl::PDNameTreeIndex::Reading::kApart
                                                                   : pdfl::PDNameTreeIndex::Reading::kInDocument;
            if (m_catalogFacts.noDestsTree)
                m_namedDestinations.emplace();
            else if (m_sharedDestinations)
                m_namedDestinations.emplace(m_sharedDestinations->IndexFor(m_doc, reading));
            else
                m_namedDestinations.emplace(m_doc, "Dests", reading);
        }
        // Without a tree the index finds nothing.
        const pdfl::CosObj found = destinationOf(m_namedDestinations->Lookup(key));
        if (!pdfl::CosObjIsNull(found))
            return found;
    } catch (const pdfl::PdflError& error) {
        // An error in the Dests dictionary also skips the name tree for this name. The link then
        // loses its target, but the annotation itself is still read.
        Log("[annotations] named destination unreadable: %s", error.what());
    }
    GetStatistics().Increment(kStatDestNameUnresolved);
    return {};
}

// An action dictionary under A takes precedence: once there is one, Dest is not looked at, even if
// the action gives no target. The text returned is raw, and ReadAnnotations still passes it
// through CleanLinkTarget before use.
std::optional<std::string> PDFDocument::GetLinkTarget(const pdfl::CosObj& annot)
{
    const pdfl::CosObj action = pdfl::CosDictGetKeyString(annot, "A");
    if (pdfl::CosObjGetType(action) == pdfl::CosDict) {
        const std::string kind = NameOf(pdfl::CosDictGetKeyString(action, "S"));
        if (kind == "URI") {
            GetStatistics().Increment(kStatLinkUri);
            const pdfl::CosObj uri = pdfl::CosDictGetKeyString(action, "URI");
            // The link was counted as a URI link before this test, so that counter includes links
            // whose address is missing or empty.
            if (pdfl::CosObjGetType(uri) != pdfl::CosString)
                return std::nullopt;
            std::string text = pdfl::CosStringValue(uri);
            if (text.empty())
                return std::nullopt;
            return text;
        }
        if (kind == "GoTo") {
            GetStatistics().Increment(kStatLinkGoTo);
            const pdfl::CosObj d = pdfl::CosDictGetKeyString(action, "D");
            const int type = pdfl::CosObjGetType(d);
            if (type == pdfl::CosString)
                return DestToAnchor(ResolveNamedDest(d));
            if (type == pdfl::CosArray)
                return DestToAnchor(d);
            GetStatistics().Increment(kStatLinkGoToByName);
            return std::nullopt;
        }
        GetStatistics().Increment(kStatLinkOtherAction);
        return std::nullopt;
    }
    // Without an action dictionary the destination may stand in the annotation itself, as a name,
    // a string or an array. Names and strings need resolving first; an array goes to DestToAnchor
    // directly.
    const pdfl::CosObj dest = pdfl::CosDictGetKeyString(annot, "Dest");
    const int type = pdfl::CosObjGetType(dest);
    if (type == pdfl::CosName || type == pdfl::CosString) {
        GetStatistics().Increment(type == pdfl::CosName ? kStatLinkDestName : kStatLinkDestString);
        return DestToAnchor(ResolveNamedDest(dest));
    }
    if (type == pdfl::CosArray)
        return DestToAnchor(dest);
    GetStatistics().Increment(kStatLinkNoTarget);
    return std::nullopt;
}

// Takes each annotation through the same steps: link target, visibility, rectangle, link area,
// then appearance and form field. The order matters, because the later steps need a checked
// rectangle, and field reading needs to know which objects the appearance added.
void PDFDocument::ReadAnnotations(const pdfl::PDPage& page, const pdfl::ASFixedMatrix& matrix,
                                  const pdfl::ASFixedMatrix& deviceMatrix, int pageWidth, int pageHeight)
{
    std::vector<pdfl::PDAnnot> annots;
    try {
        annots = m_linksApart ? pdfl::PDPageGetAnnotsLinksApart(page) : pdfl::PDPageGetAnnots(page);
    } catch (const pdfl::PdflError& error) {
        Log("[annotations] the page's annotation list is unreadable: %s", error.what());
        return;
    }
    int count = static_cast<int>(annots.size());
    if (count > kMaxAnnotationsPerPage) {
        Log("[annotations] %d annotations on one page, only the first %d read", count, kMaxAnnotationsPerPage);
        count = kMaxAnnotationsPerPage;
    }
    const TwipsRect pageBox{0, 0, pageWidth, pageHeight};
    for (int i = 0; i < count; ++i) {
        // The try block stands inside the loop so that one broken annotation costs only itself and
        // the rest of the page's annotations are still read.
        try {
            const pdfl::PDAnnot& annot = annots[static_cast<std::size_t>(i)];
            const pdfl::CosObj dict = pdfl::PDAnnotGetCosObj(annot);
            if (pdfl::CosObjGetType(dict) != pdfl::CosDict) {
                GetStatistics().Increment(kStatAnnotNotDict);
                continue;
            }
            const std::string subtype = NameOf(pdfl::CosDictGetKeyString(dict, "Subtype"));
            // This runs before the skips below, so the resources of hidden annotations are
            // registered as well.
            RegisterResourceFonts(dict);

            std::optional<std::string> target;
            if (subtype == "Link") {
                if (auto raw = GetLinkTarget(dict)) {
                    // A refused target only removes the link; the annotation goes on and its
                    // appearance can still be drawn.
                    target = CleanLinkTarget(*raw, documentKind == kDocumentDoc || documentKind == kDocumentRtf);
                    if (!target) {
                        GetStatistics().Increment(kStatLinkRefused);
                        Log("[annotations] page link %d: a target that cannot be used is dropped", i);
                    }
                }
            }

            const pdfl::CosObj flagsObj = pdfl::CosDictGetKeyString(dict, "F");
            // A missing F, or one that is not an integer, counts as no flags, which leaves the
            // annotation visible.
            const int flags = pdfl::CosObjGetType(flagsObj) == pdfl::CosInteger ? pdfl::CosIntegerValue(flagsObj) : 0;
            if ((flags & (kFlagInvisible | kFlagHidden | kFlagNoView)) != 0) {
                GetStatistics().Increment(kStatAnnotHidden);
                continue;
            }
            // The type test must come before the value is read, so that CosBooleanValue is given a
            // boolean.
            if (subtype == "Popup" && KeyType(dict, "Open") == pdfl::CosBoolean
                && !pdfl::CosBooleanValue(pdfl::CosDictGetKeyString(dict, "Open"))) {
                GetStatistics().Increment(kStatAnnotClosedPopup);
                continue;
            }
            pdfl::ASFixedRect rect;
            if (!ReadRect(pdfl::CosDictGetKeyString(dict, "Rect"), rect)) {
                GetStatistics().Increment(kStatAnnotNoRect);
                Log("[annotations] annotation %d (%s) without a rectangle skipped", i, subtype.c_str());
                continue;
            }
            if (!IsUsableRect(rect)) {
                GetStatistics().Increment(kStatAnnotAbsurdRect);
                Log("[annotations] annotation %d (%s) with an empty or absurd rectangle skipped", i, subtype.c_str());
                continue;
            }

            const TwipsRect area = DeviceRectInTwips(rect, matrix, deviceMatrix);
            // The comparisons are strict: an area that only touches the page edge, such as one
            // whose right side is 0, is off the page.
            const bool onPage = area.right > pageBox.left && area.left < pageBox.right && area.bottom > pageBox.top
                && area.top < pageBox.bottom;
            if (target) {
                GetStatistics().Increment(target->starts_with(kPageAnchorScheme) ? kStatLinkInternal
                                                                                  : kStatLinkExternal);
                // A link off the page is counted but gets no area. Interning gives equal targets
                // one pointer, which HaveSameLinks depends on when it compares two readings of a
                // page by pointer.
                const char* interned = onPage ? GetLinkTargets().Intern(*target) : nullptr;
                if (interned != nullptr) {
                    tLink link;
                    link.left = area.left;
                    link.top = area.top;
                    link.right = area.right;
                    link.bottom = area.bottom;
                    link.target = interned;
                    m_pageDomain->AddLink(std::move(link));
                }
            }

            const bool field = subtype == "Widget" && onPage && IsConvertedField(dict);
            // The object count before and after drawing marks what the appearance added. With 40
            // objects before and 3 added, ReadFieldWidget gets 40 and 43, the end being one past
            // the last; it gets -1 twice if nothing was drawn. Nothing may add page objects
            // between this line and the drawing.
            const int first = m_pageDomain->GetCount();
            const bool drawn = ReadAnnotationAppearance(annot, dict, rect, matrix);
            if (field)
                ReadFieldWidget(dict, rect, matrix, deviceMatrix, drawn ? first : -1,
                                drawn ? m_pageDomain->GetCount() : -1);
        } catch (const pdfl::PdflError& error) {
            // Whatever was added before the error stays, for example the link area when it is the
            // appearance that fails.
            GetStatistics().Increment(kStatAnnotFailed);
            Log("[annotations] annotation %d unreadable, skipped: %s", i, error.what());
        }
    }
}

// Takes a rectangle from page space through both matrices to twips. The result has left not above
// right and top not above bottom, whichever way the matrices turn or flip the axes.
TwipsRect PDFDocument::DeviceRectInTwips(const pdfl::ASFixedRect& rect, const pdfl::ASFixedMatrix& matrix,
                                         const pdfl::ASFixedMatrix& deviceMatrix) const
{
    const pdfl::ASFixedRect device =
        pdfl::ASFixedMatrixTransformRect(deviceMatrix, pdfl::ASFixedMatrixTransformRect(matrix, rect));
    // Removes the 16.16 scaling and turns points into twips, 20 to a point: at page scale 1 a
    // length of 72 points, stored as 72 * 65536, becomes 1440. The casts below cut towards zero,
    // so 10.9 gives 10 and -10.9 gives -10.
    const double toTwips = 20.0 / pdfl::kASFixedOne * m_pageScale;
    return TwipsRect{static_cast<std::int32_t>(std::min(device.left, device.right) * toTwips),
                     static_cast<std::int32_t>(std::min(device.top, device.bottom) * toTwips),
                     static_cast<std::int32_t>(std::max(device.left, device.right) * toTwips),
                     static_cast<std::int32_t>(std::max(device.top, device.bottom) * toTwips)};
}

// Returns true once the appearance's form has been handed to ReadForm, even if that form added no
// object. On false, ReadAnnotations passes -1 for the object range.
bool PDFDocument::ReadAnnotationAppearance(const pdfl::PDAnnot& annot, const pdfl::CosObj& dict,
                                           const pdfl::ASFixedRect& rect, const pdfl::ASFixedMatrix& matrix)
{
    // Having no appearance dictionary is not counted, unlike the failures further down.
    if (KeyType(dict, "AP") != pdfl::CosDict)
        return false;
    const pdfl::CosObj stream = pdfl::PDAnnotGetAppearance(annot);
    if (pdfl::CosObjGetType(stream) != pdfl::CosStream) {
        GetStatistics().Increment(kStatAppearanceMissing);
        return false;
    }
    const pdfl::CosObj streamDict = pdfl::CosStreamDict(stream);
    pdfl::ASFixedRect bbox;
    if (!ReadRect(pdfl::CosDictGetKeyString(streamDict, "BBox"), bbox)) {
        GetStatistics().Increment(kStatAppearanceBroken);
        Log("[annotations] an appearance without a bounding box is not drawn");
        return false;
    }
    pdfl::ASFixedMatrix formMatrix;
    if (KeyType(streamDict, "Matrix") != pdfl::CosNull
        && !pdfl::CosArrayToFixedMatrix(pdfl::CosDictGetKeyString(streamDict, "Matrix"), &formMatrix)) {
        // An unreadable matrix does not cost the appearance: it is drawn as if the matrix were the
        // identity.
        formMatrix = pdfl::kASFixedIdentity;
        GetStatistics().Increment(kStatAppearanceBadMatrix);
    }
    // The appearance's box, as its matrix leaves it, is fitted onto the rectangle.
    const pdfl::ASFixedRect placed = pdfl::ASFixedMatrixTransformRect(formMatrix, bbox);
    const pdfl::ASFixed placedWidth = placed.right - placed.left;
    // The transformed box may come back with top and bottom exchanged. The absolute height here
    // and the smaller edge taken for the bottom below make the fit independent of that.
    const pdfl::ASFixed placedHeight = std::abs(placed.top - placed.bottom);
    // Both sides are divisors in the fit below, so an empty box has to be turned away first.
    if (placedWidth <= 0 || placedHeight <= 0) {
        GetStatistics().Increment(kStatAppearanceBroken);
        Log("[annotations] an appearance with an empty bounding box is not drawn");
        return false;
    }
    const pdfl::ASFixed placedBottom = std::min(placed.top, placed.bottom);
    pdfl::ASFixedMatrix fit;
    // Width and height are scaled separately, then the lower left corners are matched. For a
    // rectangle from 100 to 300 across and 50 to 100 up, and a box from 10 to 110 and 5 to 30,
    // both scales are 2, h is 100 - 20 = 80 and v is 50 - 10 = 40. The box's right edge then lands
    // on 2 * 110 + 80 = 300.
    fit.a = pdfl::ASFixedDiv(rect.right - rect.left, placedWidth);
    fit.d = pdfl::ASFixedDiv(rect.top - rect.bottom, placedHeight);
    fit.h = rect.left - pdfl::ASFixedMul(fit.a, placed.left);
    fit.v = rect.bottom - pdfl::ASFixedMul(fit.d, placedBottom);

    // Appearances of form fields often lean on the form's default resources.
    pdfl::CosObj fallbackResources;
    // Without a form dictionary the fallback stays a null object, and the appearance has just its
    // own resources.
    const pdfl::CosObj acroForm = pdfl::CosDictGetKeyString(pdfl::PDDocGetCatalog(m_doc), "AcroForm");
    if (pdfl::CosObjGetType(acroForm) == pdfl::CosDict)
        fallbackResources = pdfl::CosDictGetKeyString(acroForm, "DR");
    const pdfl::PDEForm form = pdfl::PDEFormCreateFromCosObj(stream, fallbackResources);
    // The fit was worked out on the box after the form's own Matrix, so that Matrix is not part of
    // this product; adding it here would apply it to the fit a second time.
    ReadForm(form, pdfl::ASFixedMatrixConcat(matrix, fit), nullptr, pdfl::kASFixedOne, pdfl::kASFixedOne, nullptr,
             true);
    GetStatistics().Increment(kStatAppearanceDrawn);
    return true;
}
