#include "platform/pdfl/internal/UnpackedObjectStreams.h"

#include "platform/pdfl/CryptoStart.h"
#include "platform/pdfl/internal/CachedFileInput.h"
#include "platform/pdfl/internal/ContentParser.h"
#include "platform/pdfl/internal/DocImpl.h"
#include "platform/pdfl/PDDoc.h"
#include "platform/pdfl/PDNameTreeIndex.h"
#include "platform/pdfl/PDPage.h"
#include "platform/pdfl/PdflSession.h"
#include "tests/support/ScopedTempFolder.h"

#include <qpdf/Buffer.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFWriter.hh>
#include <qpdf/QPDFXRefEntry.hh>

#include <fcntl.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>

namespace pdfl::testing {
namespace {

namespace fs = std::filesystem;
using detail::CachedFileInput;
using detail::UnpackObjectStreams;

const std::string kLinks = std::string(FOLVANE_SOURCE_DIR) + "/tests/fixtures/engine/links.pdf";

enum class Kind { ObjectStreams, Plain, Encrypted, Long };

// links.pdf written again by qpdf: its objects in object streams, without any, or in
// object streams and encrypted; or its pages repeated to 300 in object streams.
fs::path Rewritten(const fs::path& folder, Kind kind)
{
    StartCrypto();  // the writer's document identifier and key are digests
    QPDF in;
    in.processFile(kLinks.c_str());
    if (kind == Kind::Long) {
        QPDFPageDocumentHelper pages(in);
        std::vector<QPDFPageObjectHelper> three = pages.getAllPages();
        for (int i = 3; i < 300; ++i) pages.addPage(three[static_cast<std::size_t>(i % 3)].shallowCopyPage(), false);
        // Each page's annotation list and resources objects of their own, as many producers
        // write them; every other page's font written inline in its resources.
        bool inlineFont = false;
        for (QPDFPageObjectHelper& page : pages.getAllPages()) {
            QPDFObjectHandle annots = page.getObjectHandle().getKey("/Annots");
            if (annots.isArray()) page.getObjectHandle().replaceKey("/Annots", in.makeIndirectObject(annots.shallowCopy()));
            QPDFObjectHandle resources = page.getObjectHandle().getKey("/Resources").shallowCopy();
            if (inlineFont) {
                QPDFObjectHandle fonts = resources.getKey("/Font").shallowCopy();
                fonts.replaceKey("/F1", fonts.getKey("/F1").shallowCopy());
                resources.replaceKey("/Font", fonts);
            }
            page.getObjectHandle().replaceKey("/Resources", in.makeIndirectObject(resources));
            inlineFont = !inlineFont;
        }
    }
    const fs::path out = folder / (std::to_string(static_cast<int>(kind)) + ".pdf");
    QPDFWriter w(in, out.c_str());
    w.setStaticID(true);
    w.setObjectStreamMode(kind == Kind::Plain ? qpdf_o_disable : qpdf_o_generate);
    if (kind == Kind::Encrypted)
        w.setR6EncryptionParameters("", "owner", true, true, true, true, true, true, qpdf_r3p_full, true);
    w.write();
    return out;
}

std::shared_ptr<QPDF> ReadWithTail(const fs::path& file, std::shared_ptr<const std::string> tail)
{
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    auto input = std::make_shared<CachedFileInput>(file.string(), fd);
    input->AppendAfter(static_cast<qpdf_offset_t>(fs::file_size(file)), std::move(tail));
    auto q = std::make_shared<QPDF>();
    q->setSuppressWarnings(true);
    q->processInputSource(input);
    return q;
}

// A page's dictionary as text, its resources left out.
std::string WithoutResources(QPDFObjectHandle page)
{
    QPDFObjectHandle copy = page.shallowCopy();
    copy.removeKey("/Resources");
    return copy.unparse();
}

std::string Described(QPDFObjectHandle object)
{
    std::string text = object.unparseResolved();
    if (object.isStream()) {
        const std::shared_ptr<Buffer> raw = object.getRawStreamData();
        text += " raw " + std::string(reinterpret_cast<const char*>(raw->getBuffer()), raw->getSize());
    }
    return text;
}

TEST(UnpackedObjectStreamsTest, AReadingWithThemHasEveryObjectOnItsOwn)
{
    ScopedTempFolder folder;
    const fs::path file = Rewritten(folder.Path(), Kind::ObjectStreams);
    QPDF original;
    original.processFile(file.c_str());
    const auto table = original.getXRefTable();
    int packed = 0;
    for (const auto& [objGen, entry] : table) packed += entry.getType() == 2;
    ASSERT_GT(packed, 5);

    const std::shared_ptr<const std::string> tail =
        UnpackObjectStreams(original, static_cast<qpdf_offset_t>(fs::file_size(file)), 1 << 20);
    ASSERT_NE(tail, nullptr);
    const std::shared_ptr<QPDF> unpacked = ReadWithTail(file, tail);
    // Every object where the table says, none of them in a stream, each as the file has it.
    const auto unpackedTable = unpacked->getXRefTable();
    ASSERT_EQ(unpackedTable.size(), table.size());
    for (const auto& [objGen, entry] : unpackedTable) {
        EXPECT_EQ(entry.getType(), 1) << objGen.unparse(' ');
        EXPECT_EQ(Described(unpacked->getObject(objGen)), Described(original.getObject(objGen))) << objGen.unparse(' ');
    }
    EXPECT_EQ(unpacked->getTrailer().getKey("/Root").unparse(), original.getTrailer().getKey("/Root").unparse());
    EXPECT_EQ(unpacked->getTrailer().getKey("/ID").unparse(), original.getTrailer().getKey("/ID").unparse());
    EXPECT_EQ(unpacked->getAllPages().size(), 3u);
    EXPECT_FALSE(unpacked->anyWarnings());
}

// The trailer's entries come over as they read: a reference to an object the file does
// not hold, like a null, reads as no entry at all; any other reference is kept.
TEST(UnpackedObjectStreamsTest, TheTrailerKeepsWhatReadsAsAnEntry)
{
    ScopedTempFolder folder;
    const fs::path file = Rewritten(folder.Path(), Kind::ObjectStreams);
    std::string bytes;
    {
        std::ifstream in(file, std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(in), {});
    }
    const std::size_t at = bytes.rfind("/Type /XRef");
    ASSERT_NE(at, std::string::npos);
    bytes.insert(at, "/Gone 999 0 R /Empty null /Kept 1 0 R ");
    std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes;

    QPDF original;
    original.processFile(file.c_str());
    const std::shared_ptr<const std::string> tail =
        UnpackObjectStreams(original, static_cast<qpdf_offset_t>(fs::file_size(file)), 1 << 20);
    ASSERT_NE(tail, nullptr);
    const std::shared_ptr<QPDF> unpacked = ReadWithTail(file, tail);
    QPDFObjectHandle trailer = unpacked->getTrailer();
    const std::map<std::string, QPDFObjectHandle> entries = trailer.getDictAsMap();
    EXPECT_FALSE(entries.contains("/Gone"));
    EXPECT_FALSE(entries.contains("/Empty"));
    EXPECT_TRUE(trailer.getKey("/Gone").isNull());
    EXPECT_EQ(trailer.getKey("/Kept").unparse(), "1 0 R");
    EXPECT_EQ(trailer.getKey("/Root").unparse(), original.getTrailer().getKey("/Root").unparse());
    EXPECT_FALSE(unpacked->anyWarnings());
}

TEST(UnpackedObjectStreamsTest, NothingWhereThereIsNothingToGainOrItCouldReadDifferently)
{
    ScopedTempFolder folder;
    const struct {
        const char* name;
        Kind kind;
        std::size_t limit;
    } cases[] = {
        {"no object stream", Kind::Plain, 1 << 20},
        {"encrypted", Kind::Encrypted, 1 << 20},
        {"longer than the limit", Kind::ObjectStreams, 200},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path file = Rewritten(folder.Path(), c.kind);
        QPDF q;
        q.processFile(file.c_str(), c.kind == Kind::Encrypted ? "owner" : nullptr);
        EXPECT_EQ(UnpackObjectStreams(q, static_cast<qpdf_offset_t>(fs::file_size(file)), c.limit), nullptr);
    }
}

TEST(UnpackedObjectStreamsTest, AnotherReadingOfTheFileTakesThemWithThePageList)
{
    PdflSession session;
    ScopedTempFolder folder;
    const fs::path file = Rewritten(folder.Path(), Kind::ObjectStreams);
    const PDDoc first = PDDocOpenEx(file);
    const std::shared_ptr<const PDDocKnownPages> known = PDDocGetKnownPages(first);
    ASSERT_NE(known, nullptr);
    const PDDoc second = PDDocOpenEx(file, {}, true, known);
    ASSERT_EQ(PDDocGetNumPages(second), 3);
    // The first reading to open with the list wrote them, for every other.
    const std::shared_ptr<const std::string> unpacked = detail::ImplOf(second).unpackedObjects;
    ASSERT_NE(unpacked, nullptr);
    EXPECT_EQ(detail::ImplOf(PDDocOpenEx(file, {}, true, known)).unpackedObjects, unpacked);
    for (int32_t index = 0; index < 3; ++index)
        EXPECT_EQ(CosObjGetID(PDPageGetCosObj(PDDocAcquirePage(second, index))),
                  CosObjGetID(PDPageGetCosObj(PDDocAcquirePage(first, index))));
    // The second reading met nothing to mend: its own list may serve others.
    EXPECT_NE(PDDocGetKnownPages(second), nullptr);
    // The readings apart of both (links, named destinations) read the objects written out.
    // Both read their links as copies: the second reading parses them where its objects
    // written out put them, the first one, whose links lie in object streams, through a
    // second reading of the file.
    const auto isLink = [](const PDAnnot& annot) { return std::string(ASAtomGetString(PDAnnotGetSubtype(annot))) == "Link"; };
    int copies = 0;
    for (int32_t index = 0; index < 3; ++index) {
        const std::size_t links = PDPageGetAnnots(PDDocAcquirePage(first, index)).size();
        for (const PDDoc* doc : {&second, &first}) {
            const std::vector<PDAnnot> apart = PDPageGetAnnotsLinksApart(PDDocAcquirePage(*doc, index));
            EXPECT_EQ(apart.size(), links);
            for (const PDAnnot& annot : apart) {
                if (!isLink(annot)) continue;
                EXPECT_FALSE(CosObjIsIndirect(PDAnnotGetCosObj(annot)));
                ++copies;
            }
        }
    }
    EXPECT_GT(copies, 0);
    EXPECT_EQ(detail::ImplOf(second).linkReader, nullptr);
    EXPECT_NE(detail::ImplOf(first).linkReader, nullptr);
    EXPECT_EQ(CosObjGetID(PDNameTreeIndex(second, "Dests").Lookup("named-three")),
              CosObjGetID(PDNameTreeIndex(first, "Dests").Lookup("named-three")));
    // The file changed: the objects go with the list, unused.
    std::filesystem::remove(file);
    std::filesystem::copy_file(kLinks, file);
    const PDDoc replaced = PDDocOpenEx(file, {}, true, known);
    EXPECT_EQ(PDDocGetNumPages(replaced), 3);
    EXPECT_NE(PDDocGetKnownPages(replaced), nullptr);
}

TEST(UnpackedObjectStreamsTest, ADocumentOnlyReadIsReadWithThemFromItsOpening)
{
    PdflSession session;
    ScopedTempFolder folder;
    for (const Kind kind : {Kind::Long, Kind::ObjectStreams, Kind::Plain, Kind::Encrypted}) {
        SCOPED_TRACE(static_cast<int>(kind));
        const fs::path file = Rewritten(folder.Path(), kind);
        const auto owner = [](const PDDoc& doc) {
            return PDDocPermRequest(doc, PDPermReqObjDoc, PDPermReqOprOpen, "owner") == PDPermReqGranted;
        };
        const PDDoc plain = PDDocOpenEx(file, owner);
        const PDDoc unpacked = PDDocOpenEx(file, owner, true, {}, true);
        // Only the long document was read with them from the start; a short one's pages
        // are read from whole streams.
        EXPECT_EQ(detail::ImplOf(unpacked).unpackedObjects != nullptr, kind == Kind::Long);
        // The long one was read again after the walk of its tree, keeping the pages'
        // numbers rather than the pages the walk parsed; a document that may be written
        // keeps its walk.
        EXPECT_EQ(detail::ImplOf(unpacked).pages.Tree() != nullptr, kind == Kind::Long);
        EXPECT_EQ(detail::ImplOf(plain).pages.Tree(), nullptr);
        const int32_t count = kind == Kind::Long ? 300 : 3;
        ASSERT_EQ(PDDocGetNumPages(unpacked), count);
        for (int32_t index = 0; index < count; index += 37) {
            const PDPage page = PDDocAcquirePage(unpacked, index);
            const PDPage same = PDDocAcquirePage(plain, index);
            EXPECT_EQ(CosObjGetID(PDPageGetCosObj(page)), CosObjGetID(PDPageGetCosObj(same)));
            EXPECT_EQ(PDPageGetAnnots(page).size(), PDPageGetAnnots(same).size());
            // The long one's annotation lists are read apart too: the same annotations, in order.
            const std::vector<PDAnnot> apart = PDPageGetAnnotsLinksApart(page);
            const std::vector<PDAnnot> whole = PDPageGetAnnots(same);
            ASSERT_EQ(apart.size(), whole.size());
            for (std::size_t i = 0; i < apart.size(); ++i) {
                EXPECT_EQ(PDAnnotGetSubtype(apart[i]), PDAnnotGetSubtype(whole[i]));
                EXPECT_EQ(PDAnnotGetRect(apart[i]), PDAnnotGetRect(whole[i]));
            }
            EXPECT_EQ(PDPageGetCropBox(page), PDPageGetCropBox(same));
            EXPECT_EQ(PDPageGetRotate(page), PDPageGetRotate(same));
            EXPECT_EQ(CosObjGetType(PDPageGetCosResources(page)), CosObjGetType(PDPageGetCosResources(same)));
            // The long one's pages are read apart, so that the reading keeps none of them:
            // a copy of the page, not the reading's own object; the page itself is still
            // what the page's object names.
            QPDFObjectHandle read = detail::Qpdf(page.Obj());
            QPDFObjectHandle wholePage = detail::Qpdf(same.Obj());
            EXPECT_EQ(read.isIndirect(), kind != Kind::Long);
            EXPECT_EQ(WithoutResources(read), WithoutResources(wholePage));
            EXPECT_TRUE(detail::Qpdf(PDPageGetCosObj(page)).isIndirect());
            // Its resources are read apart with it, unless a font in them is written inline
            // (a font parsed afresh for every page would be a new font every time); its
            // contents are read apart too, as the reading would read them.
            QPDFObjectHandle resources = read.getKey("/Resources");
            EXPECT_EQ(resources.unparseResolved(), wholePage.getKey("/Resources").unparseResolved());
            if (kind == Kind::Long) {
                EXPECT_EQ(resources.isIndirect(), index % 2 == 1);
            }
            const std::optional<std::string> contents = detail::PageContentsReadApart(page);
            EXPECT_EQ(contents.has_value(), kind == Kind::Long);
            if (contents) {
                EXPECT_EQ(*contents, detail::ReadPageContents(wholePage.getKey("/Contents")));
                EXPECT_NE(contents->find("BT"), std::string::npos);
            }
            // What a page read apart inherits still comes from the list, not from its tree.
            if (kind == Kind::Long) {
                EXPECT_TRUE(detail::ImplOf(unpacked).pages.Inherited(read, "/MediaBox").has_value());
            }
        }
        // It was read without a warning (a reading with warnings hands on no page list),
        // and hands on what it has.
        const std::shared_ptr<const PDDocKnownPages> known = PDDocGetKnownPages(unpacked);
        if (kind == Kind::Encrypted) continue;
        ASSERT_NE(known, nullptr);
        EXPECT_EQ(known->unpackedObjects, detail::ImplOf(unpacked).unpackedObjects);
    }
}

}  // namespace
}  // namespace pdfl::testing
