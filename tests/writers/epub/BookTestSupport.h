#pragma once

// Helpers for the e-book writer tests: private folders, outside readers (unzip,
// epubcheck) and a synthetic document replayed through the writer interface.

#include "writers/MSWordWriter.h"

#include <filesystem>
#include <string>

namespace booktest {

// A fresh folder under the temporary folder, removed with its contents.
class TempFolder {
public:
    TempFolder();
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
    const std::filesystem::path& Path() const { return m_path; }

private:
    std::filesystem::path m_path;
};

// Points TMPDIR at a folder for the object's life, so tests see the work folders.
class ScopedTempDir {
public:
    explicit ScopedTempDir(const std::filesystem::path& folder);
    ~ScopedTempDir();

private:
    std::string m_old;
    bool m_had = false;
};

// Standard output of a shell command (arguments quoted by the caller with Quote).
std::string RunCommand(const std::string& command, int* status = nullptr);
std::string Quote(const std::filesystem::path& path);

// One entry of an archive, read by unzip; the entry names of the archive in order.
std::string ReadEntry(const std::filesystem::path& archive, const std::string& entry);
std::string ListEntries(const std::filesystem::path& archive);

// epubcheck's messages about the book; empty when it found no error.
std::string EpubCheckErrors(const std::filesystem::path& book);

// Replays a document of `pages` pages through the writer the way the engine does:
// metadata, per page a heading, paragraphs with character formats, a link to a web
// address and one to a page, text outside the basic plane, a picture, a table and an
// anchored text box. Does not call Close.
void WriteSampleDocument(MSWordWriter& writer, int pages);

}  // namespace booktest
