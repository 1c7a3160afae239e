#include "platform/pdfl/PDPage.h"

#include "platform/pdfl/internal/DocImpl.h"

#include <qpdf/QPDFPageObjectHelper.hh>
#include <qpdf/QPDFTokenizer.hh>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <optional>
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

namespace {
QPDFObjectHandle PageReadApart(detail::DocImpl& impl, std::size_t index);
}  // namespace

PDPage PDDocAcquirePage(const PDDoc& doc, int32_t index)
{
    detail::QpdfOf(doc);
    detail::DocImpl& impl = detail::ImplOf(doc);
    if (index < 0 || static_cast<size_t>(index) >= impl.pages.size()) {
        ASRaise(kErrRange, "page " + std::to_string(index));
    }
    if (QPDFObjectHandle apart = PageReadApart(impl, static_cast<std::size_t>(index)); apart.isInitialized())
        return PDPage(doc.Impl(), ToCos(apart), index);
    return PDPage(doc.Impl(), ToCos(impl.pages[static_cast<size_t>(index)]), index);
}

QPDFObjectHandle detail::OwnPageHandle(const PDPage& page)
{
    QPDFObjectHandle h = PageHandle(page);
    const DocImpl& impl = *page.Doc();
    if (h.isIndirect() || page.Index() < 0 || static_cast<std::size_t>(page.Index()) >= impl.pages.size()) return h;
    return impl.pages[static_cast<std::size_t>(page.Index())];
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
    // The page itself, as its document's objects name it, not a copy read apart.
    return ToCos(detail::OwnPageHandle(page));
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

// Where the pages and link annotations of a long document are read from apart from its
// reading (PDDocAcquirePage, PDPageGetAnnotsLinksApart): the reading keeps every object it
// resolves, a few KB a page or a link, and a page worker meets pages of every part of the
// document. Such an object is parsed from the file at the offset the reading's
// cross-reference table gives, into the reading's objects (what it refers to is read as
// any object is) but not into its cache. Only a link kept in an object stream (of a file
// whose streams were not written out) is read through a second reading of the file,
// opened again every kLinkReadsPerReading links. Every link was read that way before: each
// worker's second reading kept up to 256 links and a cross-reference table of its own,
// some 7 MB over eight workers of a 2,058-page manual.
struct detail::ApartSource {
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
QPDFObjectHandle LinkFromSecondReading(detail::DocImpl& impl, QPDFObjGen id)
{
    if (impl.linkReader && impl.linkReads >= kLinkReadsPerReading) impl.linkReader.reset();
    if (!impl.linkReader) {
        impl.linkReader = detail::OpenPrivateReading(impl);
        impl.linkReads = 0;
        if (!impl.linkReader) return {};
    }
    ++impl.linkReads;
    QPDFObjectHandle apart = impl.linkReader->getObject(id);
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

std::shared_ptr<detail::ApartSource> MakeApartSource(const detail::DocImpl& impl)
{
    auto source = std::make_shared<detail::ApartSource>();
    source->input = detail::OpenReadingInputAgain(impl);
    if (!source->input) return nullptr;
    // The table is ordered by number.
    for (const auto& [id, entry] : impl.qpdf->getXRefTable()) {
        if (entry.getType() == 1) source->places.push_back({id.getObj(), id.getGen(), entry.getOffset()});
    }
    source->places.shrink_to_fit();
    return source;
}

const std::string kReadApart = "object read apart";

// Places the tokenizer just after the "id obj" that the cross-reference table puts at
// offset; false when the file does not have it there.
bool SeekObjectAt(detail::ApartSource& source, QPDFTokenizer& tokenizer, QPDFObjGen id, qpdf_offset_t offset)
{
    source.input->seek(offset, SEEK_SET);
    const QPDFTokenizer::Token number = tokenizer.readToken(source.input, kReadApart, true);
    const QPDFTokenizer::Token generation = tokenizer.readToken(source.input, kReadApart, true);
    const QPDFTokenizer::Token keyword = tokenizer.readToken(source.input, kReadApart, true);
    return number.getType() == QPDFTokenizer::tt_integer && generation.getType() == QPDFTokenizer::tt_integer &&
           keyword.isWord("obj") && number.getValue() == std::to_string(id.getObj()) &&
           generation.getValue() == std::to_string(id.getGen());
}

// The object `id` parsed where the cross-reference table puts it, its references made in
// q, the tokenizer left just after it; uninitialized when it is not there as the table says.
QPDFObjectHandle ParseObjectAt(detail::ApartSource& source, QPDFTokenizer& tokenizer, QPDFObjGen id,
                               qpdf_offset_t offset, QPDF& q)
{
    if (!SeekObjectAt(source, tokenizer, id, offset)) return {};
    bool empty = false;
    QPDFObjectHandle object = QPDFObjectHandle::parse(source.input, kReadApart, tokenizer, empty, nullptr, &q);
    if (empty) return {};
    return object;
}

// Whether objects may be read apart from the document's reading now, with the source made
// when first wanted. Once the reading has gone its own way (a repair may have moved its
// objects), or when it decrypts what it reads, it reads every object itself from then on.
bool ApartReadable(detail::DocImpl& impl)
{
    if (impl.apartRefused) return false;
    if (impl.writeState || impl.repaired || impl.encrypted || !impl.qpdf || impl.qpdf->anyWarnings()) {
        impl.apartSource.reset();
        impl.linkReader.reset();
        impl.pageApart = {};
        impl.apartRefused = true;
        return false;
    }
    if (!impl.apartSource) {
        impl.apartSource = MakeApartSource(impl);
        if (!impl.apartSource) {
            impl.apartRefused = true;
            return false;
        }
    }
    return true;
}

// Where the file keeps object id on a place of its own; nullopt when it lies in an object
// stream (or nowhere).
std::optional<qpdf_offset_t> PlaceOf(const detail::ApartSource& source, QPDFObjGen id)
{
    const std::vector<detail::ApartSource::Place>& places = source.places;
    const auto found = std::lower_bound(places.begin(), places.end(), id, [](const auto& place, QPDFObjGen wanted) {
        return place.number < wanted.getObj() || (place.number == wanted.getObj() && place.generation < wanted.getGen());
    });
    if (found == places.end() || found->number != id.getObj() || found->generation != id.getGen()) return std::nullopt;
    return found->offset;
}

// Object id parsed apart at offset; uninitialized when it is not there as the table says
// or its parse warned (a damaged object: the reading meets it itself and reports or
// repairs as it always has; the warnings its parse raised through the reading go with it).
// The tokenizer is left just after the object, for what follows it (a stream's data).
QPDFObjectHandle ReadApartAt(detail::DocImpl& impl, QPDFTokenizer& tokenizer, QPDFObjGen id, qpdf_offset_t offset)
{
    QPDFObjectHandle object = ParseObjectAt(*impl.apartSource, tokenizer, id, offset, *impl.qpdf);
    if (impl.qpdf->anyWarnings()) {
        impl.qpdf->getWarnings();
        return {};
    }
    return object;
}

QPDFObjectHandle ReadApartAt(detail::DocImpl& impl, QPDFObjGen id, qpdf_offset_t offset)
{
    QPDFTokenizer tokenizer;
    return ReadApartAt(impl, tokenizer, id, offset);
}

// Drops the warnings a failed parse apart may have raised through the reading: they are
// its own.
void DropApartWarnings(detail::DocImpl& impl) noexcept
{
    try {
        if (impl.qpdf && impl.qpdf->anyWarnings()) impl.qpdf->getWarnings();
    } catch (...) {
    }
}

// Pages read apart: only those of a long document that is only read and whose page list
// holds numbers (see PageList), where the reading would otherwise keep every page it
// converted (2-3.5 KB a page of a repeated manual, its resources inline).
constexpr std::size_t kPagesKeptWhole = 256;

bool PagesReadApart(const detail::DocImpl& impl)
{
    return impl.unpackObjectStreams && impl.pages.Tree() && impl.pages.size() > kPagesKeptWhole;
}

// Whether a resource dictionary read apart serves as the reading's own would: no resource
// in it is a dictionary written inline (fonts, images and forms are known by their numbers,
// and an inline one parsed afresh for every page would be read again as a new one). Read
// from the dictionary's text, which names the objects it refers to by number without
// reading them: three levels of dictionaries (resources, category, resource) mean one is
// inline. A string that holds "<<" counts as one too, which only keeps the dictionary
// the reading's own.
bool NamesResourcesByNumber(QPDFObjectHandle resources)
{
    const std::string text = resources.unparse();
    int depth = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text.compare(i, 2, "<<") == 0) {
            if (++depth > 2) return false;
            ++i;
        } else if (text.compare(i, 2, ">>") == 0) {
            --depth;
            ++i;
        }
    }
    return true;
}

// The resources of a page read apart, when the page names a dictionary of them by number,
// read apart too and put in the page's copy in place of the number: parsed as the
// reading's own object, a long document's pages left a dictionary each in the readings
// that converted them (1.6 KB a page of a manual, held by every worker that met it). The
// objects they name are the reading's own as before.
void ResourcesReadApart(detail::DocImpl& impl, QPDFObjectHandle page)
{
    QPDFObjectHandle named = page.getKey("/Resources");
    if (!named.isIndirect() || named.getOwningQPDF() != impl.qpdf.get()) return;
    const std::optional<qpdf_offset_t> offset = PlaceOf(*impl.apartSource, named.getObjGen());
    if (!offset) return;
    QPDFObjectHandle resources = ReadApartAt(impl, named.getObjGen(), *offset);
    if (!resources.isInitialized() || !resources.isDictionary() || !NamesResourcesByNumber(resources)) return;
    page.replaceKey("/Resources", resources);
}

// Page `index` of impl read apart as above, the last one kept for the calls that ask for
// it again; uninitialized when the page is read as the reading's own object.
QPDFObjectHandle PageReadApart(detail::DocImpl& impl, std::size_t index)
{
    if (!PagesReadApart(impl)) return {};
    if (impl.pageApart.second.isInitialized() && impl.pageApart.first == index) return impl.pageApart.second;
    try {
        impl.pageApart = {};
        if (!ApartReadable(impl)) return {};
        const QPDFObjGen id = impl.pages.ObjGen(index);
        const std::optional<qpdf_offset_t> offset = PlaceOf(*impl.apartSource, id);
        if (!offset) return {};
        QPDFObjectHandle page = ReadApartAt(impl, id, *offset);
        if (!page.isInitialized() || !page.isDictionary()) return {};
        ResourcesReadApart(impl, page);
        impl.pageApart = {index, page};
        return page;
    } catch (...) {
        DropApartWarnings(impl);
        return {};
    }
}

// The decoded data of the stream `id` of impl read apart where the file keeps it, when it is
// there whole, as qpdf would read it without a warning (the dictionary, "stream" and one
// line end, /Length bytes, "endstream"), and filtered by FlateDecode without parameters
// (see DecodePlainFlate); nullopt otherwise.
std::optional<std::string> StreamReadApart(detail::DocImpl& impl, QPDFObjGen id, std::size_t limit)
{
    const std::optional<qpdf_offset_t> offset = PlaceOf(*impl.apartSource, id);
    if (!offset) return std::nullopt;
    detail::ApartSource& source = *impl.apartSource;
    QPDFTokenizer tokenizer;
    QPDFObjectHandle dict = ReadApartAt(impl, tokenizer, id, *offset);
    if (!dict.isInitialized() || !dict.isDictionary() ||
        !tokenizer.readToken(source.input, kReadApart, true).isWord("stream"))
        return std::nullopt;
    char end = 0;
    if (source.input->read(&end, 1) != 1) return std::nullopt;
    if (end == '\r' && source.input->read(&end, 1) != 1) return std::nullopt;
    if (end != '\n') return std::nullopt;
    const qpdf_offset_t data = source.input->tell();
    // A length named by number is the reading's own object, as when the reading reads the
    // stream; what reading it warns of is left for the reading to report.
    QPDFObjectHandle length = dict.getKey("/Length");
    if (!length.isInteger() || impl.qpdf->anyWarnings()) return std::nullopt;
    const long long size = length.getIntValue();
    if (size < 0 || static_cast<unsigned long long>(size) > limit) return std::nullopt;
    std::string raw(static_cast<std::size_t>(size), '\0');
    source.input->seek(data, SEEK_SET);
    if (source.input->read(raw.data(), raw.size()) != raw.size() ||
        !tokenizer.readToken(source.input, kReadApart, true).isWord("endstream"))
        return std::nullopt;
    std::string decoded;
    if (!detail::DecodePlainFlate(dict, std::move(raw), limit, decoded)) return std::nullopt;
    return decoded;
}

// The annotations the list `annots` (a page's /Annots) names, when it is an indirect array
// of references only, read apart where the file keeps it as the pages are: parsed as the
// reading's own object, the list made the reading hold an entry for every annotation in
// it, links read apart included (0.6 KB a page of a 4,116-page manual). Nullopt when the
// list is read as the reading's own object.
std::optional<std::vector<QPDFObjGen>> AnnotListReadApart(detail::DocImpl& impl, QPDFObjectHandle annots)
{
    // More than any page has: a longer list is read as the reading's own.
    constexpr std::size_t kMostAnnotsApart = 1 << 16;
    try {
        if (!PagesReadApart(impl) || !annots.isIndirect() || annots.getOwningQPDF() != impl.qpdf.get() ||
            !ApartReadable(impl))
            return std::nullopt;
        const QPDFObjGen id = annots.getObjGen();
        const std::optional<qpdf_offset_t> offset = PlaceOf(*impl.apartSource, id);
        if (!offset) return std::nullopt;
        QPDFTokenizer tokenizer;
        const auto next = [&] { return tokenizer.readToken(impl.apartSource->input, kReadApart, true); };
        const auto number = [](const QPDFTokenizer::Token& token) -> std::optional<int> {
            if (token.getType() != QPDFTokenizer::tt_integer || token.getValue().size() > 9) return std::nullopt;
            return std::stoi(token.getValue());
        };
        if (!SeekObjectAt(*impl.apartSource, tokenizer, id, *offset) || next().getType() != QPDFTokenizer::tt_array_open)
            return std::nullopt;
        std::vector<QPDFObjGen> ids;
        for (;;) {
            const QPDFTokenizer::Token first = next();
            if (first.getType() == QPDFTokenizer::tt_array_close) break;
            const std::optional<int> referred = number(first);
            const std::optional<int> referredGeneration = number(next());
            if (!referred || !referredGeneration || *referred <= 0 || !next().isWord("R") ||
                ids.size() >= kMostAnnotsApart)
                return std::nullopt;
            ids.emplace_back(*referred, *referredGeneration);
        }
        if (!next().isWord("endobj") || impl.qpdf->anyWarnings()) {
            DropApartWarnings(impl);
            return std::nullopt;
        }
        return ids;
    } catch (...) {
        DropApartWarnings(impl);
        return std::nullopt;
    }
}

// The link annotation object `id` of impl, read apart as above; uninitialized when it is
// no link or cannot be read apart exactly (the document then reads it itself, as before).
QPDFObjectHandle LinkReadApart(detail::DocImpl& impl, QPDFObjGen id)
{
    try {
        if (!ApartReadable(impl)) return {};
        const std::optional<qpdf_offset_t> offset = PlaceOf(*impl.apartSource, id);
        if (!offset) return LinkFromSecondReading(impl, id);
        QPDFObjectHandle link = ReadApartAt(impl, id, *offset);
        if (!link.isInitialized() || !link.isDictionary()) return {};
        QPDFObjectHandle subtype = link.getKey("/Subtype");
        if (!subtype.isName() || subtype.getName() != "/Link") return {};
        return link;
    } catch (...) {
        impl.linkReader.reset();
        DropApartWarnings(impl);
        return {};
    }
}

// The same for the annotation `item` names.
QPDFObjectHandle LinkReadApart(detail::DocImpl& impl, QPDFObjectHandle item)
{
    if (!item.isIndirect() || item.getOwningQPDF() != impl.qpdf.get()) return {};  // not of this reading
    return LinkReadApart(impl, item.getObjGen());
}

}  // namespace

std::optional<std::string> detail::PageContentsReadApart(const PDPage& page)
{
    PageDoc(page);
    detail::DocImpl& impl = *page.Doc();
    QPDFObjectHandle h = PageHandle(page);
    if (h.isIndirect() || !PagesReadApart(impl)) return std::nullopt;
    try {
        if (!ApartReadable(impl)) return std::nullopt;
        QPDFObjectHandle contents = h.getKey("/Contents");
        std::vector<QPDFObjGen> streams;
        if (contents.isIndirect()) {
            streams.push_back(contents.getObjGen());
        } else if (contents.isArray()) {
            for (QPDFObjectHandle item : contents.aitems()) {
                if (!item.isIndirect()) return std::nullopt;
                streams.push_back(item.getObjGen());
            }
        } else {
            return std::nullopt;
        }
        // As ReadPageContents joins them.
        std::string joined;
        for (const QPDFObjGen& id : streams) {
            const std::size_t limit = kMaxDecodedStreamBytes - std::min(joined.size(), kMaxDecodedStreamBytes);
            std::optional<std::string> part = StreamReadApart(impl, id, limit);
            if (!part) return std::nullopt;
            joined += *part;
            joined += '\n';
        }
        return joined;
    } catch (...) {
        DropApartWarnings(impl);
        return std::nullopt;
    }
}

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
        if (const auto ids = AnnotListReadApart(impl, PageHandle(page).getKey("/Annots"))) {
            for (const QPDFObjGen& id : *ids) {
                if (QPDFObjectHandle link = LinkReadApart(impl, id); link.isInitialized())
                    annots.emplace_back(ToCos(link));
                else if (QPDFObjectHandle a = impl.qpdf->getObject(id); a.isDictionary())
                    annots.emplace_back(ToCos(a));
            }
            return annots;
        }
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
