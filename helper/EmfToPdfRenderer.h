#pragma once
// Draws the EMF pages of a print job into one PDF document.
//
// Records are replayed on an emulated device context (mapping modes, window and viewport,
// world transform, save stack, pens and brushes) and drawn in the reference device's pixels
// scaled to the page. Drawn so far: lines, polylines, polygons, Bezier curves, rectangles,
// ellipses, paths filled and stroked, horizontal text (EMR_EXTTEXTOUTW in a matched,
// embedded installed face) and device-independent bitmaps (EMR_STRETCHDIBITS, how pictures
// are printed). Other records are reported as unsupported and skipped, and the
// page goes on.

#include "creator/PrintPdfSettings.h"
#include "helper/EmfDcState.h"
#include "helper/HelperFontMatcher.h"
#include "helper/HyperlinkSideFile.h"
#include "helper/spool/EmfPageSink.h"
#include "platform/pdfl/PDDoc.h"
#include "platform/pdfl/PDEContent.h"
#include "platform/pdfl/PDEFont.h"
#include "platform/pdfl/PDPage.h"

#include <map>
#include <optional>
#include <vector>

class EmfToPdfRenderer final : public helper::EmfPageSink {
public:
    explicit EmfToPdfRenderer(const PrintPdfSettings& profile) : m_profile(profile) {}
    ~EmfToPdfRenderer() override;
    EmfToPdfRenderer(const EmfToPdfRenderer&) = delete;
    EmfToPdfRenderer& operator=(const EmfToPdfRenderer&) = delete;

    bool CreateDocument() override;
    bool BeginPage(int32_t width, int32_t height) override;
    void EndPage() override;
    void FlushBitmapStrips(uint32_t, std::span<const uint8_t>) override {}
    bool PlayRecord(uint32_t type, std::span<const uint8_t> record) override;
    void CloseDocument() override;
    bool SaveDocument(const std::string& outputPath, const std::u16string& documentName) override;
    // Reads the print job's hyperlink side file before the first page; false when it
    // cannot be used (the document then has no links).
    bool LoadHyperlinkFile(const std::string& path);

private:
    void ReadHeader(std::span<const uint8_t> record);
    bool StretchDIBits(std::span<const uint8_t> record);
    // State records; false when the record is too short for its fields.
    bool PlayStateRecord(uint32_t type, std::span<const uint8_t> record, bool& handled);
    // Drawing records; false when the record is too short or its counts lie.
    bool PlayDrawingRecord(uint32_t type, std::span<const uint8_t> record, bool& handled);
    helper::EmfDcState& State() { return m_states.back(); }
    void ResetState();
    void SelectObject(uint32_t handle);
    // Logical units to PDF points.
    void ToPoints(double x, double y, double& px, double& py) const;
    // Adds a figure to the path bracket, or paints it at once (fill and/or stroke).
    void Emit(std::vector<helper::EmfPathSegment> segments, bool fill, bool stroke);
    void Paint(const std::vector<helper::EmfPathSegment>& segments, bool fill, bool stroke);
    double PenWidthPoints() const;
    // Text records; false when the record is too short or its offsets lie.
    bool PlayTextRecord(uint32_t type, std::span<const uint8_t> record, bool& handled);
    struct TextFont {
        helper::FontCacheEntry* entry = nullptr;
        pdfl::PDEFont font;
        double ascent = 0.8;   // of the em
        double descent = 0.2;
    };
    // The installed face standing for the EMF font, made into a PDF font once per file.
    const TextFont* MatchTextFont(const helper::EmfFont& font);
    // The link annotation over a run of text drawn from (x, baseline) in logical units, of
    // the given width (0: the font's own advances of text) and em.
    void AddTextLink(const HyperlinkRecord& link, bool isTarget, double x, double baseline, double em, double width,
                     const TextFont& font, std::u16string_view text);

    PrintPdfSettings m_profile;
    pdfl::PDDoc m_doc;
    bool m_documentOpen = false;
    bool m_failed = false;  // a page could not be made: the document is not saved
    std::optional<pdfl::PDPage> m_page;
    std::optional<pdfl::PDEContent> m_content;
    double m_pageWidth = 0;   // points
    double m_pageHeight = 0;
    double m_scaleX = 1;      // points per device pixel
    double m_scaleY = 1;
    double m_pixelsPerMmX = 96 / 25.4;  // reference device, for the metric mapping modes
    double m_pixelsPerMmY = 96 / 25.4;
    std::vector<helper::EmfDcState> m_states {1};  // the save stack; the last is current
    std::map<uint32_t, helper::EmfObject> m_objects;
    bool m_inPath = false;    // between EMR_BEGINPATH and EMR_ENDPATH
    helper::HelperFontMatcher m_fontMatcher;
    std::map<const helper::FontCacheEntry*, TextFont> m_textFonts;
    helper::EmfHyperlinks m_links;
};
