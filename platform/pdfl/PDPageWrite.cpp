/*
 * Overwrites entries of the target page's dictionary with imports from the source page, once both
 * handles and their documents have been checked. Entries such as the page boxes keep the target's
 * own values.
 */
#include "platform/pdfl/PDPageWrite.h"

#include "platform/pdfl/internal/WriteState.h"

#include <qpdf/QPDFPageObjectHelper.hh>

namespace pdfl {

void PDPageCopyContents(const PDPage& target, const PDPage& source)
{
    if (!target || !source || !target.Doc()->qpdf || !source.Doc()->qpdf) ASRaise(kErrBadParameter, "no page");
    detail::DocImpl& impl = *target.Doc();
    detail::Guarded(kErrBadPDF, "PDPageCopyContents", [&] {
        QPDFObjectHandle from = detail::OwnPageHandle(source);
        QPDFObjectHandle to = detail::OwnPageHandle(target);
        detail::KeepSourceOpen(impl, source.Doc());
        // getAttribute also searches the parent page tree nodes, so inherited resources are found.
        QPDFObjectHandle resources = QPDFPageObjectHelper(from).getAttribute("/Resources", false);
        to.replaceKey("/Resources", resources.isDictionary() ? detail::ImportObject(impl, resources)
                                                             : QPDFObjectHandle::newDictionary());
        for (const char* key : {"/Contents", "/Group"}) {
            QPDFObjectHandle value = from.getKey(key);
            if (value.isNull()) {
                // A key the source lacks must go, or the target's old content or group would
                // remain.
                to.removeKey(key);
            } else {
                to.replaceKey(key, detail::ImportObject(impl, value));
            }
        }
    });
}

}  // namespace pdfl
