#pragma once

// The font programs of one document: embedded programs (read once however many font
// dictionaries share them, and once per distinct content) and installed font files (read
// once per process, see InstalledFontFileCache). The collection owns or shares every
// program; fonts only point at them, so the document clears its font collection together
// with (or before) this one. Conversion thread only.
//
// The page workers each read the converted file on their own and meet the same programs:
// an embedded program read without glyph recognition (so its reading depends on nothing
// but its bytes and what it was asked with) is shared, unchanged, by the collections of
// every reading of the same unchanged file (see pdfl::CosShareKeyOf). A shared program
// that another font dictionary would change (ShareWith) is read again as the
// collection's own first.

#include "pdfmodel/fonts/PDFFontFile.h"

#include "platform/pdfl/CosShareTable.h"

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
    const PDFFontFile* GetEmbeddedFontFile(const pdfl::CosObj& stream, int knownFontIndex, bool recognitionAllowed,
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

    // How many embedded programs the readings of files share now (tests).
    static std::size_t GetSharedCount();

private:
    // What an embedded program was read with: readings of the same file share a program
    // read with the same.
    struct LoadRequest {
        int knownFontIndex = -1;
        bool recognitionAllowed = true;
        int encodingKind = kEncodingNone;
        CodesWithUnicode codes;
        bool operator==(const LoadRequest&) const = default;
    };
    // A program shared by the readings of one file: its stream there and what it was read with.
    struct SharedKey {
        pdfl::CosShareKey stream;
        LoadRequest request;
        bool operator==(const SharedKey&) const = default;
    };
    static pdfl::CosShareTable<PDFFontFile, SharedKey>& SharedPrograms();
    struct Program {
        std::unique_ptr<PDFFontFile> own;           // null while shared
        std::shared_ptr<const PDFFontFile> shared;  // read by this or another reading
        pdfl::CosObj stream;                        // a shared program's, and what it was read with
        LoadRequest request;
        std::vector<int32_t> sameContentIds;  // objects of the same bytes met since it was shared
        const PDFFontFile* Get() const { return own ? own.get() : shared.get(); }
    };
    std::unique_ptr<PDFFontFile> Load(const pdfl::CosObj& stream, const LoadRequest& request,
                                      std::vector<pdfl::CosObj> namedCopies) const;
    // The program with another font dictionary's codes (a shared one read again first when
    // they would change it).
    const PDFFontFile* ShareWith(Program& program, CodesWithUnicode codes);

    std::vector<Program> m_programs;
    std::vector<std::shared_ptr<const PDFFontFile>> m_installed;
    PDFDocumentContext* m_document = nullptr;
    GlyphRecognitionBridge* m_recognizer = nullptr;
};
