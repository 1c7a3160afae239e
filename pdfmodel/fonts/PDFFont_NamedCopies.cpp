// PDFFont: finding named copies of a composite font's program (see
// PDFFontFile_NamedCopies.cpp). A producer that embeds a font both as a CID font and as a
// simple font gives both the same name; the simple font's program names its glyphs.

#include "pdfmodel/fonts/PDFFont.h"

#include "pdfmodel/fonts/FontNames.h"
#include "pdfmodel/fonts/FontStatistics.h"

#include "platform/pdfl/PDDoc.h"
#include "platform/pdfl/PdflError.h"

#include <algorithm>

namespace {

// Fonts looked at and pages searched for copies: the search is for the rare composite
// font that names nothing, and stops well before a long document's end.
constexpr int kMaxExaminedFonts = 256;
constexpr int32_t kMaxSearchedPages = 64;

std::string NormalizedBaseFont(const pdfl::CosObj& fontDict) {
    const pdfl::CosObj name = pdfl::CosDictGetKeyString(fontDict, "BaseFont");
    if (pdfl::CosObjGetType(name) != pdfl::CosName) return {};
    std::string normalized = pdfl::CosNameBytes(name).substr(0, 127);
    NormalizeFontName(normalized, false);
    return normalized;
}

bool IsSimpleOutlineFont(const pdfl::CosObj& fontDict) {
    const pdfl::CosObj subtype = pdfl::CosDictGetKeyString(fontDict, "Subtype");
    if (pdfl::CosObjGetType(subtype) != pdfl::CosName) return false;
    const std::string kind = pdfl::CosNameBytes(subtype);
    return kind == "Type1" || kind == "TrueType" || kind == "MMType1";
}

int32_t ObjectId(const pdfl::CosObj& obj) { return pdfl::CosObjIsIndirect(obj) ? pdfl::CosObjGetID(obj) : -1; }

}  // namespace

std::vector<pdfl::CosObj> PDFFont::FindNamedCopies(const pdfl::CosObj& fontDict, const pdfl::CosObj& program) const {
    std::vector<pdfl::CosObj> copies;
    if (!m_page) return copies;
    try {
        const std::string name = NormalizedBaseFont(fontDict);
        if (name.empty()) return copies;
        std::vector<int32_t> ids{ObjectId(program)};
        int examined = 0;
        auto full = [&] { return examined >= kMaxExaminedFonts || copies.size() >= PDFFontFile::kMaxNamedCopies; };
        auto examine = [&](const pdfl::PDPage& page) {
            const pdfl::CosObj fonts = pdfl::CosDictGetKeyString(pdfl::PDPageGetCosResources(page), "Font");
            if (pdfl::CosObjGetType(fonts) != pdfl::CosDict) return;
            pdfl::CosObjEnum(fonts, [&](const pdfl::CosObj&, const pdfl::CosObj& font) {
                ++examined;
                if (pdfl::CosObjGetType(font) == pdfl::CosDict && IsSimpleOutlineFont(font) &&
                    NormalizedBaseFont(font) == name) {
                    const pdfl::CosObj descriptor = pdfl::CosDictGetKeyString(font, "FontDescriptor");
                    if (pdfl::CosObjGetType(descriptor) == pdfl::CosDict)
                        for (const char* key : {"FontFile", "FontFile2", "FontFile3"}) {
                            const pdfl::CosObj stream = pdfl::CosDictGetKeyString(descriptor, key);
                            if (pdfl::CosObjGetType(stream) != pdfl::CosStream) continue;
                            const int32_t id = ObjectId(stream);
                            if (id != -1 && std::find(ids.begin(), ids.end(), id) != ids.end()) continue;
                            ids.push_back(id);
                            copies.push_back(stream);
                        }
                }
                return !full();
            });
        };
        examine(m_page);
        const pdfl::PDDoc doc = pdfl::PDPageGetDoc(m_page);
        const int32_t current = pdfl::PDPageGetNumber(m_page);
        const int32_t pages = std::min(pdfl::PDDocGetNumPages(doc), kMaxSearchedPages);
        for (int32_t index = 0; index < pages && !full(); ++index) {
            if (index == current) continue;
            pdfl::PDPage page = pdfl::PDDocAcquirePage(doc, index);
            examine(page);
            pdfl::PDPageRelease(page);
        }
        // The search starts on the current page: when it stops early, which copies it
        // found depends on the page that asked.
        if (full()) Count(kStatFontReadOnPage);
    } catch (const pdfl::PdflError&) {
    }
    if (copies.size() > PDFFontFile::kMaxNamedCopies) copies.resize(PDFFontFile::kMaxNamedCopies);
    return copies;
}
