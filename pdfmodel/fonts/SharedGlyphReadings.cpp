#include "pdfmodel/fonts/SharedGlyphReadings.h"

SharedGlyphReadings& SharedGlyphReadings::Process() {
    static SharedGlyphReadings readings;
    return readings;
}

std::shared_ptr<const GlyphRenderMemo> SharedGlyphReadings::FindOrClaim(const Key& key, bool& claimed) {
    return m_memos.FindOrClaim(key, claimed);
}

void SharedGlyphReadings::Finish(const Key& key, std::unique_ptr<GlyphRenderMemo> memo) {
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
