#pragma once

// The last picture re-encoded for a writer, kept with what it was made from. A document
// that shows one picture again and again (a logo on every page, the same icon in a list)
// would otherwise decode, resample and compress it for each showing. A picture is taken
// from here only when its source bytes and every setting of the rework are the same, so
// its bytes are those a new rework would give. One picture is kept, and only a small
// one: its source bytes are copied to be compared. A picture reworked from deferred
// pixels (its bytes never made) is known by the deferred encoding its copies share.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

class ReworkedPictureMemo {
public:
    // Everything besides the source bytes that the rework reads.
    struct Settings {
        int sourceFormat = 0;
        int targetWidth = 0;   // 0: not resampled
        int targetHeight = 0;
        bool mirrored = false;
        int quarter = 0;       // quarter turns made
        bool gray = false;
        bool toJpeg = false;
        int documentKind = 0;

        bool operator==(const Settings&) const = default;
    };
    struct Result {
        std::vector<std::uint8_t> bytes;
        int format = 0;
        int width = 0;
        int height = 0;
    };

    // Sources larger than this are not kept: their copy would cost more memory than the
    // rework costs time to repeat (pictures repeated on pages are logos and icons).
    static constexpr std::size_t kLargestSource = std::size_t(64) << 10;

    // The kept result of the same rework of the same bytes, or nullptr.
    const Result* Find(const Settings& settings, std::span<const std::uint8_t> source) const
    {
        if (!m_kept || m_byDeferred || !(settings == m_settings) || source.size() != m_source.size() ||
            !std::equal(source.begin(), source.end(), m_source.begin()))
            return nullptr;
        return &m_result;
    }

    // The kept result of the same rework of the same deferred pixels, or nullptr.
    const Result* Find(const Settings& settings, const std::weak_ptr<const void>& deferred) const
    {
        if (!m_kept || !m_byDeferred || !(settings == m_settings) || m_deferred.owner_before(deferred) ||
            deferred.owner_before(m_deferred))
            return nullptr;
        return &m_result;
    }

    // Keeps this rework in place of the one kept before (when the source is small enough).
    void Keep(const Settings& settings, std::span<const std::uint8_t> source, Result result)
    {
        Clear();
        if (source.size() > kLargestSource)
            return;
        m_settings = settings;
        m_source.assign(source.begin(), source.end());
        m_result = std::move(result);
        m_kept = true;
    }

    // Keeps this rework of deferred pixels in place of the one kept before.
    void Keep(const Settings& settings, std::weak_ptr<const void> deferred, Result result)
    {
        Clear();
        m_settings = settings;
        m_deferred = std::move(deferred);
        m_byDeferred = true;
        m_result = std::move(result);
        m_kept = true;
    }

    void Clear()
    {
        m_kept = false;
        m_byDeferred = false;
        m_source = {};
        m_deferred.reset();
        m_result = {};
    }

private:
    bool m_kept = false;
    bool m_byDeferred = false;
    Settings m_settings;
    std::vector<std::uint8_t> m_source;
    std::weak_ptr<const void> m_deferred;
    Result m_result;
};
