#pragma once
// Opening the font and colour fixtures for the font-layer tests.

#include "platform/pdfl/CosObj.h"
#include "platform/pdfl/PDDoc.h"
#include "platform/pdfl/PDPage.h"
#include "platform/pdfl/PdflSession.h"

#include <string>
#include <string_view>

namespace pdfl::testing {

inline std::string PdfFixture(std::string_view name) {
    return std::string(FOLVANE_SOURCE_DIR) + "/tests/fixtures/pdf/" + std::string(name);
}

// The first font of page 1 whose BaseFont (or Type 3 Name) ends with suffix; null when none.
inline CosObj FindPageFont(const PDDoc& doc, std::string_view suffix) {
    PDPage page = PDDocAcquirePage(doc, 0);
    const CosObj fonts = CosDictGetKeyString(PDPageGetCosResources(page), "Font");
    CosObj found;
    CosObjEnum(fonts, [&](const CosObj&, const CosObj& font) {
        auto nameOf = [&](std::string_view key) {
            const CosObj value = CosDictGetKeyString(font, key);
            return CosObjGetType(value) == CosName ? CosNameBytes(value) : std::string();
        };
        std::string name = nameOf("BaseFont");
        if (name.empty()) name = nameOf("Name");
        if (name.size() >= suffix.size() && name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0) {
            found = font;
            return false;
        }
        return true;
    });
    PDPageRelease(page);
    return found;
}

// A named resource of page 1 (category "ColorSpace", "Font", ...).
inline CosObj PageResource(const PDDoc& doc, std::string_view category, std::string_view name) {
    PDPage page = PDDocAcquirePage(doc, 0);
    const CosObj result = CosDictGetKeyString(CosDictGetKeyString(PDPageGetCosResources(page), category), name);
    PDPageRelease(page);
    return result;
}

}  // namespace pdfl::testing
