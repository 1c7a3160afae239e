/*
 * Holds the name tree index to one rule: whatever the tree's own lookup gives for a key, an error
 * included, the index gives too. Small documents are built around a Dests tree, an index is made
 * from the tree or from the document, and both are asked the same keys. Results are compared as
 * text, by type and object number where both read the same document, or by content where the index
 * may have read the tree apart. Further checks tell whether a table was made, where it was read
 * from, and which readings of a file may share it.
 */
#include "platform/pdfl/PDNameTreeIndex.h"

#include "platform/pdfl/PdflError.h"
#include "tests/platform/pdfl/PdflTestSupport.h"
#include "tests/support/ScopedTempFolder.h"

#include <filesystem>
#include <fstream>
#include <functional>

namespace pdfl::testing {
namespace {

class PDNameTreeIndexTest : public PdflTest {};

// A document whose Dests name tree is object 4, its nodes numbered from 4.
std::string TreePdf(const std::vector<std::string>& nodes)
{
    // The nodes follow these three objects, so nodes[n] becomes object n + 4, and the tests write
    // their Kids references by that count. The only page is object 3.
    std::vector<std::string> objects{"<< /Type /Catalog /Pages 2 0 R /Names << /Dests 4 0 R >> >>",
                                     "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                                     "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 10 10] >>"};
    objects.insert(objects.end(), nodes.begin(), nodes.end());
    return BuildPdf(objects);
}

// What a lookup gives, as text: an error, nothing, an integer, or another object's type
// and number.
std::string Outcome(const std::function<CosObj()>& lookup)
{
    try {
        const CosObj value = lookup();
        if (CosObjGetType(value) == CosInteger) return "int " + std::to_string(CosIntegerValue(value));
        return "type " + std::to_string(CosObjGetType(value)) + " object " + std::to_string(CosObjGetID(value));
    } catch (const PdflError&) {
        // An error becomes a value like the others, so a lookup that throws matches only another
        // that throws. Exceptions of other types pass through and fail the test.
        return "error";
    }
}

// The index finds what the tree's own lookup finds, errors included.
void ExpectSameAsTreeLookups(const PDDoc& doc, const std::vector<std::string>& keys)
{
    const PDNameTree tree = PDDocGetNameTree(doc, "Dests");
    const PDNameTreeIndex index(tree);
    for (const std::string& key : keys) {
        const std::string expected = Outcome([&] { return PDNameTreeLookup(tree, key); });
        EXPECT_EQ(Outcome([&] { return index.Lookup(key); }), expected) << "key '" << key << "'";
    }
}

// A value as a link reads it: its type, an array's items one by one, a dictionary's D, a
// stream's number (a tree read apart gives an indirect array or dictionary back as a
// direct copy).
std::string Described(const CosObj& value)
{
    const int type = CosObjGetType(value);
    if (type == CosInteger) return "int " + std::to_string(CosIntegerValue(value));
    if (type == CosReal) return "real " + std::to_string(CosFloatValue(value));
    if (type == CosName) return "/" + CosNameBytes(value);
    if (type == CosString) return "(" + CosStringValue(value) + ")";
    // Object 3 is the page in documents made by TreePdf. It is left to the next line and shown by
    // its number, since reading its D would hide which object a destination names. Other
    // dictionaries are shown by their D alone.
    if (type == CosDict && CosObjGetID(value) != 3) return "<< D " + Described(CosDictGetKeyString(value, "D")) + " >>";
    // Null ends up here as "type 0 object 0", and a stream shows its object number.
    if (type != CosArray) return "type " + std::to_string(type) + " object " + std::to_string(CosObjGetID(value));
    std::string text = "[";
    for (int i = 0; i < CosArrayLength(value); ++i)
        text += " " + Described(CosArrayGet(value, i));
    return text + " ]";
}

std::string DescribedOutcome(const std::function<CosObj()>& lookup)
{
    try {
        return Described(lookup());
    } catch (const PdflError&) {
        return "error";
    }
}

void ExpectSameAsDocumentLookups(const PDDoc& doc, const PDNameTreeIndex& index, const std::vector<std::string>& keys)
{
    const PDNameTree tree = PDDocGetNameTree(doc, "Dests");
    for (const std::string& key : keys) {
        // The text of the contents is compared, not object numbers, because an array read apart is
        // a direct copy and no longer has the number of the array in the document.
        EXPECT_EQ(DescribedOutcome([&] { return index.Lookup(key); }),
                  DescribedOutcome([&] { return PDNameTreeLookup(tree, key); }))
            << "key '" << key << "'";
    }
}

TEST_F(PDNameTreeIndexTest, ReadsAWellFormedTreeOnceAndFindsWhatItsLookupsFind)
{
    // Root → two interior nodes → five leaves each of eight names k000, k002, ... (even
    // numbers only, so the odd ones fall between names).
    std::vector<std::string> nodes{"<< /Kids [5 0 R 6 0 R] >>"};
    // The zero padding makes the order of the text the order of the numbers: k002 sorts before
    // k010, while k2 would sort after k10.
    auto key = [](int n) {
        char text[8];
        std::snprintf(text, sizeof text, "k%03d", n);
        return std::string(text);
    };
    // The root is object 4 and the interior nodes are 5 and 6, so the leaves start at 7: the first
    // interior node holds 7 to 11, the second 12 to 16. Each spans 80 numbers, with limits k000 to
    // k078 and k080 to k158.
    for (int interior = 0; interior < 2; ++interior) {
        std::string kids;
        for (int leaf = 0; leaf < 5; ++leaf)
            kids += std::to_string(7 + interior * 5 + leaf) + " 0 R ";
        const int first = interior * 80;
        nodes.push_back("<< /Limits [(" + key(first) + ") (" + key(first + 78) + ")] /Kids [" + kids + "] >>");
    }
    for (int leaf = 0; leaf < 10; ++leaf) {
        std::string names;
        for (int i = 0; i < 8; ++i)
            names += "(" + key(leaf * 16 + i * 2) + ") " + std::to_string(leaf * 16 + i * 2) + " ";
        // One value an indirect array, as destinations usually are.
        if (leaf == 3) names += "(" + key(leaf * 16 + 15) + ") 3 0 R ";
        // The limits must name the exact last key. Leaf 3 starts at 48 and its even names end at
        // k062, but the added k063 comes after them, so its upper limit moves from 62 to 63.
        const std::string last = key(leaf == 3 ? leaf * 16 + 15 : leaf * 16 + 14);
        nodes.push_back("<< /Limits [(" + key(leaf * 16) + ") (" + last + ")] /Names [" + names + "] >>");
    }
    const PDDoc doc = PDDocOpenFromMemory(TreePdf(nodes));
    const PDNameTreeIndex index(PDDocGetNameTree(doc, "Dests"));
    EXPECT_TRUE(index.IsTabled());
    // Ten leaves of eight names, and the one extra name in leaf 3.
    EXPECT_EQ(index.GetCount(), 81u);
    EXPECT_EQ(CosIntegerValue(index.Lookup("k000")), 0);
    EXPECT_EQ(CosIntegerValue(index.Lookup("k158")), 158);
    EXPECT_EQ(CosObjGetID(index.Lookup("k063")), 3);
    // These fall around and between the stored keys: k0000 sorts after k000 and before k002, k1
    // after k098 and before k100, and z after them all. The loop adds each number up to 161, past
    // the last key k158.
    std::vector<std::string> keys{"", "a", "k", "k1", "k0000", "k160", "z"};
    for (int n = 0; n < 162; ++n)
        keys.push_back(key(n));
    ExpectSameAsTreeLookups(doc, keys);
}

TEST_F(PDNameTreeIndexTest, ComparesKeysAsTheirTextInWhateverEncoding)
{
    // A UTF-16 key, a plain one and a PDFDocEncoding one (é), in the order of their text.
    const PDDoc doc = PDDocOpenFromMemory(TreePdf({"<< /Names [<FEFF0061> 1 (b) 2 <E9> 3 <FEFF00E90078> 4] >>"}));
    // Compared as raw bytes, the first key, which starts with FE, would sort after the plain b and
    // the tree would look out of order. A table is made only because the order is judged on the
    // decoded text.
    const PDNameTreeIndex index(PDDocGetNameTree(doc, "Dests"));
    EXPECT_TRUE(index.IsTabled());
    EXPECT_EQ(CosIntegerValue(index.Lookup("a")), 1);
    EXPECT_EQ(CosIntegerValue(index.Lookup("\xC3\xA9")), 3);
    // The lone E9 byte and the FF FE pair are not valid UTF-8. No fixed result is asked for them,
    // only the one the tree's own lookup gives.
    ExpectSameAsTreeLookups(doc, {"a", "b", "\xC3\xA9", "\xE9", "\xC3\xA9x", "\xFF\xFE", ""});
}

TEST_F(PDNameTreeIndexTest, LeavesEveryOtherTreeToItsOwnLookups)
{
    struct Case {
        const char* what;
        std::vector<std::string> nodes;
    };
    std::vector<std::string> chain;
    // Level n is object 4 + n and points to object 5 + n, so the chain has kMaxDepth + 2 nodes and
    // its leaf lies kMaxDepth + 1 levels below the root.
    for (int level = 0; level <= PDNameTreeIndex::kMaxDepth + 1; ++level)
        chain.push_back(level == 0 ? "<< /Kids [5 0 R] >>"
                                   : "<< /Limits [(a) (a)] /Kids [" + std::to_string(5 + level) + " 0 R] >>");
    // The last node would point past the end of the chain, so it becomes the leaf. This has to
    // come before the cases, which copy the chain.
    chain.back() = "<< /Limits [(a) (a)] /Names [(a) 1] >>";
    // Each tree breaks one thing a table relies on: nodes reached once, limits that match what
    // lies below, keys that strictly rise, and well-formed nodes. In "loose limits" the upper node
    // says a to k while its leaf holds only b to c. In "same text twice" the bytes differ but both
    // keys read as a.
    const Case cases[] = {
        {"loop back to the root", {"<< /Kids [5 0 R] >>", "<< /Limits [(a) (c)] /Kids [4 0 R] >>"}},
        {"kid of itself", {"<< /Kids [5 0 R] >>", "<< /Limits [(a) (c)] /Kids [5 0 R] >>"}},
        {"kid twice", {"<< /Kids [5 0 R 5 0 R] >>", "<< /Limits [(a) (c)] /Names [(a) 1 (c) 2] >>"}},
        {"no limits", {"<< /Kids [5 0 R 6 0 R] >>", "<< /Names [(a) 1 (c) 2] >>", "<< /Limits [(m) (z)] /Names [(m) 3 (z) 4] >>"}},
        {"loose limits",
         {"<< /Kids [5 0 R 6 0 R] >>", "<< /Limits [(a) (k)] /Kids [7 0 R] >>", "<< /Limits [(m) (z)] /Names [(m) 3 (z) 4] >>",
          "<< /Limits [(b) (c)] /Names [(b) 1 (c) 2] >>"}},
        {"limits not strings", {"<< /Kids [5 0 R] >>", "<< /Limits [/a /c] /Names [(a) 1 (c) 2] >>"}},
        {"keys out of order", {"<< /Names [(c) 1 (a) 2] >>"}},
        {"kids out of order",
         {"<< /Kids [5 0 R 6 0 R] >>", "<< /Limits [(m) (z)] /Names [(m) 3 (z) 4] >>", "<< /Limits [(a) (c)] /Names [(a) 1 (c) 2] >>"}},
        {"key twice", {"<< /Names [(a) 1 (a) 2] >>"}},
        {"same text twice", {"<< /Names [(a) 1 <FEFF0061> 2] >>"}},
        {"direct kid", {"<< /Kids [<< /Limits [(a) (c)] /Names [(a) 1 (c) 2] >>] >>"}},
        {"kid not a dictionary", {"<< /Kids [5 0 R] >>", "42"}},
        {"odd names", {"<< /Names [(a) 1 (c)] >>"}},
        {"name as key", {"<< /Names [/a 1 (c) 2] >>"}},
        {"no names", {"<< /Names [] >>"}},
        {"no names nor kids", {"<< /Kids [] >>"}},
        {"too deep", chain},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const PDDoc doc = PDDocOpenFromMemory(TreePdf(c.nodes));
        EXPECT_FALSE(PDNameTreeIndex(PDDocGetNameTree(doc, "Dests")).IsTabled());
        // The keys lie before, on, between and after the names in the trees; d, for one, falls in
        // the gap between a leaf ending at c and one starting at m.
        ExpectSameAsTreeLookups(doc, {"", "a", "b", "c", "d", "m", "z", "zz"});
        const PDNameTreeIndex fromDocument(doc, "Dests");
        EXPECT_FALSE(fromDocument.IsTabled());
        ExpectSameAsDocumentLookups(doc, fromDocument, {"", "a", "b", "c", "d", "m", "z", "zz"});
    }
}

// Destinations as producers write them: indirect arrays naming a page, a direct one,
// dictionaries with their D, an array whose page is missing, and other values.
std::string DestinationsPdf()
{
    // The objects after the two leaves are 7 to 11, in the order written, and 99 does not exist.
    // So g has a missing value and d an array whose page is missing, yet both are names in the
    // tree and count among its eight.
    return TreePdf({"<< /Kids [5 0 R 6 0 R] >>",
                    "<< /Limits [(a) (c)] /Names [(a) 7 0 R (b) [3 0 R /Fit] (c) << /D 8 0 R >>] >>",
                    "<< /Limits [(d) (h)] /Names [(d) 9 0 R (e) 42 (f) 10 0 R (g) 99 0 R (h) 11 0 R] >>",
                    "[3 0 R /XYZ 0 10.50 null]", "[3 0 R /FitH 7]", "[99 0 R /Fit (t\\x)]", "<< /D [3 0 R /FitB] >>",
                    "<< /Length 2 >>\nstream\nxy\nendstream"});
}

const std::vector<std::string> kDestinationKeys{"", "a", "b", "c", "d", "e", "f", "g", "h", "i", "ab"};

TEST_F(PDNameTreeIndexTest, ReadApartFindsWhatTheDocumentsOwnTreeFinds)
{
    ScopedTempFolder folder;
    const std::string path = folder / "dests.pdf";
    // The stream is a temporary, closed at the end of this statement, so the file is complete on
    // disk before it is opened as a document.
    std::ofstream(path, std::ios::binary) << DestinationsPdf();
    for (const PDDoc& doc : {PDDocOpenFromMemory(DestinationsPdf()), PDDocOpenEx(path)}) {
        const PDNameTreeIndex index(doc, "Dests");
        EXPECT_TRUE(index.IsTabled());
        EXPECT_TRUE(index.IsReadApart());
        EXPECT_EQ(index.GetCount(), 8u);
        // The indirect array comes back with its items in order: the page by its number, then the
        // name, the integer, the real with the six decimals of std::to_string, and the null.
        EXPECT_EQ(Described(index.Lookup("a")), "[ type 6 object 3 /XYZ int 0 real 10.500000 type 0 object 0 ]");
        EXPECT_EQ(Described(index.Lookup("f")), "<< D [ type 6 object 3 /FitB ] >>");
        EXPECT_EQ(Described(index.Lookup("h")), "type 8 object 11");
        ExpectSameAsDocumentLookups(doc, index, kDestinationKeys);
    }
}

// Asked to, the index reads the tree in the document even where a second reading could
// read it, and finds the same; the table it shares serves another reading of the file as
// the table read apart does, and none is shared from a document read from memory.
TEST_F(PDNameTreeIndexTest, ReadsTheTreeInTheDocumentWhenAskedAndSharesItsValues)
{
    ScopedTempFolder folder;
    const std::string path = folder / "dests.pdf";
    std::ofstream(path, std::ios::binary) << DestinationsPdf();
    const PDDoc doc = PDDocOpenEx(path);
    const PDNameTreeIndex index(doc, "Dests", PDNameTreeIndex::Reading::kInDocument);
    EXPECT_TRUE(index.IsTabled());
    EXPECT_FALSE(index.IsReadApart());
    EXPECT_EQ(index.GetApartTable(), nullptr);
    EXPECT_EQ(index.GetCount(), 8u);
    EXPECT_EQ(Described(index.Lookup("h")), "type 8 object 11");
    ExpectSameAsDocumentLookups(doc, index, kDestinationKeys);

    // GetApartTable gave null for this index, so its values have to be shared through ShareTable,
    // which is given the document they come from.
    const auto shared = index.ShareTable(doc);
    ASSERT_NE(shared, nullptr);
    const PDDoc again = PDDocOpenEx(path);
    const PDNameTreeIndex taken(again, "Dests", shared);
    EXPECT_EQ(taken.GetApartTable(), shared);
    EXPECT_EQ(taken.GetCount(), 8u);
    ExpectSameAsDocumentLookups(again, taken, kDestinationKeys);
    const PDNameTreeIndex apart(again, "Dests");
    // Makes certain that the loop compares the shared values with a table really read apart, and
    // not with a second one read in the document.
    ASSERT_TRUE(apart.IsReadApart());
    for (const std::string& key : kDestinationKeys)
        EXPECT_EQ(Described(taken.Lookup(key)), Described(apart.Lookup(key))) << key;

    const PDDoc inMemory = PDDocOpenFromMemory(DestinationsPdf());
    EXPECT_EQ(PDNameTreeIndex(inMemory, "Dests", PDNameTreeIndex::Reading::kInDocument).ShareTable(inMemory), nullptr);
}

TEST_F(PDNameTreeIndexTest, ReadsTheDocumentsOwnTreeWhereASecondReadingCouldDiffer)
{
    ScopedTempFolder folder;
    const std::string path = folder / "dests.pdf";
    std::ofstream(path, std::ios::binary) << DestinationsPdf();
    const PDDoc replaced = PDDocOpenEx(path);
    // Another file in its place: qpdf goes on reading the opened one.
    std::filesystem::remove(path);
    // The old file was removed first, so this makes a new one and leaves the opened one as it was;
    // writing over it in place would change what the document reads. The new tree has one name, so
    // a count of 8 below shows that the path was not read again.
    std::ofstream(path, std::ios::binary) << TreePdf({"<< /Names [(a) 1] >>"});
    // A file qpdf had to repair.
    std::string damaged = DestinationsPdf();
    // The search text is ten characters long, so this overwrites the first digit of the
    // cross-reference offset. The assertion below confirms that the change did lead to a repair.
    damaged.replace(damaged.rfind("startxref\n") + 10, 1, "1");
    const PDDoc repaired = PDDocOpenFromMemory(damaged);
    ASSERT_TRUE(PDDocWasRepaired(repaired));
    for (const PDDoc& doc : {replaced, repaired}) {
        const PDNameTreeIndex index(doc, "Dests");
        EXPECT_TRUE(index.IsTabled());
        EXPECT_FALSE(index.IsReadApart());
        EXPECT_EQ(index.GetCount(), 8u);
        ExpectSameAsDocumentLookups(doc, index, kDestinationKeys);
    }
}

TEST_F(PDNameTreeIndexTest, TakesTheTableOfAnotherReadingOfTheSameFileOnly)
{
    ScopedTempFolder folder;
    const std::string path = folder / "dests.pdf";
    const std::string otherPath = folder / "other.pdf";
    std::ofstream(path, std::ios::binary) << DestinationsPdf();
    std::ofstream(otherPath, std::ios::binary) << TreePdf({"<< /Names [(a) 1] >>"});
    // The document is a temporary, so the test itself keeps no handle on it when the table is
    // offered to other readings.
    const PDNameTreeIndex first(PDDocOpenEx(path), "Dests");
    const auto table = first.GetApartTable();
    ASSERT_NE(table, nullptr);

    // A second reading of the same file takes the table and finds what its own tree finds.
    const PDDoc again = PDDocOpenEx(path);
    const PDNameTreeIndex taken(again, "Dests", table);
    EXPECT_EQ(taken.GetApartTable(), table);
    EXPECT_TRUE(taken.IsReadApart());
    EXPECT_EQ(taken.GetCount(), 8u);
    ExpectSameAsDocumentLookups(again, taken, kDestinationKeys);

    // Another file, and the same bytes read from memory, read their own trees.
    const PDDoc other = PDDocOpenEx(otherPath);
    const PDDoc inMemory = PDDocOpenFromMemory(DestinationsPdf());
    // Both are offered the table and must turn it down, though the second has the very same bytes:
    // equal content does not make a document read from memory a reading of that file.
    for (const PDDoc& doc : {other, inMemory}) {
        const PDNameTreeIndex own(doc, "Dests", table);
        EXPECT_NE(own.GetApartTable(), table);
        EXPECT_TRUE(own.IsTabled());
        ExpectSameAsDocumentLookups(doc, own, kDestinationKeys);
    }
    // The other file's tree has a single name; a count of 8 would mean that the offered table had
    // been used.
    EXPECT_EQ(PDNameTreeIndex(other, "Dests", table).GetCount(), 1u);

    // A table read from memory serves no other reading.
    const PDNameTreeIndex fromMemory(inMemory, "Dests");
    ASSERT_TRUE(fromMemory.IsReadApart());
    // The reverse of the case above: the document is read from a file and the offered table from
    // memory.
    const PDNameTreeIndex notTaken(again, "Dests", fromMemory.GetApartTable());
    EXPECT_NE(notTaken.GetApartTable(), fromMemory.GetApartTable());
    ExpectSameAsDocumentLookups(again, notTaken, kDestinationKeys);
}

TEST_F(PDNameTreeIndexTest, FindsNothingWithoutATree)
{
    // This document has no Dests tree. An index over a missing tree, and one made with no
    // arguments, answer null and do not throw.
    const PDDoc doc = PDDocOpenFromMemory(OnePagePdf(""));
    const PDNameTreeIndex index(PDDocGetNameTree(doc, "Dests"));
    EXPECT_FALSE(index.IsTabled());
    EXPECT_TRUE(CosObjIsNull(index.Lookup("a")));
    EXPECT_TRUE(CosObjIsNull(PDNameTreeIndex().Lookup("a")));
    const PDNameTreeIndex fromDocument(doc, "Dests");
    EXPECT_FALSE(fromDocument.IsTabled());
    EXPECT_TRUE(CosObjIsNull(fromDocument.Lookup("a")));
}

}  // namespace
}  // namespace pdfl::testing
