/*
 * Keeps transforms in a growing vector and names each by its position plus one, which leaves 0
 * free to mean none. Both searches scan from the front, so the earliest match wins; after a miss a
 * new entry can be appended, and its id then leads back to the transform through Get.
 */
#include "pdfmodel/objects/PDFColorTransformCollection.h"

PDFColorTransformCollection::~PDFColorTransformCollection()
{
    for (PDFColorTransform& entry : m_entries) {
        pdfl::ACUnReferenceTransform(entry.transform);
    }
}

std::int32_t PDFColorTransformCollection::Find(const PDFColorTransform& key) const
{
    for (size_t i = 0; i < m_entries.size(); ++i) {
        if (m_entries[i].SameKey(key)) {
            return static_cast<std::int32_t>(i + 1);
        }
    }
    return 0;
}

std::int32_t PDFColorTransformCollection::FindProfile(const PDFColorTransform& key) const
{
    for (size_t i = 0; i < m_entries.size(); ++i) {
        const PDFColorTransform& entry = m_entries[i];
        // Unlike Find, this skips entries that hold no transform, and it ignores the object
        // number.
        if (entry.kind == key.kind && entry.intent == key.intent && entry.profileFormat == key.profileFormat &&
            entry.profileDigest != std::array<std::uint8_t, 32>{} && entry.profileDigest == key.profileDigest &&
            entry.transform) {
            return static_cast<std::int32_t>(i + 1);
        }
    }
    return 0;
}

std::int32_t PDFColorTransformCollection::Append(PDFColorTransform entry)
{
    if (m_entries.size() >= kMaxEntries) {
        return 0;
    }
    m_entries.push_back(std::move(entry));
    return static_cast<std::int32_t>(m_entries.size());
}

const pdfl::ACTransform* PDFColorTransformCollection::Get(std::int32_t id) const
{
    if (id <= 0 || static_cast<size_t>(id) > m_entries.size()) {
        return nullptr;
    }
    // Points into the vector, so a later Append may invalidate it; hold on to the id rather than
    // the pointer.
    return &m_entries[static_cast<size_t>(id - 1)].transform;
}
