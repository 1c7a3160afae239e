#pragma once

// Test support: decodes the text of a fixture PDF page through PDFFontCollection, the way
// the content reader does (table first, the library's translation when the table has
// nothing), so tests can compare it with an independent reader.

#include "pdfmodel/fonts/CFontEnumerator.h"
#include "pdfmodel/fonts/PDFFontCollection.h"
#include "pdfmodel/fonts/PDFFontFileCollection.h"
#include "pdfmodel/objects/PDFDocumentContext.h"

#include "platform/pdfl/PDDoc.h"
#include "platform/pdfl/PDEContent.h"
#include "platform/pdfl/PDPage.h"
#include "platform/pdfl/PdflSession.h"

#include <filesystem>
#include <string>
#include <vector>

inline std::filesystem::path FontFixture(const char* name) {
    return std::filesystem::path(FOLVANE_SOURCE_DIR) / "tests/fixtures/fonts" / name;
}

// A one-page PDF whose page shows "(AB) Tj" in font F1 given by fontObjects (object 4
// is the font; further objects may follow). qpdf rebuilds the cross-reference table.
inline std::string PdfWithFont(const std::string& fontObjects, const std::string& showText = "(AB) Tj") {
    const std::string content = "BT /F1 12 Tf 72 700 Td " + showText + " ET";
    return "%PDF-1.7\n"
           "1 0 obj << /Type /Catalog /Pages 2 0 R >> endobj\n"
           "2 0 obj << /Type /Pages /Kids [3 0 R] /Count 1 >> endobj\n"
           "3 0 obj << /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 4 0 R >> >> "
           "/Contents 9 0 R >> endobj\n" +
           fontObjects + "9 0 obj << /Length " + std::to_string(content.size()) + " >> stream\n" + content +
           "\nendstream endobj\ntrailer << /Root 1 0 R >>\n%%EOF\n";
}

inline std::string StreamObject(int id, const std::string& dict, const std::string& data) {
    return std::to_string(id) + " 0 obj << " + dict + " /Length " + std::to_string(data.size()) + " >> stream\n" +
           data + "\nendstream endobj\n";
}

// The catalogue over the pinned font set, shared by the tests of this binary.
inline const CFontEnumerator& PinnedFontCatalogue() {
    static CFontEnumerator catalogue(FontFixture("fonts.conf"));
    static bool filled = (catalogue.EnumerateFonts(), true);
    (void)filled;
    return catalogue;
}

// The PDF library session of the test thread, opened once.
inline void EnsurePdflSession() {
    static thread_local pdfl::PdflSession session;
    (void)session;
}

class FontFixtureReader {
public:
    explicit FontFixtureReader(const char* fixture)
        : FontFixtureReader((EnsurePdflSession(), pdfl::PDDocOpenEx(FontFixture(fixture)))) {}
    // A document held in memory (hand-written edge cases).
    static FontFixtureReader FromMemory(std::string data) {
        EnsurePdflSession();
        return FontFixtureReader(pdfl::PDDocOpenFromMemory(std::move(data)));
    }
    explicit FontFixtureReader(pdfl::PDDoc doc) : m_doc(std::move(doc)) {
        m_fonts.SetFontFileCollection(&m_files);
        m_files.SetDocument(&m_context);
        m_fonts.SetServices({&PinnedFontCatalogue(), nullptr, nullptr});
    }
    ~FontFixtureReader() {
        m_fonts.Clear();
        m_files.Clear();
        pdfl::PDDocClose(m_doc);
    }

    // Text of the first page, one string per text run, and the fonts used.
    std::vector<std::u16string> ReadRuns(bool normalize = true) {
        std::vector<std::u16string> runs;
        pdfl::PDPage page = pdfl::PDDocAcquirePage(m_doc, 0);
        m_fonts.SetPage(page);
        pdfl::PDEContent content = pdfl::PDPageAcquirePDEContent(page);
        Walk(content, runs, normalize, 0);
        pdfl::PDPageReleasePDEContent(content);
        return runs;
    }

    std::u16string ReadText() {
        std::u16string all;
        for (const auto& run : ReadRuns()) {
            all += run;
            all += u' ';
        }
        return all;
    }

    PDFFontCollection& Fonts() { return m_fonts; }
    PDFFontFileCollection& Files() { return m_files; }
    PDFDocumentContext& Context() { return m_context; }
    std::vector<PDFFont*> usedFonts;

private:
    void Walk(const pdfl::PDEContent& content, std::vector<std::u16string>& runs, bool normalize, int depth) {
        if (depth > 8) return;
        for (int32_t i = 0; i < pdfl::PDEContentGetNumElems(content); ++i) {
            pdfl::PDEElement element = pdfl::PDEContentGetElem(content, i);
            if (auto form = pdfl::PDEElementAsForm(element)) {
                Walk(pdfl::PDEFormGetContent(form), runs, normalize, depth + 1);
                continue;
            }
            pdfl::PDEText text = pdfl::PDEElementAsText(element);
            if (!text) continue;
            for (int32_t r = 0; r < pdfl::PDETextGetNumRuns(text); ++r) {
                const pdfl::CosObj fontDict = pdfl::PDETextGetFontCosObj(text, pdfl::kPDETextRun, r);
                PDFFont* font = m_fonts.GetFont(fontDict, &m_context);
                if (!font) continue;
                if (std::find(usedFonts.begin(), usedFonts.end(), font) == usedFonts.end()) usedFonts.push_back(font);
                const pdfl::PDFont pdFont = pdfl::PDFontFromCosObj(fontDict);
                const std::string bytes = pdfl::PDETextGetText(text, pdfl::kPDETextRun, r);
                std::span<const uint8_t> rest(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
                std::u16string decoded;
                while (!rest.empty()) {
                    const pdfl::CharCode code = pdfl::PDFontNextCharCode(pdFont, rest);
                    const std::size_t length = std::max<std::size_t>(1, code.length);
                    bool unmapped = false;
                    if (auto unicode = font->GetUnicode(static_cast<int>(code.value), &unmapped)) {
                        decoded += *unicode;
                    } else {
                        decoded += pdfl::PDFontXlateToUnicode(pdFont, rest.first(std::min(length, rest.size())));
                    }
                    rest = rest.subspan(std::min(length, rest.size()));
                }
                runs.push_back(normalize ? font->NormalizeText(decoded, nullptr) : decoded);
            }
        }
    }

    pdfl::PDDoc m_doc;
    PDFDocumentContext m_context;
    PDFFontFileCollection m_files;
    PDFFontCollection m_fonts;
};
