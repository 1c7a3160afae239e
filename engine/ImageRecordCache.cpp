/*
 * Keeps copies of built picture records in one list, where an entry is found either by its
 * settings and exact pixels or by its source. Both lookups walk the list, stamp the hit with a
 * rising clock and return a copy. Both ways of adding filter out what is not worth its memory and
 * end in Keep, which evicts the entries with the lowest stamps until the new one fits. The byte
 * total is recounted at each addition, because a kept record may have grown.
 */
#include "engine/ImageRecordCache.h"

#include <algorithm>
#include <utility>

bool ImageRecordCache::Worthwhile(const PDF_IMAGE_DATA& built)
{
    // Multiplied in 64 bits, so huge dimensions cannot overflow. 1000 x 1000 just qualifies, 999 x
    // 1000 does not.
    return built.format != kImageDib && Candidate(static_cast<std::int64_t>(built.width) * built.height);
}

std::optional<PDF_IMAGE_DATA> ImageRecordCache::Find(const Settings& settings, std::span<const std::uint8_t> dib,
                                                     std::span<const std::uint8_t> mask)
{
    for (Entry& entry : m_entries) {
        // Source entries have empty pixels and default settings and must not match here. The cheap
        // tests run before the byte comparisons.
        if (entry.bySource || !(entry.settings == settings) || !std::ranges::equal(entry.dib, dib) || !std::ranges::equal(entry.mask, mask))
            continue;
        entry.lastUse = ++m_clock;
        return entry.record;
    }
    return std::nullopt;
}

std::optional<ImageRecordCache::SourceHit> ImageRecordCache::FindSource(const Source& source)
{
    for (Entry& entry : m_entries) {
        if (!entry.bySource || !(entry.source == source))
            continue;
        entry.lastUse = ++m_clock;
        return SourceHit{entry.record, entry.counted};
    }
    return std::nullopt;
}

void ImageRecordCache::AddSource(const Source& source, std::int64_t sourcePixels, const PDF_IMAGE_DATA& built,
                                 Counts counted, bool slowDecoder)
{
    const std::size_t bytes = built.HeldBytes();
    // FindSource comes last and has an effect: a source already kept gets a new stamp instead of a
    // second entry.
    if (sourcePixels < kSmallestSourcePixels || built.LacksBytes() || bytes > kBudget || FindSource(source))
        return;
    if (source.kind == Source::kImageObject && built.format == kImageDib && !slowDecoder)
        return;
    Entry entry;
    entry.bySource = true;
    entry.source = source;
    entry.counted = std::move(counted);
    entry.record = built;
    Keep(std::move(entry));
}

void ImageRecordCache::MakeRoom(std::size_t bytes)
{
    // A deferred record holds its inputs compressed: its bytes, once a writer made them,
    // may take more than it was counted by when kept.
    m_bytes = 0;
    for (Entry& entry : m_entries) {
        entry.bytes = std::max(entry.bytes, entry.dib.size() + entry.mask.size() + entry.record.HeldBytes());
        m_bytes += entry.bytes;
    }
    // Both adders refuse a record larger than the budget, so emptying the list always makes enough
    // room.
    while (m_bytes + bytes > kBudget && !m_entries.empty()) {
        const auto oldest = std::ranges::min_element(m_entries, {}, &Entry::lastUse);
        m_bytes -= oldest->bytes;
        m_entries.erase(oldest);
    }
}

void ImageRecordCache::MakeFresh(PDF_IMAGE_DATA& record)
{
    record.id = 0;
    // A flag left set would make WriteHtmlImage skip writing the file in a later export.
    record.fileWritten = 0;
    record.useCount = 0;
    // Pixels kept for a page's writers would hold many times the record's bytes.
    record.pixels.reset();
}

void ImageRecordCache::Add(const Settings& settings, std::vector<std::uint8_t>&& dib, std::vector<std::uint8_t>&& mask,
                           const PDF_IMAGE_DATA& built)
{
    const std::size_t bytes = dib.size() + mask.size() + built.HeldBytes();
    // On this return the caller's pixels and mask are untouched, as they are moved from only
    // below.
    if (!Worthwhile(built) || bytes > kBudget)
        return;
    Entry entry;
    entry.settings = settings;
    entry.dib = std::move(dib);
    entry.mask = std::move(mask);
    entry.record = built;
    Keep(std::move(entry));
}

void ImageRecordCache::Keep(Entry&& entry)
{
    const std::size_t bytes = entry.dib.size() + entry.mask.size() + entry.record.HeldBytes();
    entry.bytes = bytes;
    // Must run before the entry is counted and appended: it rebuilds m_bytes from the list, and
    // the new entry must not be a candidate for eviction.
    MakeRoom(bytes);
    entry.lastUse = ++m_clock;
    MakeFresh(entry.record);
    m_bytes += bytes;
    m_entries.push_back(std::move(entry));
}

void ImageRecordCache::Clear()
{
    m_entries.clear();
    m_bytes = 0;
}
