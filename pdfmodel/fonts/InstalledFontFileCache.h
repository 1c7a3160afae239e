#pragma once

// Installed font files read once per process. Reading one (every glyph's advance and box,
// its names and character maps) costs as much as a few pages of text, and each export of a
// document, and each document, asks again for the same few faces. An entry is reused
// only while the file on disk keeps its size and modification time; the least recently
// used faces are dropped beyond a small number, so a long run over many documents keeps
// at most that many.
//
// A cached program is never changed again: the fonts of any thread only read it. A face
// whose reading asked glyph recognition is not kept (its reading depends on the
// document's recogniser); the caller then owns a program of its own.

#include "pdfmodel/fonts/PDFFontFile.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <vector>

class InstalledFontFileCache {
public:
    static constexpr std::size_t kMaxFaces = 16;

    // The cache every document of the process shares.
    static InstalledFontFileCache& Process();

    InstalledFontFileCache() = default;
    InstalledFontFileCache(const InstalledFontFileCache&) = delete;
    InstalledFontFileCache& operator=(const InstalledFontFileCache&) = delete;

    // The program of a face of an installed file; null when it cannot be read. The
    // recogniser is what a fresh reading would be given (see above).
    std::shared_ptr<const PDFFontFile> Get(const std::filesystem::path& path, int faceIndex,
                                           GlyphRecognitionBridge* recognizer);

    std::size_t GetCount() const;
    // How many times a file was read rather than taken from the cache.
    std::size_t GetReadCount() const;
    void Clear();

private:
    struct Entry {
        std::filesystem::path path;
        int faceIndex = 0;
        std::uintmax_t size = 0;
        std::filesystem::file_time_type time;
        std::shared_ptr<const PDFFontFile> program;
        std::uint64_t lastUse = 0;
    };

    mutable std::mutex m_mutex;
    std::vector<Entry> m_entries;
    std::uint64_t m_clock = 0;
    std::size_t m_reads = 0;
};
