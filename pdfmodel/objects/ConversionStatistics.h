#pragma once

// The document's outcome counters: merges, rejections, fallbacks and timing buckets that
// passes count and nothing reads back. Zeroed per document; each counter only rises by
// one at a time. A pass without a document counts nothing (callers hold a pointer that
// may be null and use Count()).
//
// Counter numbers are grouped by subsystem so that helpers can add theirs without
// clashing: page model 0-99, layout 100-299, engine 300-511.

#include <array>
#include <cstddef>
#include <cstdint>

enum StatisticsCounter : int {
    // Page model.
    kStatEmptyClipArea = 0,       // a clip container that leaves nothing visible
    kStatPolygonNoContours = 1,   // a shape with no subpath asked for its polygon
    kStatClipPolygonFailed = 2,   // a clip member whose polygon could not be built
    kStatColorSpaceRefused = 3,   // a colour space the collector cannot set up
    kStatColorTransformMade = 4,  // a colour-engine transform added to the cache
    kStatTintFallback = 5,        // a tint transform evaluated by our own function code

    kFirstLayoutCounter = 100,
    kFirstEngineCounter = 300,
    kStatisticsCounterCount = 512,
};

class ConversionStatistics {
public:
    void Increment(int counter)
    {
        if (counter >= 0 && counter < kStatisticsCounterCount) {
            ++m_counters[static_cast<std::size_t>(counter)];
        }
    }
    std::int32_t Get(int counter) const
    {
        return (counter >= 0 && counter < kStatisticsCounterCount) ? m_counters[static_cast<std::size_t>(counter)] : 0;
    }
    void Reset() { m_counters.fill(0); }
    // Adds every counter of other (a page counted apart) to this one.
    void Add(const ConversionStatistics& other)
    {
        for (std::size_t i = 0; i < m_counters.size(); ++i)
            m_counters[i] += other.m_counters[i];
    }

    // Counts into statistics when there is one.
    static void Count(ConversionStatistics* statistics, int counter)
    {
        if (statistics != nullptr) {
            statistics->Increment(counter);
        }
    }

private:
    std::array<std::int32_t, kStatisticsCounterCount> m_counters{};
};
