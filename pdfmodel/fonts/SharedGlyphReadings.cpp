#include "pdfmodel/fonts/SharedGlyphReadings.h"

SharedGlyphReadings& SharedGlyphReadings::Process() {
    static SharedGlyphReadings readings;
    return readings;
}

std::shared_ptr<const GlyphRenderMemo> SharedGlyphReadings::FindOrClaim(const Key& key, bool& claimed) {
    return m_memos.FindOrClaim(key, claimed);
}

SharedGlyphReadings::Sharing::Sharing() {
    SharedGlyphReadings& readings = Process();
    const std::lock_guard guard(readings.m_lock);
    ++readings.m_sharings;
}

SharedGlyphReadings::Sharing::~Sharing() {
    SharedGlyphReadings& readings = Process();
    std::deque<std::shared_ptr<const GlyphRenderMemo>> done;
    {
        const std::lock_guard guard(readings.m_lock);
        if (--readings.m_sharings > 0) return;
        done.swap(readings.m_recent);
        readings.m_bytes = 0;
    }
}

void SharedGlyphReadings::Finish(const Key& key, std::unique_ptr<GlyphRenderMemo> memo) {
    bool sharing = false;
    {
        const std::lock_guard guard(m_lock);
        sharing = m_sharings > 0;
    }
    if (!sharing) {
        // Nobody asks for it: the claim ends without marking the program as one each
        // reading reads itself, so a later Sharing still hands it over.
        m_memos.EndClaim(key, true);
        return;
    }
    const bool kept = memo && memo->BytesKept() > 0 && memo->BytesKept() <= kMaxBytes;
    if (kept) {
        std::shared_ptr<const GlyphRenderMemo> shared = m_memos.Keep(key, std::move(memo));
        const std::lock_guard guard(m_lock);
        m_bytes += shared->BytesKept();
        m_recent.push_back(std::move(shared));
        while (m_bytes > kMaxBytes) {
            m_bytes -= m_recent.front()->BytesKept();
            m_recent.pop_front();
        }
    }
    m_memos.EndClaim(key, kept);
}

std::size_t SharedGlyphReadings::BytesKept() const {
    const std::lock_guard guard(m_lock);
    return m_bytes;
}
