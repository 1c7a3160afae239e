/*
 * Looks up a document's fonts by dictionary and reads a font the first time it is asked for.
 * GetFont tries FindFont before building a PDFFont, and resource names lead back to the same
 * search through the dictionary stored with them. The setters must run before GetFont, which hands
 * their values to the new font ahead of Init.
 */
#include "pdfmodel/fonts/PDFFontCollection.h"

#include "foundation/ThreadProcessorTime.h"
#include "platform/pdfl/PdflError.h"

PDFFont* PDFFontCollection::FindFont(const pdfl::CosObj& fontDict) const {
    int32_t id = -1;
    try {
        id = pdfl::CosObjIsIndirect(fontDict) ? pdfl::CosObjGetID(fontDict) : -1;
    } catch (const pdfl::PdflError&) {
        return nullptr;
    }
    for (const auto& font : m_fonts)
        if (font->Matches(fontDict, id)) return font.get();
    return nullptr;
}

PDFFont* PDFFontCollection::GetFont(const pdfl::CosObj& fontDict, PDFDocumentContext* document) {
    if (PDFFont* found = FindFont(fontDict)) return found;
    auto font = std::make_unique<PDFFont>(document);
    font->SetPage(m_page);
    font->SetFontFileCollection(m_fontFiles);
    font->SetServices(m_services);
    const double start = ThreadProcessorSeconds();
    const bool read = font->Init(fontDict);
    m_readSeconds += ThreadProcessorSeconds() - start;
    // A refused font is not stored, so asking again reads it again; its time has been counted.
    if (!read) return nullptr;
    m_fonts.push_back(std::move(font));
    return m_fonts.back().get();
}

void PDFFontCollection::RegisterFontResource(std::string_view name, const pdfl::CosObj& fontDict,
                                             PDFDocumentContext* document) {
    if (!document) return;
    // The name stays registered even when GetFont refuses the font.
    m_resources.push_back({std::string(name.substr(0, kMaxResourceNameLength)), fontDict});
    GetFont(fontDict, document);
}

PDFFont* PDFFontCollection::FindFontByResourceName(std::string_view name) const {
    for (const Resource& resource : m_resources)
        if (resource.name == name) return FindFont(resource.fontDict);
    return nullptr;
}

void PDFFontCollection::Clear() {
    m_fonts.clear();
    m_resources.clear();
}

void PDFFontCollection::FinishFonts() {
    for (const auto& font : m_fonts) font->Finish();
}
