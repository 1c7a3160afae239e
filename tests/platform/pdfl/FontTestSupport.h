/*
 * Helpers that find fonts and other resources on the first page of a document, and that build
 * small PDFs in memory from object texts. A test can write its objects with Stream, join them with
 * PdfWithObjects, open the result and fetch each one by index with CatalogObject. The objects
 * returned are used after the page has been released, so the document has to stay open.
 */
#pragma once
// Opening the font and colour fixtures for the font-layer tests.

#include "platform/pdfl/CosObj.h"
#include "platform/pdfl/PDDoc.h"
#include "platform/pdfl/PDPage.h"
#include "platform/pdfl/PdflSession.h"

#include <cstdio>
#include <string>
#include <vector>
#include <string_view>

namespace pdfl::testing {

inline std::string PdfFixture(std::string_view name) {
    return std::string(FOLVANE_SOURCE_DIR) + "/tests/fixtures/pdf/" + std::string(name);
}

// The first font of page 1 whose BaseFont (or Type 3 Name) ends with suffix; null when none.
inline CosObj FindPageFont(const PDDoc& doc, std::string_view suffix) {
    // Page numbers count from 0 here, so this is page 1.
    PDPage page = PDDocAcquirePage(doc, 0);
    const CosObj fonts = CosDictGetKeyString(PDPageGetCosResources(page), "Font");
    CosObj found;
    CosObjEnum(fonts, [&](const CosObj&, const CosObj& font) {
        auto nameOf = [&](std::string_view key) {
            const CosObj value = CosDictGetKeyString(font, key);
            // A missing entry or one that is not a name gives an empty string, which makes the
            // search fall back to /Name.
            return CosObjGetType(value) == CosName ? CosNameBytes(value) : std::string();
        };
        std::string name = nameOf("BaseFont");
        if (name.empty()) name = nameOf("Name");
        // Matching the end lets "Times-Bold" find a subset font such as "ABCDEF+Times-Bold". The
        // size test comes first because the unsigned difference would otherwise wrap. An empty
        // suffix accepts the first font.
        if (name.size() >= suffix.size() && name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0) {
            found = font;
            // Returning false ends the enumeration, so the first match is kept.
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

// A one-page PDF in memory whose catalog names the given objects /Fn0, /Fn1, ... (the
// objects are numbered from 4 up).
inline std::string PdfWithObjects(const std::vector<std::string>& extra) {
    // The position in this list fixes the object number: catalogue 1, page tree 2, page 3, extra
    // objects from 4. The references written into the catalogue depend on this order.
    std::vector<std::string> objects;
    std::string catalog = "<< /Type /Catalog /Pages 2 0 R";
    for (std::size_t i = 0; i < extra.size(); ++i)
        catalog += " /Fn" + std::to_string(i) + " " + std::to_string(i + 4) + " 0 R";
    objects.push_back(catalog + " >>");
    objects.push_back("<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
    objects.push_back("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 10 10] >>");
    for (const std::string& o : extra) objects.push_back(o);
    std::string pdf = "%PDF-1.7\n";
    std::vector<std::size_t> offsets;
    for (std::size_t i = 0; i < objects.size(); ++i) {
        // The offset is taken before the object is appended, so it points at the object's number,
        // as the cross-reference table needs.
        offsets.push_back(pdf.size());
        pdf += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
    }
    const std::size_t xref = pdf.size();
    // Entry 0 is the head of the free list and has no object, hence the count of one more than the
    // objects.
    pdf += "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
    for (std::size_t off : offsets) {
        char line[24];
        // A table entry must be exactly 20 bytes: 10 digits, a space, 5 digits, a space, the
        // letter, a space and the line feed.
        std::snprintf(line, sizeof line, "%010zu 00000 n \n", off);
        pdf += line;
    }
    pdf += "trailer\n<< /Size " + std::to_string(objects.size() + 1) + " /Root 1 0 R >>\nstartxref\n" +
           std::to_string(xref) + "\n%%EOF\n";
    return pdf;
}

inline std::string Stream(const std::string& dict, const std::string& data) {
    // /Length counts the data alone; the line break before endstream is not part of it.
    return "<< " + dict + " /Length " + std::to_string(data.size()) + " >>\nstream\n" + data + "\nendstream";
}

// Object /Fn<index> of the catalog.
inline CosObj CatalogObject(const PDDoc& doc, int index) {
    return CosDictGetKeyString(PDDocGetCatalog(doc), "Fn" + std::to_string(index));
}

}  // namespace pdfl::testing
