#pragma once
// Draws the EMF pages of a print job into one PDF document.
//
// Records are replayed on an emulated device context (mapping modes, window and viewport,
// world transform, save stack, pens and brushes) and drawn in the reference device's pixels
// scaled to the page: lines, polylines, polygons, Bezier curves, rectangles, ellipses,
// arcs, chords, pies, paths filled, stroked, flattened and widened, with dashed pens,
// hatched and pattern brushes, clipped by the clip and meta regions; text in a matched,
// embedded installed face; bitmaps of every blit record with their raster operations,
// masks and alpha, strips joined into one image. Other records are reported as
// unsupported and skipped, and the page goes on.

#include "creator/PrintPdfSettings.h"
#include "helper/EmfDcState.h"
#include "helper/HelperFontMatcher.h"
#include "helper/HyperlinkSideFile.h"
#include "helper/spool/EmfPageSink.h"
#include "platform/pdfl/PDDoc.h"
#include "platform/pdfl/PDEContent.h"
#include "platform/pdfl/PDEFont.h"
#include "platform/pdfl/PDPage.h"

#include <array>
#include <cstdint>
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
    void FlushBitmapStrips(uint32_t type, std::span<const uint8_t> record) override;
    bool PlayRecord(uint32_t type, std::span<const uint8_t> record) override;
    void CloseDocument() override;
    bool SaveDocument(const std::string& outputPath, const std::u16string& documentName) override;
    // Reads the print job's hyperlink side file before the first page; false when it
    // cannot be used (the document then has no links).
    bool LoadHyperlinkFile(const std::string& path);
    // Appends page pageIndex (0-based) of a print job that arrived as PDF, whole, after
    // the document's last page (between pages, never inside one); false when it cannot.
    bool AppendPrintedPage(const pdfl::PDDoc& job, int32_t pageIndex);

    // A bitmap decoded from a record: 24-bit colour, rows top first.
    struct Bitmap {
        int32_t width = 0;
        int32_t height = 0;
        std::vector<uint8_t> rgb;    // width x height x 3
        std::vector<uint8_t> alpha;  // width x height, or empty when opaque
    };
    // A blit waiting for its neighbours (strips of one picture, masked triples).
    struct QueuedBlit {
        Bitmap bitmap;                // empty (width 0) for a blit without a source
        int32_t sourceX = 0, sourceY = 0, sourceWidth = 0, sourceHeight = 0;
        int32_t destX = 0, destY = 0, destWidth = 0, destHeight = 0;
        uint32_t rop = 0;
        int64_t keyColour = -1;       // 0x00BBGGRR made transparent; -1 none
        bool parallelogram = false;   // placed on `corners` instead of the destination
        std::array<double, 6> corners {};  // top left, top right, bottom left (logical units)
    };

private:
    void ReadHeader(std::span<const uint8_t> record);
    // The record groups: each sets `handled` when the record is one of its own, and
    // answers false when the record is too short for its fields or its counts lie.
    // State records.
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
    // inPoints: the segments are in PDF points already (a path bracket's figures).
    void Paint(const std::vector<helper::EmfPathSegment>& segments, bool fill, bool stroke, bool inPoints = false);
    // Adds figures in logical units to the path bracket, in points.
    void AddToPath(const std::vector<helper::EmfPathSegment>& logical);
    double PenWidthPoints() const;
    // EMR_SETMAPMODE: the mode with the extents it stands for.
    void SetMapMode(int32_t mode);
    // In MM_ISOTROPIC one logical unit is equally long on both axes.
    void AdjustIsotropicExtents();
    // Logical-unit segments to PDF points; false when a point is not finite.
    bool SegmentsToPoints(const std::vector<helper::EmfPathSegment>& in, std::vector<helper::EmfPathSegment>& out) const;
    // The map from logical units to PDF points of the current state.
    helper::EmfTransform LogicalToPoints() const;
    // The current state's clip for an element; null when nothing clips.
    pdfl::PDEClip CurrentClip() const;
    // Dash, caps, joins and miter limit of the current pen, for a line width in points.
    void ApplyPenStyle(pdfl::PDEGraphicState& graphics, double width) const;
    // A hatched brush's fill of a figure (segments in points).
    void PaintHatch(const std::vector<helper::EmfPathSegment>& points);
    // Arcs, chords, pies, rounded rectangles, flattening and widening.
    bool PlayArcRecord(uint32_t type, std::span<const uint8_t> record, bool& handled);
    // Clip and meta region records.
    bool PlayClipRecord(uint32_t type, std::span<const uint8_t> record, bool& handled);
    // Blits and pattern brushes.
    bool PlayBitmapRecord(uint32_t type, std::span<const uint8_t> record, bool& handled);
    // The state records that change nothing drawn yet, and the other small records.
    bool PlayMiscRecord(uint32_t type, std::span<const uint8_t> record, bool& handled);
    void QueueBlit(QueuedBlit blit);
    void DrawBlit(QueuedBlit& blit);
    // Draws an image of the bitmap's source rectangle onto the destination (logical units).
    void PlaceImage(const QueuedBlit& blit, bool invert);
    void FillDestination(const QueuedBlit& blit, uint32_t brushColour);
    // Text records; false when the record is too short or its offsets lie.
    bool PlayTextRecord(uint32_t type, std::span<const uint8_t> record, bool& handled);
    struct TextFont {
        helper::FontCacheEntry* entry = nullptr;
        pdfl::PDEFont font;
        double ascent = 0.8;   // of the em
        double descent = 0.2;
    };
    // Draws a run of text at (x, y) (logical units) with the given advances (empty: the
    // face's own), ETO_* options, the opaque or clipping rectangle and the graphics mode.
    void DrawText(double x, double y, const std::u16string& text, const std::vector<int32_t>& advances,
                  uint32_t options, const std::array<int32_t, 4>* rect, int32_t graphicsMode);
    // The installed face standing for the EMF font, made into a PDF font once per file.
    const TextFont* MatchTextFont(const helper::EmfFont& font);
    // The link annotation over a run of text whose box has these corners on the page
    // (points; turned with the text's escapement).
    void AddTextLink(const HyperlinkRecord& link, bool isTarget, std::span<const double, 8> corners);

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
    // The reference device in millimetres and pixels, for the metric mapping modes; a
    // header without them leaves a 96-dpi device.
    struct ReferenceDevice {
        int32_t millimetresX = 254, millimetresY = 254, pixelsX = 960, pixelsY = 960;
    } m_reference;
    std::vector<helper::EmfDcState> m_states {1};  // the save stack; the last is current
    std::map<uint32_t, helper::EmfObject> m_objects;
    bool m_inPath = false;    // between EMR_BEGINPATH and EMR_ENDPATH
    helper::HelperFontMatcher m_fontMatcher;
    std::map<const helper::FontCacheEntry*, TextFont> m_textFonts;
    helper::EmfHyperlinks m_links;
    std::vector<QueuedBlit> m_blits;
    // Between two PATINVERT blits of a solid brush, a pattern laid over the page under
    // R2_MASKPEN takes that brush's colour (how GDI programs draw translucent fills).
    // The pair's rectangle and the drawing record's own bounds (device units) must agree:
    // only a fill inside the rectangle is the translucent one.
    bool m_patInvertActive = false;
    uint32_t m_patInvertColour = 0;
    std::array<int32_t, 4> m_patInvertRect {};
    std::array<int32_t, 4> m_elementBounds = kNoBounds;
    static constexpr std::array<int32_t, 4> kNoBounds {INT32_MAX, INT32_MAX, INT32_MIN, INT32_MIN};
    uint64_t m_blitBytes = 0;  // bitmap bytes in the queue
};
