#include "pdfmodel/fonts/SharedGlyphReadings.h"

#include <algorithm>

SharedGlyphReadings& SharedGlyphReadings::Process() {
    static SharedGlyphReadings readings;
    return readings;
}

SharedGlyphReadings::Sharing::Sharing(int readings) : m_readings(std::max(readings, 0)) {
    SharedGlyphReadings& shared = Process();
    const std::lock_guard guard(shared.m_lock);
    ++shared.m_sharings;
    shared.m_readings += m_readings;
}

void SharedGlyphReadings::Sharing::AddReadings(int more) {
    if (more <= 0) return;
    m_readings += more;
    SharedGlyphReadings& shared = Process();
    const std::lock_guard guard(shared.m_lock);
    shared.m_readings += more;
}

SharedGlyphReadings::Sharing::~Sharing() {
    SharedGlyphReadings& shared = Process();
    std::deque<Kept> done;  // let go outside the lock
    {
        const std::lock_guard guard(shared.m_lock);
        shared.m_readings -= m_readings;
        if (--shared.m_sharings > 0) return;
        done.swap(shared.m_recent);
        shared.m_bytes = 0;
    }
}

std::shared_ptr<const GlyphRenderMemo> SharedGlyphReadings::FindOrClaim(const Key& key, bool& claimed) {
    std::shared_ptr<const GlyphRenderMemo> found = m_memos.FindOrClaim(key, claimed);
    if (found) {
        std::optional<Kept> done;  // let go outside the lock
        const std::lock_guard guard(m_lock);
        const auto kept =
            std::find_if(m_recent.begin(), m_recent.end(), [&](const Kept& entry) { return entry.memo == found; });
        if (kept != m_recent.end() && ++kept->readings >= m_readings) {
            // Every reading has had it: it goes when the last one lets it go.
            m_bytes -= kept->memo->BytesKept();
            done = std::move(*kept);
            m_recent.erase(kept);
        }
    }
    return found;
}

void SharedGlyphReadings::Finish(const Key& key, std::unique_ptr<GlyphRenderMemo> memo) {
    bool wanted = false;
    {
        const std::lock_guard guard(m_lock);
        wanted = m_sharings > 0 && m_readings > 1;
    }
    if (!wanted) {
        // Nobody asks for it: the claim ends without marking the program as one each
        // reading reads itself, so a later Sharing still hands it over.
        m_memos.EndClaim(key, true);
        return;
    }
    const bool kept = memo && memo->BytesKept() > 0 && memo->BytesKept() <= kMaxBytes;
    if (kept) {
        std::shared_ptr<const GlyphRenderMemo> shared = m_memos.Keep(key, std::move(memo));
        std::deque<Kept> done;  // let go outside the lock
        const std::lock_guard guard(m_lock);
        m_bytes += shared->BytesKept();
        m_recent.push_back({std::move(shared), 1});
        while (m_bytes > kMaxBytes) {
            m_bytes -= m_recent.front().memo->BytesKept();
            done.push_back(std::move(m_recent.front()));
            m_recent.pop_front();
        }
    }
    m_memos.EndClaim(key, kept);
}

std::size_t SharedGlyphReadings::BytesKept() const {
    const std::lock_guard guard(m_lock);
    return m_bytes;
}
