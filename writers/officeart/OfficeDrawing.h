#pragma once

// The OfficeArt drawing layer shared by the Word and Excel writers: it turns the
// drawing calls of the writer interface (paths with line and fill styles, pictures,
// rotated text, text boxes) into OfficeArt shapes and a picture store, and serialises
// them in the Word form (drawing in the table stream, pictures in the document stream)
// or the Excel form (one drawing group, one drawing per worksheet).
//
// Each writer owns one OfficeDrawing for one output file and uses it from its
// conversion thread. A new OfficeDrawing is empty: no shapes, no pictures, the
// shape-id counter at 1025 (1024 is the group shape, 1025 the Word background shape),
// so the first shape made is 1026. Reset returns to that state.

#include "platform/olestorage/SpillLog.h"
#include "writers/MSWordRecords.h"

#include <array>
#include <cstdint>
#include <map>
#include <span>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace olestorage {
class OleStream;
}
class OfficeDrawingMemFile;

// Where a shape lies, in the layout of Word's FSPA (26 bytes on disk).
struct ShapeAnchor {
    std::uint32_t spid = 0;
    std::int32_t xaLeft = 0;
    std::int32_t yaTop = 0;
    std::int32_t xaRight = 0;
    std::int32_t yaBottom = 0;
    // fHdr bit 0, bx bits 1-2, by bits 3-4, wr bits 5-8, wrk bits 9-12, fRcaSimple 13,
    // fBelowText 14, fAnchorLock 15.
    std::uint16_t flags = 0;
    std::int32_t cTxbx = 0;

    static constexpr std::size_t kSize = 26;
    void AppendTo(std::vector<std::uint8_t>& out) const;
};

// One worksheet shape for WriteSheetDrawing: its id in, its container's offset out.
struct SheetDrawingObject {
    std::uint32_t spid = 0;
    std::size_t offset = 0;
};

class OfficeDrawing {
public:
    // Path verbs in the top 3 bits of a point's segment info.
    enum Verb : std::uint16_t { kLineTo = 0, kCurveTo = 1, kMoveTo = 2, kClose = 3, kControl = 7 };

    struct PathPoint {
        std::int32_t x = 0;
        std::int32_t y = 0;
        std::uint16_t info = 0;  // verb << 13 | count
        [[nodiscard]] Verb GetVerb() const noexcept { return static_cast<Verb>(info >> 13); }
    };

    OfficeDrawing();
    virtual ~OfficeDrawing();
    OfficeDrawing(const OfficeDrawing&) = delete;
    OfficeDrawing& operator=(const OfficeDrawing&) = delete;

    // Back to the state of a new drawing (styles included).
    void Reset();

    // Path collection, in page twips.
    void BeginPath();
    void MoveTo(int x, int y);
    void LineTo(int x, int y);
    void CurveTo(int x1, int y1, int x2, int y2, int x3, int y3);
    void ClosePath();
    [[nodiscard]] const std::vector<PathPoint>& Points() const noexcept { return m_points; }

    // Styles of the following shapes, as the writer interface gives them.
    void SetLineStyle(int width, int dashing, int joinStyle, int endCapStyle, int miterLimit, bool stroked,
                      int color, int opacity);
    void SetFillStyle(bool filled, int color, int opacity, int patternWidth, int patternHeight, int patternType,
                      std::span<const std::uint8_t> pattern);

    // Shape making: each returns true and fills anchor when a shape was made.
    // clientAnchor: up to 32 bytes kept with the shape (more are ignored).
    bool AddFreeform(ShapeAnchor& anchor, bool isInline, int flowY, bool behindText, const char* hyperlink,
                     std::span<const std::uint8_t> clientAnchor);
    bool AddPicture(ShapeAnchor& anchor, const MSWordPicture& picture, const char* hyperlink,
                    std::span<const std::uint8_t> clientAnchor);
    bool AddRotatedText(ShapeAnchor& anchor, int left, int top, int right, int bottom, const MSWordCharFormat& format,
                        int rotation, int zOrder, std::u16string_view text, const char* hyperlink,
                        std::span<const std::uint8_t> clientAnchor);
    // A borderless, unfilled text box for one turned line, turned by rotation (16.16
    // degrees; for a quarter turn the box given is the upright one, as for text art). Its
    // text follows in the text-box story; the text id is set later (SetTextId).
    bool AddTurnedTextBox(ShapeAnchor& anchor, int left, int top, int right, int bottom, int rotation,
                          const char* hyperlink, std::span<const std::uint8_t> clientAnchor);
    // txid -1: none.
    bool AddTextBox(ShapeAnchor& anchor, const MSWordTextBox& box, bool isInline, int flowY,
                    std::span<const std::uint8_t> clientAnchor, int txid);
    // New client-anchor bytes for the shape spid (none when more than 32) and empty
    // client data: the Excel cell anchor.
    void SetClientAnchor(std::uint32_t spid, std::span<const std::uint8_t> bytes);

    // Sets the text id (lTxid, and the client text box number) of the text-box shape spid,
    // once its text's place in the text-box story is known.
    void SetTextId(std::uint32_t spid, std::int32_t txid);

    // Word form: each shape is serialised as soon as the next one is made and goes to a
    // scratch file (SpillLog), since a long document has shapes on every page; only the
    // places of its text ids are kept, for SetTextId. Stays on until Reset. The Excel
    // form keeps its shapes, which SetClientAnchor and WriteSheetDrawing take by id.
    void SpillFinishedShapes() noexcept { m_spillShapes = true; }
    // Excel form: the shapes made so far go to a scratch file (SpillLog), each found again
    // by its id when SetClientAnchor or WriteSheetDrawing asks for it: a long document's
    // sheets have shapes on every page, written only at the close. Throws
    // OleStorageError when the scratch file cannot be written.
    void SpillKeptShapes();

    // False for good once a freeform with more than 9216 vertices was made.
    [[nodiscard]] bool IsWithinLimits() const noexcept { return m_withinLimits; }
    [[nodiscard]] std::size_t ShapeCount() const noexcept
    {
        return m_spilledShapeCount + m_keptShapeCount + m_shapes.size();
    }
    [[nodiscard]] std::size_t PictureCount() const noexcept { return m_store.size(); }

    // Word form: picture records appended to the document stream (each once), then the
    // drawing group, the drawing label and the main drawing appended to the table
    // stream, which frees the shapes.
    void WriteWordBlips(olestorage::OleStream& stream);
    void WriteWordDrawing(olestorage::OleStream& stream);

    // Excel form: the drawing group with the pictures embedded, and one worksheet's
    // drawing holding the listed shapes in order (written and freed; each object's
    // offset gets its container's position in file). No list, nothing written.
    void WriteDrawingGroup(OfficeDrawingMemFile& file);
    void WriteSheetDrawing(OfficeDrawingMemFile& file, std::span<SheetDrawingObject> objects);

    struct PropertyTable {
        std::vector<std::pair<std::uint16_t, std::uint32_t>> entries;
        std::vector<std::uint8_t> complex;
        void Add(std::uint16_t id, std::uint32_t value) { entries.emplace_back(id, value); }
        void AddComplex(std::uint16_t id, std::span<const std::uint8_t> data);
    };

    struct Shape {
        std::uint16_t type = 0;
        std::uint32_t id = 0;
        std::uint32_t flags = 0;
        PropertyTable primary;
        PropertyTable tertiary;
        std::int32_t clientData = 1;     // -1: empty client data (Excel)
        std::int32_t clientTextbox = 0;  // 0: none
        std::vector<std::uint8_t> clientAnchor;
    };
    // The shapes not yet written, in the order made (for tests and the Excel writer).
    [[nodiscard]] const std::vector<Shape>& Shapes() const noexcept { return m_shapes; }

private:
    struct LineStyle {
        std::int32_t width = 9525;  // EMU
        std::int32_t dashing = 0;
        std::int32_t join = 2;
        std::int32_t cap = 2;
        std::int32_t miterLimit = 0x80000;
        bool stroked = true;
        std::int32_t color = 0;
        std::int32_t opacity = 0x10000;
    };
    struct FillStyle {
        bool filled = true;
        std::int32_t color = 0xFFFFFF;
        std::int32_t opacity = 0x10000;
        std::int32_t patternWidth = 0;
        std::int32_t patternHeight = 0;
        std::int32_t patternType = 2;
        std::vector<std::uint8_t> pattern;
    };
    // One OfficeArtFBSE and, until written, its picture bytes.
    struct StoreEntry {
        std::uint8_t blipType = 0;
        std::array<std::uint8_t, 16> uid{};
        std::uint16_t tag = 0;
        std::uint32_t size = 0;
        std::uint32_t foDelay = 0;
        std::uint64_t dataAt = 0;  // the picture's bytes in m_storeData
        std::uint32_t dataSize = 0;
        bool written = false;
        void AppendFbse(std::vector<std::uint8_t>& out) const;
    };

    void AddPoint(std::int32_t x, std::int32_t y, Verb verb, std::uint16_t count);
    Shape& NewShape(std::uint16_t type, ShapeAnchor& anchor, std::span<const std::uint8_t> clientAnchor);
    std::uint32_t AddToStore(int encoding, std::span<const std::uint8_t> data);
    void AddFillProperties(PropertyTable& table);
    void AddLineProperties(PropertyTable& table) const;
    // True when the link was attached.
    static bool AddHyperlinkProperty(PropertyTable& table, const char* hyperlink);
    void AppendDggContainer(std::vector<std::uint8_t>& out, bool excelForm) const;
    void AppendBlip(std::vector<std::uint8_t>& out, const StoreEntry& entry) const;
    static void AppendShape(std::vector<std::uint8_t>& out, const Shape& shape, bool excelForm);
    static void AppendGroupShape(std::vector<std::uint8_t>& out);

    LineStyle m_line;
    FillStyle m_fill;
    std::vector<PathPoint> m_points;
    std::vector<Shape> m_shapes;
    std::vector<StoreEntry> m_store;
    // The pictures' bytes, on a scratch file: a long document's pictures are not held in
    // memory until they are written.
    olestorage::SpillLog m_storeData;
    // Spilled shapes (SpillFinishedShapes): their serialised bytes; by shape id, where in
    // them a text id and a client text box number stand (kNoPlace: none); the values
    // SetTextId gave since, by place.
    static constexpr std::uint64_t kNoPlace = UINT64_MAX;
    struct TextIdPlaces {
        std::uint64_t txid = kNoPlace;
        std::uint64_t clientTextbox = kNoPlace;
    };
    void SpillShape(const Shape& shape);
    // The shape not yet written with that id, taken back from the kept shapes' scratch
    // file when it is there; null when there is none.
    Shape* FindShape(std::uint32_t spid);
    struct KeptShapePlace {
        std::uint64_t at = 0;
        std::uint32_t size = 0;  // 0: not kept (a kept shape's bytes are never empty)
    };
    olestorage::SpillLog m_keptShapes;
    // By shape id less the first one's: the ids are handed out one after another, and a
    // sheet of a long document keeps a text box for every line it shows (a map held
    // some 40 bytes a shape where this holds 16).
    std::vector<KeptShapePlace> m_keptShapePlaces;
    std::size_t m_keptShapeCount = 0;
    bool m_spillShapes = false;
    olestorage::SpillLog m_spilledShapes;
    std::size_t m_spilledShapeCount = 0;
    std::unordered_map<std::uint32_t, TextIdPlaces> m_textIdPlaces;
    std::map<std::uint64_t, std::uint32_t> m_textIdPatches;
    std::uint32_t m_lastShapeId = 0;
    std::int32_t m_textBoxCount = 0;
    bool m_withinLimits = true;
};
