#pragma once

// Documents. A PDDoc is a shared handle: copies name the same open document, which stays
// open until PDDocClose has been called on every handle or the last handle is gone. Pages,
// content and Cos objects taken from a document must not outlive it.
//
// Failures raise PdflError: kErrFileOpen (missing/unreadable file), kErrBadPDF (damaged
// beyond what qpdf can repair), kErrNeedPassword (encrypted and no password accepted),
// kErrNotInitialized (no session on this thread).

#include "platform/pdfl/CosObj.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace pdfl {

namespace detail { struct DocImpl; }

class PDDoc {
public:
    PDDoc() = default;  // no document
    explicit operator bool() const noexcept { return m_impl != nullptr; }
    friend bool operator==(const PDDoc& a, const PDDoc& b) noexcept { return a.m_impl == b.m_impl; }

    // For the stand-in's own sources.
    const std::shared_ptr<detail::DocImpl>& Impl() const noexcept { return m_impl; }
    explicit PDDoc(std::shared_ptr<detail::DocImpl> impl) noexcept : m_impl(std::move(impl)) {}

private:
    std::shared_ptr<detail::DocImpl> m_impl;
};

// Permission requests.
using PDPermReqObj = int32_t;
inline constexpr PDPermReqObj PDPermReqObjDoc = 1;
inline constexpr PDPermReqObj PDPermReqObjPage = 2;
inline constexpr PDPermReqObj PDPermReqObjAnnot = 6;
inline constexpr PDPermReqObj PDPermReqObjForm = 7;

using PDPermReqOpr = int32_t;
inline constexpr PDPermReqOpr PDPermReqOprOpen = 2;
inline constexpr PDPermReqOpr PDPermReqOprSecure = 3;
inline constexpr PDPermReqOpr PDPermReqOprModify = 5;
inline constexpr PDPermReqOpr PDPermReqOprCopy = 6;
inline constexpr PDPermReqOpr PDPermReqOprAccessible = 7;
inline constexpr PDPermReqOpr PDPermReqOprPrintLow = 8;
inline constexpr PDPermReqOpr PDPermReqOprPrintHigh = 9;
inline constexpr PDPermReqOpr PDPermReqOprFillIn = 10;
inline constexpr PDPermReqOpr PDPermReqOprAssemble = 11;

using PDPermReqStatus = int32_t;
inline constexpr PDPermReqStatus PDPermReqDenied = -1;
inline constexpr PDPermReqStatus PDPermReqGranted = 0;
inline constexpr PDPermReqStatus PDPermReqUnknownOperation = 2;

// Called by PDDocOpenEx when the document is encrypted and the empty password does not
// open it. The procedure obtains passwords (e.g. by asking the user) and tries each with
// PDDocPermRequest(doc, PDPermReqObjDoc, PDPermReqOprOpen, password); it returns true
// once one was granted. Only PDDocPermRequest may be called on doc inside it.
using PDAuthProcEx = std::function<bool(const PDDoc& doc)>;

// The page list of an opened file (its page tree as walked at open), for another reading
// of the same file to take instead of walking the tree itself: qpdf keeps every page
// object it has read, so each reading that walks the tree holds the whole of it. With it
// go the objects of the file's object streams, decoded once (by this reading, or by the
// first other reading to open with the list), for the other readings to find one by one
// instead of parsing whole streams.
struct PDDocKnownPages;
// Null when the list may not serve another reading: a document read from memory,
// repaired, warned about or changed through the writing calls. Only the thread that uses
// doc may call it.
std::shared_ptr<const PDDocKnownPages> PDDocGetKnownPages(const PDDoc& doc);

// Opens a PDF file. A damaged cross-reference table or trailer is rebuilt when doRepair is
// true; with false such files fail with kErrBadPDF. knownPages (PDDocGetKnownPages of
// another reading of the file) gives the page list when it is still the same file and
// this reading meets nothing to warn about at open; otherwise the tree is walked.
// unpackObjectStreams reads a long file (over 256 pages) that keeps objects in object
// streams with those decoded at open and read one by one (see PDDocKnownPages), for a
// document that is only read: the same objects, but whatever saves the document itself
// would find none of them in object streams.
PDDoc PDDocOpenEx(const std::filesystem::path& file, const PDAuthProcEx& authProc = {},
                  bool doRepair = true, std::shared_ptr<const PDDocKnownPages> knownPages = {},
                  bool unpackObjectStreams = false);
// Same for a file held in memory (name is used in error texts only).
PDDoc PDDocOpenFromMemory(std::string data, std::string_view name = "memory",
                          const PDAuthProcEx& authProc = {}, bool doRepair = true);
void PDDocClose(PDDoc& doc) noexcept;

// Open request with a password: granted when it is the user or owner password (the
// document then opens with it). Other operations: granted when the document is not
// encrypted, was opened with the owner password, or its permission flags allow it.
// Passwords are never stored beyond the open document or written to any log.
PDPermReqStatus PDDocPermRequest(const PDDoc& doc, PDPermReqObj obj, PDPermReqOpr opr,
                                 std::string_view password = {});

int32_t PDDocGetNumPages(const PDDoc& doc);
std::filesystem::path PDDocGetPath(const PDDoc& doc);
bool PDDocIsEncrypted(const PDDoc& doc);
bool PDDocOpenedWithOwnerPassword(const PDDoc& doc);
// True when qpdf had to repair the file or warned while reading it.
bool PDDocWasRepaired(const PDDoc& doc);

CosObj PDDocGetCatalog(const PDDoc& doc);
CosObj PDDocGetTrailer(const PDDoc& doc);
// The Info dictionary's value for key ("Title", "Author", ...) as its raw bytes (PDFDoc
// encoding or UTF-16BE with BOM, decrypted); empty when absent or not a string.
std::string PDDocGetInfo(const PDDoc& doc, std::string_view key);

// Name trees: PDDocGetNameTree(doc, "Dests") gives the catalogue's /Names /Dests tree
// (an invalid tree when absent). Lookups take the key's raw bytes.
class PDNameTree {
public:
    PDNameTree() = default;
    explicit PDNameTree(CosObj root) : m_root(std::move(root)) {}
    const CosObj& Root() const noexcept { return m_root; }

private:
    CosObj m_root;
};
PDNameTree PDDocGetNameTree(const PDDoc& doc, std::string_view name);
bool PDNameTreeIsValid(const PDNameTree& tree);
CosObj PDNameTreeLookup(const PDNameTree& tree, std::string_view key);  // null when absent

// Calls proc once for every distinct font dictionary used by pages first..last (0-based,
// inclusive; -1 = to the end), including fonts of forms, patterns, Type 3 glyph resources
// and annotation appearances (to a fixed depth). proc returns false to stop.
using PDDocEnumFontsProc = std::function<bool(const CosObj& fontDict, int32_t pageIndex)>;
void PDDocEnumFonts(const PDDoc& doc, int32_t firstPage, int32_t lastPage,
                    const PDDocEnumFontsProc& proc);

}  // namespace pdfl
