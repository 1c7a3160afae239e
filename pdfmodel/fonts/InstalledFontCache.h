#pragma once

// InstalledFontCache: the installed-font catalogue's face records kept between processes.
// Reading every installed font file with FreeType costs each process about half a billion
// instructions, and the files rarely change. The list of files still comes from
// fontconfig every time; only what a file's faces say is kept, with the file's size and
// modification time. A file whose size or time differs is read again, a file no longer
// listed is dropped, and a record written by another build of the program or another
// FreeType is never used, so a changed font set or program gives no stale match.
//
// The cache is one file per program, written whole to a temporary file and renamed over the old one,
// so processes running at once never read half a file. A missing, foreign or damaged file
// reads as empty. Owned by the catalogue while it enumerates; one thread.

#include "pdfmodel/fonts/CFontEnumerator.h"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class InstalledFontCache {
public:
    // What identifies the content of a font file without reading it.
    struct FileStamp {
        uint64_t size = 0;
        int64_t modified = 0;  // nanoseconds of the file clock
        bool operator==(const FileStamp&) const = default;
    };

    // file: where the cache lives; program: what identifies the records' reader (the
    // program's build and the font library's version), stored with them.
    InstalledFontCache(std::filesystem::path file, std::string program);

    static std::optional<FileStamp> StampOf(const std::filesystem::path& fontFile);
    // The build of the running program and the version of the font library.
    static std::string CurrentProgram();
    // The cache file of a program in a folder: one file per program, so that programs of
    // one installation (the window and the command line, a profiler's run) keep their
    // records side by side instead of each reading every font again after the other wrote.
    static std::filesystem::path FileFor(const std::filesystem::path& folder, std::string_view program);
    // A cache file no program has written for this long is taken to be an old build's and
    // removed when another program saves its own.
    static constexpr std::chrono::hours kUnusedFileAge{24 * 90};

    // Reads the cache file; anything unreadable leaves the cache empty.
    void Load();
    // The records kept for a font file with that stamp; nothing when none or stale.
    const std::vector<WINDOWS_FONT>* Find(const std::filesystem::path& fontFile, const FileStamp& stamp) const;
    // Keeps the records of a font file listed in this enumeration.
    void Keep(const std::filesystem::path& fontFile, const FileStamp& stamp, const std::vector<WINDOWS_FONT>& records);
    // Writes the kept files when they differ from the loaded ones; a failure to write only
    // costs the next process the reading. True when the file holds the kept records after.
    // Other programs' cache files in the folder unwritten for kUnusedFileAge go then.
    bool Save();

private:
    struct Entry {
        FileStamp stamp;
        std::vector<WINDOWS_FONT> records;
        bool operator==(const Entry&) const;
    };

    std::filesystem::path m_file;
    std::string m_program;
    std::map<std::string, Entry> m_loaded;
    std::map<std::string, Entry> m_kept;
};
