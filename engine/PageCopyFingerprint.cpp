/*
 * Reduces a page domain to one 64-bit number by walking it and feeding each value into a running
 * hash. PageCopyFingerprint starts the walk. AddDomainFingerprint goes through the chains of one
 * domain, and AddObjectFingerprint adds an object's fields and goes back into AddDomainFingerprint
 * for nested domains and tables. Every step depends on the hash so far, so the order of the Add
 * calls is part of the result.
 */
#include "engine/PageCopyFingerprint.h"

#include "layout/domains/PDFObjectDomain.h"
#include "pdfmodel/objects/PDFShape.h"
#include "pdfmodel/objects/PDFTextRun.h"

namespace {

// A running 64-bit hash, one multiply-rotate step per value (a page has thousands of
// objects and the fingerprint is taken on most pages).
class Fingerprint {
public:
    void Add(std::int64_t value)
    {
        m_hash ^= static_cast<std::uint64_t>(value) * 0x9E3779B97F4A7C15ULL;
        m_hash = ((m_hash << 27) | (m_hash >> 37)) * 0xBF58476D1CE4E5B9ULL;
    }
    void Add(std::int32_t a, std::int32_t b)
    {
        // `a` fills the high half and `b` the low half. The casts to 32 unsigned bits stop a
        // negative `b` from spreading its sign over `a`: (1, -1) becomes 0x00000001FFFFFFFF.
        Add(static_cast<std::int64_t>((static_cast<std::uint64_t>(static_cast<std::uint32_t>(a)) << 32) |
                                      static_cast<std::uint32_t>(b)));
    }
    void Add(const Quad& quad)
    {
        for (const TwipsPoint& point : quad)
            Add(point.x, point.y);
    }
    void Add(const TwipsRect& rect)
    {
        Add(rect.left, rect.top);
        Add(rect.right, rect.bottom);
    }
    std::uint64_t Get() const { return m_hash; }

private:
    std::uint64_t m_hash = 0x84222325CBF29CE4ULL;
};

// Declared ahead because the two functions call each other for nested domains.
void AddObjectFingerprint(const PDFObject& object, Fingerprint& hash);

// The domain's objects in the order and grouping a copy of it takes (chains from their
// live heads, list order), with what reading decides about each.
void AddDomainFingerprint(const PDFObjectDomain& domain, Fingerprint& hash)
{
    hash.Add(domain.GetCount());
    hash.Add(domain.GetLinkCount());
    for (int i = 0; i < domain.GetCount(); ++i) {
        const PDFObject* head = domain.GetObject(i);
        // Later members of a chain are skipped here, since the walk from their head reaches them
        // through `next`.
        if (!IsLive(head) || head->prev != nullptr)
            continue;
        // Marks the start of a chain, so that two linked objects and two separate ones add
        // different values.
        hash.Add(-1);
        for (const PDFObject* o = head; o != nullptr; o = o->next)
            AddObjectFingerprint(*o, hash);
    }
}

void AddObjectFingerprint(const PDFObject& object, Fingerprint& hash)
{
    hash.Add(object.quad);
    hash.Add(object.bounds);
    hash.Add(object.zOrder, object.strokeColor);
    // The type takes the low bits and the three flags bits 8, 9 and 10, so the type must stay
    // below 256 to keep them apart.
    hash.Add(object.strokeWidth, object.GetType() | object.synthetic << 8 | object.opaque << 9 |
                                     (object.GetClipContainer() != nullptr ? 1 : 0) << 10);
    if (object.linkTarget != nullptr) {
        for (const char* c = object.linkTarget; *c != 0; ++c)
            hash.Add(*c);
    }
    if (object.GetType() != kPDFObjectDomain && object.GetType() != kPDFTable)
        hash.Add(object.fillColor);  // a domain's is only an outline colour handed out in turn
    switch (object.GetType()) {
    case kPDFTextRun: {
        const auto& run = static_cast<const PDFTextRun&>(object);
        for (const char16_t c : run.text)
            hash.Add(c);
        // The font counts by address: fingerprints can only match while both readings use the same
        // font object.
        hash.Add(static_cast<std::int64_t>(reinterpret_cast<std::uintptr_t>(run.font)));
        hash.Add(run.originX, run.originY);
        hash.Add(run.size, run.renderMode);
        hash.Add(run.direction, run.textColor);
        hash.Add(run.extraSpacing);
        break;
    }
    case kPDFShape: {
        const auto& shape = static_cast<const PDFShape&>(object);
        hash.Add(shape.GetSegmentCount(), shape.paintOp);
        break;
    }
    case kPDFObjectDomain:
    case kPDFTable:
        AddDomainFingerprint(static_cast<const PDFObjectDomain&>(object), hash);
        break;
    default:
        break;
    }
}

}  // namespace

std::uint64_t PageCopyFingerprint(const PDFObjectDomain& page)
{
    Fingerprint hash;
    AddDomainFingerprint(page, hash);
    return hash.Get();
}

