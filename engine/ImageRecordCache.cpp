#include "engine/ImageRecordCache.h"

#include <algorithm>
#include <utility>

bool ImageRecordCache::Worthwhile(const PDF_IMAGE_DATA& built)
{
    return built.format != kImageDib && Candidate(static_cast<std::int64_t>(built.width) * built.height);
}

std::optional<PDF_IMAGE_DATA> ImageRecordCache::Find(const Settings& settings, std::span<const std::uint8_t> dib,
                                                     std::span<const std::uint8_t> mask)
{
    for (Entry& entry : m_entries) {
        if (!(entry.settings == settings) || !std::ranges::equal(entry.dib, dib) || !std::ranges::equal(entry.mask, mask))
            continue;
        entry.lastUse = ++m_clock;
        PDF_IMAGE_DATA copy = entry.record;
        copy.id = 0;
        copy.fileWritten = 0;
        copy.useCount = 0;
        return copy;
    }
    return std::nullopt;
}

void ImageRecordCache::Add(const Settings& settings, std::vector<std::uint8_t>&& dib, std::vector<std::uint8_t>&& mask,
                           const PDF_IMAGE_DATA& built)
{
    const std::size_t bytes = dib.size() + mask.size() + built.data.size();
    if (!Worthwhile(built) || bytes > kBudget)
        return;
    while (m_bytes + bytes > kBudget && !m_entries.empty()) {
        const auto oldest = std::ranges::min_element(m_entries, {}, &Entry::lastUse);
        m_bytes -= oldest->Bytes();
        m_entries.erase(oldest);
    }
    Entry entry{settings, std::move(dib), std::move(mask), built, ++m_clock};
    entry.record.id = 0;
    entry.record.fileWritten = 0;
    entry.record.useCount = 0;
    m_bytes += bytes;
    m_entries.push_back(std::move(entry));
}

void ImageRecordCache::Clear()
{
    m_entries.clear();
    m_bytes = 0;
}
