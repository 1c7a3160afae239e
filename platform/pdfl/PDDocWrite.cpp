/*
 * Builds and changes PDF documents in memory through qpdf and writes them to disk. Calls that add
 * or remove pages change qpdf's page tree first and then rebuild the document's cached page list,
 * which later positions are looked up in. Inserting pages from another document records old page
 * to new page in a map, and the bookmark and thread copiers use that map to keep only what leads
 * to a copied page. What a save needs beyond the objects (source documents, lowest version,
 * security settings, pending steps) gathers in one WriteState per document. Saving runs the
 * pending steps, writes a separate file and gives it the target's name last.
 */
#include "platform/pdfl/PDDocWrite.h"

#include "platform/pdfl/CryptoStart.h"
#include "platform/pdfl/PdflSession.h"
#include "platform/pdfl/internal/WriteState.h"

#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFPageObjectHelper.hh>
#include <qpdf/QPDFWriter.hh>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <map>
#include <random>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

namespace pdfl {

using detail::DocImpl;
using detail::Guarded;
using detail::Qpdf;
using detail::ToCos;

namespace detail {

// Creates the state on first use, so a document that is only read carries none. The reference
// stays good while impl holds its writeState.
WriteState& WriteStateOf(DocImpl& impl)
{
    if (!impl.writeState) impl.writeState = std::make_shared<WriteState>();
    return *impl.writeState;
}

namespace {

// "1.7" > "1.4"; malformed versions compare as lowest.
bool VersionBelow(const std::string& a, const std::string& b)
{
    // Compares the parts as numbers, so "1.10" ranks above "1.9", which a text comparison would
    // reverse. A lone "2" parses as (2, 0), since one number read is enough.
    auto parse = [](const std::string& v) {
        int major = 0, minor = 0;
        if (std::sscanf(v.c_str(), "%d.%d", &major, &minor) < 1) return std::pair(0, 0);
        return std::pair(major, minor);
    };
    return parse(a) < parse(b);
}

}  // namespace

// Must run before objects of source are copied into target: stream data copied by qpdf can still
// be fetched from the source document when the target is written, so the source has to live that
// long. Each source is held once, and its version can only raise the minimum version of the
// output: after sources of 1.4, 1.7 and 1.5 it is at least 1.7.
void KeepSourceOpen(DocImpl& target, const std::shared_ptr<DocImpl>& source)
{
    if (!source || source.get() == &target) return;
    WriteState& ws = WriteStateOf(target);
    if (std::find(ws.sources.begin(), ws.sources.end(), source) == ws.sources.end()) {
        ws.sources.push_back(source);
        const std::string version = source->qpdf ? source->qpdf->getPDFVersion() : std::string();
        if (VersionBelow(ws.minimumVersion, version)) ws.minimumVersion = version;
    }
}

// Must follow each change to the page tree. AddPageAfter takes its reference page and its count
// from this list, so a stale one would put the next page in the wrong place.
void RefreshPages(DocImpl& impl) { impl.pages = PageList(impl.qpdf->getAllPages()); }

namespace {

constexpr int kMaxImportDepth = 64;

// Rebuilds direct arrays and dictionaries level by level, because an indirect object deep inside
// may belong to another document and qpdf refuses to copy a direct object as a foreign one.
// Indirect objects are where the recursion ends: the target's own are returned unchanged, others
// go through copyForeignObject, which follows their references itself.
QPDFObjectHandle Import(DocImpl& target, QPDFObjectHandle h, int depth)
{
    QPDF& q = *target.qpdf;
    if (h.isIndirect()) {
        if (h.getOwningQPDF() == &q) return h;
        return q.copyForeignObject(h);
    }
    // Bounds the recursion on deeply nested direct objects: levels 0 to 64 are kept and anything
    // below becomes null instead of using up the stack.
    if (depth > kMaxImportDepth) return QPDFObjectHandle::newNull();
    if (h.isArray()) {
        QPDFObjectHandle out = QPDFObjectHandle::newArray();
        for (QPDFObjectHandle item : h.aitems()) out.appendItem(Import(target, item, depth + 1));
        return out;
    }
    if (h.isDictionary()) {
        QPDFObjectHandle out = QPDFObjectHandle::newDictionary();
        for (auto& [key, value] : h.ditems()) out.replaceKey(key, Import(target, value, depth + 1));
        return out;
    }
    // Direct scalars such as numbers, names and strings hold no references, so the same handle can
    // serve in the target.
    return h;
}

}  // namespace

QPDFObjectHandle ImportObject(DocImpl& target, QPDFObjectHandle h) { return Import(target, h, 0); }

}  // namespace detail

namespace {

// Whole values become PDF integers, so 612 * kASFixedOne is written as 612. Others become reals of
// at most four decimals with trailing zeros trimmed, so 595.5 is written as 595.5 and not
// 595.5000.
QPDFObjectHandle FixedNumber(ASFixed value)
{
    if (value % kASFixedOne == 0) return QPDFObjectHandle::newInteger(value / kASFixedOne);
    return QPDFObjectHandle::newReal(ASFixedToFloat(value), 4, true);
}

// Gives the PDF order left, bottom, right, top and sorts each pair, so a rectangle given with
// swapped corners, say left 612 and right 0, still comes out as 0 to 612.
QPDFObjectHandle RectArray(const ASFixedRect& r)
{
    QPDFObjectHandle a = QPDFObjectHandle::newArray();
    a.appendItem(FixedNumber(std::min(r.left, r.right)));
    a.appendItem(FixedNumber(std::min(r.bottom, r.top)));
    a.appendItem(FixedNumber(std::max(r.left, r.right)));
    a.appendItem(FixedNumber(std::max(r.bottom, r.top)));
    return a;
}

// Common entry check of the page setters: an empty page, or one whose document no longer has a
// qpdf object, raises kErrBadParameter before anything is changed.
QPDFObjectHandle PageHandle(const PDPage& page)
{
    if (!page || !page.Doc()->qpdf) ASRaise(kErrBadParameter, "no page");
    return detail::OwnPageHandle(page);
}

// Adds newPage to doc after position `after` (positions of PDDocCreatePage).
void AddPageAfter(DocImpl& impl, QPDFObjectHandle newPage, int32_t after)
{
    QPDFPageDocumentHelper pages(*impl.qpdf);
    // The count comes from the cached list, so the list must match the page tree on entry. The
    // caller refreshes it afterwards.
    const auto count = static_cast<int32_t>(impl.pages.size());
    // An empty document has no page to stand next to, so the requested position is ignored there.
    if (count == 0 || after == PDBeforeFirstPage) {
        pages.addPage(newPage, true);
    } else if (after == PDLastPage || after >= count - 1) {
        pages.addPage(newPage, false);
    } else if (after < 0) {
        // The two named positions were handled above, so a negative value arriving here is a
        // mistake by the caller.
        ASRaise(kErrRange, "page position");
    } else {
        pages.addPageAt(newPage, false, impl.pages[static_cast<size_t>(after)]);
    }
}

// Predicts the index a page gets from AddPageAfter and must test the cases in the same order. Pass
// the count from before the insertion: with 3 pages, after 0 gives 1 and after 2 gives 3, the new
// last index.
int32_t IndexAfter(int32_t after, int32_t count)
{
    if (after == PDBeforeFirstPage || count == 0) return 0;
    if (after == PDLastPage || after >= count - 1) return count;
    return after + 1;
}

// ---- bookmarks --------------------------------------------------------------------

constexpr int kMaxOutlineItems = 100000;
constexpr int kMaxOutlineDepth = 32;

// Copies one source outline, depth first, into the target. One instance serves the whole outline,
// because the visited set and the item counter have to span all its branches.
struct OutlineCopy {
    DocImpl& target;
    QPDF& source;
    // Source page object to its copy in the target. A destination whose page is not in here was
    // not inserted and is dropped.
    const std::map<QPDFObjGen, QPDFObjectHandle>& pageMap;
    std::set<QPDFObjGen> seen;
    // Counts source items visited, including those that end up dropped, so the limit bounds the
    // work and not just the result.
    int items = 0;

    // The explicit destination of a name or string through /Dests or the Dests name tree.
    QPDFObjectHandle Named(QPDFObjectHandle name)
    {
        QPDFObjectHandle root = source.getRoot();
        // Names are looked up in the catalogue's /Dests dictionary and strings in the /Names
        // /Dests tree. An entry missing from either way of lookup comes back as null.
        if (name.isName()) {
            QPDFObjectHandle dests = root.getKey("/Dests");
            return dests.isDictionary() ? dests.getKey(name.getName()) : QPDFObjectHandle::newNull();
        }
        QPDFObjectHandle names = root.getKey("/Names");
        QPDFObjectHandle tree = names.isDictionary() ? names.getKey("/Dests") : QPDFObjectHandle();
        if (!tree.isDictionary()) return QPDFObjectHandle::newNull();
        CosObj found = PDNameTreeLookup(PDNameTree(ToCos(tree)), name.getUTF8Value());
        // Name tree keys are raw bytes; getUTF8Value is exact for ASCII keys, so try raw too.
        if (CosObjIsNull(found)) found = PDNameTreeLookup(PDNameTree(ToCos(tree)), name.getStringValue());
        return Qpdf(found);
    }

    // The explicit destination array of an outline item, or null.
    QPDFObjectHandle Destination(QPDFObjectHandle item)
    {
        QPDFObjectHandle dest = item.getKey("/Dest");
        if (dest.isNull()) {
            QPDFObjectHandle action = item.getKey("/A");
            // Only jumps within the document are followed. Items with another action, such as
            // /URI, count as having no destination.
            if (action.isDictionary() && action.getKey("/S").isNameAndEquals("/GoTo")) dest = action.getKey("/D");
        }
        // The order matters: a named destination may resolve to a dictionary that holds the array
        // under /D, so the lookup comes before the unwrapping.
        if (dest.isName() || dest.isString()) dest = Named(dest);
        if (dest.isDictionary()) dest = dest.getKey("/D");
        return dest.isArray() && dest.getArrayNItems() > 0 ? dest : QPDFObjectHandle::newNull();
    }

    struct Result {
        QPDFObjectHandle item;
        int visible = 0;  // open descendants (for /Count)
    };

    // Returns nothing when the item is not kept, which happens when it is malformed, too deep,
    // past the item limit, already visited, or leads to no copied page and has no kept descendant.
    // The new objects come back unlinked; the caller ties siblings together with Link.
    std::optional<Result> Copy(QPDFObjectHandle item, int depth)
    {
        if (!item.isDictionary() || depth > kMaxOutlineDepth || ++items > kMaxOutlineItems) return std::nullopt;
        // Records the item before its children are visited, so a damaged outline that names an
        // ancestor as a child cannot recurse forever.
        if (item.isIndirect() && !seen.insert(item.getObjGen()).second) return std::nullopt;
        QPDFObjectHandle newPage;
        QPDFObjectHandle dest = Destination(item);
        if (!dest.isNull()) {
            QPDFObjectHandle page = dest.getArrayItem(0);
            // Only a page given by reference can be found in pageMap, which is keyed by object
            // number. A page given as a plain number leaves newPage unset.
            if (page.isIndirect()) {
                auto found = pageMap.find(page.getObjGen());
                if (found != pageMap.end()) newPage = found->second;
            }
        }
        std::vector<Result> children;
        for (QPDFObjectHandle child = item.getKey("/First"); child.isDictionary(); child = child.getKey("/Next")) {
            // A sibling that was already visited means the /Next chain has looped back, so the
            // rest of it is given up.
            if (child.isIndirect() && seen.count(child.getObjGen())) break;
            if (std::optional<Result> copied = Copy(child, depth + 1)) children.push_back(*copied);
            if (items > kMaxOutlineItems) break;
        }
        // An item without a copied page survives as a heading when something below it was kept.
        // The test stands before makeIndirectObject, so dropped items leave no stray objects in
        // the target.
        if (!newPage.isInitialized() && children.empty()) return std::nullopt;

        QPDFObjectHandle out = target.qpdf->makeIndirectObject(QPDFObjectHandle::newDictionary());
        QPDFObjectHandle title = item.getKey("/Title");
        // Copies the title's raw bytes, which keeps its encoding, whether PDFDoc or UTF-16. An
        // item without a title string gets an empty one so that the key is present.
        out.replaceKey("/Title", title.isString() ? QPDFObjectHandle::newString(title.getStringValue())
                                                  : QPDFObjectHandle::newString(""));
        for (const char* key : {"/C", "/F"}) {
            QPDFObjectHandle value = item.getKey(key);
            if (value.isArray() || value.isInteger()) out.replaceKey(key, value.isArray() ? detail::ImportObject(target, value) : value);
        }
        if (newPage.isInitialized()) {
            QPDFObjectHandle array = QPDFObjectHandle::newArray();
            array.appendItem(newPage);
            // Keeps the view and puts the new page in front: [oldPage /XYZ 0 792 null] becomes
            // [newPage /XYZ 0 792 null]. Anything other than a number, name or null is replaced by
            // null, so no reference into the source document slips through and later values keep
            // their positions.
            for (int i = 1; i < dest.getArrayNItems(); ++i) {
                QPDFObjectHandle v = dest.getArrayItem(i);
                array.appendItem(v.isNumber() || v.isName() || v.isNull() ? v : QPDFObjectHandle::newNull());
            }
            out.replaceKey("/Dest", array);
        }
        Result result{out, 0};
        // The sign of /Count tells open from closed. An item without one, or with 0, is treated as
        // open.
        const bool open = !item.getKey("/Count").isInteger() || item.getKey("/Count").getIntValue() >= 0;
        Link(out, children);
        // Each child adds itself and what it shows below it: three children, one of them open with
        // two children of its own, give 3 + 2 = 5.
        for (const Result& c : children) result.visible += 1 + c.visible;
        if (!children.empty()) {
            out.replaceKey("/Count", QPDFObjectHandle::newInteger(open ? result.visible : -static_cast<int>(children.size())));
            // A closed item hides what is below it, so its ancestors count the item alone.
            if (!open) result.visible = 0;
        }
        return result;
    }

    // Sets the links among siblings and to their parent. The first child's /Prev and the last
    // child's /Next are left untouched, which InsertBookmarks relies on when the first entry is an
    // item the target already had.
    static void Link(QPDFObjectHandle parent, const std::vector<Result>& children)
    {
        for (size_t i = 0; i < children.size(); ++i) {
            QPDFObjectHandle c = children[i].item;
            c.replaceKey("/Parent", parent);
            if (i > 0) c.replaceKey("/Prev", children[i - 1].item);
            if (i + 1 < children.size()) c.replaceKey("/Next", children[i + 1].item);
        }
        if (!children.empty()) {
            parent.replaceKey("/First", children.front().item);
            parent.replaceKey("/Last", children.back().item);
        }
    }
};

// Appends the kept top-level items after the target's existing bookmarks, or creates the outline
// if there is none. When no item survives the copy, the target is left unchanged.
void InsertBookmarks(DocImpl& target, QPDF& source, const std::map<QPDFObjGen, QPDFObjectHandle>& pageMap)
{
    QPDFObjectHandle outlines = source.getRoot().getKey("/Outlines");
    if (!outlines.isDictionary()) return;
    OutlineCopy copy{target, source, pageMap, {}, 0};
    std::vector<OutlineCopy::Result> top;
    for (QPDFObjectHandle item = outlines.getKey("/First"); item.isDictionary(); item = item.getKey("/Next")) {
        if (item.isIndirect() && copy.seen.count(item.getObjGen())) break;
        if (std::optional<OutlineCopy::Result> copied = copy.Copy(item, 0)) top.push_back(*copied);
        if (copy.items > kMaxOutlineItems) break;
    }
    if (top.empty()) return;

    QPDFObjectHandle root = target.qpdf->getRoot();
    QPDFObjectHandle mine = root.getKey("/Outlines");
    if (!mine.isDictionary()) {
        mine = target.qpdf->makeIndirectObject(QPDFObjectHandle::parse("<< /Type /Outlines /Count 0 >>"));
        root.replaceKey("/Outlines", mine);
    }
    QPDFObjectHandle last = mine.getKey("/Last");
    int visible = mine.getKey("/Count").isInteger() ? static_cast<int>(mine.getKey("/Count").getIntValue()) : 0;
    std::vector<OutlineCopy::Result> chain;
    // Putting the existing last item at the head of the chain makes Link join it to the first new
    // item, while its own /Prev stays as it was.
    if (last.isDictionary()) chain.push_back({last, 0});
    chain.insert(chain.end(), top.begin(), top.end());
    // Has to be read before Link, which sets /First to the head of the chain, here the old last
    // item. The saved value is put back afterwards.
    QPDFObjectHandle first = mine.getKey("/First");
    OutlineCopy::Link(mine, chain);
    if (first.isDictionary()) mine.replaceKey("/First", first);
    // Adds to the count already there: 4 visible items plus a new one showing 2 below it and a new
    // one showing none give 4 + 3 + 1 = 8.
    for (const auto& r : top) visible += 1 + r.visible;
    mine.replaceKey("/Count", QPDFObjectHandle::newInteger(visible));
}

// ---- article threads ----------------------------------------------------------------

constexpr int kMaxBeads = 100000;

// Rebuilds each source thread from the beads that lie on copied pages, and skips a thread with
// none. Expects the copied pages to have lost their old /B lists, as PDDocInsertPages sees to,
// since the new beads are appended to whatever list the page has.
void InsertThreads(DocImpl& target, QPDF& source, const std::map<QPDFObjGen, QPDFObjectHandle>& pageMap)
{
    QPDFObjectHandle threads = source.getRoot().getKey("/Threads");
    if (!threads.isArray()) return;
    QPDF& q = *target.qpdf;
    for (QPDFObjectHandle thread : threads.aitems()) {
        if (!thread.isDictionary()) continue;
        QPDFObjectHandle first = thread.getKey("/F");
        std::vector<std::pair<QPDFObjectHandle, QPDFObjectHandle>> kept;  // (old bead, new page)
        std::set<QPDFObjGen> seen;
        int count = 0;
        // Beads form a ring through /N, so the walk normally ends on meeting the first bead again.
        // The count also stops chains of direct objects, which have no object number to remember.
        for (QPDFObjectHandle bead = first; bead.isDictionary() && ++count <= kMaxBeads; bead = bead.getKey("/N")) {
            if (bead.isIndirect() && !seen.insert(bead.getObjGen()).second) break;
            QPDFObjectHandle page = bead.getKey("/P");
            if (!page.isIndirect()) continue;
            auto found = pageMap.find(page.getObjGen());
            if (found != pageMap.end()) kept.emplace_back(bead, found->second);
        }
        if (kept.empty()) continue;
        QPDFObjectHandle newThread = q.makeIndirectObject(QPDFObjectHandle::parse("<< /Type /Thread >>"));
        QPDFObjectHandle info = thread.getKey("/I");
        // The info dictionary may refer to objects of the source, so it is imported and not simply
        // assigned.
        if (info.isDictionary()) newThread.replaceKey("/I", detail::ImportObject(target, info));
        std::vector<QPDFObjectHandle> beads;
        for (auto& [old, page] : kept) {
            QPDFObjectHandle bead = q.makeIndirectObject(QPDFObjectHandle::parse("<< /Type /Bead >>"));
            bead.replaceKey("/T", newThread);
            bead.replaceKey("/P", page);
            QPDFObjectHandle rect = old.getKey("/R");
            if (rect.isArray()) bead.replaceKey("/R", detail::ImportObject(target, rect));
            QPDFObjectHandle list = page.getKey("/B");
            if (!list.isArray()) {
                list = QPDFObjectHandle::newArray();
                page.replaceKey("/B", list);
            }
            // The handle shares the array stored in the page, so appending here changes the page's
            // own list.
            list.appendItem(bead);
            beads.push_back(bead);
        }
        for (size_t i = 0; i < beads.size(); ++i) {
            // Closes the ring over the kept beads only. With 3 beads, bead 0 gets bead 1 as /N and
            // bead 2 as /V; a single bead points to itself both ways. Adding the size before
            // subtracting 1 keeps the unsigned index from wrapping at i = 0.
            beads[i].replaceKey("/N", beads[(i + 1) % beads.size()]);
            beads[i].replaceKey("/V", beads[(i + beads.size() - 1) % beads.size()]);
        }
        newThread.replaceKey("/F", beads.front());
        QPDFObjectHandle mine = q.getRoot().getKey("/Threads");
        if (!mine.isArray()) {
            mine = q.makeIndirectObject(QPDFObjectHandle::newArray());
            q.getRoot().replaceKey("/Threads", mine);
        }
        mine.appendItem(newThread);
    }
}

// ---- saving -------------------------------------------------------------------------

void WipeString(std::string& s) noexcept
{
    // Writing through a volatile pointer keeps the compiler from dropping the zeroing as a store
    // nobody reads.
    volatile char* p = s.data();
    for (size_t i = 0; i < s.size(); ++i) p[i] = 0;
    s.clear();
}

// The mode a new file gets (0666 less the process's umask), read without changing it.
mode_t NewFileMode()
{
    // The umask call can report the mask only by setting a new one, which would briefly affect
    // files made by other threads. The status file gives it in octal: 0022 leads to 0666 & ~0022 =
    // 0644.
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("Umask:", 0) == 0) return static_cast<mode_t>(0666 & ~std::strtol(line.c_str() + 6, nullptr, 8));
    }
    // Used where the status file cannot be read or has no Umask line.
    return 0644;
}

void ApplySecurity(QPDFWriter& writer, const StdSecurityData& s)
{
    const uint32_t p = s.perms;
    // High-quality printing counts only together with pdPermPrint; the high-print bit alone gives
    // no printing at all.
    const qpdf_r3_print_e print = (p & pdPermPrint) ? ((p & pdPermHighPrint) ? qpdf_r3p_full : qpdf_r3p_low)
                                                    : qpdf_r3p_none;
    // These point into s, so s must stay alive and unchanged until the writer has taken the
    // parameters.
    const char* user = s.hasUserPW ? s.userPW.c_str() : "";
    const char* owner = s.hasOwnerPW ? s.ownerPW.c_str() : "";
    switch (s.revision) {
    case 2:
        // Revision 2 knows only four permissions, so accessibility, assembly, form filling and
        // print quality are not passed on.
        writer.setR2EncryptionParametersInsecure(user, owner, p & pdPermPrint, p & pdPermEdit, p & pdPermCopy,
                                                 p & pdPermEditNotes);
        break;
    case 3:
        writer.setR3EncryptionParametersInsecure(user, owner, p & pdPermAccessible, p & pdPermCopy,
                                                 p & pdPermDocAssembly, p & pdPermEditNotes, p & pdPermFillAndSign,
                                                 p & pdPermEdit, print);
        break;
    case 4:
        // Revision 4 takes the same permissions as 3 and adds the choice of encrypting metadata
        // and of AES in place of RC4.
        writer.setR4EncryptionParametersInsecure(user, owner, p & pdPermAccessible, p & pdPermCopy,
                                                 p & pdPermDocAssembly, p & pdPermEditNotes, p & pdPermFillAndSign,
                                                 p & pdPermEdit, print, s.encryptMetadata,
                                                 s.encryptMethod == kStdEncryptMethodAESV2);
        break;
    default: ASRaise(kErrBadParameter, "security revision");
    }
}

[[noreturn]] void RaiseWrite(const std::filesystem::path& target, const char* what, int error)
{
    // An error of 0 means there is no system reason to add. Otherwise the text reads like
    // "out.pdf: cannot store the data: No space left on device".
    ASRaise(kErrFileWrite, target.string() + ": " + what + (error ? std::string(": ") + std::strerror(error) : ""));
}

}  // namespace

PDDoc PDDocCreate()
{
    PDFLRequireSession();
    auto impl = std::make_shared<DocImpl>();
    impl->name = "new document";
    Guarded(kErrGeneral, "PDDocCreate", [&] {
        auto q = std::make_shared<QPDF>();
        q->setSuppressWarnings(true);
        // The new document has a catalogue and an empty page tree, which matches the empty page
        // list in impl, so no refresh is needed here.
        q->emptyPDF();
        impl->qpdf = std::move(q);
    });
    return PDDoc(std::move(impl));
}

PDPage PDDocCreatePage(const PDDoc& doc, int32_t afterPage, const ASFixedRect& mediaBox)
{
    detail::QpdfOf(doc);
    DocImpl& impl = detail::ImplOf(doc);
    return Guarded(kErrGeneral, "PDDocCreatePage", [&] {
        QPDFObjectHandle page = impl.qpdf->makeIndirectObject(QPDFObjectHandle::parse("<< /Type /Page /Resources << >> >>"));
        page.replaceKey("/MediaBox", RectArray(mediaBox));
        // Taken before the insertion, because IndexAfter works from the old count.
        const int32_t index = IndexAfter(afterPage, static_cast<int32_t>(impl.pages.size()));
        AddPageAfter(impl, page, afterPage);
        detail::RefreshPages(impl);
        // The handle is read back from the refreshed list, so the returned page is the one that
        // really stands in the tree at that index.
        return PDPage(doc.Impl(), ToCos(impl.pages[static_cast<size_t>(index)]), index);
    });
}

void PDPageSetRotate(const PDPage& page, int32_t angle)
{
    if (angle != 0 && angle != 90 && angle != 180 && angle != 270) ASRaise(kErrRange, "rotation");
    QPDFObjectHandle h = PageHandle(page);
    // An angle of 0 is written out too, since removing the key would let a rotation inherited from
    // the page tree show again.
    Guarded(kErrGeneral, "PDPageSetRotate", [&] { h.replaceKey("/Rotate", QPDFObjectHandle::newInteger(angle)); });
}

void PDPageSetMediaBox(const PDPage& page, const ASFixedRect& box)
{
    QPDFObjectHandle h = PageHandle(page);
    Guarded(kErrGeneral, "PDPageSetMediaBox", [&] { h.replaceKey("/MediaBox", RectArray(box)); });
}

void PDPageSetCropBox(const PDPage& page, const ASFixedRect& box)
{
    QPDFObjectHandle h = PageHandle(page);
    Guarded(kErrGeneral, "PDPageSetCropBox", [&] { h.replaceKey("/CropBox", RectArray(box)); });
}

// Copies numPages pages of doc2, starting at startPage, into doc in their order. Bookmarks and
// threads follow only when their flags are set and the documents differ.
void PDDocInsertPages(const PDDoc& doc, int32_t mergeAfterThisPage, const PDDoc& doc2, int32_t startPage,
                      int32_t numPages, uint32_t insertFlags)
{
    QPDF& q = detail::QpdfOf(doc);
    QPDF& q2 = detail::QpdfOf(doc2);
    DocImpl& impl = detail::ImplOf(doc);
    DocImpl& impl2 = detail::ImplOf(doc2);
    const auto sourceCount = static_cast<int32_t>(impl2.pages.size());
    // Written as a subtraction because startPage + numPages could overflow. With 10 pages, start 8
    // and 3 pages, 8 > 7 raises.
    if (startPage < 0 || numPages < 0 || startPage > sourceCount - numPages) ASRaise(kErrRange, "pages to insert");
    if (numPages == 0) return;
    Guarded(kErrBadPDF, "PDDocInsertPages", [&] {
        const bool sameDoc = &q == &q2;
        if (!sameDoc) detail::KeepSourceOpen(impl, doc2.Impl());
        std::map<QPDFObjGen, QPDFObjectHandle> pageMap;
        int32_t after = mergeAfterThisPage;
        const int32_t count = static_cast<int32_t>(impl.pages.size());
        // Turns "last page" and positions past the end into a real index, so that it can be
        // counted up page by page below: with 5 pages it becomes 4.
        if (after != PDBeforeFirstPage && (after == PDLastPage || after >= count)) after = count - 1;
        if (after < PDBeforeFirstPage) ASRaise(kErrRange, "insert position");
        const std::vector<QPDFObjectHandle>& source = impl2.pages.Handles();
        // A copy of the handles is needed, because RefreshPages replaces the target's list inside
        // the loop and that is the very same list when a document is inserted into itself.
        std::vector<QPDFObjectHandle> sourcePages(source.begin() + startPage, source.begin() + startPage + numPages);
        for (QPDFObjectHandle source : sourcePages) {
            // Within one document the copy is a new page object that shares contents and resources
            // with the original. From another document, qpdf copies the page along with the
            // objects it refers to.
            QPDFObjectHandle copy = sameDoc ? q.makeIndirectObject(source.shallowCopy()) : q.copyForeignObject(source);
            // Beads belong to threads of the source; PDInsertThreads rebuilds them.
            copy.removeKey("/B");
            // Attributes the page inherits from its page tree move onto the copy (qpdf's
            // own way of doing this resolves every object of the source first).
            for (const char* key : {"/Resources", "/MediaBox", "/CropBox", "/Rotate"}) {
                if (copy.hasKey(key)) continue;
                // Asked of the source page, whose parents hold the inherited values; the copy is
                // going under a different parent. The result may belong to the source document,
                // hence the import.
                QPDFObjectHandle inherited = QPDFPageObjectHelper(source).getAttribute(key, false);
                if (!inherited.isNull()) copy.replaceKey(key, detail::ImportObject(impl, inherited));
            }
            AddPageAfter(impl, copy, after);
            detail::RefreshPages(impl);
            // Keeps the pages in source order: starting after page 4, three pages land at 5, 6 and
            // 7. After an insertion at the front the new page is 0, so the next one goes behind
            // it.
            after = after == PDBeforeFirstPage ? 0 : after + 1;
            pageMap[source.getObjGen()] = copy;
        }
        if (sameDoc) return;
        // Runs after the loop so that pageMap is complete and a bookmark can lead to any of the
        // inserted pages.
        if (insertFlags & PDInsertBookmarks) InsertBookmarks(impl, q2, pageMap);
        if (insertFlags & PDInsertThreads) InsertThreads(impl, q2, pageMap);
    });
    detail::DrainWarnings(impl2);
}

void PDDocDeletePages(const PDDoc& doc, int32_t firstPage, int32_t lastPage)
{
    detail::QpdfOf(doc);
    DocImpl& impl = detail::ImplOf(doc);
    const auto count = static_cast<int32_t>(impl.pages.size());
    if (firstPage < 0 || lastPage < firstPage || lastPage >= count) ASRaise(kErrRange, "pages to delete");
    Guarded(kErrGeneral, "PDDocDeletePages", [&] {
        QPDFPageDocumentHelper helper(*impl.qpdf);
        const std::vector<QPDFObjectHandle>& all = impl.pages.Handles();
        // The range includes lastPage, hence the + 1. Collecting the handles first means pages are
        // removed by identity, so the shifting of later positions during removal does not matter.
        std::vector<QPDFObjectHandle> doomed(all.begin() + firstPage, all.begin() + lastPage + 1);
        for (QPDFObjectHandle page : doomed) helper.removePage(page);
        detail::RefreshPages(impl);
    });
}

// Takes the key without its slash, so "Title" sets /Title. An empty value removes the entry, and
// does not create an Info dictionary just for that.
void PDDocSetInfo(const PDDoc& doc, std::string_view key, std::string_view value)
{
    QPDF& q = detail::QpdfOf(doc);
    if (key.empty()) ASRaise(kErrBadParameter, "Info key");
    Guarded(kErrGeneral, "PDDocSetInfo", [&] {
        QPDFObjectHandle trailer = q.getTrailer();
        QPDFObjectHandle info = trailer.getKey("/Info");
        if (!info.isDictionary()) {
            if (value.empty()) return;
            info = q.makeIndirectObject(QPDFObjectHandle::newDictionary());
            trailer.replaceKey("/Info", info);
        }
        const std::string name = "/" + std::string(key);
        if (value.empty()) {
            info.removeKey(name);
        } else {
            // The bytes are stored as given, so text beyond PDFDoc encoding should first go
            // through PDTextStringFromUTF16.
            info.replaceKey(name, QPDFObjectHandle::newString(std::string(value)));
        }
    });
}

std::string PDTextStringFromUTF16(std::u16string_view text)
{
    // The byte order mark tells readers that UTF-16BE follows. Each unit is then written high byte
    // first, so U+20AC gives 20 AC, and a surrogate pair passes through as its two units.
    std::string out("\xFE\xFF", 2);
    out.reserve(2 + 2 * text.size());
    for (char16_t c : text) {
        out.push_back(static_cast<char>(c >> 8));
        out.push_back(static_cast<char>(c & 0xFF));
    }
    return out;
}

// Every copy of the data overwrites its own passwords when it goes, including the one in
// WriteState when that is reset.
StdSecurityData::~StdSecurityData()
{
    WipeString(userPW);
    WipeString(ownerPW);
}

void PDDocSetNewCryptHandler(const PDDoc& doc, ASAtom handler)
{
    detail::QpdfOf(doc);
    detail::WriteState& ws = detail::WriteStateOf(detail::ImplOf(doc));
    if (handler == ASAtomNull) {
        ws.standardHandler = false;
    } else if (ASAtomGetString(handler) == "Standard") {
        ws.standardHandler = true;
    } else {
        ASRaise(kErrUnsupported, "security handler");
    }
    // Choosing a handler, even the same one again, discards settings given earlier, so
    // PDDocSetNewSecurityData has to come after this call.
    ws.security.reset();
}

std::unique_ptr<StdSecurityData> PDDocNewSecurityData(const PDDoc& doc)
{
    detail::QpdfOf(doc);
    if (!detail::WriteStateOf(detail::ImplOf(doc)).standardHandler) return nullptr;
    auto data = std::make_unique<StdSecurityData>();
    // Starts with every permission granted, and the caller clears the bits to withhold.
    data->perms = pdPermPrint | pdPermEdit | pdPermCopy | pdPermEditNotes | pdPermFillAndSign | pdPermAccessible |
                  pdPermDocAssembly | pdPermHighPrint;
    return data;
}

void PDDocSetNewSecurityData(const PDDoc& doc, const StdSecurityData& data)
{
    detail::QpdfOf(doc);
    detail::WriteState& ws = detail::WriteStateOf(detail::ImplOf(doc));
    if (!ws.standardHandler) ASRaise(kErrBadParameter, "no security handler selected");
    if (data.userPW.size() > 255 || data.ownerPW.size() > 255) ASRaise(kErrBadParameter, "password too long");
    // Only these combinations match a call in ApplySecurity. The key length is in bytes: 5 for the
    // 40-bit keys of revision 2, and 16 for the 128-bit keys of revisions 3 and 4.
    const bool valid = (data.revision == 2 && data.keyLength == 5 && data.encryptMethod == kStdEncryptMethodRC4) ||
                       (data.revision == 3 && data.keyLength == 16 && data.encryptMethod == kStdEncryptMethodRC4) ||
                       (data.revision == 4 && data.keyLength == 16 &&
                        (data.encryptMethod == kStdEncryptMethodRC4 || data.encryptMethod == kStdEncryptMethodAESV2));
    if (!valid) ASRaise(kErrBadParameter, "security settings");
    if (data.encryptAttachmentsOnly) ASRaise(kErrUnsupported, "attachment-only encryption");
    // Stores a copy, passwords included, which stays until a save succeeds or a handler is chosen
    // again. A failed save keeps it, so the save can be tried again.
    ws.security = data;
}

void PDDocSaveWithParams(const PDDoc& doc, const PDDocSaveParams& params)
{
    QPDF& q = detail::QpdfOf(doc);
    DocImpl& impl = detail::ImplOf(doc);
    if (params.newPath.empty()) ASRaise(kErrBadParameter, "no path to save to");
    const std::filesystem::path target = params.newPath;
    std::filesystem::path folder = target.parent_path();
    // A bare file name such as "out.pdf" has an empty parent path, which stands for the current
    // folder.
    if (folder.empty()) folder = ".";
    std::error_code ec;
    if (!std::filesystem::is_directory(folder, ec)) RaiseWrite(target, "no such folder", 0);
    if (std::filesystem::is_directory(target, ec)) RaiseWrite(target, "a folder has this name", 0);

    detail::WriteState& ws = detail::WriteStateOf(impl);
    // The steps may still change objects, so they run before the writer is made, and before any
    // file exists that a failure would have to clean up. The list is then cleared so that a later
    // save does not repeat them.
    for (auto& step : ws.beforeSave) Guarded(kErrGeneral, "finishing the document", [&] { step(q); });
    ws.beforeSave.clear();

    // The file is written unnamed (O_TMPFILE) in the target's folder and named only when it
    // is complete; where the file system cannot make unnamed files, under a hidden
    // temporary name that is renamed.
    std::string temp;  // the file's temporary name; empty while it has none
    int fd = ::open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
    const bool unnamed = fd >= 0;
    if (!unnamed) {
        // The temporary file must be in the target's folder, because rename works only within one
        // file system. mkstemp replaces the X characters in place, so temp then holds the real
        // name.
        temp = (folder / ("." + target.filename().string() + ".XXXXXX")).string();
        fd = ::mkstemp(temp.data());
        if (fd < 0) RaiseWrite(target, "cannot create a file in its folder", errno);
    }
    FILE* file = ::fdopen(fd, "wb");
    if (!file) {
        // Saved at once, because close and unlink may overwrite errno.
        const int error = errno;
        ::close(fd);
        if (!temp.empty()) ::unlink(temp.c_str());
        RaiseWrite(target, "cannot write", error);
    }
    const std::string description = target.string();  // qpdf keeps the pointer while writing
    try {
        Guarded(kErrFileWrite, description.c_str(), [&] {
            StartCrypto();  // the /ID is a hash, and a secured file is encrypted
            QPDFWriter writer(q);
            // The false leaves the stream open after writing, since its descriptor is still needed
            // to sync the file, set its mode and name it.
            writer.setOutputFile(description.c_str(), file, false);
            // Streams are copied as stored: decoding and encoding again costs time and
            // changes nothing a reader sees.
            writer.setDecodeLevel(qpdf_dl_none);
            // A lower bound only: the output can carry a higher version but not one below that of
            // the documents pages were taken from.
            writer.setMinimumPDFVersion(ws.minimumVersion);
            if (ws.standardHandler && ws.security) ApplySecurity(writer, *ws.security);
            writer.write();
        });
        // A short write (a full disk, a size limit) only marks the stream: ask it.
        if (std::fflush(file) != 0 || std::ferror(file)) RaiseWrite(target, "cannot store the data", errno);
        struct stat old {};
        // A failed stat counts as no existing file. If one does exist after all, the naming step
        // below still copes with it.
        const bool replacing = ::stat(target.c_str(), &old) == 0;
        // A file that is replaced reaches the disk before the rename, so a crash cannot
        // leave the old content lost and the new one short. A new file needs no such
        // wait (a crash can only lose the new file), and splitting writes many.
        if (replacing && ::fsync(fd) != 0) RaiseWrite(target, "cannot store the data", errno);
        if (replacing) {
            ::fchmod(fd, old.st_mode & 07777);
        } else if (!unnamed) {
            ::fchmod(fd, NewFileMode());  // an unnamed file was made with 0666 less the umask
        }
        if (unnamed) {
            // A file made with O_TMPFILE has no path, but linking its /proc entry with
            // AT_SYMLINK_FOLLOW gives it one.
            const std::string self = "/proc/self/fd/" + std::to_string(fd);
            bool named = false;
            if (!replacing) {
                // linkat never replaces an existing name, so it serves only for a new target. If
                // another process creates the target in the meantime, EEXIST leads on to the
                // temporary name and the rename.
                named = ::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, target.c_str(), AT_SYMLINK_FOLLOW) == 0;
                if (!named && errno != EEXIST) RaiseWrite(target, "cannot name the file", errno);
            }
            // Tries hidden names such as ".out.pdf.12345" until one is free. Only a name already
            // taken leads to another attempt; other errors raise at once.
            for (int attempt = 0; !named && temp.empty() && attempt < 100; ++attempt) {
                std::string leaf = target.filename().string();
                leaf.insert(0, 1, '.');
                leaf.append(1, '.').append(std::to_string(std::random_device{}()));
                std::string name = (folder / leaf).string();
                if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0) {
                    // From here on the handler at the end knows there is a name on disk to remove.
                    temp = std::move(name);
                } else if (errno != EEXIST) {
                    RaiseWrite(target, "cannot name the file", errno);
                }
            }
            if (!named && temp.empty()) RaiseWrite(target, "cannot name the file", 0);
        }
        FILE* closing = file;
        // Cleared before fclose, because the stream is gone even when fclose fails and the handler
        // must not close it a second time.
        file = nullptr;
        if (std::fclose(closing) != 0 && !temp.empty()) RaiseWrite(target, "cannot store the data", errno);
        // The rename swaps the new file in as one step, so the target path holds either the whole
        // old file or the whole new one.
        if (!temp.empty() && ::rename(temp.c_str(), target.c_str()) != 0)
            RaiseWrite(target, "cannot replace the file", errno);
    } catch (...) {
        // Closing a file that never got a name makes the system discard it; one with a temporary
        // name has to be unlinked as well. The target's old content is untouched in both cases.
        if (file) std::fclose(file);
        if (!temp.empty()) ::unlink(temp.c_str());
        throw;
    }
    // The passwords are not needed any more.
    ws.security.reset();
}

}  // namespace pdfl
