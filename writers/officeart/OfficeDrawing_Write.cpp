// Serialisation of the drawing: the Word form (pictures into the document stream,
// drawing group and main drawing into the table stream) and the Excel form.

#include "writers/officeart/OfficeDrawing.h"

#include "platform/olestorage/OleStream.h"
#include "writers/officeart/ByteBuffer.h"
#include "writers/officeart/OfficeDrawingMemFile.h"

#include <algorithm>

namespace {

// Record types.
constexpr std::uint16_t kDggContainer = 0xF000;
constexpr std::uint16_t kBStoreContainer = 0xF001;
constexpr std::uint16_t kDgContainer = 0xF002;
constexpr std::uint16_t kSpgrContainer = 0xF003;
constexpr std::uint16_t kSpContainer = 0xF004;
constexpr std::uint16_t kFdgg = 0xF006;
constexpr std::uint16_t kFbse = 0xF007;
constexpr std::uint16_t kFdg = 0xF008;
constexpr std::uint16_t kFspgr = 0xF009;
constexpr std::uint16_t kFsp = 0xF00A;
constexpr std::uint16_t kFopt = 0xF00B;
constexpr std::uint16_t kClientTextbox = 0xF00D;
constexpr std::uint16_t kClientAnchor = 0xF010;
constexpr std::uint16_t kClientData = 0xF011;
constexpr std::uint16_t kBlipFirst = 0xF018;
constexpr std::uint16_t kSplitMenuColors = 0xF11E;
constexpr std::uint16_t kTertiaryFopt = 0xF122;

// The two fixed shapes of a drawing take ids 1024 and 1025, so the others count from 1026:
// ShapeCountOf turns a last id of 1028 into 3.
constexpr std::uint32_t kGroupShapeId = 1024;
constexpr std::uint32_t kBackgroundShapeId = 1025;
constexpr std::uint32_t kFspHaveAnchor = 0x200;
constexpr std::uint32_t kIdclSize = 1024;
constexpr std::uint8_t kBlipWritten = 0xFF;
// The 25 bytes are 8 of header, 16 of uid and 1 of tag. AppendBlip's length field counts only the
// last 17, as a record's length leaves out its own header.
constexpr std::uint32_t kBlipOverhead = 25;  // record header, uid and tag byte

std::uint16_t BlipInstance(std::uint8_t blipType)
{
    switch (blipType) {
    case 5: return 0x46A;  // JPEG
    case 6: return 0x6E0;  // PNG
    case 7: return 0x7A8;  // DIB
    default: return 0;
    }
}

// An entry takes 6 bytes, a 16-bit id and a 32-bit value, and the variable-length data follows the
// last entry. Five entries without such data give a length of 30. The entry count goes into the
// header's instance field, which tells a reader where the data begins.
void AppendPropertyTable(ByteBuffer& out, std::uint16_t type, const OfficeDrawing::PropertyTable& table)
{
    AppendRecordHeader(out, 3, static_cast<std::uint16_t>(table.entries.size()), type,
                       static_cast<std::uint32_t>(6 * table.entries.size() + table.complex.size()));
    for (const auto& [id, value] : table.entries) {
        AppendU16(out, id);
        AppendU32(out, value);
    }
    AppendBytes(out, table.complex);
}

void AppendFsp(ByteBuffer& out, std::uint16_t shapeType, std::uint32_t spid, std::uint32_t flags)
{
    AppendRecordHeader(out, 2, shapeType, kFsp, 8);
    AppendU32(out, spid);
    AppendU32(out, flags);
}

// The number of shapes made, as the drawing-group block counts them.
std::uint32_t ShapeCountOf(std::uint32_t lastShapeId) { return lastShapeId - kBackgroundShapeId; }

}  // namespace

// Comes to 36 bytes with the 16-byte uid, the length AppendDggContainer declares for the Word
// form; a field added here would need that number changed too.
void OfficeDrawing::StoreEntry::AppendFbse(ByteBuffer& out) const
{
    AppendU8(out, blipType);  // btWin32
    AppendU8(out, blipType);  // btMacOS
    AppendBytes(out, uid);
    AppendU16(out, tag);
    AppendU32(out, size);
    AppendU32(out, 1);  // cRef
    AppendU32(out, foDelay);
    AppendU8(out, 0);
    AppendU8(out, 0);  // cbName
    AppendU8(out, 0);
    AppendU8(out, 0);
}

void OfficeDrawing::AppendBlip(ByteBuffer& out, const StoreEntry& entry) const
{
    AppendRecordHeader(out, 0, BlipInstance(entry.blipType), static_cast<std::uint16_t>(kBlipFirst + entry.blipType),
                       entry.dataSize + 17);
    AppendBytes(out, entry.uid);
    AppendU8(out, kBlipWritten);
    // The room is made before the span is taken, because growing the buffer may move it and leave
    // an earlier span dangling.
    const std::size_t at = out.size();
    out.resize(at + entry.dataSize);
    m_storeData.ReadAt(entry.dataAt, std::span(out).subspan(at));
}

void OfficeDrawing::AppendShape(ByteBuffer& out, const Shape& shape, bool excelForm)
{
    const std::size_t container = BeginContainer(out, kSpContainer);
    // The anchor flag follows from the anchor data, whatever the shape's stored flags say, so it
    // agrees with whether an anchor record is written below.
    std::uint32_t flags = shape.flags & ~kFspHaveAnchor;
    if (!shape.clientAnchor.empty())
        flags |= kFspHaveAnchor;
    AppendFsp(out, shape.type, shape.id, flags);
    AppendPropertyTable(out, kFopt, shape.primary);
    if (!shape.tertiary.entries.empty() || !shape.tertiary.complex.empty())
        AppendPropertyTable(out, kTertiaryFopt, shape.tertiary);
    if (!shape.clientAnchor.empty()) {
        AppendRecordHeader(out, 0, 0, kClientAnchor, static_cast<std::uint32_t>(shape.clientAnchor.size()));
        AppendBytes(out, shape.clientAnchor);
    }
    // Only the Excel form with -1 gets an empty record; in the Word form -1 is written as a 4-byte
    // value like any other.
    if (excelForm && shape.clientData == -1) {
        AppendRecordHeader(out, 0, 0, kClientData, 0);
    } else {
        AppendRecordHeader(out, 0, 0, kClientData, 4);
        AppendU32(out, static_cast<std::uint32_t>(shape.clientData));
    }
    if (shape.clientTextbox != 0) {
        AppendRecordHeader(out, 0, 0, kClientTextbox, excelForm ? 0 : 4);
        if (!excelForm)
            AppendU32(out, static_cast<std::uint32_t>(shape.clientTextbox));
    }
    EndContainer(out, container);
}

void OfficeDrawing::AppendGroupShape(ByteBuffer& out)
{
    const std::size_t container = BeginContainer(out, kSpContainer);
    AppendRecordHeader(out, 1, 0, kFspgr, 16);
    out.insert(out.end(), 16, 0);
    AppendFsp(out, 0, kGroupShapeId, 0x5);  // group, patriarch
    EndContainer(out, container);
}

void OfficeDrawing::AppendDggContainer(ByteBuffer& out, bool excelForm) const
{
    const std::uint32_t shapes = ShapeCountOf(m_lastShapeId);
    const std::size_t dgg = BeginContainer(out, kDggContainer);

    std::uint32_t spidMax = 1;
    // Finds the smallest power of two not below shapes + 2048: 10 shapes need 2058, so the loop
    // stops at 4096 and 4098 is written.
    while (spidMax < shapes + 2048)
        spidMax <<= 1;
    // Ids are counted in clusters of 1024, rounded up, with the group and background shapes adding
    // 2. For 1023 shapes that is 1025 ids and 2 clusters, and the loop below has to write the same
    // 2 entries, of 1024 and 1, because the record length is declared from this count.
    const std::uint32_t clusters = (shapes + 2 + kIdclSize - 1) / kIdclSize;
    AppendRecordHeader(out, 0, 0, kFdgg, 16 + 8 * clusters);
    AppendU32(out, spidMax + 2);
    AppendU32(out, (shapes + 1025) / 1024 + 1);  // cidcl
    AppendU32(out, shapes + 1);                  // cspSaved
    AppendU32(out, 1);                           // cdgSaved
    for (std::uint32_t left = shapes + 2; left > 0; left -= std::min(left, kIdclSize)) {
        AppendU32(out, 1);  // dgid
        AppendU32(out, std::min(left, kIdclSize));
    }

    if (!m_store.empty()) {
        const std::size_t store = BeginContainer(out, kBStoreContainer, static_cast<std::uint16_t>(m_store.size()));
        for (const StoreEntry& entry : m_store) {
            if (!excelForm) {
                // The Word entry only points at its picture: WriteWordBlips sets the offset, size
                // and tag written here, so it has to run before WriteWordDrawing.
                AppendRecordHeader(out, 2, entry.blipType, kFbse, 36);
                entry.AppendFbse(out);
                continue;
            }
            // Excel embeds each picture in its store entry.
            StoreEntry embedded;
            embedded.blipType = entry.blipType;
            embedded.uid = entry.uid;
            embedded.tag = kBlipWritten;
            embedded.size = entry.dataSize + kBlipOverhead;
            const std::size_t fbse = out.size();
            AppendRecordHeader(out, 2, entry.blipType, kFbse, 0);
            embedded.AppendFbse(out);
            AppendBlip(out, entry);
            // The length covers the 36-byte entry and the whole embedded picture record, known
            // only now. A 1000-byte picture gives 36 + 25 + 1000 = 1061.
            PatchU32(out, fbse + 4, static_cast<std::uint32_t>(out.size() - fbse - 8));
        }
        EndContainer(out, store);
    }

    if (excelForm) {
        AppendRecordHeader(out, 3, 3, kFopt, 18);
        AppendU16(out, 0x00BF);
        AppendU32(out, 0x00080008);
        AppendU16(out, 0x0181);
        AppendU32(out, 0x08000041);
        AppendU16(out, 0x01C0);
        AppendU32(out, 0x08000040);
    }
    AppendRecordHeader(out, 0, 4, kSplitMenuColors, 16);
    if (excelForm) {
        for (std::uint32_t c : {0x0800000DU, 0x0800000CU, 0x08000017U, 0x100000F7U})
            AppendU32(out, c);
    } else {
        for (std::uint32_t c : {0x0000FFFFU, 0x00FF0000U, 0x00808080U, 0x100000F7U})
            AppendU32(out, c);
    }
    EndContainer(out, dgg);
}

// Each picture is appended once: the written flag lets later calls add only new pictures and keeps
// size from growing by the overhead again. The position is taken before the write, as foDelay has
// to point at the start of the record.
void OfficeDrawing::WriteWordBlips(olestorage::OleStream& stream)
{
    for (StoreEntry& entry : m_store) {
        if (entry.written)
            continue;
        stream.SeekToEnd();
        const std::size_t position = stream.Tell();
        ByteBuffer record;
        AppendBlip(record, entry);
        stream.Write(record);
        entry.foDelay = static_cast<std::uint32_t>(position);
        entry.size += kBlipOverhead;
        entry.tag = kBlipWritten;
        entry.written = true;
    }
}

void OfficeDrawing::WriteWordDrawing(olestorage::OleStream& stream)
{
    // A long document has shapes on every page: they go to the stream a piece at a
    // time, and the two containers' lengths are patched in once the shapes are written.
    constexpr std::size_t kPiece = 64 * 1024;
    stream.SeekToEnd();
    const std::size_t base = stream.Tell();
    std::size_t flushed = 0;  // bytes of the drawing already in the stream
    ByteBuffer out;
    const auto flush = [&] {
        stream.Write(out);
        flushed += out.size();
        out.clear();
    };
    AppendDggContainer(out, false);
    AppendU8(out, 0);  // the drawing that follows belongs to the main document

    // Nothing has been flushed yet, so dg and group are offsets both in the buffer and from base
    // in the stream. A flush before these two containers begin would make the positions patched at
    // the end wrong.
    const std::size_t dg = BeginContainer(out, kDgContainer);
    AppendRecordHeader(out, 0, 1, kFdg, 8);
    AppendU32(out, ShapeCountOf(m_lastShapeId) + 1);
    AppendU32(out, m_lastShapeId);
    const std::size_t group = BeginContainer(out, kSpgrContainer);
    AppendGroupShape(out);
    // The spilled shapes, with the text ids given since they were spilled.
    std::uint64_t at = 0;
    m_spilledShapes.ForEachPiece([&](std::span<const std::uint8_t> piece) {
        const std::size_t start = out.size();
        out.insert(out.end(), piece.begin(), piece.end());
        // A 4-byte id may straddle two pieces, so the search starts 3 bytes early and a byte is
        // placed only if it falls in this piece. With a piece ending at 1000 and a patch at 998,
        // bytes 998 and 999 are set now; the next piece searches from 997, finds the patch again
        // and sets 1000 and 1001.
        for (auto patch = m_textIdPatches.lower_bound(at < 3 ? 0 : at - 3);
             patch != m_textIdPatches.end() && patch->first < at + piece.size(); ++patch) {
            for (std::uint64_t k = 0; k < 4; ++k) {
                const std::uint64_t place = patch->first + k;
                if (place >= at && place < at + piece.size())
                    out[start + (place - at)] = static_cast<std::uint8_t>(patch->second >> (8 * k));
            }
        }
        at += piece.size();
        if (out.size() >= kPiece)
            flush();
    });
    for (const Shape& shape : m_shapes) {
        AppendShape(out, shape, false);
        if (out.size() >= kPiece)
            flush();
    }
    // The group's end is noted before the background shape, which belongs to the drawing container
    // but not to the group.
    const std::size_t groupEnd = flushed + out.size();

    Shape background;
    background.type = 1;
    background.id = kBackgroundShapeId;
    background.flags = 0xC00;  // background, has shape type
    background.primary.Add(0x01BF, 0x00100000);
    background.primary.Add(0x01CB, 0);
    background.primary.Add(0x01FF, 0x00080000);
    background.primary.Add(0x0304, 9);  // bWMode
    background.primary.Add(0x033F, 0x00010001);
    AppendShape(out, background, false);
    const std::size_t dgEnd = flushed + out.size();
    flush();

    m_shapes.clear();
    m_spilledShapes.Clear();
    m_spilledShapeCount = 0;
    m_textIdPlaces.clear();
    m_textIdPatches.clear();
    // A header's length sits 4 bytes in and leaves out the 8 header bytes, hence the + 4 and - 8.
    stream.Seek(base + group + 4);
    stream.WriteU32(static_cast<std::uint32_t>(groupEnd - group - 8));
    stream.Seek(base + dg + 4);
    stream.WriteU32(static_cast<std::uint32_t>(dgEnd - dg - 8));
    stream.SeekToEnd();
}

void OfficeDrawing::WriteDrawingGroup(OfficeDrawingMemFile& file)
{
    ByteBuffer out;
    AppendDggContainer(out, true);
    file.Write(out);
}

void OfficeDrawing::WriteSheetDrawing(OfficeDrawingMemFile& file, std::span<SheetDrawingObject> objects)
{
    if (objects.empty())
        return;
    ByteBuffer out;
    const std::size_t base = file.Tell();
    const std::size_t dg = BeginContainer(out, kDgContainer);
    AppendRecordHeader(out, 0, 1, kFdg, 8);
    AppendU32(out, static_cast<std::uint32_t>(objects.size()) + 1);
    AppendU32(out, m_lastShapeId);
    const std::size_t group = BeginContainer(out, kSpgrContainer);
    AppendGroupShape(out);
    for (SheetDrawingObject& object : objects) {
        const Shape* shape = FindShape(object.spid);
        if (shape == nullptr)
            continue;
        // The offset counts from the start of the file and names the shape's container. The first
        // shape lies 80 bytes after base: 8 for the drawing header, 16 for its count record, 8 for
        // the group header and 48 for the group shape.
        object.offset = base + out.size();
        AppendShape(out, *shape, true);
        // The record has to be built before the erase, which shifts the later shapes and makes the
        // pointer stale; that is why the lookup is repeated for each object.
        m_shapes.erase(m_shapes.begin() + (shape - m_shapes.data()));
    }
    EndContainer(out, group);
    EndContainer(out, dg);
    file.Write(out);
}
