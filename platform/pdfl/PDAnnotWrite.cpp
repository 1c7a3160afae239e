/*
 * Builds annotation dictionaries directly in the document's qpdf objects. PDPageAddNewAnnot
 * creates the annotation and links it with its page; the link functions then each replace one key
 * of the dictionary it returned, or of any other annotation dictionary. Arguments are checked
 * before the objects they concern are changed.
 */
#include "platform/pdfl/PDAnnotWrite.h"

#include "platform/pdfl/internal/DocImpl.h"
#include "platform/pdfl/internal/QpdfBridge.h"

#include <algorithm>

namespace pdfl {

namespace {

using detail::Guarded;
using detail::Qpdf;
using detail::ToCos;

// Whole values are written as integers, others with up to four decimals and no trailing zeros, so
// one and a half becomes 1.5.
QPDFObjectHandle Number(ASFixed value)
{
    if (value % kASFixedOne == 0) return QPDFObjectHandle::newInteger(value / kASFixedOne);
    return QPDFObjectHandle::newReal(ASFixedToFloat(value), 4, true);
}

// Only the object's type is checked, not its /Subtype, so a dictionary of another kind passes too.
QPDFObjectHandle AnnotDict(const PDAnnot& annot)
{
    QPDFObjectHandle h = Qpdf(annot.Obj());
    if (!h.isDictionary()) ASRaise(kErrBadParameter, "not an annotation");
    return h;
}

}  // namespace

PDAnnot PDPageAddNewAnnot(const PDPage& page, int32_t addAfter, ASAtom subtype, const ASFixedRect& rect)
{
    // A document still waiting for its password has no qpdf, so this is tested before the pointer
    // is followed.
    if (!page || !page.Doc()->qpdf) ASRaise(kErrBadParameter, "no page");
    if (subtype == ASAtomNull) ASRaise(kErrBadParameter, "no annotation subtype");
    QPDF& q = *page.Doc()->qpdf;
    return Guarded(kErrGeneral, "PDPageAddNewAnnot", [&] {
        QPDFObjectHandle pageDict = Qpdf(page.Obj());
        QPDFObjectHandle annots = pageDict.getKey("/Annots");
        if (!annots.isArray()) {
            annots = QPDFObjectHandle::newArray();
            pageDict.replaceKey("/Annots", annots);
        }
        const int count = annots.getArrayNItems();
        // With three annotations, -1 gives position 0, while 2 and kPDAnnotAfterLast both give 3;
        // an addAfter of 3 gives 4 and is refused.
        const int at = addAfter == kPDAnnotAfterLast ? count : addAfter + 1;
        if (at < 0 || at > count) ASRaise(kErrRange, "annotation position");
        // The annotation becomes an indirect object so that /Annots holds a reference to it. It is
        // made after the range check, so a refused position leaves no stray object behind.
        QPDFObjectHandle annot = q.makeIndirectObject(QPDFObjectHandle::newDictionary());
        annot.replaceKey("/Type", QPDFObjectHandle::newName("/Annot"));
        annot.replaceKey("/Subtype", QPDFObjectHandle::newName(std::string("/").append(ASAtomGetString(subtype))));
        QPDFObjectHandle box = QPDFObjectHandle::newArray();
        // The corners may come in either order: left 200 and right 100 are written as 100 and 200.
        box.appendItem(Number(std::min(rect.left, rect.right)));
        box.appendItem(Number(std::min(rect.bottom, rect.top)));
        box.appendItem(Number(std::max(rect.left, rect.right)));
        box.appendItem(Number(std::max(rect.bottom, rect.top)));
        annot.replaceKey("/Rect", box);
        annot.replaceKey("/P", pageDict);
        annots.insertItem(at, annot);
        return PDAnnot(ToCos(annot));
    });
}

void PDLinkAnnotSetNoBorder(const PDAnnot& annot)
{
    QPDFObjectHandle h = AnnotDict(annot);
    Guarded(kErrGeneral, "PDLinkAnnotSetNoBorder",
            [&] { h.replaceKey("/BS", QPDFObjectHandle::parse("<< /W 0 >>")); });
}

void PDLinkAnnotSetURI(const PDAnnot& annot, std::string_view uri)
{
    QPDFObjectHandle h = AnnotDict(annot);
    Guarded(kErrGeneral, "PDLinkAnnotSetURI", [&] {
        QPDFObjectHandle action = QPDFObjectHandle::newDictionary();
        action.replaceKey("/S", QPDFObjectHandle::newName("/URI"));
        action.replaceKey("/Type", QPDFObjectHandle::newName("/Action"));
        action.replaceKey("/URI", QPDFObjectHandle::newString(std::string(uri)));
        h.replaceKey("/A", action);
    });
}

void PDLinkAnnotSetDest(const PDAnnot& annot, const PDPage& page, ASFixed left, ASFixed top)
{
    QPDFObjectHandle h = AnnotDict(annot);
    if (!page || !page.Doc()->qpdf) ASRaise(kErrBadParameter, "no page");
    // The destination refers to the page object itself, and such a reference has meaning only
    // inside the document that owns it.
    if (h.getOwningQPDF() != page.Doc()->qpdf.get()) ASRaise(kErrBadParameter, "a page of another document");
    Guarded(kErrGeneral, "PDLinkAnnotSetDest", [&] {
        QPDFObjectHandle dest = QPDFObjectHandle::newArray();
        dest.appendItem(Qpdf(page.Obj()));
        dest.appendItem(QPDFObjectHandle::newName("/XYZ"));
        // Integer division drops the fraction: 72.9 points becomes 72 and -0.5 becomes 0.
        dest.appendItem(QPDFObjectHandle::newInteger(left / kASFixedOne));
        dest.appendItem(QPDFObjectHandle::newInteger(top / kASFixedOne));
        dest.appendItem(QPDFObjectHandle::newInteger(0));
        h.replaceKey("/Dest", dest);
    });
}

}  // namespace pdfl
