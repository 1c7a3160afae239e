/*
 * Owns the members of one clip region and keeps a hash of their paths, which lets IsEqual reject
 * unlike containers early. Members come in through Add and leave by deletion or through DetachAll,
 * which hands them over. They may also be chained through prev and next, so Clone rebuilds the
 * chains among the copies and DeleteAll cuts them before destroying anything. A separate reference
 * count decides when the container itself is marked deleted.
 */
#include "pdfmodel/objects/PDFClipContainer.h"

#include "pdfmodel/objects/PDFDocumentContext.h"
#include "pdfmodel/objects/PDFShape.h"

#include <algorithm>
#include <new>

PDFClipContainer::PDFClipContainer(PDFDocumentContext* owner) : PDFObject(kPDFClipContainer), m_owner(owner) {}

PDFClipContainer::~PDFClipContainer()
{
    DeleteAll();
}

// Members are compared pairwise in list order, so the same members in another order are not equal.
// Equal hashes alone prove nothing.
bool PDFClipContainer::IsEqual(const PDFObject* other) const
{
    if (other == nullptr || other->GetType() != kPDFClipContainer) {
        return false;
    }
    const auto* clip = static_cast<const PDFClipContainer*>(other);
    if (clip->m_hash != m_hash || clip->m_members.size() != m_members.size()) {
        return false;
    }
    for (size_t i = 0; i < m_members.size(); ++i) {
        if (!m_members[i]->IsEqual(clip->m_members[i].get())) {
            return false;
        }
    }
    return true;
}

void PDFClipContainer::Transform(const pdfl::ASFixedMatrix& pageMatrix, double scale)
{
    for (const auto& member : m_members) {
        member->Transform(pageMatrix, scale);
        if (member->GetType() == kPDFObjectDomain) {
            // A domain's own Transform carries its objects along; its box follows them.
            member->UpdateBounds();
        }
    }
}

// Copies each chain from its head, linking every clone to the one before it, so the copy's chains
// join clones and never lead back to the source. The copy starts with no references of its own.
std::unique_ptr<PDFObject> PDFClipContainer::Clone() const
{
    auto copy = std::make_unique<PDFClipContainer>(m_owner);
    CopyTo(copy.get());
    copy->m_hash = m_hash;
    copy->m_emptyArea = m_emptyArea;
    if (!copy->Reserve(static_cast<int>(m_members.capacity()))) {
        return nullptr;
    }
    for (const auto& member : m_members) {
        if (member->prev != nullptr) {
            continue;  // cloned with the head of its chain
        }
        PDFObject* previousClone = nullptr;
        for (const PDFObject* link = member.get(); link != nullptr; link = link->next) {
            std::unique_ptr<PDFObject> clone = link->Clone();
            if (!clone) {
                return nullptr;
            }
            if (previousClone != nullptr) {
                previousClone->LinkNext(clone.get());
            }
            previousClone = clone.get();
            // Add keeps the hash of the source; restore it after the members are in.
            if (!copy->Add(std::move(clone))) {
                return nullptr;
            }
        }
    }
    copy->m_hash = m_hash;
    return copy;
}

// Rounds the capacity up to a multiple of four, so 5 asks for 8, and a list growing by one
// reallocates at every fourth member at most.
bool PDFClipContainer::Reserve(int n)
{
    if (n < 0) {
        return false;
    }
    try {
        m_members.reserve((static_cast<size_t>(n) + 3) / 4 * 4);
    } catch (const std::bad_alloc&) {
        return false;
    } catch (const std::length_error&) {
        return false;
    }
    return true;
}

bool PDFClipContainer::Add(std::unique_ptr<PDFObject> member)
{
    // With the room reserved here, push_back below cannot fail for memory after the hash has
    // changed.
    if (!member || !Reserve(GetCount() + 1)) {
        return false;
    }
    if (member->GetType() == kPDFShape) {
        // XOR makes the hash independent of the order of adding; two shapes with equal path hashes
        // cancel out. Members that are not shapes leave it alone.
        m_hash ^= static_cast<const PDFShape*>(member.get())->pathHash;
    }
    m_members.push_back(std::move(member));
    return true;
}

PDFObject* PDFClipContainer::GetAt(int i) const
{
    if (i < 0 || i >= GetCount()) {
        return nullptr;
    }
    return m_members[static_cast<size_t>(i)].get();
}

void PDFClipContainer::RemoveDeleted()
{
    std::erase_if(m_members, [](const std::unique_ptr<PDFObject>& m) { return !m || m->IsDeleted(); });
}

void PDFClipContainer::DeleteAll()
{
    // Members may be chained to each other: cut every link first so no destructor
    // reaches a member that is already gone.
    for (const auto& member : m_members) {
        if (member) {
            member->prev = nullptr;
            member->next = nullptr;
        }
    }
    m_members.clear();
    m_members.shrink_to_fit();
}

// The members keep their prev and next links, unlike in DeleteAll.
std::vector<std::unique_ptr<PDFObject>> PDFClipContainer::DetachAll()
{
    std::vector<std::unique_ptr<PDFObject>> members = std::move(m_members);
    m_members.clear();
    return members;
}

// Only marks the container, since its holder destroys it later. The count starts at 0, so each
// holder must call AddRef before its Release.
void PDFClipContainer::Release()
{
    --m_referenceCount;
    if (m_referenceCount <= 0) {
        SetDeleted();
    }
}

// Deleted members are ignored, so a container with no live member also answers true; a live member
// that is not a shape makes it false.
bool PDFClipContainer::HasOnlyPolygons() const
{
    return std::all_of(m_members.begin(), m_members.end(), [](const std::unique_ptr<PDFObject>& m) {
        return !m || m->IsDeleted() ||
               (m->GetType() == kPDFShape && static_cast<const PDFShape*>(m.get())->HasNoCurves());
    });
}

// The index is not checked and must be below GetCount(). Later members move down by one, so a loop
// must look at the same index again.
void PDFClipContainer::RemoveMemberAt(size_t index)
{
    m_members[index]->SetDeleted();
    m_members.erase(m_members.begin() + static_cast<long>(index));
}
