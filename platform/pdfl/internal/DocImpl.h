#pragma once

// The open document behind a PDDoc handle. Only platform/pdfl sources include this.

#include "platform/pdfl/PDDoc.h"
#include "platform/pdfl/internal/QpdfBridge.h"

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace pdfl::detail {

struct WriteState;

struct DocImpl {
    DocImpl() = default;
    DocImpl(const DocImpl&) = delete;
    DocImpl& operator=(const DocImpl&) = delete;
    // Drops this thread's cached fonts and functions of the document when it is the
    // last owner of its qpdf.
    ~DocImpl();

    std::filesystem::path path;  // empty for documents opened from memory
    std::string name;            // for error texts
    std::string memory;          // the file's bytes when opened from memory (or repaired)
    bool inMemory = false;       // read from memory rather than from path
    bool doRepair = true;

    std::shared_ptr<QPDF> qpdf;  // null until the document was opened (authorised)
    bool encrypted = false;
    bool ownerMatched = false;
    bool repaired = false;
    std::vector<QPDFObjectHandle> pages;  // the page tree, flattened once at open
    // What the writing calls add: documents whose objects were copied in, new security,
    // fonts being built (see internal/WriteState.h); null until a writing call needs it.
    std::shared_ptr<WriteState> writeState;
    // The page drawing's own reader of the file (PDPageDraw.cpp), made on first use.
    std::shared_ptr<void> drawReader;
};

// The document's qpdf, raising kErrBadParameter for an empty handle and
// kErrNeedPassword while it is not authorised.
QPDF& QpdfOf(const PDDoc& doc);
DocImpl& ImplOf(const PDDoc& doc);

// Lets qpdf's warning list (kept in memory) not grow without bound on damaged files.
void DrainWarnings(DocImpl& impl) noexcept;

}  // namespace pdfl::detail
