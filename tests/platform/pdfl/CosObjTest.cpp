/*
 * Checks the Cos object layer on small PDFs built in memory. The fixture compresses a known text,
 * puts it and one entry of each kind into a catalogue, and each test fetches entries by key and
 * passes the handles to the calls being tested. A second group builds Flate and base-85 streams,
 * plain and damaged, and compares what the library reads with what qpdf decodes from the same
 * file. The last test keeps a handle beyond the closing of its document.
 */
#include "platform/pdfl/CosObj.h"

#include "platform/pdfl/PdflError.h"
#include "tests/platform/pdfl/PdflTestSupport.h"

#ifndef POINTERHOLDER_TRANSITION
// The qpdf headers test this macro while they are being included, so it has to be defined before
// the first of them.
#define POINTERHOLDER_TRANSITION 4  // qpdf's pointers as the library takes them
#endif
#include <qpdf/Pl_String.hh>
#include <qpdf/QPDF.hh>
#include <zlib.h>

#include <cstdint>
#include <optional>

namespace pdfl::testing {
namespace {

class CosObjTest : public PdflTest {
protected:
    // Catalogue entries /A../E of every kind, and a Flate stream (object 5) of 100 000 bytes.
    void SetUp() override
    {
        // The alphabet repeated to 100 000 bytes compresses well, and it is far longer than the
        // 4096-byte block used for reading, so a block-wise read needs at least 25 rounds.
        std::string plain;
        for (int i = 0; i < 100000; ++i) plain += static_cast<char>('a' + i % 26);
        // compressBound gives the worst case for the buffer, and compress then overwrites size
        // with the bytes really used. Without the resize below, the unused zeros would be written
        // into the stream and its length would no longer match m_packedSize.
        uLongf size = compressBound(plain.size());
        std::string packed(size, '\0');
        compress(reinterpret_cast<Bytef*>(packed.data()), &size, reinterpret_cast<const Bytef*>(plain.data()), plain.size());
        packed.resize(size);
        m_plain = plain;
        m_packedSize = static_cast<int64_t>(size);
        // The listed extra objects are numbered from 5: the stream is 5, the array 6 and the
        // dictionary 7. The array's last element refers to 7, so adding an object before these
        // would break the references in the catalogue entries.
        m_doc = PDDocOpenFromMemory(OnePagePdf(
            "", "<< >>", {Stream("/Filter /FlateDecode", packed), "[1 2.5 /N (s) 7 0 R]", "<< /Deep true >>"}, "",
            "/A 42 /B -3.75 /C /Na#20me /D <48656c6c6f> /E 5 0 R /F 6 0 R /G 70000 /H 1e3 /I null"));
        m_cat = PDDocGetCatalog(m_doc);
    }

    PDDoc m_doc;
    CosObj m_cat;
    std::string m_plain;
    // Length of the compressed data, which is what the stream's own length must report.
    int64_t m_packedSize = 0;
};

TEST_F(CosObjTest, ReportsTypesWithTheLibraryCodes)
{
    struct Case {
        const char* key;
        CosType type;
    };
    const Case cases[] = {{"A", CosInteger}, {"B", CosReal}, {"C", CosName}, {"D", CosString},
                          {"E", CosStream}, {"F", CosArray}, {"Pages", CosDict}, {"I", CosNull},
                          {"Missing", CosNull}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        EXPECT_EQ(CosObjGetType(CosDictGetKeyString(m_cat, c.key)), c.type);
    }
    // The numbers themselves are pinned as well as the names, so reordering the enumeration fails
    // here.
    EXPECT_EQ(CosInteger, 1);
    EXPECT_EQ(CosStream, 8);
}

TEST_F(CosObjTest, ReadsScalarValues)
{
    EXPECT_EQ(CosIntegerValue(CosDictGetKeyString(m_cat, "A")), 42);
    // The integer value of a real drops the fraction towards zero: -3.75 gives -3, where rounding
    // down would give -4.
    EXPECT_EQ(CosIntegerValue(CosDictGetKeyString(m_cat, "B")), -3);
    EXPECT_DOUBLE_EQ(CosFloatValue(CosDictGetKeyString(m_cat, "B")), -3.75);
    // -3.75 as a fixed number, worked in integers. The product 3 * kASFixedOne is formed before
    // the division by 4, since 3 / 4 on its own would be 0.
    EXPECT_EQ(CosFixedValue(CosDictGetKeyString(m_cat, "B")), -3 * kASFixedOne - 3 * kASFixedOne / 4);
    EXPECT_TRUE(CosNumberIsWithinASFixedRange(CosDictGetKeyString(m_cat, "A")));
    // 70000 is too large for a fixed number. Asking for it anyway raises nothing: the conversion
    // settles on the positive infinity value, so callers who care must ask for the range first.
    EXPECT_FALSE(CosNumberIsWithinASFixedRange(CosDictGetKeyString(m_cat, "G")));
    EXPECT_EQ(CosFixedValue(CosDictGetKeyString(m_cat, "G")), kASFixedPositiveInfinity);
    // The file spells this name /Na#20me. The escape #20 is resolved to a space before the atom is
    // made, so the atom equals one made from the plain text.
    EXPECT_EQ(ASAtomGetString(CosNameValue(CosDictGetKeyString(m_cat, "C"))), "Na me");
    EXPECT_EQ(CosNameValue(CosDictGetKeyString(m_cat, "C")), ASAtomFromString("Na me"));
    EXPECT_EQ(CosStringValue(CosDictGetKeyString(m_cat, "D")), "Hello");
}

TEST_F(CosObjTest, WrongTypesRaiseAndMissingEntriesAreNull)
{
    // The error is caught by hand because its code matters too; FAIL covers the case where nothing
    // is raised.
    try {
        CosIntegerValue(CosDictGetKeyString(m_cat, "C"));
        FAIL() << "no error raised";
    } catch (const PdflError& e) {
        EXPECT_EQ(ACGetExceptionErrorCode(e), kErrBadType);
    }
    // A wrong container type raises, while an index outside a real array, as below, quietly gives
    // null.
    EXPECT_THROW(CosArrayLength(m_cat), PdflError);
    const CosObj array = CosDictGetKeyString(m_cat, "F");
    // The reference 7 0 R counts as one element, so the array has five, at indexes 0 to 4; 5 is
    // the first index past the end.
    EXPECT_EQ(CosArrayLength(array), 5);
    EXPECT_EQ(CosObjGetType(CosArrayGet(array, 5)), CosNull);
    EXPECT_EQ(CosObjGetType(CosArrayGet(array, -1)), CosNull);
    // Element 4 is a reference to object 7, which is followed without a separate step to reach its
    // /Deep entry.
    EXPECT_TRUE(CosBooleanValue(CosDictGetKeyString(CosArrayGet(array, 4), "Deep")));
}

TEST_F(CosObjTest, IdentifiesIndirectObjects)
{
    const CosObj stream = CosDictGetKeyString(m_cat, "E");
    EXPECT_TRUE(CosObjIsIndirect(stream));
    // The ID is the object number from the file. A value written directly inside its container has
    // none and reports 0.
    EXPECT_EQ(CosObjGetID(stream), 5);
    EXPECT_FALSE(CosObjIsIndirect(CosDictGetKeyString(m_cat, "A")));
    EXPECT_EQ(CosObjGetID(CosDictGetKeyString(m_cat, "A")), 0);
    const CosObj array = CosDictGetKeyString(m_cat, "F");
    EXPECT_TRUE(CosObjEqual(array, CosDictGetKeyString(m_cat, "F")));
    // Each side is fetched anew, so equality has to hold between separate handles to the same
    // object, not just between copies of one handle.
    EXPECT_TRUE(CosObjEqual(CosArrayGet(array, 4), CosArrayGet(array, 4)));
    EXPECT_FALSE(CosObjEqual(stream, array));
    // A direct value has no object number to compare by, yet two fetches of the same entry still
    // count as equal.
    EXPECT_TRUE(CosObjEqual(CosDictGetKeyString(m_cat, "H"), CosDictGetKeyString(m_cat, "H")));
    EXPECT_TRUE(CosObjEqual(CosNewNull(), CosDictGetKeyString(m_cat, "Missing")));
}

TEST_F(CosObjTest, EnumeratesDictionariesAndArrays)
{
    std::vector<std::string> keys;
    // The callback's result decides whether the enumeration goes on, so it must return true to see
    // every key.
    CosObjEnum(m_cat, [&](const CosObj& key, const CosObj&) {
        keys.push_back(CosNameBytes(key));
        return true;
    });
    EXPECT_NE(std::find(keys.begin(), keys.end(), "Pages"), keys.end());
    EXPECT_EQ(std::find(keys.begin(), keys.end(), "I"), keys.end());  // null values are absent keys
    int seen = 0;
    // The first call makes seen 1 and returns true, the second makes it 2 and returns false. The
    // enumeration stops there with three elements unvisited and reports that it did not complete.
    const bool completed = CosObjEnum(CosDictGetKeyString(m_cat, "F"), [&](const CosObj&, const CosObj&) {
        return ++seen < 2;
    });
    EXPECT_FALSE(completed);
    EXPECT_EQ(seen, 2);
}

TEST_F(CosObjTest, ReadsStreamsDecodedInBlocks)
{
    const CosObj stream = CosDictGetKeyString(m_cat, "E");
    // The length is that of the data as stored in the file, not the 100 000 bytes it decodes to.
    EXPECT_EQ(CosStreamLength(stream), m_packedSize);
    EXPECT_EQ(CosObjGetType(CosDictGetKeyString(CosStreamDict(stream), "Filter")), CosName);
    ASStm stm = CosStreamOpenStm(stream);
    std::string read;
    char block[4096];
    // With an element size of 1 the result is a byte count. The last block may be shorter than the
    // buffer, so only n bytes are appended, and 0 ends the loop.
    for (size_t n; (n = ASStmRead(block, 1, sizeof block, stm)) > 0;) read.append(block, n);
    ASStmClose(stm);
    EXPECT_EQ(read, m_plain);
    // Reading through a handle that has been closed gives no bytes instead of raising.
    EXPECT_EQ(ASStmRead(block, 1, sizeof block, stm), 0u);
    // Unfiltered reading hands back the compressed bytes as they are.
    EXPECT_EQ(CosStreamReadAll(stream, cosOpenUnfiltered).size(), static_cast<size_t>(m_packedSize));
}

TEST_F(CosObjTest, DamagedStreamDataRaisesBadStream)
{
    // Opening succeeds, because the stream's data is not decoded then; the damage shows only when
    // the data is read.
    PDDoc doc = PDDocOpenFromMemory(OnePagePdf("", "<< >>", {Stream("/Filter /FlateDecode", "not deflate at all")},
                                               "", "/S 5 0 R"));
    try {
        CosStreamReadAll(CosDictGetKeyString(PDDocGetCatalog(doc), "S"));
        FAIL() << "no error raised";
    } catch (const PdflError& e) {
        EXPECT_EQ(e.Code(), kErrBadStream);
    }
}

// Compresses to zlib format at a chosen level. Level 0 stores the bytes unchanged in blocks, which
// lets a test control what appears in the packed data.
std::string Deflated(const std::string& plain, int level)
{
    uLongf size = compressBound(plain.size());
    std::string packed(size, '\0');
    compress2(reinterpret_cast<Bytef*>(packed.data()), &size, reinterpret_cast<const Bytef*>(plain.data()),
              plain.size(), level);
    packed.resize(size);
    return packed;
}

// Base-85 text of the bytes, 'z' for a group of four zero bytes, a line break every
// `lineLength` digits (none when 0), without the closing "~>".
std::string Base85(const std::string& bytes, size_t lineLength = 0)
{
    std::string text;
    size_t sinceBreak = 0;
    for (size_t i = 0; i < bytes.size(); i += 4) {
        // The last group may have fewer than four bytes. It is padded with zero bytes on the right
        // and written as n + 1 digits. The single byte 'A' becomes 0x41000000, whose first two
        // base-85 digits are 20 and 75, giving "5l".
        const size_t n = std::min<size_t>(4, bytes.size() - i);
        std::uint32_t value = 0;
        for (size_t k = 0; k < 4; ++k)
            value = value << 8 | (k < n ? static_cast<unsigned char>(bytes[i + k]) : 0u);
        // The short form stands for exactly four bytes, so a shorter final group of zeros has to
        // be written out in digits.
        if (n == 4 && value == 0) {
            text += 'z';
        } else {
            char digits[5];
            // Each remainder is the lowest digit left, so the digits are filled from the last
            // place to the first.
            for (int k = 4; k >= 0; --k, value /= 85) digits[k] = static_cast<char>('!' + value % 85);
            text.append(digits, n + 1);
        }
        // Each group counts as five digits here, even when it was written as a single 'z'. A line
        // length of 60 therefore breaks after every 12 groups.
        if (lineLength != 0 && (sinceBreak += 5) >= lineLength) {
            text += "\r\n";
            sinceBreak = 0;
        }
    }
    return text;
}

// The stream's data decoded for reading, or nothing when the reading raises.
std::optional<std::string> ReadFiltered(const std::string& pdf)
{
    // The document is opened outside the try block, so a file that cannot be opened is an error of
    // the test and is not mistaken for a stream that fails to decode.
    PDDoc doc = PDDocOpenFromMemory(pdf);
    try {
        return CosStreamReadAll(CosDictGetKeyString(PDDocGetCatalog(doc), "S"), cosOpenFiltered);
    } catch (const PdflError&) {
        return std::nullopt;
    }
}

// The stream's data as qpdf's own decoding gives it, or nothing when it fails.
std::optional<std::string> QpdfDecoded(const std::string& pdf)
{
    QPDF qpdf;
    qpdf.setSuppressWarnings(true);
    // qpdf reads from the caller's buffer without copying it, so pdf must stay alive as long as
    // this object is used.
    qpdf.processMemoryFile("reference", pdf.data(), pdf.size());
    std::string data;
    Pl_String sink("reference", nullptr, data);
    bool filtered = false;
    bool ok = false;
    try {
        // Object 5 is the first extra object of the one-page file, the same one the catalogue
        // names /S. All filters are to be decoded and no encoding is added.
        ok = qpdf.getObjectByID(5, 0).pipeStreamData(&sink, &filtered, 0, qpdf_dl_all, true, false);
    } catch (const std::exception&) {
        ok = false;
    }
    // When qpdf did not apply the filters, data holds the stream's raw bytes, which must not serve
    // as the decoded reference.
    if (!ok || !filtered) return std::nullopt;
    return data;
}

// FlateDecode streams, alone or after ASCII85Decode, are read whole by a decoder of our
// own where they are plain; whatever way a stream takes, the bytes (or the failure) are
// those qpdf's decoding gives, damaged and unusual data included.
TEST_F(PdflTest, FlateStreamsReadAsQpdfDecodesThem)
{
    std::string text;
    for (int i = 0; i < 30000; ++i) text += "BT /F1 12 Tf (line " + std::to_string(i % 97) + ") Tj ET\n";
    // A run of 64 zero bytes contains at least 15 whole groups of four wherever the groups happen
    // to start, so 'z' is sure to occur.
    std::string zeros = text.substr(0, 1000) + std::string(64, '\0') + text.substr(0, 1000);
    const std::string packed = Deflated(text, 6);
    const std::string stored = Deflated(zeros, 0);  // stored blocks: its zeros become 'z'
    std::string badCheck = packed;
    // The last byte belongs to the zlib checksum. Changing it leaves the compressed data itself
    // intact, so all the text can still be decoded.
    badCheck.back() = static_cast<char>(badCheck.back() ^ 0x55);
    struct Case {
        const char* name;
        std::string dict;
        std::string data;
        bool decodes;  // whether the reading gives bytes at all
    };
    // Filters apply in the order listed: the base-85 text is turned into bytes first, then those
    // are inflated.
    const std::string a85 = "/Filter [/ASCII85Decode /FlateDecode]";
    // The digits run from '!' to 'u', so '{' is out of range. Five 'u' digits make 85^5 - 1 =
    // 4437053124, which is more than the 4294967295 that 32 bits hold. Position 42 is two digits
    // into the ninth group when the groups before it have five digits each.
    const std::vector<Case> cases = {
        {"flate", "/Filter /FlateDecode", packed, true},
        {"flate in an array", "/Filter [/FlateDecode]", packed, true},
        {"bytes after the stream's end", "/Filter /FlateDecode", packed + "\r\n%junk", true},
        {"truncated", "/Filter /FlateDecode", packed.substr(0, packed.size() / 2), true},
        {"wrong check value", "/Filter /FlateDecode", badCheck, true},
        {"not deflate", "/Filter /FlateDecode", "not deflate at all", false},
        {"empty", "/Filter /FlateDecode", "", true},
        {"unit predictor", "/Filter /FlateDecode /DecodeParms << /Predictor 1 >>", packed, true},
        {"base 85", a85, Base85(packed) + "~>", true},
        {"base 85 in lines", a85, Base85(packed, 75) + "~>\n", true},
        {"base 85 with zero groups", a85, Base85(stored, 60) + "~>", true},
        {"base 85 spaced end", a85, Base85(packed) + " ~>\r\n", true},
        {"base 85 without end", a85, Base85(packed), true},
        {"base 85 text after end", a85, Base85(packed) + "~>junk", true},
        {"base 85 group above 32 bits", a85, "uuuuu" + Base85(packed) + "~>", false},
        {"base 85 out of range", a85, Base85(packed).insert(40, "{") + "~>", false},
        {"base 85 'z' inside a group", a85, Base85(packed).insert(42, "z") + "~>", false},
        {"base 85 of a truncated stream", a85, Base85(packed.substr(0, 3000)) + "~>", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string pdf = OnePagePdf("", "<< >>", {Stream(c.dict, c.data)}, "", "/S 5 0 R");
        const std::optional<std::string> expected = QpdfDecoded(pdf);
        const std::optional<std::string> read = ReadFiltered(pdf);
        EXPECT_EQ(read.has_value(), c.decodes);
        // Both readings must agree on whether there is data at all; the assertion stops the test
        // before expected is dereferenced without a value.
        ASSERT_EQ(read.has_value(), expected.has_value());
        if (read) {
            // The strings are compared inside EXPECT_TRUE so that a mismatch prints two sizes, not
            // two texts of over 800 000 bytes.
            EXPECT_TRUE(*read == *expected) << read->size() << " bytes read, " << expected->size() << " expected";
        }
    }
    // Agreement with qpdf alone would not show that the bytes are right, so one stream of each
    // kind is also compared with the text it was made from.
    EXPECT_EQ(ReadFiltered(OnePagePdf("", "<< >>", {Stream("/Filter /FlateDecode", packed)}, "", "/S 5 0 R")), text);
    EXPECT_EQ(ReadFiltered(OnePagePdf("", "<< >>", {Stream(a85, Base85(stored, 60) + "~>")}, "", "/S 5 0 R")), zeros);
}

TEST(ASAtom, InternsEqualTextOnce)
{
    const ASAtom a = ASAtomFromString("FlateDecode");
    // The text is put together at run time in storage of its own, so equal atoms must come from
    // equal characters, not from equal addresses.
    EXPECT_EQ(ASAtomFromString(std::string("Flate") + "Decode"), a);
    EXPECT_NE(ASAtomFromString("LZWDecode"), a);
    EXPECT_EQ(ASAtomGetString(a), "FlateDecode");
    // The lookup has to report the null atom for text that was never interned. Nothing else in the
    // process may intern this name.
    EXPECT_EQ(ASAtomExistsForString("never-interned-name"), ASAtomNull);
}

TEST(PdflError, CarriesCodeAndText)
{
    try {
        ASRaise(kErrBadPDF, "xref");
    } catch (const PdflError& e) {
        EXPECT_EQ(ACGetExceptionErrorCode(e), kErrBadPDF);
        EXPECT_NE(std::string(e.what()).find("xref"), std::string::npos);
    }
    EXPECT_EQ(ASGetErrorString(kErrNeedPassword), "The document is encrypted and the password is not correct");
    // An unknown code gets a general text and is not itself an error.
    EXPECT_EQ(ASGetErrorString(12345), "Unknown error");
}

}  // namespace
}  // namespace pdfl::testing

namespace pdfl::testing {
namespace {

TEST(CosObjLifetime, ObjectsOfAClosedDocumentReadAsNull)
{
    // This test does not use the fixture, so it starts its own session. It is declared first and
    // thus destroyed after the document and the handle.
    PdflSession session;
    PDDoc doc = PDDocOpenEx(PdfFixture("content-gs.pdf"));
    const CosObj pages = CosDictGetKeyString(PDDocGetCatalog(doc), "Pages");
    ASSERT_EQ(CosObjGetType(pages), CosDict);
    // Closing also empties the variable passed in. The handle in pages stays usable for a type
    // query, which now says null, but treating it as a dictionary raises.
    PDDocClose(doc);
    EXPECT_FALSE(doc);
    EXPECT_EQ(CosObjGetType(pages), CosNull);
    EXPECT_THROW(CosDictGetKeyString(pages, "Count"), PdflError);
}

}  // namespace
}  // namespace pdfl::testing
