#pragma once

// The font programs of one document: embedded programs (read once however many font
// dictionaries share them, and once per distinct content) and installed font files. The
// collection owns every program; fonts only point at them, so the document clears its
// font collection together with (or before) this one. Conversion thread only.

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
    // the asking font's codes that its map already names (see CodesWithUnicode).
    PDFFontFile* GetEmbeddedFontFile(const pdfl::CosObj& stream, int knownFontIndex, bool recognitionAllowed,
                                     int encodingKind, CodesWithUnicode codes = {});
    // The program of an installed font file face; null when it cannot be loaded.
    PDFFontFile* GetFontFileFromDisk(const std::filesystem::path& path, int faceIndex);

    void Clear() { m_programs.clear(); }
    void Finish() {}
    std::size_t GetCount() const { return m_programs.size(); }

private:
    std::vector<std::unique_ptr<PDFFontFile>> m_programs;
    PDFDocumentContext* m_document = nullptr;
    GlyphRecognitionBridge* m_recognizer = nullptr;
};
