/*
 * Shares loaded font programs across the process, keyed by path and face index and checked against
 * the file's size and time on each request. One mutex guards the entries, the use clock and the
 * read count, and it is held during loading. Callers get shared ownership, so a program they hold
 * survives eviction and Clear.
 */
#include "pdfmodel/fonts/InstalledFontFileCache.h"

#include <algorithm>

InstalledFontFileCache& InstalledFontFileCache::Process() {
    static InstalledFontFileCache cache;
    return cache;
}

std::shared_ptr<const PDFFontFile> InstalledFontFileCache::Get(const std::filesystem::path& path, int faceIndex,
                                                               GlyphRecognitionBridge* recognizer) {
    std::error_code error;
    // Taken before the file is read: if it changes in between, the entry carries the old stamp and
    // the next request reads it again.
    const std::uintmax_t size = std::filesystem::file_size(path, error);
    if (error) return nullptr;
    const std::filesystem::file_time_type time = std::filesystem::last_write_time(path, error);
    if (error) return nullptr;

    std::lock_guard lock(m_mutex);
    auto found = std::find_if(m_entries.begin(), m_entries.end(), [&](const Entry& entry) {
        return entry.faceIndex == faceIndex && entry.path == path;
    });
    if (found != m_entries.end()) {
        if (found->size == size && found->time == time) {
            found->lastUse = ++m_clock;
            return found->program;
        }
        m_entries.erase(found);  // the file changed on disk
    }

    // Read while holding the lock: two threads asking for the same face read it once.
    auto program = std::make_shared<PDFFontFile>();
    program->SetRecognitionPathProvider(recognizer);
    ++m_reads;
    // A failed load is counted as a read but not stored, so the next request tries again.
    if (!program->LoadFromFile(path, faceIndex)) return nullptr;
    if (program->GetRecognitionRequests() != 0) return program;  // depends on the recogniser
    // The stored program may outlive the caller's recogniser, so it must not keep the pointer.
    program->SetRecognitionPathProvider(nullptr);

    // Removes the least recently used face to make room for the new one.
    if (m_entries.size() >= kMaxFaces)
        m_entries.erase(std::min_element(m_entries.begin(), m_entries.end(),
                                         [](const Entry& a, const Entry& b) { return a.lastUse < b.lastUse; }));
    m_entries.push_back({path, faceIndex, size, time, program, ++m_clock});
    return program;
}

std::size_t InstalledFontFileCache::GetCount() const {
    std::lock_guard lock(m_mutex);
    return m_entries.size();
}

std::size_t InstalledFontFileCache::GetReadCount() const {
    std::lock_guard lock(m_mutex);
    return m_reads;
}

void InstalledFontFileCache::Clear() {
    std::lock_guard lock(m_mutex);
    m_entries.clear();
}
