/*
 * Keeps a domain's list of page objects: adding, copying, moving between domains and cleaning up.
 * Passes mark objects deleted or take them out, which leaves holes but keeps list positions
 * steady; Compact then closes the list. Changes here that can make an entry droppable advance
 * DropChangeCount, and Compact returns at once while that count stands where it was last recorded.
 * Copies are made chain by chain from the head, and the page root is set again once the list is
 * filled, so that the sub-domains of a copied page root point at the new tree.
 */
#include "layout/domains/PDFObjectDomain.h"

#include "layout/domains/CompactList.h"
#include "foundation/Log.h"
#include "pdfmodel/objects/DropChangeCount.h"
#include "pdfmodel/objects/PDFDocumentContext.h"
#include "pdfmodel/objects/PDFShape.h"
#include "pdfmodel/objects/PDFTextRun.h"

#include <array>
#include <atomic>
#include <new>
#include <unordered_map>

namespace {

// Outline colours of the debug overlay, handed out in turn to new domains.
constexpr std::array<std::int32_t, 8> kOutlinePalette = {0x000000, 0xFF0000, 0x00FF00, 0xFFFF00,
                                                         0x0000FF, 0xFF00FF, 0x00FFFF, 0xC0C0C0};
// Atomic because pages may be analysed on several threads at once. Relaxed order is enough, as no
// other data depends on the counter, and its wrap-around does not break the cycle, since 8 divides
// the range of unsigned.
std::atomic<unsigned> g_outlineCounter{0};

}  // namespace

PDFObjectDomain::PDFObjectDomain() : PDFObject(kPDFObjectDomain)
{
    synthetic = 1;
    // The colours repeat after eight domains: counter 7 gives the last entry, counter 8 gives 8 %
    // 8 = 0 and so the first again.
    fillColor = kOutlinePalette[g_outlineCounter.fetch_add(1, std::memory_order_relaxed) % kOutlinePalette.size()];
}

PDFObjectDomain::~PDFObjectDomain()
{
    Clear(true);
}

std::unique_ptr<PDFObject> PDFObjectDomain::Clone() const
{
    // Copy and TakeAsCopy call Clone on the objects they meet, so a sub-domain in the list comes
    // back through here and the copying descends the tree.
    return CloneDomain();
}

std::unique_ptr<PDFObjectDomain> PDFObjectDomain::CloneDomain() const
{
    std::unique_ptr<PDFObjectDomain> copy;
    try {
        copy = std::make_unique<PDFObjectDomain>();
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
    // Copy returns nothing, so a shortage of room for the list is caught here, where it can still
    // be reported as null.
    if (!copy->Reserve(GetCount())) {
        return nullptr;
    }
    copy->Copy(this);
    return copy;
}

std::unique_ptr<PDFObjectDomain> PDFObjectDomain::CloneFields() const
{
    std::unique_ptr<PDFObjectDomain> copy;
    try {
        copy = std::make_unique<PDFObjectDomain>();
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
    copy->CopyDomainFields(*this);
    return copy;
}

// Everything that can fail before the first clone (the map of places, the new list) is done first,
// so a null result from there leaves this domain's list untouched. Once chains are being copied,
// those already freed are not brought back.
std::unique_ptr<PDFObjectDomain> PDFObjectDomain::TakeAsCopy(const PDFObjectDomain* fields)
{
    std::unique_ptr<PDFObjectDomain> copy;
    std::unordered_map<const PDFObject*, std::size_t> places;
    std::vector<std::size_t> chain;
    try {
        copy = std::make_unique<PDFObjectDomain>();
        places.reserve(m_objects.size());
        for (std::size_t i = 0; i < m_objects.size(); ++i) {
            if (m_objects[i] != nullptr) {
                // Chain links lead to objects, but freeing one needs its list position; the map
                // gives it without searching the list for every member.
                places.emplace(m_objects[i].get(), i);
            }
        }
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
    // The list is walked as Copy walks it, so that both copies agree object for object.
    if (!copy->Reserve(GetCount())) {
        return nullptr;
    }
    copy->CopyDomainFields(fields != nullptr ? *fields : *this);

    for (std::size_t i = 0; i < m_objects.size(); ++i) {
        const PDFObject* head = m_objects[i].get();
        // Entries of chains already copied and freed are null by now and fail IsLive. A member
        // standing before its head is passed over here and copied with the head: for a list B, A
        // with A linked to B, the copy's order is A, B.
        if (!IsLive(head) || head->prev != nullptr) {
            continue;
        }
        chain.clear();
        bool ownChain = true;
        PDFObject* previousClone = nullptr;
        for (const PDFObject* o = head; o != nullptr; o = o->next) {
            std::unique_ptr<PDFObject> clone = o->Clone();
            if (clone == nullptr) {
                return nullptr;
            }
            PDFObject* raw = clone.get();
            if (previousClone != nullptr) {
                // The raw pointer stays good after the clone is moved into the list, because only
                // the owning pointer moves, not the object.
                previousClone->LinkNext(raw);
            }
            if (!copy->AddObject(std::move(clone))) {
                return nullptr;
            }
            previousClone = raw;
            const auto place = places.find(o);
            if (place == places.end()) {
                ownChain = false;
                continue;
            }
            try {
                chain.push_back(place->second);
            } catch (const std::bad_alloc&) {
                // Without room to note the position the chain is merely not freed early; it is
                // still copied whole, and DeleteAll below frees it.
                ownChain = false;
            }
        }
        // A chain wholly of this list goes at once: no other object links to its
        // members. One reaching into a sub-domain waits for the end, as that sub-domain
        // is still to be copied with its links as they are.
        if (!ownChain) {
            continue;
        }
        // All members are marked before the first is freed, for the reason given in DeleteAll: no
        // destructor may follow a link to a member already gone.
        for (const std::size_t place : chain) {
            m_objects[place]->SetDeleted();
        }
        for (const std::size_t place : chain) {
            m_objects[place].reset();
        }
    }
    DeleteAll();
    // CopyDomainFields set the root while the copy's list was still empty. Repeated now, it
    // reaches the sub-domains added since.
    copy->SetPageRoot(copy->m_pageRoot != 0, copy->m_shapeJoining != 0);
    return copy;
}

void PDFObjectDomain::Transform(const pdfl::ASFixedMatrix& pageMatrix, double /*scale*/)
{
    // Unframed domains are made after the page transform; a framed one holds form
    // content that still needs it.
    if (framed != 0) {
        TransformObjects(&pageMatrix);
    }
}

void PDFObjectDomain::CopyDomainFields(const PDFObjectDomain& source)
{
    source.CopyTo(this);
    m_scale = source.m_scale;
    m_pageWidth = source.m_pageWidth;
    m_pageHeight = source.m_pageHeight;
    SetPageRoot(source.m_pageRoot != 0, source.m_shapeJoining != 0);
    m_mainColumn = source.m_mainColumn;
    m_mark = source.m_mark;
    m_dropCap = source.m_dropCap;
    m_document = source.m_document;
    // Must be tested before framed is overwritten below. Gaining a frame needs no advance, since
    // it can only stop a domain from being droppable.
    if (framed != 0 && source.framed == 0) {
        DropChangeCount::Advance();  // an empty domain loses the frame that kept it
    }
    framed = source.framed;
    bordered = source.bordered;
    filled = source.filled;
    shadowed = source.shadowed;
    borderColor = source.borderColor;
    frameFillColor = source.frameFillColor;
    shadowColor = source.shadowColor;
    borderWidth = source.borderWidth;
    shadowOffsetX = source.shadowOffsetX;
    shadowOffsetY = source.shadowOffsetY;
    paddingLeft = source.paddingLeft;
    paddingTop = source.paddingTop;
    paddingRight = source.paddingRight;
    paddingBottom = source.paddingBottom;
    m_fillColor = source.m_fillColor;
    alignment = source.alignment;
}

// A null source leaves this domain without objects or links and its other fields as they were.
// Link areas are not copied from the source either.
void PDFObjectDomain::Copy(const PDFObjectDomain* source)
{
    Clear(true);
    if (source == this || source == nullptr) {
        return;
    }
    (void)Reserve(source->GetCount());
    CopyDomainFields(*source);

    bool failed = false;
    for (const auto& entry : source->m_objects) {
        const PDFObject* head = entry.get();
        if (!IsLive(head) || head->prev != nullptr) {
            continue;
        }
        PDFObject* previousClone = nullptr;
        for (const PDFObject* o = head; o != nullptr && !failed; o = o->next) {
            std::unique_ptr<PDFObject> clone = o->Clone();
            if (clone == nullptr) {
                failed = true;
                break;
            }
            PDFObject* raw = clone.get();
            if (previousClone != nullptr) {
                previousClone->LinkNext(raw);
            }
            if (!AddObject(std::move(clone))) {
                failed = true;
                break;
            }
            previousClone = raw;
        }
        if (failed) {
            break;
        }
    }
    if (failed) {
        // A partial list is not kept: after a failed clone or add the domain has the source's
        // fields but no objects.
        DeleteAll();
    }
    SetPageRoot(m_pageRoot != 0, m_shapeJoining != 0);
}

void PDFObjectDomain::SetRootRecursive(PDFObjectDomain* root)
{
    m_root = root;
    for (const auto& entry : m_objects) {
        if (IsLive(entry.get()) && IsDomainKind(entry.get())) {
            static_cast<PDFObjectDomain*>(entry.get())->SetRootRecursive(root);
        }
    }
}

// Clearing the flag leaves the root pointers alone, here and in the sub-domains; they change only
// when a domain becomes a page root.
void PDFObjectDomain::SetPageRoot(bool root, bool joinShapes)
{
    m_pageRoot = root ? 1 : 0;
    m_shapeJoining = joinShapes ? 1 : 0;
    if (root) {
        SetRootRecursive(this);
    }
}

void PDFObjectDomain::SetPadding(std::int32_t left, std::int32_t top, std::int32_t right, std::int32_t bottom)
{
    paddingLeft = left;
    paddingTop = top;
    paddingRight = right;
    paddingBottom = bottom;
}

std::int32_t PDFObjectDomain::GetDocumentKind() const
{
    return m_document != nullptr ? m_document->documentKind : kDocumentRtf;
}

std::int32_t PDFObjectDomain::GetTextMode() const
{
    return m_document != nullptr ? m_document->textMode : 0;
}

bool PDFObjectDomain::IsFlowingOutput() const
{
    const std::int32_t kind = GetDocumentKind();
    // Any text mode other than 0 counts as flowing, whatever the document kind. Without a document
    // the kind is RTF and the mode 0, so the answer is false.
    return GetTextMode() != 0 || kind == kDocumentText || kind == kDocumentEpub || kind == kDocumentMobi;
}

bool PDFObjectDomain::Reserve(int n)
{
    const auto capacity = static_cast<std::size_t>(m_objects.capacity());
    if (n <= 0 || static_cast<std::size_t>(n) <= capacity) {
        return true;
    }
    // Capacity grows by doubling, so that adding objects one at a time does not reallocate the
    // list each time. From capacity 0, a request for 5 goes 1, 2, 4, 8 and reserves 8.
    std::size_t newCapacity = capacity == 0 ? 1 : capacity;
    while (newCapacity < static_cast<std::size_t>(n)) {
        newCapacity *= 2;
    }
    try {
        // Besides bad_alloc, reserve throws length_error for a size beyond the vector's limit,
        // hence the wider catch.
        m_objects.reserve(newCapacity);
    } catch (const std::exception&) {
        return false;
    }
    return true;
}

// Takes ownership even when it fails: the object is destroyed on return, so a caller must not use
// a raw pointer to it after false.
bool PDFObjectDomain::AddObject(std::unique_ptr<PDFObject> object)
{
    if (object == nullptr) {
        return false;
    }
    // Reserved only when the list is full (the passes move whole lists object by object).
    if (m_objects.size() == m_objects.capacity() && !Reserve(GetCount() + 1)) {
        // Every caller drops the object then; the loss must at least be on record.
        Log("[layout] out of memory: a page object of type %d is dropped", static_cast<int>(object->GetType()));
        return false;
    }
    // An object that is already deleted, or a sub-domain still empty and unframed, is something
    // for Compact to drop. Without the advance Compact could take this list for unchanged and skip
    // it.
    if (IsDropped(*object)) {
        DropChangeCount::Advance();
    }
    object->parent = this;
    // There is room by now, so this neither reallocates nor throws.
    m_objects.push_back(std::move(object));
    return true;
}

// An index out of range leaves the list as it is, destroys the object passed in and still returns
// i, so the result does not tell success.
int PDFObjectDomain::SetObject(int i, std::unique_ptr<PDFObject> object)
{
    if (i >= 0 && i < GetCount()) {
        m_objects[static_cast<std::size_t>(i)] = std::move(object);
        DropChangeCount::Advance();
    }
    return i;
}

std::unique_ptr<PDFObject> PDFObjectDomain::ReleaseObject(int i)
{
    if (i < 0 || i >= GetCount()) {
        return nullptr;
    }
    DropChangeCount::Advance();  // the entry is left empty
    // The other entries keep their positions, so a loop by index may release as it goes; a later
    // Compact removes the holes.
    return std::move(m_objects[static_cast<std::size_t>(i)]);
}

std::vector<std::unique_ptr<PDFObject>> PDFObjectDomain::TakeObjects()
{
    std::vector<std::unique_ptr<PDFObject>> objects;
    objects.swap(m_objects);
    // The count is not tied to one list: an unframed domain emptied here becomes droppable in its
    // parent's list, whose next Compact must walk again.
    DropChangeCount::Advance();  // this domain is left empty
    return objects;
}

void PDFObjectDomain::PutObjects(std::vector<std::unique_ptr<PDFObject>> objects)
{
    if (!m_objects.empty()) {
        // Room for all at once, then each object's owner set as it joins: one walk over
        // the objects added and none over the list already here.
        if (Reserve(GetCount() + static_cast<int>(objects.size()))) {
            for (auto& o : objects) {
                if (o != nullptr) {
                    if (IsDropped(*o)) {
                        DropChangeCount::Advance();
                    }
                    o->parent = this;
                    m_objects.push_back(std::move(o));
                }
            }
            return;
        }
        for (auto& o : objects) {
            (void)AddObject(std::move(o));
        }
        return;
    }
    // Empty entries go first, as the loop below dereferences every one.
    std::erase(objects, nullptr);
    for (const auto& o : objects) {
        if (IsDropped(*o)) {
            DropChangeCount::Advance();
        }
        o->parent = this;
    }
    m_objects = std::move(objects);
}

int PDFObjectDomain::Compact()
{
    const int before = GetCount();
    // Most calls find nothing to drop, often in a list no change has reached since the
    // last call found it so.
    const std::uint64_t changes = DropChangeCount::Current();
    if (changes == m_nothingToDropAt) {
        return before;
    }
    // The leading entries that stay where they are are only looked at: most passes delete
    // little, and often nothing near the start of the list.
    const std::size_t count = m_objects.size();
    std::size_t kept = 0;
    // Stops at the first entry to drop: with five entries and the third deleted, kept is 2.
    while (kept < count && m_objects[kept] != nullptr && !IsDropped(*m_objects[kept])) {
        ++kept;
    }
    if (kept < count) {
        // Destroying a dropped sub-domain runs its DeleteAll, which advances the count by itself,
        // so the next call walks this list once more.
        layout::DropAsCompact(m_objects, kept);
        if (m_objects.empty()) {
            DropChangeCount::Advance();  // this domain is left empty
        }
    }
    // Taken before the walk: a change made while destroying the dropped objects moves the
    // count on, and the next call looks again.
    m_nothingToDropAt = changes;
    return before;
}

void PDFObjectDomain::DeleteAll()
{
    // Chains may link objects of this list; cut them before destroying so that no
    // destructor follows a link into an object already gone.
    for (auto& entry : m_objects) {
        if (entry != nullptr) {
            entry->SetDeleted();
        }
    }
    m_objects.clear();
    DropChangeCount::Advance();  // this domain is left empty
}

void PDFObjectDomain::Clear(bool withLinks)
{
    DeleteAll();
    // DeleteAll keeps the list's memory for reuse; here it is asked to be given back.
    m_objects.shrink_to_fit();
    if (withLinks) {
        m_links.clear();
        m_links.shrink_to_fit();
    }
}

void PDFObjectDomain::MoveObjectsTo(PDFObjectDomain* target, int n)
{
    if (target == nullptr || target == this) {
        return;
    }
    // n counts list positions from the start, empty entries included; a negative or too large n
    // means the whole list. With five entries, -1 moves all five and 2 moves entries 0 and 1.
    const int count = (n < 0 || n > GetCount()) ? GetCount() : n;
    (void)target->Reserve(target->GetCount() + count);
    for (int i = 0; i < count; ++i) {
        std::unique_ptr<PDFObject> o = ReleaseObject(i);
        if (o != nullptr) {
            (void)target->AddObject(std::move(o));  // an object that cannot be added is destroyed
        }
    }
    Compact();
    // AddObject set the parent of the objects moved; this walk also renews the parents inside
    // their sub-domains.
    target->UpdateParents();
}

void PDFObjectDomain::MoveGraphicsTo(PDFObjectDomain* target)
{
    if (target == nullptr || target == this) {
        return;
    }
    (void)target->Reserve(target->GetCount() + GetCount());
    for (int i = 0; i < GetCount(); ++i) {
        PDFObject* o = GetObject(i);
        if (o == nullptr) {
            continue;
        }
        // Text drawn as a shape counts as graphics, and so do sub-domains and tables, which move
        // with the text they hold.
        const bool isText = o->GetType() == kPDFTextRun && !static_cast<PDFTextRun*>(o)->IsTextShape();
        if (!isText) {
            (void)target->AddObject(ReleaseObject(i));
        }
    }
    Compact();
}

int PDFObjectDomain::RemoveObjectsOutside(std::int32_t left, std::int32_t top, std::int32_t right,
                                          std::int32_t bottom)
{
    for (const auto& entry : m_objects) {
        if (!IsLive(entry.get())) {
            continue;
        }
        for (const TwipsPoint& p : entry->quad) {
            // One corner outside is enough to remove an object, even if most of it lies inside.
            // The limits themselves are inside: with right = 1000, a corner at 1000 stays and one
            // at 1001 does not.
            if (p.x < left || p.x > right || p.y < top || p.y > bottom) {
                entry->SetDeleted();
                break;
            }
        }
    }
    // The result is the count before removal; a caller gets the number removed by subtracting
    // GetCount().
    return Compact();
}

void PDFObjectDomain::RemoveNonTextObjects()
{
    for (const auto& entry : m_objects) {
        PDFObject* o = entry.get();
        if (!IsLive(o)) {
            continue;
        }
        if (IsDomainKind(o)) {  // tables too: their cells hold text
            static_cast<PDFObjectDomain*>(o)->RemoveNonTextObjects();
        } else if (o->GetType() != kPDFTextRun) {
            o->SetDeleted();
        }
    }
    // Sub-domains were cleaned first, so one left empty and unframed goes now. A table left empty
    // stays, as IsDropped tests only plain domains for emptiness.
    Compact();
}

void PDFObjectDomain::UpdateParents()
{
    for (const auto& entry : m_objects) {
        if (entry == nullptr) {
            continue;
        }
        entry->parent = this;
        if (IsDomainKind(entry.get())) {
            static_cast<PDFObjectDomain*>(entry.get())->UpdateParents();
        }
    }
}

// Follows the links alone, so the tail may lie in another domain's list. The chain must end in
// null, or the loop does not end.
PDFObject* PDFObjectDomain::GetChainTail(PDFObject* object) const
{
    if (object == nullptr) {
        return nullptr;
    }
    while (object->next != nullptr) {
        object = object->next;
    }
    return object;
}

void PDFObjectDomain::CheckRectShapes()
{
    for (const auto& entry : m_objects) {
        if (IsLive(entry.get()) && entry->GetType() == kPDFShape) {
            (void)static_cast<const PDFShape*>(entry.get())->IsDisjointRectSet();
        }
    }
}

void PDFObjectDomain::SetFrame(bool isBordered, std::int32_t newBorderColor, std::int32_t newBorderWidth,
                               bool isFilled, std::int32_t newFillColor, bool isShadowed,
                               std::int32_t newShadowColor, std::int32_t shadowDx, std::int32_t shadowDy)
{
    // Set even when border, fill and shadow are all off: the frame alone keeps an empty domain
    // from being dropped by Compact.
    framed = 1;
    bordered = isBordered ? 1 : 0;
    borderColor = newBorderColor;
    borderWidth = newBorderWidth;
    filled = isFilled ? 1 : 0;
    frameFillColor = newFillColor;
    shadowed = isShadowed ? 1 : 0;
    shadowColor = newShadowColor;
    shadowOffsetX = shadowDx;
    shadowOffsetY = shadowDy;
    // Padding is reset each time, so a caller wanting its own must call SetPadding after SetFrame.
    SetPadding(0, 0, 0, 0);
}
