/*
 * Checks a database that names a glyph from its picture, mostly against a six-record image built
 * in memory. Build lays out the records and the bitmap pool and computes the format describing
 * them; a GlyphDatabase has to load that pair before it can answer. Matching is a scan the caller
 * drives: font key, code, cursor and score are passed by address, and the same cursor goes into
 * the next call until the answer is null. Later tests turn to the real data file, the shared
 * database and the known-font table, whose row numbers serve as font keys.
 */
#include "pdfmodel/fonts/GlyphDatabase.h"

#include "pdfmodel/fonts/GlyphDatabaseKnownFonts.h"
#include "platform/fontprogram/FontFace.h"
#include "platform/fontprogram/FontLibrary.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <span>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

// Records name a glyph by its position here: 3 is "A", 5 is "l", and 7 or more is out of range.
constexpr const char* kNames[] = {".notdef", ".null", "space", "A", "B", "l", "I"};

// Build stores one byte of each of the first four values and two of each of the next four, so
// larger numbers would be cut. The key is what a glyph's advance is matched against; bits may be
// empty, as for a space.
struct SmallRecord {
    int x, y, w, h, key, code, font, name;
    std::vector<std::uint8_t> bits;
};

// Builds a database file image and the format that accepts it.
struct SmallDatabase {
    std::vector<std::uint8_t> bytes;
    // Counts and checksums come from the same bytes, so a fresh pair agrees; a test of the
    // checksums has to alter the bytes afterwards.
    GlyphDatabaseFormat format;
};

SmallDatabase Build(const std::vector<SmallRecord>& recs)
{
    std::vector<std::uint8_t> records, pool;
    for (const SmallRecord& r : recs) {
        // Taken before the bitmap is appended, so it is where this record's bits start. A record
        // without bits adds nothing and shares its offset with the next: in Sample the first two
        // are both at 0, the third at 6.
        const std::uint32_t offset = static_cast<std::uint32_t>(pool.size());
        pool.insert(pool.end(), r.bits.begin(), r.bits.end());
        // Low byte first: 940 is 0x03AC and is stored as AC 03.
        const auto put16 = [&](int v) {
            records.push_back(static_cast<std::uint8_t>(v & 0xFF));
            records.push_back(static_cast<std::uint8_t>((v >> 8) & 0xFF));
        };
        records.push_back(static_cast<std::uint8_t>(r.x));
        records.push_back(static_cast<std::uint8_t>(r.y));
        records.push_back(static_cast<std::uint8_t>(r.w));
        records.push_back(static_cast<std::uint8_t>(r.h));
        put16(r.key);
        put16(r.code);
        put16(r.font);
        put16(r.name);
        // The offset, also low byte first, completes a record of 16 bytes: four single bytes, four
        // pairs and these four.
        for (int k = 0; k < 4; ++k) records.push_back(static_cast<std::uint8_t>(offset >> (8 * k)));
    }
    SmallDatabase db;
    db.format = {static_cast<std::uint32_t>(recs.size()), static_cast<std::uint32_t>(pool.size()),
                 ComputeCrc32(records), ComputeCrc32(pool), kNames};
    db.bytes = records;
    db.bytes.insert(db.bytes.end(), pool.begin(), pool.end());
    return db;
}

// A 4x3 bitmap: rows padded to two bytes.
std::vector<std::uint8_t> Bits(std::initializer_list<std::uint8_t> rows)
{
    std::vector<std::uint8_t> out;
    for (std::uint8_t r : rows) {
        out.push_back(r);
        out.push_back(0);
    }
    return out;
}

// Keys ascend and sit on both sides of the limits for a glyph of key 1000, where five percent is
// 50. The usual picture has 4 + 2 + 4 = 10 pixels set; the one at 1050 lacks two of them.
SmallDatabase Sample()
{
    return Build({
        {0, 0, 0, 0, 768, 32, 3, 2, {}},                           // space, key 768
        {1, 3, 4, 3, 940, 65, 3, 3, Bits({0xF0, 0x90, 0xF0})},     // below the window
        {1, 3, 4, 3, 950, 66, 3, 4, Bits({0xF0, 0x90, 0xF0})},     // first in the window
        {1, 3, 4, 3, 1000, 108, 4, 5, Bits({0xF0, 0x90, 0xF0})},
        {1, 3, 4, 3, 1050, 73, 3, 6, Bits({0xF0, 0x90, 0xC0})},    // last in the window
        {1, 3, 4, 3, 1051, 65, 3, 3, Bits({0xF0, 0x90, 0xF0})},    // above it
    });
}

}  // namespace

TEST(GlyphDatabase, Crc32IsTheReflectedCrcWithoutFinalInversion)
{
    const char* text = "123456789";
    const std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(text), 9);
    EXPECT_EQ(ComputeCrc32(bytes), ~0xCBF43926u);  // the standard check value, uninverted
    // With no input the register keeps its starting value of all ones.
    EXPECT_EQ(ComputeCrc32({}), 0xFFFFFFFFu);
    // A long run, folded many bytes a step: the value Python's zlib.crc32 gives.
    std::vector<std::uint8_t> longRun(100000);
    // The pattern repeats every 251 bytes, a prime length, so blocks folded in the wrong order or
    // skipped do not look alike.
    for (std::size_t i = 0; i < longRun.size(); ++i)
        longRun[i] = static_cast<std::uint8_t>(i * 7919 % 251);
    EXPECT_EQ(ComputeCrc32(longRun), ~0x4191FA88u);
}

TEST(GlyphDatabase, LoadsAndRefusesDamage)
{
    SmallDatabase db = Sample();
    GlyphDatabase loaded;
    ASSERT_TRUE(loaded.Load(db.bytes, db.format));
    EXPECT_EQ(loaded.GetRecordCount(), 6u);

    // The object still holds the good image at this point, so the next checks also show that a
    // refused load leaves it empty instead of keeping the old records.
    std::vector<std::uint8_t> damaged = db.bytes;
    damaged.back() ^= 0x01;  // one pool bit
    EXPECT_FALSE(loaded.Load(damaged, db.format));
    EXPECT_FALSE(loaded.IsLoaded());

    damaged = db.bytes;
    // The low byte of the first key: 768 becomes 769, a plausible value, so it takes the record
    // checksum to notice.
    damaged[4] ^= 0x01;  // one record byte
    EXPECT_FALSE(loaded.Load(damaged, db.format));

    damaged = db.bytes;
    damaged.pop_back();  // shorter than the two parts
    EXPECT_FALSE(loaded.Load(damaged, db.format));

    EXPECT_FALSE(loaded.LoadFile("/nonexistent/RecData.bin", db.format));
}

// The file is mapped, not read: it loads as its bytes do, refuses what they refuse, and
// answers the same once its resident pages are given back.
TEST(GlyphDatabase, LoadsAMappedFileAndAnswersAfterItsPagesAreGivenBack)
{
    const SmallDatabase db = Sample();
    // The process id keeps test programs running at the same time out of each other's files.
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("folvane-glyphdb-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    const auto write = [&](const char* name, std::span<const std::uint8_t> bytes) {
        const std::filesystem::path path = folder / name;
        // The stream is a temporary, so it is flushed and closed at the end of this statement,
        // before the caller maps the file.
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                    static_cast<std::streamsize>(bytes.size()));
        return path;
    };
    std::vector<std::uint8_t> damaged = db.bytes;
    damaged.back() ^= 0x01;
    const std::vector<std::uint8_t> longer = [&] {
        std::vector<std::uint8_t> bytes = db.bytes;
        bytes.push_back(0x55);  // bytes past the two parts are not read
        return bytes;
    }();
    const std::span<const std::uint8_t> whole(db.bytes);
    const struct {
        const char* name;
        std::span<const std::uint8_t> bytes;
        bool loads;
    } cases[] = {
        {"whole.bin", whole, true},
        {"longer.bin", longer, true},
        {"damaged.bin", damaged, false},
        {"short.bin", whole.first(whole.size() - 1), false},
        {"empty.bin", {}, false},
    };
    const std::vector<std::uint8_t> bits = Bits({0xF0, 0x90, 0xF0});
    const GlyphBitmapView glyph{bits, 1, 3, 4, 3};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        GlyphDatabase loaded;
        ASSERT_EQ(loaded.LoadFile(write(c.name, c.bytes), db.format), c.loads);
        EXPECT_EQ(loaded.IsLoaded(), c.loads);
        if (!c.loads)
            continue;
        // The second round asks after the pages were given back, so its answer has to come from
        // the file again. Key, cursor and score are set afresh each time because a match
        // overwrites them.
        for (int round = 0; round < 2; ++round) {
            int fontKey = 4, code = 0, cursor = 0, score = -1;
            EXPECT_STREQ(loaded.MatchGlyphBitmap(glyph, 1000, &fontKey, &code, &cursor, &score, 5), "l");
            EXPECT_EQ(code, 108);
            EXPECT_EQ(score, 0);
            loaded.ReleaseResidentPages();
        }
        loaded.Free();
        EXPECT_FALSE(loaded.IsLoaded());
    }
    GlyphDatabase folderAsFile;
    EXPECT_FALSE(folderAsFile.LoadFile(folder, db.format));
    std::filesystem::remove_all(folder);
}

TEST(GlyphDatabase, RefusesRecordsPointingOutsideThePool)
{
    // The record needs 3 rows of 2 bytes, but the pool has 2 bytes in all. The checksums agree, so
    // the refusal must come from checking the record's extent.
    SmallDatabase db = Build({{0, 3, 4, 3, 100, 65, 3, 3, Bits({0xF0})}});  // three rows, one stored
    GlyphDatabase loaded;
    EXPECT_FALSE(loaded.Load(db.bytes, db.format));
    SmallDatabase badName = Build({{0, 0, 0, 0, 100, 65, 3, 99, {}}});
    EXPECT_FALSE(loaded.Load(badName.bytes, badName.format));
}

TEST(GlyphDatabase, MatchScansOnlyTheFivePercentWindow)
{
    SmallDatabase db = Sample();
    GlyphDatabase loaded;
    ASSERT_TRUE(loaded.Load(db.bytes, db.format));
    const std::vector<std::uint8_t> bits = Bits({0xF0, 0x90, 0xF0});
    const GlyphBitmapView glyph{bits, 1, 3, 4, 3};
    int fontKey = -1, code = 0, cursor = 0, score = -1;
    std::vector<std::string> found;
    // The cursor carries the scan forward and becomes -1 at its end.
    while (const char* name = loaded.MatchGlyphBitmap(glyph, 1000, &fontKey, &code, &cursor, &score, 8)) {
        found.push_back(name);
        // A match writes its own font into the key; without going back to -1, which means any
        // font, the scan would stay within the font just found.
        fontKey = -1;
    }
    EXPECT_EQ(cursor, -1);
    // 950 .. 1050; the record at 1050 differs by two pixels of ten, more than 10 / 8.
    EXPECT_EQ(found, (std::vector<std::string>{"B", "l"}));

    // Asking for font 4 passes over "B" at key 950, which belongs to font 3 and would otherwise
    // come first.
    fontKey = 4;
    cursor = 0;
    EXPECT_STREQ(loaded.MatchGlyphBitmap(glyph, 1000, &fontKey, &code, &cursor, &score, 5), "l");
    EXPECT_EQ(code, 108);
    EXPECT_EQ(score, 0);

    int emptyCursor = 0;
    const std::vector<std::uint8_t> blank(6, 0);
    EXPECT_EQ(loaded.MatchGlyphBitmap({blank, 1, 3, 4, 3}, 1000, &fontKey, &code, &emptyCursor, &score, 8), nullptr);
    EXPECT_EQ(emptyCursor, -1);
    // A cursor beyond the six records ends the scan instead of reading past them.
    int badCursor = 99;
    EXPECT_EQ(loaded.MatchGlyphBitmap(glyph, 1000, &fontKey, &code, &badCursor, &score, 8), nullptr);
    EXPECT_EQ(badCursor, -1);
}

TEST(GlyphDatabase, LookupsByFontAndCode)
{
    SmallDatabase db = Sample();
    GlyphDatabase loaded;
    ASSERT_TRUE(loaded.Load(db.bytes, db.format));
    EXPECT_STREQ(loaded.GetDatabaseGlyphName(3, 65), "A");
    EXPECT_EQ(loaded.GetDatabaseGlyphName(3, 999), nullptr);
    EXPECT_EQ(loaded.FindDatabaseGlyphCode(4, "l"), 108);
    EXPECT_EQ(loaded.FindDatabaseGlyphCode(4, nullptr), -1);
    EXPECT_EQ(loaded.FindDatabaseGlyphCode(-1, "l"), -1);
    EXPECT_EQ(loaded.GetDatabaseSpaceWidth(3), 250);  // key 768 x 125 / 384
    EXPECT_EQ(loaded.GetDatabaseSpaceWidth(4), -1);
}

TEST(GlyphDatabase, ComparesBitmapsOnePixelApart)
{
    const std::vector<std::uint8_t> bits = Bits({0xF0, 0x90, 0xF0});
    int difference = -1;
    // Shifted right by one pixel: the columns that do not overlap differ.
    EXPECT_TRUE(CompareGlyphBitmaps({bits, 0, 3, 4, 3}, {bits, 1, 3, 4, 3}, 100, &difference));
    // Over the five columns covered, the full rows differ at both ends, 2 pixels each, and the
    // hollow middle row at 4 places: 2 + 4 + 2 = 8.
    EXPECT_EQ(difference, 8);
    // Two pixels apart would differ by 12, well under the limit of 100, so it is the distance
    // itself that is refused.
    EXPECT_FALSE(CompareGlyphBitmaps({bits, 0, 3, 4, 3}, {bits, 2, 3, 4, 3}, 100, &difference));
    EXPECT_FALSE(CompareGlyphBitmaps({bits, 0, 3, 4, 3}, {bits, 1, 3, 4, 3}, 5, &difference));
    // Rows are padded to 16-bit units: 17 pixels need two of them, 16 just one.
    EXPECT_EQ(GlyphRowBytes(17), 4);
    EXPECT_EQ(GlyphRowBytes(16), 2);
}

TEST(GlyphDatabase, MatchesAGlyphRenderedFromOneOfItsFonts)
{
    const std::filesystem::path file = std::filesystem::path(FOLVANE_BIN_DIR) / "RecData.bin";
    GlyphDatabase db;
    ASSERT_TRUE(db.LoadFile(file, GetBuiltInGlyphDatabaseFormat())) << file;

    fontprogram::FontLibrary library;
    auto face = fontprogram::FontFace::OpenFile(library, "/usr/share/fonts/truetype/liberation2/LiberationSerif-Italic.ttf", 0);
    // 48 pixels in 26.6 fixed point, 3072 units to the em. The score of 0 expected below depends
    // on drawing at the database's own size.
    ASSERT_TRUE(face.SetCharSize(48 * 64));
    int glyph = -1;
    for (const auto& map : face.GetCharMaps()) {
        for (const auto& [c, g] : map.pairs) {
            if (c == 'g' && map.platformId == 3) glyph = static_cast<int>(g);
        }
    }
    // Glyph 0 is the font's missing-glyph picture, so it is refused along with -1, which means no
    // map had the letter.
    ASSERT_GT(glyph, 0);
    auto bitmap = face.RenderMonochrome(glyph);
    ASSERT_TRUE(bitmap.has_value());
    int fontKey = -1, code = 0, cursor = 0, score = -1;
    const char* name = nullptr;
    bool sawOwnFont = false;
    while ((name = db.MatchGlyphBitmap({bitmap->bits, bitmap->left, bitmap->top, bitmap->width, bitmap->rows},
                                       static_cast<int>(bitmap->advance), &fontKey, &code, &cursor, &score, 8))) {
        // Other fonts may match as well, with other names or scores, so only the font the glyph
        // was drawn from is held to an exact answer. The flag makes the test fail if that font
        // never turns up.
        if (fontKey == FindKnownFont("TimesNewRomanPS-ItalicMT")) {
            sawOwnFont = true;
            EXPECT_STREQ(name, "g");
            EXPECT_EQ(code, 'g');
            EXPECT_EQ(score, 0);
        }
        fontKey = -1;
    }
    EXPECT_TRUE(sawOwnFont);
    EXPECT_GT(db.GetDatabaseSpaceWidth(FindKnownFont("ArialMT")), 250);  // 0.278 em
}

TEST(GlyphDatabase, SharedDatabaseLoadsFromTheProgramFolderOrAnswersNoMatch)
{
    // The test program is not in build/bin, so the shared database finds no file.
    FreeGlyphDatabase();
    int fontKey = -1, code = 0, cursor = 0, score = 0;
    const std::uint8_t bits[2] = {0x80, 0};
    // Either outcome is accepted; what is checked is that a failed load leaves the lookups
    // answering no match.
    const bool loaded = LoadGlyphDatabase();
    if (!loaded) {
        EXPECT_EQ(MatchGlyphBitmap(bits, 2, 100, 0, 1, 1, 1, &fontKey, &code, &cursor, &score, 8), nullptr);
        EXPECT_EQ(cursor, -1);
        EXPECT_EQ(GetDatabaseSpaceWidth(3), -1);
    }
    FreeGlyphDatabase();
}

TEST(KnownFonts, TellingRowsAndLookups)
{
    // Lookup ignores case, and a second name can lead to the same row. Database records refer to
    // fonts by these row numbers, so reordering the table would attach glyphs to the wrong fonts.
    EXPECT_EQ(FindKnownFont("arialmt"), 3);
    EXPECT_EQ(FindKnownFont("Arial"), 3);
    EXPECT_EQ(FindKnownFont(""), -1);
    EXPECT_EQ(FindKnownFont("NoSuchFont"), -1);
    ASSERT_NE(GetKnownFont(0), nullptr);
    EXPECT_EQ(GetKnownFont(0)->weight, 700);
    EXPECT_EQ(GetKnownFont(0)->panose[1], 4);
    EXPECT_EQ(GetKnownFont(100)->italicAngle, -14);
    EXPECT_EQ(GetKnownFontName(100), "CMTI12");
    // The last row: 246 is already past the end and gives null, while a name asked for out of
    // range is empty.
    EXPECT_EQ(GetKnownFontName(245), "Zurich Ultra Black Extended");
    EXPECT_EQ(GetKnownFont(246), nullptr);
    EXPECT_EQ(GetKnownFontName(-1), "");
}
