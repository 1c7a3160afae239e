#pragma once

// The OCR plug-in's answers about the glyphs of one font program, kept in the user's cache
// folder so that a later run reading the same program asks nothing again (an answer takes
// the plug-in a good part of a second, a file of them a millisecond to read). A file holds
// the answers of one program under one recogniser version: its name is a digest of both,
// and its contents repeat the version and carry a check value, so a file of another
// version, a damaged or a foreign file is never trusted, only replaced. Files are written
// whole under a temporary name and renamed into place, so a reader sees an old file or a
// new one, never half of one; the folder is kept under kMaxFolderBytes by dropping the
// files used longest ago.

#include "pdfmodel/fonts/GlyphRecognitionBridge.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <utility>

class GlyphAnswerStore {
public:
    // At most this many answers are kept per program (the plug-in is asked about 256
    // glyphs of a program at most; the rest of the bound leaves room for copies drawn
    // slightly differently).
    static constexpr std::size_t kMaxAnswers = 4096;
    // At most this many candidates are kept per answer: a glyph's reading has a few, a
    // line's reading keeps two per character read.
    static constexpr std::size_t kMaxCandidates = 1024;
    // The folder's size bound; past it, files used longest ago go first.
    static constexpr std::uintmax_t kMaxFolderBytes = 16u << 20;

    // The store of one program's bytes under the recogniser's version; empty folder or
    // version: nothing is read or kept.
    GlyphAnswerStore(const GlyphAnswerKeeping& keeping, std::span<const uint8_t> program);

    // The key of a glyph picture: the recogniser answers the same picture the same way.
    static std::string KeyOf(const GlyphRequest& request);
    // The key of a line picture: a digest of its pixels and sizes (a line is too large a
    // picture to keep whole).
    static std::string KeyOf(const LineRequest& request);

    // The answer kept for a glyph picture (KeyOf its request).
    const std::pair<bool, GlyphRecognitionResult>* Find(const std::string& key) const;
    void Add(const std::string& key, bool recognised, const GlyphRecognitionResult& result);
    // Writes the file when answers were added since it was read; then trims the folder.
    void Save();

    const std::filesystem::path& Path() const { return m_path; }
    const std::string& Version() const { return m_version; }

private:
    void Load();
    void TrimFolder() const;

    std::filesystem::path m_folder;
    std::filesystem::path m_path;  // empty: nothing kept
    std::string m_version;
    std::unordered_map<std::string, std::pair<bool, GlyphRecognitionResult>> m_answers;
    bool m_dirty = false;
};
