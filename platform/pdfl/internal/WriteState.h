#pragma once

// What the writing calls keep with a document (DocImpl::writeState). Only platform/pdfl
// sources include this.

#include "platform/pdfl/PDDocWrite.h"
#include "platform/pdfl/internal/DocImpl.h"

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace pdfl::detail {

struct WriteState {
    // Documents whose objects were copied in: qpdf reads their stream data only when
    // the copy is written, so they stay open until then.
    std::vector<std::shared_ptr<DocImpl>> sources;
    // Highest PDF version of the documents copied in ("1.7").
    std::string minimumVersion = "1.4";
    bool standardHandler = false;
    std::optional<StdSecurityData> security;
    // Work done just before the document is written (fonts finished, ...), in order.
    std::vector<std::function<void(QPDF&)>> beforeSave;
    // What fonts made in this document need while it is open (their character maps).
    std::vector<std::shared_ptr<const void>> fontData;
};

// The write state of doc, made on first use.
WriteState& WriteStateOf(DocImpl& impl);
// Remembers that objects of source were copied into target.
void KeepSourceOpen(DocImpl& target, const std::shared_ptr<DocImpl>& source);
// The page list after a change of the page tree.
void RefreshPages(DocImpl& impl);
// h (an object of another document, or of this one) as an object of target: indirect
// objects are copied with qpdf's foreign-object copier (once each), direct containers
// are rebuilt with their members imported.
QPDFObjectHandle ImportObject(DocImpl& target, QPDFObjectHandle h);
// Records the glyphs of two-byte codes shown in a font made for writing (so the saved
// program keeps them); other fonts are left alone.
void NoteGlyphsUsed(const CosObj& fontDict, std::string_view codes);

}  // namespace pdfl::detail
