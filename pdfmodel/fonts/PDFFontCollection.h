#pragma once

// The fonts of one document: each font dictionary is read once however many text objects
// use it, and the page's resource names are kept so the content reader can find a font by
// the name its text operators give. Owns its fonts; conversion thread only.

#include "pdfmodel/fonts/PDFFont.h"

#include <memory>
#include <string>
#include <string_view>
#include <vector>

class PDFFontCollection {
public:
    static constexpr std::size_t kMaxResourceNameLength = 127;

    PDFFontCollection() = default;
    virtual ~PDFFontCollection() = default;
    PDFFontCollection(const PDFFontCollection&) = delete;
    PDFFontCollection& operator=(const PDFFontCollection&) = delete;

    void SetFontFileCollection(PDFFontFileCollection* files) { m_fontFiles = files; }
    void SetServices(const FontServices& services) { m_services = services; }
    void SetPage(const pdfl::PDPage& page) { m_page = page; }

    // The font of a dictionary, read now when it is new; null when the font is refused.
    PDFFont* GetFont(const pdfl::CosObj& fontDict, PDFDocumentContext* document);
    PDFFont* FindFont(const pdfl::CosObj& fontDict) const;
    void RegisterFontResource(std::string_view name, const pdfl::CosObj& fontDict, PDFDocumentContext* document);
    PDFFont* FindFontByResourceName(std::string_view name) const;
    void ClearResourceNames() { m_resources.clear(); }
    void Clear();
    void FinishFonts();
    std::size_t GetCount() const { return m_fonts.size(); }
    // The processor time this collection's thread spent reading its fonts: a reading pays
    // it once, on the page that first shows each font.
    double ReadSeconds() const { return m_readSeconds; }
    PDFFont* GetFontAt(std::size_t index) const { return index < m_fonts.size() ? m_fonts[index].get() : nullptr; }

private:
    struct Resource {
        std::string name;
        pdfl::CosObj fontDict;
    };
    std::vector<std::unique_ptr<PDFFont>> m_fonts;
    std::vector<Resource> m_resources;
    PDFFontFileCollection* m_fontFiles = nullptr;
    FontServices m_services;
    pdfl::PDPage m_page;
    double m_readSeconds = 0;
};
