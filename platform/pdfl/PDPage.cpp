#include "platform/pdfl/PDPage.h"

#include "platform/pdfl/internal/DocImpl.h"

#include <qpdf/QPDFPageObjectHelper.hh>
#include <qpdf/QPDFTokenizer.hh>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <string>
#include <vector>

namespace pdfl {

using detail::Guarded;
using detail::Qpdf;
using detail::ToCos;

namespace {

constexpr ASFixedRect kLetter{0, 792 * kASFixedOne, 612 * kASFixedOne, 0};

const detail::DocImpl& PageDoc(const PDPage& page)
{
    if (!page || !page.Doc()->qpdf) ASRaise(kErrBadParameter, "no page");
    return *page.Doc();
}

QPDFObjectHandle PageHandle(const PDPage& page)
{
    PageDoc(page);
    return Qpdf(page.Obj());
}

bool RectFrom(QPDFObjectHandle a, ASFixedRect* rect)
{
    if (!a.isArray() || a.getArrayNItems() != 4) return false;
    double v[4];
    for (int i = 0; i < 4; ++i) {
        QPDFObjectHandle item = a.getArrayItem(i);
        if (!item.isNumber()) return false;
        v[i] = item.getNumericValue();
        if (!std::isfinite(v[i])) return false;
    }
    rect->left = ASFloatToFixed(std::min(v[0], v[2]));
    rect->right = ASFloatToFixed(std::max(v[0], v[2]));
    rect->bottom = ASFloatToFixed(std::min(v[1], v[3]));
    rect->top = ASFloatToFixed(std::max(v[1], v[3]));
    return true;
}

// Inherited attribute of page, whose handle is h.
QPDFObjectHandle Inherited(const PDPage& page, QPDFObjectHandle h, const char* key)
{
    return detail::InheritedPageAttribute(*page.Doc(), std::move(h), key);
}

}  // namespace

bool CosArrayToFixedRect(const CosObj& obj, ASFixedRect* rect)
{
    return Guarded(kErrBadPDF, "rectangle", [&] { return RectFrom(Qpdf(obj), rect); });
}

bool CosArrayToFixedMatrix(const CosObj& obj, ASFixedMatrix* matrix)
{
    return Guarded(kErrBadPDF, "matrix", [&] {
        QPDFObjectHandle a = Qpdf(obj);
        if (!a.isArray() || a.getArrayNItems() != 6) return false;
        ASFixed v[6];
        for (int i = 0; i < 6; ++i) {
            QPDFObjectHandle item = a.getArrayItem(i);
            if (!item.isNumber()) return false;
            v[i] = ASFloatToFixed(item.getNumericValue());
        }
        *matrix = ASFixedMatrix{v[0], v[1], v[2], v[3], v[4], v[5]};
        return true;
    });
}

PDPage PDDocAcquirePage(const PDDoc& doc, int32_t index)
{
    detail::QpdfOf(doc);
    detail::DocImpl& impl = detail::ImplOf(doc);
    if (index < 0 || static_cast<size_t>(index) >= impl.pages.size()) {
        ASRaise(kErrRange, "page " + std::to_string(index));
    }
    return PDPage(doc.Impl(), ToCos(impl.pages[static_cast<size_t>(index)]), index);
}

void PDPageRelease(PDPage& page) noexcept { page = PDPage(); }

PDDoc PDPageGetDoc(const PDPage& page)
{
    PageDoc(page);
    return PDDoc(page.Doc());
}

int32_t PDPageGetNumber(const PDPage& page)
{
    PageDoc(page);
    return page.Index();
}

CosObj PDPageGetCosObj(const PDPage& page)
{
    PageDoc(page);
    return page.Obj();
}

CosObj PDPageGetCosResources(const PDPage& page)
{
    QPDFObjectHandle h = PageHandle(page);
    return Guarded(kErrBadPDF, "PDPageGetCosResources", [&] {
        QPDFObjectHandle res = Inherited(page, h, "/Resources");
        return res.isDictionary() ? ToCos(res) : CosObj();
    });
}

ASFixedRect PDPageGetMediaBox(const PDPage& page)
{
    QPDFObjectHandle h = PageHandle(page);
    return Guarded(kErrBadPDF, "PDPageGetMediaBox", [&] {
        ASFixedRect box;
        if (!RectFrom(Inherited(page, h, "/MediaBox"), &box) || box.left == box.right ||
            box.top == box.bottom) {
            box = kLetter;
        }
        return box;
    });
}

ASFixedRect PDPageGetCropBox(const PDPage& page)
{
    const ASFixedRect media = PDPageGetMediaBox(page);
    QPDFObjectHandle h = PageHandle(page);
    return Guarded(kErrBadPDF, "PDPageGetCropBox", [&] {
        ASFixedRect crop;
        if (!RectFrom(Inherited(page, h, "/CropBox"), &crop)) return media;
        crop.left = std::max(crop.left, media.left);
        crop.right = std::min(crop.right, media.right);
        crop.bottom = std::max(crop.bottom, media.bottom);
        crop.top = std::min(crop.top, media.top);
        if (crop.left >= crop.right || crop.bottom >= crop.top) return media;
        return crop;
    });
}

void PDPageGetMediaBox(const PDPage& page, ASFixedRect* box) { *box = PDPageGetMediaBox(page); }
void PDPageGetCropBox(const PDPage& page, ASFixedRect* box) { *box = PDPageGetCropBox(page); }

int32_t PDPageGetRotate(const PDPage& page)
{
    QPDFObjectHandle h = PageHandle(page);
    return Guarded(kErrBadPDF, "PDPageGetRotate", [&] {
        QPDFObjectHandle r = Inherited(page, h, "/Rotate");
        if (!r.isInteger()) return 0;
        const long long v = r.getIntValue();
        if (v % 90 != 0) return 0;
        return static_cast<int32_t>(((v % 360) + 360) % 360);
    });
}

ASFixedMatrix PDPageGetFlippedMatrix(const PDPage& page)
{
    const ASFixedRect c = PDPageGetCropBox(page);
    const ASFixed one = kASFixedOne;
    switch (PDPageGetRotate(page)) {
    case 90: return ASFixedMatrix{0, one, one, 0, -c.bottom, -c.left};
    case 180: return ASFixedMatrix{-one, 0, 0, one, c.right, -c.bottom};
    case 270: return ASFixedMatrix{0, -one, -one, 0, c.top, c.right};
    default: return ASFixedMatrix{one, 0, 0, -one, -c.left, c.top};
    }
}

void PDPageGetFlippedMatrix(const PDPage& page, ASFixedMatrix* matrix)
{
    *matrix = PDPageGetFlippedMatrix(page);
}

int32_t PDPageNumFromCosObj(const CosObj& pageObj)
{
    QPDFObjectHandle h = Qpdf(pageObj);
    try {
        if (!h.isIndirect() || !h.isDictionary()) return -1;
        QPDF* q = h.getOwningQPDF();
        if (q == nullptr) return -1;
        // qpdf's findPage first pushes inherited attributes down to every page, and the
        // indirect objects that makes have qpdf parse every object of the file at once
        // (megabytes on a large document). The page list at open gives the same numbers.
        const QPDFObjGen target = h.getObjGen();
        if (const detail::PageList* known = detail::PagesOfQpdf(q)) {
            for (std::size_t i = 0; i < known->size(); ++i) {
                if (known->ObjGen(i) == target) return static_cast<int32_t>(i);
            }
            return -1;
        }
        const std::vector<QPDFObjectHandle>& pages = q->getAllPages();
        for (std::size_t i = 0; i < pages.size(); ++i) {
            if (pages[i].getObjGen() == target) return static_cast<int32_t>(i);
        }
        return -1;
    } catch (...) {
        return -1;  // not a page of its document
    }
}

namespace {

QPDFObjectHandle AnnotsOf(const PDPage& page)
{
    QPDFObjectHandle h = PageHandle(page);
    QPDFObjectHandle annots = h.getKey("/Annots");
    return annots.isArray() ? annots : QPDFObjectHandle::newArray();
}

}  // namespace

int32_t PDPageGetNumAnnots(const PDPage& page)
{
    return Guarded(kErrBadPDF, "PDPageGetNumAnnots", [&] {
        int32_t n = 0;
        for (QPDFObjectHandle a : AnnotsOf(page).aitems()) {
            if (a.isDictionary()) ++n;
        }
        return n;
    });
}

PDAnnot PDPageGetAnnot(const PDPage& page, int32_t index)
{
    return Guarded(kErrBadPDF, "PDPageGetAnnot", [&] {
        int32_t n = 0;
        for (QPDFObjectHandle a : AnnotsOf(page).aitems()) {
            if (!a.isDictionary()) continue;
            if (n++ == index) return PDAnnot(ToCos(a));
        }
        ASRaise(kErrRange, "annotation " + std::to_string(index));
    });
}

// Where the link annotations of a long document's pages are read from apart from its
// reading (PDPageGetAnnotsLinksApart): the reading keeps every object it resolves, a few KB
// a link, and a page worker meets pages of every part of the document. A link is parsed
// from the file at the offset the reading's cross-reference table gives, into the
// reading's objects (what it refers to is read as any object is) but not into its cache.
// Only a link kept in an object stream (of a file whose streams were not written out) is
// read through a second reading of the file, opened again every kLinkReadsPerReading
// links. Every link was read that way before: each worker's second reading kept up to 256
// links and a cross-reference table of its own, some 7 MB over eight workers of a
// 2,058-page manual.
struct detail::LinkSource {
    std::shared_ptr<InputSource> input;
    // Every object stored at a place of its own in the file, in order of number.
    struct Place {
        int number;
        int generation;
        qpdf_offset_t offset;
    };
    std::vector<Place> places;
};

namespace {

// Links read through one second reading before it is let go: the reading keeps what it
// has read, a few KB a link, and opening it again costs about as much as reading a few
// dozen links.
constexpr int kLinkReadsPerReading = 256;

// The link `item` names as a second reading of the file reads it, copied into the
// reading's objects; uninitialized when it is no link or that reading warns of it.
QPDFObjectHandle LinkFromSecondReading(detail::DocImpl& impl, QPDFObjectHandle item)
{
    if (impl.linkReader && impl.linkReads >= kLinkReadsPerReading) impl.linkReader.reset();
    if (!impl.linkReader) {
        impl.linkReader = detail::OpenPrivateReading(impl);
        impl.linkReads = 0;
        if (!impl.linkReader) return {};
    }
    ++impl.linkReads;
    QPDFObjectHandle apart = impl.linkReader->getObject(item.getObjGen());
    std::string text;
    if (apart.isDictionary()) {
        QPDFObjectHandle subtype = apart.getKey("/Subtype");
        if (subtype.isName() && subtype.getName() == "/Link") text = apart.unparseResolved();
    }
    if (impl.linkReader->anyWarnings()) {
        // A damaged object: the document's own reading meets it and reports or repairs as
        // it always has.
        impl.linkReader.reset();
        return {};
    }
    if (text.empty()) return {};
    return QPDFObjectHandle::parse(impl.qpdf.get(), text, "link annotation");
}

std::shared_ptr<detail::LinkSource> MakeLinkSource(const detail::DocImpl& impl)
{
    auto source = std::make_shared<detail::LinkSource>();
    source->input = detail::OpenReadingInputAgain(impl);
    if (!source->input) return nullptr;
    // The table is ordered by number.
    for (const auto& [id, entry] : impl.qpdf->getXRefTable()) {
        if (entry.getType() == 1) source->places.push_back({id.getObj(), id.getGen(), entry.getOffset()});
    }
    source->places.shrink_to_fit();
    return source;
}

// The object `id` parsed where the cross-reference table puts it, its references made in
// q; uninitialized when it is not there as the table says.
QPDFObjectHandle ParseObjectAt(detail::LinkSource& source, QPDFObjGen id, qpdf_offset_t offset, QPDF& q)
{
    static const std::string kWhat = "link annotation";
    InputSource& input = *source.input;
    input.seek(offset, SEEK_SET);
    QPDFTokenizer tokenizer;
    const QPDFTokenizer::Token number = tokenizer.readToken(source.input, kWhat, true);
    const QPDFTokenizer::Token generation = tokenizer.readToken(source.input, kWhat, true);
    const QPDFTokenizer::Token keyword = tokenizer.readToken(source.input, kWhat, true);
    if (number.getType() != QPDFTokenizer::tt_integer || generation.getType() != QPDFTokenizer::tt_integer ||
        !keyword.isWord("obj") || number.getValue() != std::to_string(id.getObj()) ||
        generation.getValue() != std::to_string(id.getGen()))
        return {};
    bool empty = false;
    QPDFObjectHandle object = QPDFObjectHandle::parse(source.input, kWhat, tokenizer, empty, nullptr, &q);
    if (empty) return {};
    return object;
}

// The link annotation `item` names, read apart as above; uninitialized when it is no link
// or cannot be read apart exactly (the document then reads it itself, as before).
QPDFObjectHandle LinkReadApart(detail::DocImpl& impl, QPDFObjectHandle item)
{
    try {
        if (!item.isIndirect() || impl.linkReaderRefused) return {};
        if (item.getOwningQPDF() != impl.qpdf.get()) return {};  // not of this reading
        if (impl.writeState || impl.repaired || impl.encrypted || !impl.qpdf || impl.qpdf->anyWarnings()) {
            // The document's own reading has gone its own way (a repair may have moved its
            // objects), or decrypts what it reads: from now on it reads its links itself.
            impl.linkSource.reset();
            impl.linkReader.reset();
            impl.linkReaderRefused = true;
            return {};
        }
        if (!impl.linkSource) {
            impl.linkSource = MakeLinkSource(impl);
            if (!impl.linkSource) {
                impl.linkReaderRefused = true;
                return {};
            }
        }
        const QPDFObjGen id = item.getObjGen();
        const std::vector<detail::LinkSource::Place>& places = impl.linkSource->places;
        const auto found = std::lower_bound(places.begin(), places.end(), id, [](const auto& place, QPDFObjGen wanted) {
            return place.number < wanted.getObj() || (place.number == wanted.getObj() && place.generation < wanted.getGen());
        });
        if (found == places.end() || found->number != id.getObj() || found->generation != id.getGen())
            return LinkFromSecondReading(impl, item);
        QPDFObjectHandle link = ParseObjectAt(*impl.linkSource, id, found->offset, *impl.qpdf);
        if (impl.qpdf->anyWarnings()) {
            // A damaged object, whose parse warned through the reading: the reading meets it
            // itself and reports or repairs as it always has.
            impl.qpdf->getWarnings();
            return {};
        }
        if (!link.isInitialized() || !link.isDictionary()) return {};
        QPDFObjectHandle subtype = link.getKey("/Subtype");
        if (!subtype.isName() || subtype.getName() != "/Link") return {};
        return link;
    } catch (...) {
        impl.linkReader.reset();
        // A parse that failed may have warned through the reading: those warnings are its own.
        try {
            if (impl.qpdf && impl.qpdf->anyWarnings()) impl.qpdf->getWarnings();
        } catch (...) {
        }
        return {};
    }
}

}  // namespace

std::vector<PDAnnot> PDPageGetAnnots(const PDPage& page)
{
    return Guarded(kErrBadPDF, "PDPageGetAnnots", [&] {
        std::vector<PDAnnot> annots;
        for (QPDFObjectHandle a : AnnotsOf(page).aitems()) {
            if (a.isDictionary()) annots.emplace_back(ToCos(a));
        }
        return annots;
    });
}

std::vector<PDAnnot> PDPageGetAnnotsLinksApart(const PDPage& page)
{
    return Guarded(kErrBadPDF, "PDPageGetAnnotsLinksApart", [&] {
        PageDoc(page);
        detail::DocImpl& impl = *page.Doc();
        std::vector<PDAnnot> annots;
        for (QPDFObjectHandle a : AnnotsOf(page).aitems()) {
            if (QPDFObjectHandle link = LinkReadApart(impl, a); link.isInitialized())
                annots.emplace_back(ToCos(link));
            else if (a.isDictionary())
                annots.emplace_back(ToCos(a));
        }
        return annots;
    });
}

CosObj PDAnnotGetCosObj(const PDAnnot& annot) { return annot.Obj(); }

ASAtom PDAnnotGetSubtype(const PDAnnot& annot)
{
    CosObj subtype = CosDictGetKeyString(annot.Obj(), "Subtype");
    return CosObjGetType(subtype) == CosName ? CosNameValue(subtype) : ASAtomNull;
}

ASFixedRect PDAnnotGetRect(const PDAnnot& annot)
{
    ASFixedRect r;
    if (!CosArrayToFixedRect(CosDictGetKeyString(annot.Obj(), "Rect"), &r)) return ASFixedRect{};
    return r;
}

int32_t PDAnnotGetFlags(const PDAnnot& annot)
{
    CosObj f = CosDictGetKeyString(annot.Obj(), "F");
    return CosObjGetType(f) == CosInteger ? CosIntegerValue(f) : 0;
}

CosObj PDAnnotGetAppearance(const PDAnnot& annot)
{
    CosObj ap = CosDictGetKeyString(annot.Obj(), "AP");
    if (CosObjGetType(ap) != CosDict) return CosObj();
    CosObj normal = CosDictGetKeyString(ap, "N");
    if (CosObjGetType(normal) == CosStream) return normal;
    if (CosObjGetType(normal) != CosDict) return CosObj();
    CosObj state = CosDictGetKeyString(annot.Obj(), "AS");
    if (CosObjGetType(state) != CosName) return CosObj();
    CosObj chosen = CosDictGetKeyString(normal, CosNameBytes(state));
    return CosObjGetType(chosen) == CosStream ? chosen : CosObj();
}

}  // namespace pdfl
