#pragma once

// The open document behind a PDDoc handle. Only platform/pdfl sources include this.

#include "platform/pdfl/PDDoc.h"
#include "platform/pdfl/internal/PageList.h"
#include "platform/pdfl/internal/QpdfBridge.h"

#include <sys/stat.h>

#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace pdfl::detail {

struct WriteState;

// What tells the file a document was read from apart from any later one at its path.
struct FileIdentity {
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    timespec modified{};

    static FileIdentity Of(const struct stat& status) noexcept;
    bool operator==(const FileIdentity& other) const noexcept;
};

}  // namespace pdfl::detail

namespace pdfl {

struct PDDocKnownPages {
    detail::FileIdentity file;
    detail::KnownPageTree tree;
    // The objects of the file's object streams written out one by one, to be read after
    // the file's bytes (see internal/UnpackedObjectStreams.h): those the first reading had
    // at hand, or else those the first reading to open with the list writes from its own
    // reading of the file for every other (UnpackedFor); null when there are none.
    std::shared_ptr<const std::string> unpackedObjects;
    bool unpackLooked = false;  // the first reading looked for them: unpackedObjects is all
    mutable std::once_flag unpackOnce;
    mutable std::shared_ptr<const std::string> unpackedByReading;
};

}  // namespace pdfl

namespace pdfl {
class PDPage;
}  // namespace pdfl

namespace pdfl::detail {

struct ApartSource;

struct DocImpl {
    // Counts the documents open in the process (see ~DocImpl).
    DocImpl();
    DocImpl(const DocImpl&) = delete;
    DocImpl& operator=(const DocImpl&) = delete;
    // Drops this thread's cached fonts and functions of the document when it is the
    // last owner of its qpdf; the last document of the process lets libtiff go.
    ~DocImpl();

    std::filesystem::path path;  // empty for documents opened from memory
    std::string name;            // for error texts
    std::string memory;          // the file's bytes when opened from memory (or repaired)
    bool inMemory = false;       // read from memory rather than from path
    bool doRepair = true;
    std::optional<FileIdentity> file;  // of the opened file; unset for memory documents

    std::shared_ptr<QPDF> qpdf;  // null until the document was opened (authorised)
    bool encrypted = false;
    bool ownerMatched = false;
    bool repaired = false;
    PageList pages;  // the page tree, flattened once at open
    // Another reading's page list to take at open instead of walking the tree (see
    // PDDocOpenEx); let go once the document is open.
    std::shared_ptr<const PDDocKnownPages> knownPages;
    // The file's object streams written out (see internal/UnpackedObjectStreams.h), for its
    // private readings and other readings of the file to read after its bytes: those the
    // document was read with, or written from it when first wanted (UnpackedObjectsOf).
    bool unpackObjectStreams = false;  // read with them from the start (see PDDocOpenEx)
    mutable std::shared_ptr<const std::string> unpackedObjects;
    mutable bool unpackLooked = false;  // UnpackedObjectsOf has looked for them
    // What the writing calls add: documents whose objects were copied in, new security,
    // fonts being built (see internal/WriteState.h); null until a writing call needs it.
    std::shared_ptr<WriteState> writeState;
    // The page drawing's own reader of the file (PDPageDraw.cpp), made on first use.
    std::shared_ptr<void> drawReader;
    // What a long document's pages, annotation lists and links are read apart from
    // (PDPage.cpp), made on first use: the file itself, or for a link kept in an object
    // stream a second reading of the file, made anew after kLinkReadsPerReading links
    // (linkReads counts them).
    std::shared_ptr<ApartSource> apartSource;
    std::shared_ptr<QPDF> linkReader;
    int linkReads = 0;
    bool apartRefused = false;  // nothing can be read apart: objects are read as they are
    // The page last read apart (see PDDocAcquirePage), by its place in the page list.
    std::pair<std::size_t, QPDFObjectHandle> pageApart;
};

// The document's qpdf, raising kErrBadParameter for an empty handle and
// kErrNeedPassword while it is not authorised.
QPDF& QpdfOf(const PDDoc& doc);
DocImpl& ImplOf(const PDDoc& doc);

// A second qpdf reading of the document's bytes, for a walk over many objects that the
// document's own qpdf would otherwise keep parsed until it is closed (qpdf keeps every
// object it has read, and every object of each object stream it has touched). Null when
// the second reading could differ from the first: a document encrypted, repaired (or with
// warnings not yet drained), changed through the writing calls, or whose file is no longer
// the one opened; or when the second reading warns. Never throws.
std::shared_ptr<QPDF> OpenPrivateReading(const DocImpl& impl) noexcept;
// The bytes the document's reading reads (its file, and the object streams written out
// after it where the reading took them; or its bytes in memory), opened again; null when
// the file there is no longer the one read. Never throws.
std::shared_ptr<InputSource> OpenReadingInputAgain(const DocImpl& impl) noexcept;

// The page list of the open document whose qpdf is q, for PDPageNumFromCosObj: a reading
// that took its list from another never had qpdf walk its tree, and asking qpdf for the
// pages would walk it now. Null when no open document unchanged by the writing calls has
// that qpdf. Only the thread that uses the document may read the list.
const PageList* PagesOfQpdf(const QPDF* q) noexcept;
// The reading's own handle of page: page.Obj() may be its dictionary read apart from the
// reading (see PDDocAcquirePage), a copy that calls which draw or change the page must
// not take for the page itself.
QPDFObjectHandle OwnPageHandle(const PDPage& page);
// The decoded contents of a page read apart (see PDDocAcquirePage), joined as
// ReadPageContents joins them, each stream read apart too: parsed as the reading's own
// objects, the streams of a long document's pages stayed in the readings that converted
// them. Nullopt, for the caller to read them from the reading, unless every stream is
// kept whole on a place of its own and filtered by FlateDecode without parameters.
std::optional<std::string> PageContentsReadApart(const PDPage& page);
// The value of an inheritable attribute (/Resources, /MediaBox, /CropBox, /Rotate) of page,
// a page of impl, its own or its page tree's (a null object when none): from the
// document's page list where that tells (see PageList), else by qpdf's walk up the tree.
QPDFObjectHandle InheritedPageAttribute(const DocImpl& impl, QPDFObjectHandle page, const char* key);
// Adopting a qpdf names it in PagesOfQpdf's table; the document's end takes it out.
void RememberPageList(const DocImpl& impl);
// The open document whose qpdf is q (as PagesOfQpdf finds it); null when none. Only the
// thread that uses that document may read it.
const DocImpl* DocumentOfQpdf(const QPDF* q) noexcept;
void ForgetPageListOf(const DocImpl& impl) noexcept;

// The document's object streams written out (see internal/UnpackedObjectStreams.h), made
// the first time they are asked for; null when there are none or they may not serve (a
// document from memory, encrypted, repaired or changed). Only the thread that uses the
// document may ask. Never throws.
std::shared_ptr<const std::string> UnpackedObjectsOf(const DocImpl& impl) noexcept;

// Lets qpdf's warning list (kept in memory) not grow without bound on damaged files.
void DrainWarnings(DocImpl& impl) noexcept;

}  // namespace pdfl::detail
