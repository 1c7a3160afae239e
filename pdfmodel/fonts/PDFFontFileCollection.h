#pragma once

// The font programs of one document: embedded programs (read once however many font
// dictionaries share them, and once per distinct content) and installed font files (read
// once per process, see InstalledFontFileCache). The collection owns or shares every
// program; fonts only point at them, so the document clears its font collection together
// with (or before) this one. Conversion thread only.

#include "pdfmodel/fonts/PDFFontFile.h"

#include <filesystem>
#include <memory>
#include <vector>

class PDFDocumentContext;
class GlyphRecognitionBridge;

class PDFFontFileCollection {
public:
    PDFFontFileCollection() = default;
    virtual ~PDFFontFileCollection() = default;
    PDFFontFileCollection(const PDFFontFileCollection&) = delete;
    PDFFontFileCollection& operator=(const PDFFontFileCollection&) = delete;

    void SetDocument(PDFDocumentContext* document) { m_document = document; }
    // The bridge handed to every new program for glyph recognition (not owned).
    void SetRecognizer(GlyphRecognitionBridge* recognizer) { m_recognizer = recognizer; }

    // The program of an embedded font stream; null when it cannot be loaded. `codes` are
    // the asking font's codes that its map already names (see CodesWithUnicode);
    // `namedCopies` the programs of named copies of the same font, read by a new program.
    PDFFontFile* GetEmbeddedFontFile(const pdfl::CosObj& stream, int knownFontIndex, bool recognitionAllowed,
                                     int encodingKind, CodesWithUnicode codes = {},
                                     std::vector<pdfl::CosObj> namedCopies = {});
    // The program of an installed font file face; null when it cannot be loaded.
    const PDFFontFile* GetFontFileFromDisk(const std::filesystem::path& path, int faceIndex);

    void Clear() {
        m_programs.clear();
        m_installed.clear();
    }
    void Finish() {}
    std::size_t GetCount() const { return m_programs.size() + m_installed.size(); }

private:
    std::vector<std::unique_ptr<PDFFontFile>> m_programs;
    std::vector<std::shared_ptr<const PDFFontFile>> m_installed;
    PDFDocumentContext* m_document = nullptr;
    GlyphRecognitionBridge* m_recognizer = nullptr;
};
