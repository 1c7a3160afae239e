// Damaged and hostile font dictionaries: every case must decode or fall back, never crash,
// hang or take unbounded memory.

#include "FontFixtureReader.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <thread>

#include <string>

namespace {

// Helvetica showing "AB" with a ToUnicode map of the two given destinations for A and B.
FontFixtureReader HelveticaWithToUnicode(const std::string& destinationA, const std::string& destinationB) {
    // The codespace is one byte wide, so each byte shown is a code of its own: 41 and 42 are A and
    // B in hex. A destination is UTF-16 in hex, four digits to a unit, and may hold several units.
    const std::string map = "/CIDInit /ProcSet findresource begin 12 dict begin begincmap 1 begincodespacerange "
                            "<00> <FF> endcodespacerange 2 beginbfchar <41> <" + destinationA + "> <42> <" +
                            destinationB + "> endbfchar endcmap CMapName currentdict /CMap defineresource pop end end";
    return FontFixtureReader::FromMemory(PdfWithFont(
        "4 0 obj << /Type /Font /Subtype /Type1 /BaseFont /Helvetica /ToUnicode 5 0 R >> endobj\n" +
        StreamObject(5, "", map)));
}

}  // namespace

TEST(HostileFonts, DamagedDictionariesFallBack) {
    struct Case {
        const char* name;
        std::string objects;
        std::string show;
        std::optional<std::u16string> text;  // none: the count of characters is checked
    };
    const std::string garbageProgram(3000, '\x7f');
    // One entry maps all 65536 codes, starting from the pair D835 DC00, which is U+1D400. Code
    // 0041 adds 41 to the low half and gives D835 DC41, U+1D441, as the case below expects. From
    // code 0400 on, the low half would pass DFFF and no longer form a pair.
    std::string hugeRange = "/CIDInit /ProcSet findresource begin 12 dict begin begincmap 1 begincodespacerange "
                            "<0000> <FFFF> endcodespacerange 1 beginbfrange <0000> <FFFF> <D835DC00> endbfrange "
                            "endcmap CMapName currentdict /CMap defineresource pop end end";
    // Each case breaks something a reader may size, index or follow by. /LastChar 99999999 must
    // not decide an allocation, and a width of 1e30 does not fit an int. The 7-byte CIDToGIDMap
    // holds three whole two-byte entries, while the one for code 0041 would start at byte 130. A
    // font that is its own descendant would recurse without end if followed blindly. The Type 3
    // font has a string and the font itself where its glyph procedures belong, and an all-zero
    // matrix that cannot be inverted.
    const Case cases[] = {
        {"absurd widths",
         "4 0 obj << /Type /Font /Subtype /TrueType /BaseFont /Arial /FirstChar -5000 /LastChar 99999999 "
         "/Widths [1e30 -1e30 (x) /N null 99999999999] >> endobj\n",
         "(AB) Tj", u"AB"},
        {"first char beyond a byte",
         "4 0 obj << /Type /Font /Subtype /Type1 /BaseFont /Helvetica /FirstChar 4000 /Widths [500] >> endobj\n",
         "(AB) Tj", u"AB"},
        {"garbage program",
         "4 0 obj << /Type /Font /Subtype /TrueType /BaseFont /ABCDEF+Broken /FontDescriptor 5 0 R >> endobj\n"
         "5 0 obj << /Type /FontDescriptor /FontName /ABCDEF+Broken /Flags 4 /FontFile2 6 0 R >> endobj\n" +
             StreamObject(6, "", garbageProgram),
         "(AB) Tj", u"AB"},
        {"huge ToUnicode range on a composite font",
         "4 0 obj << /Type /Font /Subtype /Type0 /BaseFont /X /Encoding /Identity-H /DescendantFonts [7 0 R] "
         "/ToUnicode 8 0 R >> endobj\n"
         "7 0 obj << /Type /Font /Subtype /CIDFontType2 /BaseFont /X /CIDSystemInfo << /Registry (Adobe) "
         "/Ordering (Identity) /Supplement 0 >> /CIDToGIDMap 10 0 R /W [0 [1000] 1 65535 500] >> endobj\n" +
             StreamObject(8, "", hugeRange) + StreamObject(10, "", std::string(7, '\x01')),
         "<00410042> Tj", u"\U0001D441\U0001D442"},
        {"descendant that is the font itself",
         "4 0 obj << /Type /Font /Subtype /Type0 /BaseFont /Loop /Encoding /Identity-H /DescendantFonts [4 0 R] "
         ">> endobj\n",
         "<0041> Tj", u""},
        {"Type 3 without procedures",
         "4 0 obj << /Type /Font /Subtype /Type3 /FontBBox [0 0 0 0] /FontMatrix [0 0 0 0 0 0] /CharProcs << /a 5 0 R "
         "/b 4 0 R >> /Encoding << /Differences [65 /a /b] >> /FirstChar 65 /LastChar 66 /Widths [500 500] >> endobj\n"
         "5 0 obj (not a stream) endobj\n",
         "(AB) Tj", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto reader = FontFixtureReader::FromMemory(PdfWithFont(c.objects, c.show));
        std::vector<std::u16string> runs;
        // The assignment sits inside the macro, so a throw is reported and runs stays empty, and
        // the remaining cases still run.
        EXPECT_NO_THROW(runs = reader.ReadRuns());
        // The damaged part is set aside and the rest of the font still reads the text.
        std::u16string text;
        for (const auto& run : runs)
            text += run;
        EXPECT_EQ(reader.usedFonts.size(), 1u);
        // An empty optional differs from one holding an empty string: the looping font must give
        // exactly no text, while the Type 3 font may give any two UTF-16 units.
        if (c.text)
            EXPECT_EQ(text, *c.text);
        else
            EXPECT_EQ(text.size(), 2u) << "one character for each code shown";
    }
}

// In hex, D835 DC00 joins to 10000 + (D835 - D800) * 400 + 0 = 1D400, and DC01 gives 1D401.
TEST(HostileFonts, SurrogateRangesInToUnicodeStayWhole) {
    auto reader = HelveticaWithToUnicode("D835DC00", "D835DC01");
    const std::u16string text = reader.ReadText();
    EXPECT_NE(text.find(u"\U0001D400\U0001D401"), std::u16string::npos);
    ASSERT_FALSE(reader.usedFonts.empty());
    // The table must hold the joined code point for A; keeping only the first unit would give
    // 0xD835.
    EXPECT_EQ(reader.usedFonts[0]->GetTableValue('A'), 0x1D400);
}

// The entry for A is four units, c, h, t and a space, and the one for B is two, so two codes yield
// six characters. Cutting an entry to its first unit or trimming the space would fail here.
TEST(HostileFonts, MultiCharacterToUnicodeEntriesAreKept) {
    auto reader = HelveticaWithToUnicode("0063006800740020", "0915094D");
    const auto runs = reader.ReadRuns(false);
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0], u"cht \u0915\u094D");
}

namespace {

// The embedded programs of the first page of a reading of the file at path, and its text.
struct ProgramsRead {
    // These come from a reader that is gone once ReadPrograms returns, so the tests compare the
    // addresses and never look through them.
    std::vector<const PDFFontFile*> programs;
    std::u16string text;
};
ProgramsRead ReadPrograms(const std::filesystem::path& path) {
    EnsurePdflSession();
    FontFixtureReader reader(pdfl::PDDocOpenEx(path));
    ProgramsRead read;
    read.text = reader.ReadText();
    for (const PDFFont* font : reader.usedFonts) read.programs.push_back(font->GetFontProgram());
    return read;
}

// The FontFile2 program of the first font of a fixture's first page.
std::string ReadFontProgramBytes(const char* fixture) {
    EnsurePdflSession();
    std::string program;
    pdfl::PDDoc doc = pdfl::PDDocOpenEx(FontFixture(fixture));
    pdfl::PDPage page = pdfl::PDDocAcquirePage(doc, 0);
    const pdfl::CosObj fonts = pdfl::CosDictGetKeyString(pdfl::PDPageGetCosResources(page), "Font");
    pdfl::CosObjEnum(fonts, [&](const pdfl::CosObj&, const pdfl::CosObj& font) {
        const pdfl::CosObj descriptor = pdfl::CosDictGetKeyString(font, "FontDescriptor");
        program = pdfl::CosStreamReadAll(pdfl::CosDictGetKeyString(descriptor, "FontFile2"));
        // Returning false ends the enumeration, so a second font cannot overwrite the program just
        // read.
        return false;
    });
    pdfl::PDDocClose(doc);
    return program;
}

}  // namespace

TEST(PDFFontFileCollection, SharesProgramsWithIdenticalBytes) {
    // The embedded program of a LibreOffice fixture, stored twice under two objects.
    const std::string program = ReadFontProgramBytes("libreoffice-truetype.pdf");
    ASSERT_FALSE(program.empty());
    // The two fonts differ in name, descriptor and stream object, so equal bytes are the only
    // thing that can bring them to one program.
    const std::string fontObjects =
        "4 0 obj << /Type /Font /Subtype /TrueType /BaseFont /AAAAAA+One /FontDescriptor 5 0 R >> endobj\n"
        "5 0 obj << /Type /FontDescriptor /FontName /AAAAAA+One /Flags 4 /FontFile2 6 0 R >> endobj\n" +
        StreamObject(6, "", program) +
        "7 0 obj << /Type /Font /Subtype /TrueType /BaseFont /BBBBBB+Two /FontDescriptor 8 0 R >> endobj\n"
        "8 0 obj << /Type /FontDescriptor /FontName /BBBBBB+Two /Flags 4 /FontFile2 10 0 R >> endobj\n" +
        StreamObject(10, "", program);
    std::string pdf = PdfWithFont(fontObjects, "(AB) Tj /F2 12 Tf (AB) Tj");
    // The page's resources name only F1, so F2 is added by editing the finished text. If that
    // wording ever changes, find returns npos and replace throws std::out_of_range.
    const std::string resources = "/Font << /F1 4 0 R >>";
    pdf.replace(pdf.find(resources), resources.size(), "/Font << /F1 4 0 R /F2 7 0 R >>");
    auto reader = FontFixtureReader::FromMemory(pdf);
    reader.ReadRuns();
    ASSERT_EQ(reader.usedFonts.size(), 2u);
    ASSERT_NE(reader.usedFonts[0]->GetFontProgram(), nullptr);
    EXPECT_EQ(reader.usedFonts[0]->GetFontProgram(), reader.usedFonts[1]->GetFontProgram());
}


// Page workers read the converted file each on its own thread: a program read without
// glyph recognition is read once for all of them.
TEST(PDFFontFileCollection, ReadingsOfOneFileOnOtherThreadsShareAProgram) {
    const std::filesystem::path path = FontFixture("libreoffice-truetype.pdf");
    EnsurePdflSession();
    FontFixtureReader first(pdfl::PDDocOpenEx(path));
    const std::u16string text = first.ReadText();
    ASSERT_FALSE(first.usedFonts.empty());
    const PDFFontFile* program = first.usedFonts[0]->GetFontProgram();
    ASSERT_NE(program, nullptr);
    EXPECT_GE(PDFFontFileCollection::GetSharedCount(), 1u);
    ProgramsRead other;
    // Joined in the same statement, so other is complete before it is read and needs no lock. The
    // reader first stays in scope throughout, so its program is compared while that reading is
    // still open.
    std::thread([&] { other = ReadPrograms(path); }).join();
    ASSERT_FALSE(other.programs.empty());
    EXPECT_EQ(other.programs[0], program);
    EXPECT_EQ(other.text, text);
}

// A reading of the file as it is now never takes a program of what the file was, nor does
// a reading that nothing tells apart from another (a document in memory).
TEST(PDFFontFileCollection, ReadingsOfAChangedFileOrOfMemoryDoNotShareAProgram) {
    const std::filesystem::path path =
        std::filesystem::temp_directory_path() / ("program-share-" + std::to_string(::getpid()) + ".pdf");
    std::filesystem::copy_file(FontFixture("libreoffice-truetype.pdf"), path,
                               std::filesystem::copy_options::overwrite_existing);
    EnsurePdflSession();
    FontFixtureReader before(pdfl::PDDocOpenEx(path));
    const std::u16string text = before.ReadText();
    ASSERT_FALSE(before.usedFonts.empty());
    const PDFFontFile* first = before.usedFonts[0]->GetFontProgram();
    ASSERT_NE(first, nullptr);
    // The untouched copy does share its program, which shows that the difference found below comes
    // from the new time alone.
    EXPECT_EQ(ReadPrograms(path).programs.front(), first);

    // Only the time moves; the bytes stay as they were. The text must therefore match while the
    // program must not, so equal contents are not enough to share between readings.
    std::filesystem::last_write_time(path, std::filesystem::last_write_time(path) + std::chrono::seconds(5));
    const ProgramsRead changed = ReadPrograms(path);
    EXPECT_NE(changed.programs.front(), first);
    EXPECT_EQ(changed.text, text);
    std::filesystem::remove(path);

    // The same bytes again, this time without a path or a time to know them by.
    std::ifstream in(FontFixture("libreoffice-truetype.pdf"), std::ios::binary);
    auto memory = FontFixtureReader::FromMemory(std::string(std::istreambuf_iterator<char>(in), {}));
    EXPECT_EQ(memory.ReadText(), text);
    EXPECT_NE(memory.usedFonts.front()->GetFontProgram(), first);
}
