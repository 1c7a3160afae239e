/*
 * Builds shapes with OfficeDrawing's path, picture and text box calls and checks them in two ways:
 * in the anchors and property tables held in memory, and in the bytes written for Word and Excel.
 * A path is drawn point by point and becomes a shape in AddFreeform, which also fills the caller's
 * anchor with the shape id that later calls need. Property and Segments read the tables, U16 and
 * U32 the written bytes. Two long tests build one drawing with and without spilling and require
 * equal bytes. Short tests cover the memory file and the hyperlink object.
 */
#include "writers/officeart/OfficeDrawing.h"

#include "platform/olestorage/OleStream.h"
#include "writers/officeart/HyperlinkObject.h"
#include "writers/officeart/OfficeDrawingMemFile.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

using Verb = OfficeDrawing::Verb;

std::vector<std::pair<int, int>> Coordinates(const OfficeDrawing& drawing)
{
    std::vector<std::pair<int, int>> out;
    for (const auto& p : drawing.Points())
        out.emplace_back(p.x, p.y);
    return out;
}

// The value of a simple property, or -1 when the table lacks it.
std::int64_t Property(const OfficeDrawing::PropertyTable& table, std::uint16_t id)
{
    // Keys are compared whole, high bits included, so 0xC145 has to be asked for as such and not
    // as 0x0145.
    for (const auto& [key, value] : table.entries)
        if (key == id)
            return value;
    return -1;
}

// Little-endian: the bytes 02 F0 give 0xF002. The index is not checked, so the caller must know
// that at + 1 lies inside the vector.
std::uint16_t U16(const std::vector<std::uint8_t>& b, std::size_t at) { return static_cast<std::uint16_t>(b[at] | b[at + 1] << 8); }
std::uint32_t U32(const std::vector<std::uint8_t>& b, std::size_t at)
{
    return static_cast<std::uint32_t>(b[at] | b[at + 1] << 8 | b[at + 2] << 16 | b[at + 3] << 24);
}

// The segment infos of the shape's segment array (after its 6-byte header).
std::vector<std::uint16_t> Segments(const OfficeDrawing::Shape& shape)
{
    // The property's value counts the vertex bytes without their own 6-byte header. Four vertices
    // give 16, so the segment array starts at byte 22 of the complex data, its count is read there
    // and its first entry at byte 28. The shape must have vertices for this to hold.
    const std::size_t vertexBytes = Property(shape.primary, 0xC145) + 6;
    const auto& c = shape.primary.complex;
    const std::size_t count = U16(c, vertexBytes);
    std::vector<std::uint16_t> out;
    for (std::size_t i = 0; i < count; ++i)
        out.push_back(U16(c, vertexBytes + 6 + 2 * i));
    return out;
}

// A two-point freeform from (x0, y0) to (x1, y1).
bool AddLine(OfficeDrawing& drawing, ShapeAnchor& anchor, int x0, int y0, int x1, int y1, bool isInline = false,
             int flowY = 0)
{
    // Points of an earlier path are dropped here, so each call yields a shape of exactly two
    // points.
    drawing.BeginPath();
    drawing.MoveTo(x0, y0);
    drawing.LineTo(x1, y1);
    return drawing.AddFreeform(anchor, isInline, flowY, true, nullptr, std::vector<std::uint8_t>{0, 0, 0, 0});
}

}  // namespace

TEST(OfficeDrawing, FoldsCollinearLineTosButNeverTheFirstAfterAMove)
{
    OfficeDrawing drawing;
    drawing.BeginPath();
    drawing.MoveTo(0, 0);
    // This point stays although it lies on the line to (300, 0), because it is the first after the
    // move. The next LineTo adds (200, 0), and the one after it carries that point on to (300, 0),
    // which leaves three points.
    drawing.LineTo(100, 0);
    drawing.LineTo(200, 0);
    drawing.LineTo(300, 0);
    EXPECT_EQ(Coordinates(drawing), (std::vector<std::pair<int, int>>{{0, 0}, {100, 0}, {300, 0}}));

    drawing.BeginPath();
    drawing.MoveTo(5, 5);
    drawing.LineTo(5, 50);
    drawing.LineTo(5, 50);  // repeated point
    // The count starts again with the second BeginPath; the three points of the first path are
    // gone and the repeated point adds none.
    EXPECT_EQ(drawing.Points().size(), 2u);
}

TEST(OfficeDrawing, FreeformSegmentsMergeRunsOfTheSameVerb)
{
    OfficeDrawing drawing;
    ShapeAnchor anchor;
    drawing.BeginPath();
    drawing.MoveTo(0, 0);
    // The move gives one vertex and the curve three, its two control points and its end. At two
    // 16-bit coordinates each, that makes the 16 bytes expected below.
    drawing.CurveTo(10, 0, 20, 10, 20, 20);
    ASSERT_TRUE(drawing.AddFreeform(anchor, false, 0, true, nullptr, {}));
    const auto& curve = drawing.Shapes().back();
    EXPECT_EQ(Property(curve.primary, 0xC145), 4 * 4);  // 4 vertices
    // The high bits of a segment tell its kind and the low bits how many of that kind follow each
    // other: 0x4000 for the move, 0x2001 for one curve, 0x8000 for the end. In the second path the
    // two LineTo calls merge into the single entry 0x0002, and the close adds 0x6001.
    EXPECT_EQ(Segments(curve), (std::vector<std::uint16_t>{0x4000, 0x2001, 0x8000}));
    EXPECT_EQ(Property(curve.primary, 0x03BF), 0x00200020);  // behind the document

    drawing.BeginPath();
    drawing.MoveTo(0, 0);
    drawing.LineTo(100, 0);
    drawing.LineTo(100, 100);
    drawing.ClosePath();
    ASSERT_TRUE(drawing.AddFreeform(anchor, false, 0, false, nullptr, {}));
    EXPECT_EQ(Segments(drawing.Shapes().back()), (std::vector<std::uint16_t>{0x4000, 0x0002, 0x6001, 0x8000}));
    // Both calls filled the same anchor, so it now holds the values of the second shape.
    EXPECT_EQ(anchor.spid, 1027u);
    EXPECT_EQ(anchor.flags, 0x406A);
    EXPECT_EQ(anchor.xaRight, 100);
    // AddFreeform uses the path up. The next shape can start with MoveTo directly, as the spilling
    // tests further down do.
    EXPECT_TRUE(drawing.Points().empty());
}

TEST(OfficeDrawing, RefusesPathsWithoutTwoPointsOrStartingWithAClose)
{
    OfficeDrawing drawing;
    ShapeAnchor anchor;
    drawing.BeginPath();
    drawing.MoveTo(1, 1);
    EXPECT_FALSE(drawing.AddFreeform(anchor, false, 0, true, nullptr, {}));
    // Starting afresh makes the close the first operation of the path, whatever the refused call
    // left behind.
    drawing.BeginPath();
    drawing.ClosePath();
    drawing.LineTo(3, 3);
    EXPECT_FALSE(drawing.AddFreeform(anchor, false, 0, true, nullptr, {}));
    EXPECT_EQ(drawing.ShapeCount(), 0u);
}

TEST(OfficeDrawing, InlineFreeformIsPlacedRelativeToTheFlow)
{
    OfficeDrawing drawing;
    ShapeAnchor anchor;
    ASSERT_TRUE(AddLine(drawing, anchor, 100, 1000, 200, 1500, true, 900));
    // The flow position 900 is taken off both edges: 1000 becomes 100, and 1500 becomes 600, with
    // the bottom then set one unit further out, at 601.
    EXPECT_EQ(anchor.yaTop, 100);
    EXPECT_EQ(anchor.yaBottom, 601);
    EXPECT_EQ(anchor.flags, 0x4072);
    EXPECT_EQ(Property(drawing.Shapes().back().tertiary, 0x0392), 3);
}

TEST(OfficeDrawing, FarVerticesAreClampedAndBigPathsLeaveTheLimits)
{
    OfficeDrawing drawing;
    ShapeAnchor anchor;
    ASSERT_TRUE(AddLine(drawing, anchor, 0, 0, 70000, 10));
    const auto& c = drawing.Shapes().back().primary.complex;
    // Vertices take 4 bytes each after the 6-byte header, so the second one's x is at 10 and its y
    // at 12. The x of 70000 does not fit 16 bits and stops at 65535; plain truncation would turn
    // it into 4464 and bend the line back.
    EXPECT_EQ(U16(c, 6 + 4), 0xFFFF);  // second vertex x
    EXPECT_EQ(U16(c, 6 + 6), 10);

    // 9216 vertices are the last count within the limits and 9217 the first beyond them. The shape
    // is added in both cases; a caller learns of the excess only by asking IsWithinLimits.
    for (int vertices : {9216, 9217}) {
        SCOPED_TRACE(vertices);
        OfficeDrawing big;
        big.BeginPath();
        big.MoveTo(0, 0);
        // The count starts at 1 because the MoveTo already gave the first vertex.
        for (int i = 1; i < vertices; ++i)
            big.LineTo(i, i % 2);  // zigzag: nothing folds
        ASSERT_EQ(big.Points().size(), static_cast<std::size_t>(vertices));
        ASSERT_TRUE(big.AddFreeform(anchor, false, 0, true, nullptr, {}));
        EXPECT_EQ(big.IsWithinLimits(), vertices == 9216);
    }
}

TEST(OfficeDrawing, PicturesGoToTheStoreAndLieBehindUnlessAboveText)
{
    OfficeDrawing drawing;
    const std::uint8_t png[] = {0x89, 'P', 'N', 'G', 1, 2, 3};
    MSWordPicture picture;
    picture.left = 10;
    picture.top = 20;
    picture.right = 110;
    picture.bottom = 220;
    picture.encoding = MSWordPicture::kPng;
    picture.data = png;
    picture.dataSize = sizeof png;
    picture.behindText = true;
    ShapeAnchor anchor;
    ASSERT_TRUE(drawing.AddPicture(anchor, picture, nullptr, {}));
    EXPECT_EQ(anchor.flags, 0x406A);
    // A picture's right edge is moved out by one unit, from 110 to 111.
    EXPECT_EQ(anchor.xaRight, 111);
    // Positions in the picture store count from 1, so this is the first picture.
    EXPECT_EQ(Property(drawing.Shapes().back().primary, 0x4104), 1);
    EXPECT_EQ(Property(drawing.Shapes().back().primary, 0x03BF), 0x00200020);

    picture.aboveText = true;
    picture.behindText = false;
    ASSERT_TRUE(drawing.AddPicture(anchor, picture, "https://example.org/", {}));
    EXPECT_EQ(anchor.flags, 0x006A);
    // The upper half of such a value tells which flags are given and the lower half their state.
    // The flag 0x20 of the picture behind the text appears in neither half here.
    EXPECT_EQ(Property(drawing.Shapes().back().primary, 0x03BF), 0x00080008);
    // Property gives -1 when no link is stored, so a positive value shows that the address
    // arrived.
    EXPECT_GT(Property(drawing.Shapes().back().primary, 0xC382), 0);
    // The same bytes added twice count as two pictures; equal data is not merged.
    EXPECT_EQ(drawing.PictureCount(), 2u);

    picture.data = nullptr;
    EXPECT_FALSE(drawing.AddPicture(anchor, picture, nullptr, {}));
}

TEST(OfficeDrawing, WordDrawingHasNoStoreWithoutPictures)
{
    OfficeDrawing drawing;
    ShapeAnchor anchor;
    ASSERT_TRUE(AddLine(drawing, anchor, 0, 0, 10, 10));
    olestorage::OleStream table;
    drawing.WriteWordDrawing(table);
    const std::vector<std::uint8_t> bytes = table.CopyBytes();
    ASSERT_GE(bytes.size(), 8u);
    // A record starts with 8 bytes: version and instance, the type at offset 2 and the length of
    // the body at offset 4. One that starts at p therefore ends at p + 8 + U32(p + 4), and the
    // offsets below are all built this way.
    EXPECT_EQ(U16(bytes, 2), 0xF000);
    const std::uint32_t dggLength = U32(bytes, 4);
    // The drawing group holds the FDGG block and the split-menu colours only.
    EXPECT_EQ(U16(bytes, 8 + 2), 0xF006);
    // Skips the group's own header, the header of the first inner record and that record's body,
    // which leads to the next inner record.
    const std::size_t afterFdgg = 8 + 8 + U32(bytes, 8 + 4);
    EXPECT_EQ(U16(bytes, afterFdgg + 2), 0xF11E);
    // This single byte lies between the group and the drawing, hence the + 1 in the offsets after
    // it.
    EXPECT_EQ(bytes[8 + dggLength], 0);  // drawing label
    EXPECT_EQ(U16(bytes, 8 + dggLength + 1 + 2), 0xF002);
    EXPECT_EQ(8 + dggLength + 1 + 8 + U32(bytes, 8 + dggLength + 1 + 4), bytes.size());
    // Writing takes the shapes out of the drawing, so anything needed from them has to be read
    // before.
    EXPECT_EQ(drawing.ShapeCount(), 0u);
}

TEST(OfficeDrawing, WordBlipsAreWrittenOnceAndTheStoreEntryPointsAtThem)
{
    OfficeDrawing drawing;
    const std::uint8_t jpeg[] = {0xFF, 0xD8, 0xFF, 0xD9};
    MSWordPicture picture;
    picture.right = picture.bottom = 100;
    picture.encoding = MSWordPicture::kJpeg;
    picture.data = jpeg;
    picture.dataSize = sizeof jpeg;
    ShapeAnchor anchor;
    ASSERT_TRUE(drawing.AddPicture(anchor, picture, nullptr, {}));
    olestorage::OleStream document;
    // Earlier content puts the picture at 1024, so an offset counted from the picture itself would
    // differ from one counted from the stream's start.
    document.Write(std::vector<std::uint8_t>(1024, 0));
    drawing.WriteWordBlips(document);
    // The second call must add nothing. The stream stays at 1024 + 25 + 4 = 1053 bytes; a repeated
    // picture would make it 1082.
    drawing.WriteWordBlips(document);
    const std::vector<std::uint8_t> bytes = document.CopyBytes();
    ASSERT_EQ(bytes.size(), 1024u + 25u + sizeof jpeg);
    EXPECT_EQ(U16(bytes, 1024), 0x46A0);
    EXPECT_EQ(U16(bytes, 1026), 0xF01D);
    // The length leaves out the 8-byte header: of the 25 bytes ahead of the JPEG data, 17 belong
    // to the body.
    EXPECT_EQ(U32(bytes, 1028), 17u + sizeof jpeg);
}

TEST(OfficeDrawing, TextBoxNumbersStayInTheirHalfPastAnySignedLimitAndAreNeverNone)
{
    OfficeDrawing drawing;
    ShapeAnchor anchor;
    // Box i gets (i + 1) * 0x10000, which fills the upper half after 65535 boxes. The next box
    // would get 0, which stands for no text box, so numbering starts again at 0x10000; two boxes
    // more than 65535 take the test past that point.
    constexpr int kBoxes = 65537;
    for (int i = 0; i < kBoxes; ++i)
        ASSERT_TRUE(drawing.AddTurnedTextBox(anchor, 0, 0, 10, 10, 0, nullptr, {}));
    // Kept unsigned, because from index 32767 on the top bit is set and a signed 32-bit value
    // would turn negative.
    std::vector<std::uint32_t> numbers;
    for (const OfficeDrawing::Shape& shape : drawing.Shapes())
        numbers.push_back(static_cast<std::uint32_t>(shape.clientTextbox));
    ASSERT_EQ(numbers.size(), static_cast<std::size_t>(kBoxes));
    EXPECT_EQ(numbers[0], 0x10000u);
    EXPECT_EQ(numbers[32767], 0x80000000u);
    EXPECT_EQ(numbers[65534], 0xFFFF0000u);
    EXPECT_EQ(numbers[65535], 0x10000u);
    EXPECT_EQ(std::count(numbers.begin(), numbers.end(), 0u), 0);
}

TEST(OfficeDrawing, ExcelSheetDrawingReportsShapeOffsets)
{
    OfficeDrawing drawing;
    ShapeAnchor anchor;
    ASSERT_TRUE(AddLine(drawing, anchor, 0, 0, 10, 10));
    const std::uint8_t cellAnchor[18] = {};
    // On a sheet the cell anchor is given afterwards, by shape id. It has to be there before
    // WriteSheetDrawing writes the shape out.
    drawing.SetClientAnchor(anchor.spid, cellAnchor);
    OfficeDrawingMemFile file;
    drawing.WriteDrawingGroup(file);
    std::vector<SheetDrawingObject> none;
    const std::size_t before = file.Length();
    // An empty list writes nothing and leaves the shape in place for the call below.
    drawing.WriteSheetDrawing(file, none);
    EXPECT_EQ(file.Length(), before);
    // The offset goes in as 0 and comes back as the position of the shape's record in the file,
    // whose type is then read 2 bytes further on.
    std::vector<SheetDrawingObject> objects{{anchor.spid, 0}};
    drawing.WriteSheetDrawing(file, objects);
    const std::vector<std::uint8_t> bytes = file.Detach();
    ASSERT_LT(objects[0].offset + 4, bytes.size());
    EXPECT_EQ(U16(bytes, objects[0].offset + 2), 0xF004);
    // Detach hands the bytes over and leaves the file empty.
    EXPECT_EQ(file.Length(), 0u);
}

TEST(OfficeDrawingMemFile, SeeksReadsAndRefusesUnknownOrigins)
{
    OfficeDrawingMemFile file;
    const std::uint8_t data[] = {1, 2, 3, 4};
    EXPECT_EQ(file.Write(data), 4u);
    EXPECT_EQ(file.Seek(1, OfficeDrawingMemFile::kBegin), 1);
    std::uint8_t buffer[8] = {};
    // Only three of the eight bytes asked for are left after position 1. Read reports that number
    // and moves the position to 4, where the refused Seek leaves it.
    EXPECT_EQ(file.Read(buffer), 3u);
    EXPECT_EQ(buffer[0], 2);
    EXPECT_EQ(file.Seek(0, 7), -1);
    EXPECT_EQ(file.Tell(), 4u);
    // A position past the end is allowed. Writing 4 bytes at 6 makes the length 10, so the gap of
    // two bytes after the old end counts too.
    EXPECT_EQ(file.Seek(2, OfficeDrawingMemFile::kEnd), 6);
    file.Write(data);
    EXPECT_EQ(file.Length(), 10u);
    EXPECT_TRUE(OfficeDrawingMemFile{}.Detach().empty());
}

TEST(HyperlinkObject, AddressesGetAUrlMonikerAndBookmarksALocation)
{
    const auto web = SaveHyperlinkObject("http://a.b/");
    ASSERT_GT(web.size(), 24u);
    EXPECT_EQ(web[0], 0xD0);  // standard hyperlink class id
    EXPECT_EQ(U32(web, 16), 2u);
    // The two flag words share 0x14. An address adds 0x03 for its moniker and a bookmark 0x08 for
    // its location, whose length then follows the flags directly.
    EXPECT_EQ(U32(web, 20), 0x17u);
    const auto bookmark = SaveHyperlinkObject("bkm://bkmpage1");
    EXPECT_EQ(U32(bookmark, 20), 0x1Cu);
    EXPECT_EQ(U32(bookmark, 24), 9u);  // "bkmpage1" and its NUL
    EXPECT_TRUE(SaveHyperlinkObject("").empty());
    // An address that is too long gives no object at all, rather than one with a shortened address
    // that leads elsewhere.
    EXPECT_TRUE(SaveHyperlinkObject(std::string(2048, 'x')).empty());
}

TEST(OfficeDrawing, TurnedTextBoxIsAPlainBoxWhoseTextIdFollowsItsStory)
{
    OfficeDrawing drawing;
    ShapeAnchor anchor;
    ASSERT_TRUE(drawing.AddTurnedTextBox(anchor, 368, 13345, 460, 15480, 270 * 0x10000, nullptr,
                                         std::vector<std::uint8_t>{0, 0, 0, 0}));
    EXPECT_EQ(anchor.xaLeft, 368);
    // Unlike a picture's right edge, the bottom of the box is taken over as given, without an
    // extra unit.
    EXPECT_EQ(anchor.yaBottom, 15480);
    const OfficeDrawing::Shape& shape = drawing.Shapes().back();
    EXPECT_EQ(shape.type, 202);                                  // a text box, not text art
    EXPECT_EQ(Property(shape.primary, 0x0004), 270 * 0x10000);   // turned with its line, upright box
    EXPECT_EQ(Property(shape.primary, 0x0085), 2);               // one line, never wrapped
    EXPECT_EQ(Property(shape.primary, 0x01BF), 0x00100000);      // no fill
    EXPECT_EQ(Property(shape.primary, 0x01FF), 0x00080000);      // no border
    EXPECT_EQ(Property(shape.primary, 0xC0C0), -1);              // no text art text
    // Its text is placed in the story later: the text id and the client text box number
    // must both name that place, or a reader shows another box's text in it.
    drawing.SetTextId(anchor.spid, 3 * 65536);
    EXPECT_EQ(Property(drawing.Shapes().back().primary, 0x0080), 3 * 65536);
    EXPECT_EQ(drawing.Shapes().back().clientTextbox, 3 * 65536);
}

// Shapes spilled as they are finished give the drawing that shapes kept to the end give:
// text boxes of both kinds with their text ids set only afterwards (the ids landing
// across the spilled pieces' ends), freeforms and a shape still in memory at the end.
TEST(OfficeDrawing, SpilledShapesWriteTheDrawingThatKeptShapesWrite)
{
    const auto make = [](bool spill) {
        OfficeDrawing drawing;
        // Switched on once, before the first shape; shapes then leave memory as they are finished,
        // with no further call here.
        if (spill)
            drawing.SpillFinishedShapes();
        std::vector<std::uint32_t> boxes;
        const std::vector<std::uint8_t> clientAnchor{0, 0, 0, 0};
        for (int i = 0; i < 3000; ++i) {
            ShapeAnchor anchor;
            if (i % 3 == 0) {
                MSWordTextBox box;
                box.left = 100 + i;
                box.top = 200;
                box.right = 900 + i;
                box.bottom = 700;
                // Among the multiples of 3 the even ones get a border and the odd ones none, so
                // both kinds of box are spilled.
                box.hasBorder = i % 2 == 0;
                EXPECT_TRUE(drawing.AddTextBox(anchor, box, false, 0, clientAnchor, 0));
                boxes.push_back(anchor.spid);
            } else if (i % 3 == 1) {
                EXPECT_TRUE(drawing.AddTurnedTextBox(anchor, 368, 1000 + i, 460, 3000 + i, 90 * 0x10000, nullptr,
                                                     clientAnchor));
                boxes.push_back(anchor.spid);
            } else {
                drawing.MoveTo(i, 0);
                drawing.LineTo(i + 50, 70);
                drawing.LineTo(i, 90);
                EXPECT_TRUE(drawing.AddFreeform(anchor, false, 0, false, nullptr, clientAnchor));
            }
        }
        // Shapes that have left memory still count.
        EXPECT_EQ(drawing.ShapeCount(), 3000u);
        // The four bytes of an id differ, and both halves grow with b: box 0 gets 0x01020304 and
        // box 1 gets 0x01030305. An id put into the wrong box or only partly written therefore
        // changes the output.
        for (std::size_t b = 0; b < boxes.size(); ++b)
            drawing.SetTextId(boxes[b], static_cast<std::int32_t>(0x01020304 + b * 65536 + b));
        olestorage::OleStream table;
        table.Write(std::vector<std::uint8_t>(77, 1));  // the drawing follows other structures
        drawing.WriteWordDrawing(table);
        return table.CopyBytes();
    };
    const std::vector<std::uint8_t> kept = make(false);
    const std::vector<std::uint8_t> spilled = make(true);
    // Guards the comparison: a short drawing might never reach the end of a spilled piece.
    EXPECT_GT(kept.size(), 3u * 64 * 1024);
    EXPECT_EQ(spilled, kept);
}

// Excel form: shapes sent to a scratch file page by page, and pictures, whose bytes are
// always on one, give the drawing group and the sheet drawings that shapes kept in
// memory give; each shape comes back once, for its anchor and its sheet.
TEST(OfficeDrawing, KeptShapesOnAScratchFileWriteTheSheetDrawingsOfShapesInMemory)
{
    const auto make = [](bool spill) {
        OfficeDrawing drawing;
        std::vector<std::vector<std::uint32_t>> sheets;
        std::vector<std::uint8_t> picture(5000);
        for (std::size_t i = 0; i < picture.size(); ++i)
            picture[i] = static_cast<std::uint8_t>(i * 7);
        for (int page = 0; page < 20; ++page) {
            sheets.emplace_back();
            for (int i = 0; i < 30; ++i) {
                ShapeAnchor anchor;
                if (i % 3 == 0) {
                    MSWordTextBox box;
                    box.left = 100 + i;
                    box.top = 200 + page;
                    box.right = 900 + i;
                    box.bottom = 700 + page;
                    EXPECT_TRUE(drawing.AddTextBox(anchor, box, false, 0, {}, -1));
                } else if (i % 3 == 1) {
                    MSWordPicture shown;
                    shown.right = 1000 + i;
                    shown.bottom = 1000 + page;
                    shown.encoding = MSWordPicture::kJpeg;
                    // One buffer serves all pages and changes here, so pictures of different pages
                    // differ in their first byte and a mix-up between pages shows.
                    picture[0] = static_cast<std::uint8_t>(page);
                    shown.data = picture.data();
                    shown.dataSize = static_cast<int>(picture.size());
                    EXPECT_TRUE(drawing.AddPicture(anchor, shown, "https://example.com/", {}));
                } else {
                    drawing.SetFillStyle(true, 0x00FF00, 0x10000, 0, 0, 0, {});
                    drawing.MoveTo(i, page);
                    drawing.LineTo(i + 50, 70);
                    drawing.LineTo(i, 90);
                    EXPECT_TRUE(drawing.AddFreeform(anchor, false, 0, i % 2 == 0, nullptr, {}));
                }
                sheets.back().push_back(anchor.spid);
            }
            // Called anew after each page, unlike SpillFinishedShapes, which stays on.
            if (spill)
                drawing.SpillKeptShapes();
        }
        EXPECT_EQ(drawing.ShapeCount(), 600u);
        OfficeDrawingMemFile file;
        drawing.WriteDrawingGroup(file);
        std::vector<std::size_t> offsets;
        for (const auto& ids : sheets) {
            std::vector<SheetDrawingObject> listed;
            for (const std::uint32_t id : ids) {
                std::array<std::uint8_t, 18> cellAnchor{};
                // The anchor depends on the id, so one that lands on another shape changes the
                // bytes.
                cellAnchor[0] = static_cast<std::uint8_t>(id);
                drawing.SetClientAnchor(id, cellAnchor);
                // The sheet lists its shapes in another order than they were made.
                listed.insert(listed.begin(), SheetDrawingObject{id, 0});
            }
            drawing.WriteSheetDrawing(file, listed);
            for (const auto& object : listed)
                offsets.push_back(object.offset);
        }
        EXPECT_EQ(drawing.ShapeCount(), 0u);
        std::vector<std::uint8_t> bytes = file.Detach();
        // Adds the low byte of each reported offset to the result, 0x34 for 0x1234, so that the
        // final comparison covers the offsets as well as the file.
        for (const std::size_t offset : offsets)
            bytes.push_back(static_cast<std::uint8_t>(offset));
        return bytes;
    };
    const std::vector<std::uint8_t> kept = make(false);
    EXPECT_GT(kept.size(), 100u * 1024);
    EXPECT_EQ(make(true), kept);
}
