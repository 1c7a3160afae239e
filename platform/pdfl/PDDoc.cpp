#include "platform/pdfl/PDDoc.h"

#include "platform/imaging/TiffLibrary.h"
#include "platform/pdfl/CosCacheKey.h"
#include "platform/pdfl/CryptoStart.h"
#include "platform/pdfl/PdflSession.h"
#include "platform/pdfl/internal/CachedFileInput.h"
#include "platform/pdfl/internal/DocImpl.h"
#include "platform/pdfl/internal/UnpackedObjectStreams.h"

#include <qpdf/Buffer.hh>
#include <qpdf/BufferInputSource.hh>
#include <qpdf/QPDFNameTreeObjectHelper.hh>
#include <qpdf/QPDFPageObjectHelper.hh>
#include <qpdf/QPDFSystemError.hh>

#include <fcntl.h>
#include <malloc.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <mutex>
#include <set>
#include <string_view>
#include <unordered_map>
#include <utility>

namespace pdfl {

using detail::DocImpl;
using detail::Guarded;
using detail::ToCos;

namespace detail {

namespace {

std::atomic<int> g_openDocuments{0};

}  // namespace

DocImpl::DocImpl()
{
    g_openDocuments.fetch_add(1, std::memory_order_relaxed);
}

namespace {

// The open documents by their qpdf, for PagesOfQpdf and CosShareKeyOf.
std::mutex g_pageListsLock;
std::unordered_map<const QPDF*, const DocImpl*> g_pageLists;

}  // namespace

void ForgetPageListOf(const DocImpl& impl) noexcept
{
    if (!impl.qpdf) return;
    const std::lock_guard guard(g_pageListsLock);
    const auto found = g_pageLists.find(impl.qpdf.get());
    if (found != g_pageLists.end() && found->second == &impl) g_pageLists.erase(found);
}

void RememberPageList(const DocImpl& impl)
{
    if (!impl.qpdf) return;
    const std::lock_guard guard(g_pageListsLock);
    g_pageLists[impl.qpdf.get()] = &impl;
}

const DocImpl* DocumentOfQpdf(const QPDF* q) noexcept
{
    const std::lock_guard guard(g_pageListsLock);
    const auto found = g_pageLists.find(q);
    return found == g_pageLists.end() ? nullptr : found->second;
}

const PageList* PagesOfQpdf(const QPDF* q) noexcept
{
    const DocImpl* impl = DocumentOfQpdf(q);
    if (!impl || impl->writeState) return nullptr;
    return &impl->pages;
}

QPDFObjectHandle InheritedPageAttribute(const DocImpl& impl, QPDFObjectHandle page, const char* key)
{
    if (!impl.writeState) {
        if (std::optional<QPDFObjectHandle> value = impl.pages.Inherited(page, key)) return *value;
    }
    return QPDFPageObjectHelper(page).getAttribute(key, false);
}

DocImpl::~DocImpl()
{
    ForgetPageListOf(*this);
    if (qpdf && qpdf.use_count() == 1) {
        const unsigned long long document = qpdf->getUniqueId();
        ForgetCachedFonts(document);
        ForgetCachedFunctions(document);
    }
    // libtiff, loaded for a fax picture, is let go with the last document rather than
    // kept mapped through every later one; a picture still being decoded keeps it.
    if (g_openDocuments.fetch_sub(1, std::memory_order_acq_rel) == 1)
        imaging::ReleaseTiff();
}

DocImpl& ImplOf(const PDDoc& doc)
{
    if (!doc) ASRaise(kErrBadParameter, "no document");
    return *doc.Impl();
}

QPDF& QpdfOf(const PDDoc& doc)
{
    DocImpl& impl = ImplOf(doc);
    if (!impl.qpdf) ASRaise(kErrNeedPassword, impl.name);
    return *impl.qpdf;
}

FileIdentity FileIdentity::Of(const struct stat& status) noexcept
{
    return FileIdentity{status.st_dev, status.st_ino, status.st_size, status.st_mtim};
}

bool FileIdentity::operator==(const FileIdentity& other) const noexcept
{
    return device == other.device && inode == other.inode && size == other.size
        && modified.tv_sec == other.modified.tv_sec && modified.tv_nsec == other.modified.tv_nsec;
}

namespace {

// The file at path opened for qpdf to read, with its identity; null when it cannot be opened.
std::shared_ptr<CachedFileInput> OpenFile(const std::filesystem::path& path, std::optional<FileIdentity>& identity)
{
    int fd = -1;
    do {
        fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return nullptr;
    auto input = std::make_shared<CachedFileInput>(path.string(), fd);
    struct stat status {};
    if (fstat(fd, &status) == 0) identity = FileIdentity::Of(status);
    return input;
}

// A reading of its own of the file at path, followed by tail's bytes where tail is given:
// null when the file there is no longer the one known, or the reading warned of anything.
// Raises what qpdf raises.
std::shared_ptr<QPDF> ReadAgain(const std::filesystem::path& path, const FileIdentity& known,
                                const std::shared_ptr<const std::string>& tail, bool recover,
                                const std::string& password = {})
{
    std::optional<FileIdentity> identity;
    std::shared_ptr<CachedFileInput> input = OpenFile(path, identity);
    if (!input || !identity || !(*identity == known)) return nullptr;
    if (tail) input->AppendAfter(identity->size, tail);
    auto q = std::make_shared<QPDF>();
    q->setSuppressWarnings(true);
    q->setAttemptRecovery(recover);
    q->processInputSource(std::move(input), password.c_str());
    if (q->anyWarnings()) return nullptr;
    return q;
}

}  // namespace

std::shared_ptr<const std::string> UnpackedObjectsOf(const DocImpl& impl) noexcept
{
    if (impl.unpackLooked) return impl.unpackedObjects;
    impl.unpackLooked = true;
    if (!impl.qpdf || impl.inMemory || !impl.file || impl.encrypted || impl.repaired || impl.writeState)
        return nullptr;
    try {
        impl.unpackedObjects = UnpackObjectStreams(*impl.qpdf, impl.file->size, kLargestUnpackedObjects);
    } catch (...) {
        impl.unpackedObjects.reset();  // a stream that does not decode: read where it is
    }
    return impl.unpackedObjects;
}

std::shared_ptr<InputSource> OpenReadingInputAgain(const DocImpl& impl) noexcept
{
    try {
        if (impl.inMemory) {
            // The document's own bytes, not copied: the input (and the buffer it owns, which
            // does not own them) only reads them, and the document outlives what it makes.
            auto* bytes = reinterpret_cast<unsigned char*>(const_cast<char*>(impl.memory.data()));
            return std::make_shared<BufferInputSource>(impl.name, new Buffer(bytes, impl.memory.size()), true);
        }
        if (!impl.file) return nullptr;
        std::optional<FileIdentity> identity;
        std::shared_ptr<CachedFileInput> input = OpenFile(impl.path, identity);
        if (!input || !identity || !(*identity == *impl.file)) return nullptr;
        if (impl.unpackedObjects) input->AppendAfter(identity->size, impl.unpackedObjects);
        return input;
    } catch (...) {
        return nullptr;
    }
}

std::shared_ptr<QPDF> OpenPrivateReading(const DocImpl& impl) noexcept
{
    try {
        // Warnings not yet drained count as a repair, but are left for their own caller to
        // drain: the flag they set steers other readers (the page drawing's).
        if (!impl.qpdf || impl.encrypted || impl.repaired || impl.writeState || impl.qpdf->anyWarnings())
            return nullptr;
        const std::shared_ptr<const std::string> unpacked = UnpackedObjectsOf(impl);
        if (impl.qpdf->anyWarnings()) return nullptr;  // decoding a stream met damage
        if (!impl.inMemory) return impl.file ? ReadAgain(impl.path, *impl.file, unpacked, impl.doRepair) : nullptr;
        auto q = std::make_shared<QPDF>();
        q->setSuppressWarnings(true);
        q->setAttemptRecovery(impl.doRepair);
        q->processMemoryFile(impl.name.c_str(), impl.memory.data(), impl.memory.size());
        if (q->anyWarnings()) return nullptr;
        return q;
    } catch (...) {
        return nullptr;
    }
}

void DrainWarnings(DocImpl& impl) noexcept
{
    try {
        if (impl.qpdf && impl.qpdf->anyWarnings()) {
            impl.repaired = true;
            impl.qpdf->getWarnings();  // clears the list
        }
    } catch (...) {
    }
}

}  // namespace detail

std::optional<CosShareKey> CosShareKeyOf(const CosObj& obj) noexcept
{
    try {
        const QPDFObjectHandle handle = detail::Qpdf(obj);
        if (!handle.isIndirect()) return std::nullopt;
        const QPDF* owner = handle.getOwningQPDF();
        const DocImpl* impl = owner ? detail::DocumentOfQpdf(owner) : nullptr;
        if (!impl || impl->qpdf.get() != owner || impl->inMemory || !impl->file || impl->encrypted ||
            impl->repaired || impl->writeState || impl->qpdf->anyWarnings())
            return std::nullopt;
        const detail::FileIdentity& file = *impl->file;
        return CosShareKey{static_cast<std::uint64_t>(file.device), static_cast<std::uint64_t>(file.inode),
                           static_cast<std::int64_t>(file.size), static_cast<std::int64_t>(file.modified.tv_sec),
                           static_cast<std::int64_t>(file.modified.tv_nsec), handle.getObjectID(),
                           handle.getGeneration()};
    } catch (...) {
        return std::nullopt;
    }
}

namespace {

struct Opening {
    std::shared_ptr<QPDF> qpdf;  // null: wrong password
    detail::PageList pages;
    std::optional<detail::FileIdentity> file;
    std::shared_ptr<const std::string> unpackedObjects;  // read after the file's bytes
    bool encrypted = false;
    bool ownerMatched = false;
};

// The file read by q again with its object streams written out after its bytes (see
// internal/UnpackedObjectStreams.h), before anything but its cross-reference sections
// was read; nothing when they would not serve or that reading does not go as the first.
std::optional<std::pair<std::shared_ptr<QPDF>, std::shared_ptr<const std::string>>> ReadUnpacked(
    const DocImpl& impl, QPDF& q, const detail::FileIdentity& file, const std::string& password) noexcept
{
    try {
        if (q.isEncrypted() || q.anyWarnings()) return std::nullopt;
        // A short document's pages need much of what its streams hold, which a reading of
        // whole streams parses faster than one object at a time (a one-page court opinion
        // of 4,300 objects: twice as long read unpacked); a long one's keep only a few
        // objects of each stream they touch.
        constexpr long long kPagesReadUnpacked = 256;
        QPDFObjectHandle count = q.getRoot().getKey("/Pages").getKey("/Count");
        if (!count.isInteger() || count.getIntValue() <= kPagesReadUnpacked) return std::nullopt;
        std::shared_ptr<const std::string> unpacked =
            detail::UnpackObjectStreams(q, file.size, detail::kLargestUnpackedObjects);
        if (!unpacked || q.anyWarnings()) return std::nullopt;
        std::shared_ptr<QPDF> reading = detail::ReadAgain(impl.path, file, unpacked, impl.doRepair, password);
        if (!reading) return std::nullopt;
        return std::pair{std::move(reading), std::move(unpacked)};
    } catch (...) {
        return std::nullopt;
    }
}

// The objects of the file's object streams written out for the readings that open with
// the list (see PDDocKnownPages): the first of them writes them from a reading of its own
// while the others wait (they would only parse every stream themselves), so the reading
// that made the list goes on with its own pages meanwhile.
std::shared_ptr<const std::string> UnpackedFor(const PDDocKnownPages& known, const DocImpl& impl)
{
    if (known.unpackLooked) return known.unpackedObjects;
    std::call_once(known.unpackOnce, [&] {
        try {
            const std::shared_ptr<QPDF> q = detail::ReadAgain(impl.path, known.file, nullptr, false);
            if (!q) return;
            auto unpacked = detail::UnpackObjectStreams(*q, known.file.size, detail::kLargestUnpackedObjects);
            if (!q->anyWarnings()) known.unpackedByReading = std::move(unpacked);
        } catch (...) {
            // read where they are
        }
    });
    return known.unpackedByReading;
}

// A long document that is only read, read again with the list of pages that the walk of
// its tree made: the walk parsed every page, which qpdf keeps until the document closes
// (2.7 MB on a 2,058-page manual, 20 MB when its pages were repeated to 4,116), and the
// pages of a long conversion are mostly read by its page workers' own readings. Nothing
// when the reading is not exactly the file's (memory, encryption, warnings).
std::optional<std::pair<std::shared_ptr<QPDF>, detail::PageList>> ReadListedAgain(const DocImpl& impl, QPDF& q,
                                                                                 const Opening& walked,
                                                                                 const std::string& password) noexcept
{
    try {
        constexpr std::size_t kPagesReadAgain = 256;
        if (!impl.unpackObjectStreams || impl.inMemory || !walked.file || walked.pages.size() <= kPagesReadAgain ||
            q.isEncrypted() || q.anyWarnings())
            return std::nullopt;
        std::optional<detail::KnownPageTree> tree = detail::KnownPageTree::Of(walked.pages, q);
        if (!tree || q.anyWarnings()) return std::nullopt;
        std::shared_ptr<QPDF> again =
            detail::ReadAgain(impl.path, *walked.file, walked.unpackedObjects, impl.doRepair, password);
        if (!again) return std::nullopt;
        detail::PageList pages(*again, std::make_shared<const detail::KnownPageTree>(std::move(*tree)));
        return std::pair{std::move(again), std::move(pages)};
    } catch (...) {
        return std::nullopt;
    }
}

// One attempt to open the document's bytes with a password. Raises for every failure
// other than a wrong password. (Memory documents stay in impl.memory, which qpdf reads
// without copying.)
Opening TryOpenOnce(const DocImpl& impl, const std::string& password)
{
    Opening result;
    bool fromKnown = false;  // the file whose page list another reading made
    auto q = std::make_shared<QPDF>();
    q->setSuppressWarnings(true);
    q->setAttemptRecovery(impl.doRepair);
    try {
        if (impl.inMemory) {
            q->processMemoryFile(impl.name.c_str(), impl.memory.data(), impl.memory.size(),
                                 password.c_str());
        } else {
            // Opened here to learn which file was read (see OpenPrivateReading).
            std::shared_ptr<detail::CachedFileInput> input = detail::OpenFile(impl.path, result.file);
            if (!input) ASRaise(kErrFileOpen, impl.name);
            const PDDocKnownPages* known = impl.knownPages.get();
            if (known && result.file && *result.file == known->file) {
                fromKnown = true;
                result.unpackedObjects = UnpackedFor(*known, impl);
                if (result.unpackedObjects) input->AppendAfter(result.file->size, result.unpackedObjects);
            }
            q->processInputSource(std::move(input), password.c_str());
        }
    } catch (const QPDFExc& e) {
        if (e.getErrorCode() == qpdf_e_password) return result;
        if (e.getErrorCode() == qpdf_e_system) ASRaise(kErrFileOpen, impl.name);
        ASRaise(kErrBadPDF, impl.name + ": " + e.getMessageDetail());
    } catch (const QPDFSystemError&) {
        ASRaise(kErrFileOpen, impl.name);
    } catch (...) {
        detail::RethrowAsPdflError(kErrBadPDF, impl.name.c_str());
    }
    if (impl.unpackObjectStreams && !fromKnown && !result.unpackedObjects && result.file) {
        if (auto unpacked = ReadUnpacked(impl, *q, *result.file, password)) {
            q = std::move(unpacked->first);
            result.unpackedObjects = std::move(unpacked->second);
        }
    }
    Guarded(kErrBadPDF, impl.name.c_str(), [&] {
        // The other reading walked this very file's tree without a warning, so the walk
        // here would find the same objects and change none of them (qpdf warns whenever
        // it mends the tree as it walks it).
        if (fromKnown && !q->anyWarnings()) {
            result.pages =
                detail::PageList(*q, std::shared_ptr<const detail::KnownPageTree>(impl.knownPages, &impl.knownPages->tree));
        } else {
            QPDFObjectHandle root = q->getRoot();
            if (!root.isDictionary()) ASRaise(kErrBadPDF, impl.name + ": no document catalogue");
            result.pages = detail::PageList(q->getAllPages());
            if (auto again = ReadListedAgain(impl, *q, result, password)) {
                q = std::move(again->first);
                result.pages = std::move(again->second);
                // The walk's reading is gone. Its pages were parsed among everything else
                // the open made, and the memory they leave free lies between blocks still in
                // use, where the allocator keeps it resident (5 MB through the conversion of
                // a 4,116-page manual): it is handed back before the pages are read.
                malloc_trim(0);
            }
        }
    });
    result.encrypted = q->isEncrypted();
    result.ownerMatched = result.encrypted && q->ownerPasswordMatched();
    result.qpdf = std::move(q);
    return result;
}

// Whether the bytes hold the name of an encryption dictionary's key. The key stands in the
// trailer or the cross-reference stream's dictionary, which are never compressed; they lie
// at the end of the file, and a linearised file's first trailer near its start.
bool MentionsEncryption(std::string_view bytes)
{
    return bytes.find("/Encrypt") != std::string_view::npos;
}

constexpr std::size_t kTrailerWindow = 1 << 20;

bool LooksEncrypted(const DocImpl& impl)
{
    if (impl.inMemory) {
        const std::string_view all(impl.memory);
        if (all.size() <= 2 * kTrailerWindow) return MentionsEncryption(all);
        return MentionsEncryption(all.substr(0, kTrailerWindow)) ||
               MentionsEncryption(all.substr(all.size() - kTrailerWindow));
    }
    std::ifstream in(impl.path, std::ios::binary | std::ios::ate);
    if (!in) return false;  // the open itself reports it
    const std::streamoff size = in.tellg();
    const auto window = static_cast<std::streamoff>(kTrailerWindow);
    // The head, then the tail past it, each read a slice at a time: a buffer of the whole
    // window would be faulted in (and given back) for every document opened.
    constexpr std::streamoff kSlice = 64 << 10;
    constexpr auto kOverlap = static_cast<std::streamoff>(std::string_view("/Encrypt").size() - 1);
    std::string bytes(static_cast<std::size_t>(kSlice), '\0');
    for (const std::streamoff from : {std::streamoff(0), std::max(window, size - window)}) {
        const std::streamoff to = std::min(size, from + window);
        for (std::streamoff at = from; at < to; at += kSlice - kOverlap) {
            in.clear();
            in.seekg(at);
            in.read(bytes.data(), std::min(kSlice, to - at));
            if (MentionsEncryption(std::string_view(bytes.data(), static_cast<std::size_t>(in.gcount())))) return true;
            if (at + kSlice >= to) break;
        }
    }
    return false;
}

// TryOpenOnce with the crypto library started when the document needs it: qpdf computes an
// encrypted document's keys while reading it, and every call into the library fails (and
// leaves what it allocated) until it is started. A document that names an encryption
// dictionary where trailers stand starts it first. Any other first failure is tried once
// more after starting it, for a key written in an unusual way (an encrypted document then
// opens as it would have; any other failure fails the same way twice, once per process).
Opening TryOpen(const DocImpl& impl, const std::string& password)
{
    if (!CryptoStarted() && LooksEncrypted(impl)) StartCrypto();
    if (!CryptoStarted()) {
        try {
            return TryOpenOnce(impl, password);
        } catch (...) {
            if (CryptoStarted()) throw;
        }
        StartCrypto();
    }
    return TryOpenOnce(impl, password);
}

void Adopt(DocImpl& impl, Opening&& opening)
{
    detail::ForgetPageListOf(impl);
    impl.qpdf = std::move(opening.qpdf);
    impl.pages = std::move(opening.pages);
    impl.knownPages.reset();
    detail::RememberPageList(impl);
    impl.file = opening.file;
    impl.unpackedObjects = std::move(opening.unpackedObjects);
    impl.unpackLooked = impl.unpackedObjects != nullptr;
    impl.encrypted = opening.encrypted;
    impl.ownerMatched = opening.ownerMatched;
    detail::DrainWarnings(impl);
}

// Largest file whose missing trailer is rebuilt in memory.
constexpr uintmax_t kMaxTrailerRepairBytes = uintmax_t(512) << 20;

// The object number and generation before "obj" ending at or before pos, if any.
bool ObjectHeaderBefore(std::string_view data, size_t pos, long& num, long& gen)
{
    const size_t at = data.rfind(" obj", pos);
    if (at == std::string_view::npos || pos - at > 4096) return false;
    size_t p = at;
    auto number = [&](long& out) {
        while (p > 0 && (data[p - 1] == ' ' || data[p - 1] == '\r' || data[p - 1] == '\n')) --p;
        size_t end = p;
        while (p > 0 && data[p - 1] >= '0' && data[p - 1] <= '9' && end - p < 10) --p;
        if (p == end) return false;
        out = std::stol(std::string(data.substr(p, end - p)));
        return true;
    };
    return number(gen) && number(num);
}

// Files cut before their cross-reference section keep their objects but lose the trailer,
// without which qpdf cannot find the catalogue. This finds the catalogue object and
// appends a trailer naming it, so qpdf's own recovery can read the rest. False when the
// file has no catalogue object.
bool AppendTrailer(DocImpl& impl)
{
    if (!impl.inMemory) {
        std::error_code ec;
        const uintmax_t size = std::filesystem::file_size(impl.path, ec);
        if (ec || size > kMaxTrailerRepairBytes) return false;
        std::ifstream in(impl.path, std::ios::binary);
        impl.memory.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        if (!in && !in.eof()) return false;
    }
    const std::string_view data = impl.memory;
    long root = -1, rootGen = 0;
    for (size_t at = data.rfind("/Catalog"); at != std::string_view::npos && at > 0; at = data.rfind("/Catalog", at - 1)) {
        long num, gen;
        if (ObjectHeaderBefore(data, at, num, gen)) {
            root = num;
            rootGen = gen;
            break;
        }
    }
    if (root < 0) return false;
    impl.memory += "\ntrailer\n<< /Root " + std::to_string(root) + " " + std::to_string(rootGen) + " R >>\n%%EOF\n";
    impl.inMemory = true;
    return true;
}

PDDoc Open(std::shared_ptr<DocImpl> impl, const PDAuthProcEx& authProc)
{
    PDFLRequireSession();
    Opening first;
    try {
        first = TryOpen(*impl, std::string());
    } catch (const PdflError& e) {
        if (e.Code() != kErrBadPDF || !impl->doRepair || !AppendTrailer(*impl)) throw;
        first = TryOpen(*impl, std::string());
        impl->repaired = true;
    }
    if (first.qpdf) {
        Adopt(*impl, std::move(first));
        return PDDoc(std::move(impl));
    }
    PDDoc doc(impl);
    bool granted = false;
    if (authProc) {
        try {
            granted = authProc(doc);
        } catch (const PdflError&) {
            granted = false;
        }
    }
    if (!granted || !impl->qpdf) ASRaise(kErrNeedPassword, impl->name);
    return doc;
}

bool PermissionAllows(QPDF& q, PDPermReqOpr opr)
{
    switch (opr) {
    case PDPermReqOprCopy: return q.allowExtractAll();
    case PDPermReqOprAccessible: return q.allowAccessibility();
    case PDPermReqOprPrintLow: return q.allowPrintLowRes();
    case PDPermReqOprPrintHigh: return q.allowPrintHighRes();
    case PDPermReqOprModify: return q.allowModifyOther();
    case PDPermReqOprFillIn: return q.allowModifyForm();
    case PDPermReqOprAssemble: return q.allowModifyAssembly();
    case PDPermReqOprSecure: return false;  // changing security needs the owner password
    default: return false;
    }
}

}  // namespace

std::shared_ptr<const PDDocKnownPages> PDDocGetKnownPages(const PDDoc& doc)
{
    const DocImpl& impl = detail::ImplOf(doc);
    if (!impl.qpdf || impl.inMemory || !impl.file || impl.repaired || impl.writeState) return nullptr;
    return Guarded(kErrBadPDF, "PDDocGetKnownPages", [&]() -> std::shared_ptr<const PDDocKnownPages> {
        if (impl.qpdf->anyWarnings()) return nullptr;
        auto known = std::make_shared<PDDocKnownPages>();
        known->file = *impl.file;
        std::optional<detail::KnownPageTree> tree = detail::KnownPageTree::Of(impl.pages, *impl.qpdf);
        if (!tree) return nullptr;
        known->tree = std::move(*tree);
        // Those this reading has already; otherwise the first other reading writes them.
        known->unpackLooked = impl.unpackLooked;
        known->unpackedObjects = impl.unpackedObjects;
        return known;
    });
}

PDDoc PDDocOpenEx(const std::filesystem::path& file, const PDAuthProcEx& authProc, bool doRepair,
                  std::shared_ptr<const PDDocKnownPages> knownPages, bool unpackObjectStreams)
{
    auto impl = std::make_shared<DocImpl>();
    impl->path = file;
    impl->name = file.string();
    impl->doRepair = doRepair;
    impl->knownPages = std::move(knownPages);
    impl->unpackObjectStreams = unpackObjectStreams;
    if (impl->path.empty()) ASRaise(kErrFileOpen, "empty file name");
    return Open(std::move(impl), authProc);
}

PDDoc PDDocOpenFromMemory(std::string data, std::string_view name, const PDAuthProcEx& authProc,
                          bool doRepair)
{
    auto impl = std::make_shared<DocImpl>();
    impl->memory = std::move(data);
    impl->inMemory = true;
    impl->name = name.empty() ? std::string("memory") : std::string(name);
    impl->doRepair = doRepair;
    return Open(std::move(impl), authProc);
}

void PDDocClose(PDDoc& doc) noexcept { doc = PDDoc(); }

PDPermReqStatus PDDocPermRequest(const PDDoc& doc, PDPermReqObj obj, PDPermReqOpr opr,
                                 std::string_view password)
{
    DocImpl& impl = detail::ImplOf(doc);
    if (obj != PDPermReqObjDoc && obj != PDPermReqObjPage && obj != PDPermReqObjAnnot &&
        obj != PDPermReqObjForm) {
        return PDPermReqUnknownOperation;
    }
    if (opr == PDPermReqOprOpen) {
        if (impl.qpdf && (password.empty() || !impl.encrypted || impl.ownerMatched)) {
            return PDPermReqGranted;
        }
        // A password that opens the document replaces the current opening, so a later
        // owner password lifts the restrictions of an earlier user password.
        Opening trial = TryOpen(impl, std::string(password));
        if (!trial.qpdf) return PDPermReqDenied;
        if (impl.qpdf && !trial.ownerMatched) return PDPermReqGranted;  // keep the objects handed out
        Adopt(impl, std::move(trial));
        return PDPermReqGranted;
    }
    QPDF& q = detail::QpdfOf(doc);
    if (!impl.encrypted || impl.ownerMatched) return PDPermReqGranted;
    if (opr < PDPermReqOprOpen || opr > PDPermReqOprAssemble) return PDPermReqUnknownOperation;
    return Guarded(kErrBadPDF, "PDDocPermRequest",
                   [&] { return PermissionAllows(q, opr) ? PDPermReqGranted : PDPermReqDenied; });
}

int32_t PDDocGetNumPages(const PDDoc& doc)
{
    detail::QpdfOf(doc);
    return static_cast<int32_t>(detail::ImplOf(doc).pages.size());
}

std::filesystem::path PDDocGetPath(const PDDoc& doc) { return detail::ImplOf(doc).path; }

bool PDDocIsEncrypted(const PDDoc& doc)
{
    detail::QpdfOf(doc);
    return detail::ImplOf(doc).encrypted;
}

bool PDDocOpenedWithOwnerPassword(const PDDoc& doc)
{
    detail::QpdfOf(doc);
    return detail::ImplOf(doc).ownerMatched;
}

bool PDDocWasRepaired(const PDDoc& doc)
{
    DocImpl& impl = detail::ImplOf(doc);
    detail::DrainWarnings(impl);
    return impl.repaired;
}

CosObj PDDocGetCatalog(const PDDoc& doc)
{
    QPDF& q = detail::QpdfOf(doc);
    return Guarded(kErrBadPDF, "PDDocGetCatalog", [&] { return ToCos(q.getRoot()); });
}

CosObj PDDocGetTrailer(const PDDoc& doc)
{
    QPDF& q = detail::QpdfOf(doc);
    return Guarded(kErrBadPDF, "PDDocGetTrailer", [&] { return ToCos(q.getTrailer()); });
}

std::string PDDocGetInfo(const PDDoc& doc, std::string_view key)
{
    QPDF& q = detail::QpdfOf(doc);
    return Guarded(kErrBadPDF, "PDDocGetInfo", [&]() -> std::string {
        QPDFObjectHandle info = q.getTrailer().getKey("/Info");
        if (!info.isDictionary()) return {};
        QPDFObjectHandle value = info.getKey(std::string("/").append(key));
        return value.isString() ? value.getStringValue() : std::string();
    });
}

PDNameTree PDDocGetNameTree(const PDDoc& doc, std::string_view name)
{
    QPDF& q = detail::QpdfOf(doc);
    return Guarded(kErrBadPDF, "PDDocGetNameTree", [&] {
        QPDFObjectHandle names = q.getRoot().getKey("/Names");
        if (!names.isDictionary()) return PDNameTree();
        QPDFObjectHandle tree = names.getKey(std::string("/").append(name));
        return tree.isDictionary() ? PDNameTree(ToCos(tree)) : PDNameTree();
    });
}

bool PDNameTreeIsValid(const PDNameTree& tree) { return CosObjGetType(tree.Root()) == CosDict; }

CosObj PDNameTreeLookup(const PDNameTree& tree, std::string_view key)
{
    if (!PDNameTreeIsValid(tree)) return CosObj();
    QPDFObjectHandle root = detail::Qpdf(tree.Root());
    return Guarded(kErrBadPDF, "PDNameTreeLookup", [&] {
        // qpdf's helper guards against loops in the tree; it repairs nothing here.
        QPDFNameTreeObjectHelper helper(root, *root.getOwningQPDF(), false);
        QPDFObjectHandle value;
        return helper.findObject(std::string(key), value) ? ToCos(value) : CosObj();
    });
}

namespace {

constexpr int kMaxFontWalkDepth = 16;

struct FontWalk {
    const PDDocEnumFontsProc& proc;
    std::set<QPDFObjGen> seenFonts;
    std::set<QPDFObjGen> seenXObjects;
    int32_t page = 0;
    bool stopped = false;

    void Resources(QPDFObjectHandle res, int depth)
    {
        if (stopped || depth > kMaxFontWalkDepth || !res.isDictionary()) return;
        QPDFObjectHandle fonts = res.getKey("/Font");
        if (fonts.isDictionary()) {
            for (auto [name, font] : fonts.getDictAsMap()) {
                if (!font.isDictionary()) continue;
                if (font.isIndirect() && !seenFonts.insert(font.getObjGen()).second) continue;
                if (!proc(ToCos(font), page)) {
                    stopped = true;
                    return;
                }
                // Type 3 glyph procedures may use fonts of their own.
                Resources(font.getKey("/Resources"), depth + 1);
                if (stopped) return;
            }
        }
        for (const char* key : {"/XObject", "/Pattern"}) {
            QPDFObjectHandle dict = res.getKey(key);
            if (!dict.isDictionary()) continue;
            for (auto [name, x] : dict.getDictAsMap()) {
                if (!x.isStream()) continue;
                if (x.isIndirect() && !seenXObjects.insert(x.getObjGen()).second) continue;
                Resources(x.getDict().getKey("/Resources"), depth + 1);
                if (stopped) return;
            }
        }
    }
};

}  // namespace

void PDDocEnumFonts(const PDDoc& doc, int32_t firstPage, int32_t lastPage,
                    const PDDocEnumFontsProc& proc)
{
    detail::QpdfOf(doc);
    DocImpl& impl = detail::ImplOf(doc);
    const auto count = static_cast<int32_t>(impl.pages.size());
    if (lastPage < 0 || lastPage >= count) lastPage = count - 1;
    if (firstPage < 0) firstPage = 0;
    FontWalk walk{proc, {}, {}};
    Guarded(kErrBadPDF, "PDDocEnumFonts", [&] {
        for (int32_t i = firstPage; i <= lastPage && !walk.stopped; ++i) {
            walk.page = i;
            QPDFObjectHandle page = impl.pages[static_cast<size_t>(i)];
            walk.Resources(QPDFPageObjectHelper(page).getAttribute("/Resources", false), 0);
            QPDFObjectHandle annots = page.getKey("/Annots");
            if (!annots.isArray()) continue;
            for (QPDFObjectHandle annot : annots.aitems()) {
                if (walk.stopped) break;
                QPDFObjectHandle ap = annot.isDictionary() ? annot.getKey("/AP") : QPDFObjectHandle();
                if (!ap.isDictionary()) continue;
                QPDFObjectHandle normal = ap.getKey("/N");
                if (normal.isStream()) {
                    walk.Resources(normal.getDict().getKey("/Resources"), 1);
                } else if (normal.isDictionary()) {
                    for (auto [state, stream] : normal.getDictAsMap()) {
                        if (stream.isStream()) walk.Resources(stream.getDict().getKey("/Resources"), 1);
                    }
                }
            }
        }
    });
    detail::DrainWarnings(impl);
}

}  // namespace pdfl
