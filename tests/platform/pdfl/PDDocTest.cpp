/*
 * Checks opening documents from files and memory, and what can then be asked of them: page count,
 * info, permissions, name trees and fonts. OpenError turns a failed open into its code, and
 * PasswordOffer plays the user who types passwords while counting the attempts. A session must
 * exist on the thread that opens a document; most tests rely on the fixture, while the session and
 * corpus tests start their own.
 */
#include "platform/pdfl/PDDoc.h"

#include "platform/pdfl/PdflError.h"
#include "tests/platform/pdfl/PdflTestSupport.h"

#include <thread>

namespace pdfl::testing {
namespace {

class PDDocTest : public PdflTest {};

ASErrorCode OpenError(const std::filesystem::path& path, const PDAuthProcEx& auth = {})
{
    try {
        // The opened document is dropped at once, since only success or the error code matters
        // here.
        PDDocOpenEx(path, auth);
    } catch (const PdflError& e) {
        return e.Code();
    }
    return kErrNone;
}

// An authorisation procedure that offers the given passwords in turn, as a user would.
struct PasswordOffer {
    std::vector<std::string> passwords;
    int asked = 0;
    PDAuthProcEx Proc()
    {
        // The procedure captures this object by pointer, so the offer must outlive the opening,
        // and the count can be read from it afterwards. Each password counts as asked before it is
        // tried; the first one granted ends the loop.
        return [this](const PDDoc& doc) {
            for (const std::string& p : passwords) {
                ++asked;
                if (PDDocPermRequest(doc, PDPermReqObjDoc, PDPermReqOprOpen, p) == PDPermReqGranted) return true;
            }
            return false;
        };
    }
};

TEST_F(PDDocTest, OpensProducerFilesAndReadsInfoAsRawBytes)
{
    PDDoc doc = PDDocOpenEx(PdfFixture("content-gs.pdf"));
    EXPECT_EQ(PDDocGetNumPages(doc), 1);
    EXPECT_NE(PDDocGetInfo(doc, "Producer").find("Ghostscript"), std::string::npos);
    EXPECT_EQ(PDDocGetInfo(doc, "NoSuchKey"), "");
    EXPECT_EQ(CosObjGetType(PDDocGetCatalog(doc)), CosDict);
    EXPECT_FALSE(PDDocIsEncrypted(doc));
    // UTF-16 titles come back as their bytes, byte-order mark included.
    PDDoc utf16 = PDDocOpenFromMemory(BuildPdf({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [] /Count 0 >>",
                                                "<< /Title <FEFF00410042> >>"}, "/Info 3 0 R"));
    // The length is given explicitly because the bytes contain zeros, at which a plain literal
    // would end.
    EXPECT_EQ(PDDocGetInfo(utf16, "Title"), std::string("\xFE\xFF\x00\x41\x00\x42", 6));
    // An empty page tree is a valid document with no pages, not an error.
    EXPECT_EQ(PDDocGetNumPages(utf16), 0);
}

TEST_F(PDDocTest, FailuresCarryClearCodes)
{
    EXPECT_EQ(OpenError(PdfFixture("no-such-file.pdf")), kErrFileOpen);
    EXPECT_EQ(OpenError(PdfFixture("broken/not-pdf.pdf")), kErrBadPDF);
    EXPECT_EQ(OpenError(PdfFixture("enc-aes256-user.pdf")), kErrNeedPassword);
}

TEST_F(PDDocTest, RepairsADamagedCrossReferenceTable)
{
    PDDoc doc = PDDocOpenEx(PdfFixture("broken/bad-startxref.pdf"));
    EXPECT_EQ(PDDocGetNumPages(doc), 1);
    EXPECT_TRUE(PDDocWasRepaired(doc));
    // The same file that opens with repair must fail without it, which shows that the repair made
    // the difference.
    EXPECT_THROW(PDDocOpenEx(PdfFixture("broken/bad-startxref.pdf"), {}, /*doRepair=*/false), PdflError);
    // Cut before its trailer: the catalogue is found and a trailer rebuilt for it.
    PDDoc cut = PDDocOpenEx(PdfFixture("broken/truncated.pdf"));
    EXPECT_TRUE(PDDocWasRepaired(cut));
    EXPECT_GT(PDEContentGetNumElems(ContentOf(cut)), 5);
    EXPECT_EQ(PDDocGetPath(cut), PdfFixture("broken/truncated.pdf"));
    EXPECT_THROW(PDDocOpenEx(PdfFixture("broken/truncated.pdf"), {}, /*doRepair=*/false), PdflError);
}

TEST_F(PDDocTest, OpensEncryptedFilesWithTheUserOrOwnerPassword)
{
    for (const char* file : {"enc-rc4-user.pdf", "enc-aes256-user.pdf"}) {
        SCOPED_TRACE(file);
        // The first password is refused and the second accepted, so the procedure must have tried
        // exactly two.
        PasswordOffer user{{"wrong", "reader"}};
        PDDoc doc = PDDocOpenEx(PdfFixture(file), user.Proc());
        EXPECT_EQ(user.asked, 2);
        EXPECT_TRUE(PDDocIsEncrypted(doc));
        EXPECT_FALSE(PDDocOpenedWithOwnerPassword(doc));
        EXPECT_EQ(PDDocGetNumPages(doc), 1);
        EXPECT_GT(PDEContentGetNumElems(ContentOf(doc)), 5);  // streams decrypt

        // The same file is opened again with the other password, since the user password must not
        // report owner rights.
        PasswordOffer owner{{"admin"}};
        PDDoc asOwner = PDDocOpenEx(PdfFixture(file), owner.Proc());
        EXPECT_TRUE(PDDocOpenedWithOwnerPassword(asOwner));

        // Passwords are case-sensitive, so "Reader" is refused although "reader" works. The count
        // of 3 shows that all were tried before the open failed.
        PasswordOffer wrong{{"nope", "Reader", ""}};
        EXPECT_EQ(OpenError(PdfFixture(file), wrong.Proc()), kErrNeedPassword);
        EXPECT_EQ(wrong.asked, 3);
    }
}

TEST_F(PDDocTest, PermissionsFollowTheOwnerRestrictions)
{
    PasswordOffer none{{}};
    PDDoc doc = PDDocOpenEx(PdfFixture("enc-aes256-nocopy.pdf"), none.Proc());
    EXPECT_EQ(none.asked, 0);  // the empty user password opens it without asking
    EXPECT_EQ(PDDocPermRequest(doc, PDPermReqObjDoc, PDPermReqOprCopy), PDPermReqDenied);
    EXPECT_EQ(PDDocPermRequest(doc, PDPermReqObjDoc, PDPermReqOprPrintHigh), PDPermReqGranted);
    // A refused password only answers denied; the document stays open and can be asked again, as
    // the next request does.
    EXPECT_EQ(PDDocPermRequest(doc, PDPermReqObjDoc, PDPermReqOprOpen, "wrong"), PDPermReqDenied);
    // The owner password lifts the restriction.
    EXPECT_EQ(PDDocPermRequest(doc, PDPermReqObjDoc, PDPermReqOprOpen, "admin"), PDPermReqGranted);
    // The same request was denied above. It is the accepted owner password on this handle that
    // changes the answer, so the order of these checks matters.
    EXPECT_EQ(PDDocPermRequest(doc, PDPermReqObjDoc, PDPermReqOprCopy), PDPermReqGranted);
    PDDoc plain = PDDocOpenEx(PdfFixture("content-gs.pdf"));
    EXPECT_EQ(PDDocPermRequest(plain, PDPermReqObjDoc, PDPermReqOprCopy), PDPermReqGranted);
}

TEST_F(PDDocTest, LooksUpNameTrees)
{
    // Object numbers follow the list from 1. The tree's root, object 4, has two leaves whose
    // /Limits give their first and last names, so a lookup can choose the leaf by range.
    const std::string pdf = BuildPdf({
        "<< /Type /Catalog /Pages 2 0 R /Names << /Dests 4 0 R >> >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 10 10] >>",
        "<< /Kids [5 0 R 6 0 R] >>",
        "<< /Limits [(a) (c)] /Names [(a) [3 0 R /Fit] (c) << /D [3 0 R /XYZ 0 0 0] >>] >>",
        "<< /Limits [(m) (z)] /Names [(m) 42 (z) (last)] >>",
    });
    PDDoc doc = PDDocOpenFromMemory(pdf);
    PDNameTree tree = PDDocGetNameTree(doc, "Dests");
    ASSERT_TRUE(PDNameTreeIsValid(tree));
    EXPECT_EQ(CosObjGetType(PDNameTreeLookup(tree, "a")), CosArray);
    EXPECT_EQ(CosObjGetType(PDNameTreeLookup(tree, "c")), CosDict);
    EXPECT_EQ(CosIntegerValue(PDNameTreeLookup(tree, "m")), 42);
    // "b" lies within the limits (a) to (c) but is not listed in that leaf, so falling in the
    // range must not count as being found.
    EXPECT_EQ(CosObjGetType(PDNameTreeLookup(tree, "b")), CosNull);
    EXPECT_FALSE(PDNameTreeIsValid(PDDocGetNameTree(doc, "EmbeddedFiles")));
    // The first element of the destination is a reference to the page, which is turned back into
    // its number, counted from 0.
    EXPECT_EQ(PDPageNumFromCosObj(CosArrayGet(PDNameTreeLookup(tree, "a"), 0)), 0);
}

TEST_F(PDDocTest, EnumeratesEveryFontOnceIncludingForms)
{
    // F1 and F2 both name object 5, which must be reported once. The Courier font, object 7, is
    // reachable only through the resources of the form that the page draws.
    PDDoc doc = PDDocOpenFromMemory(OnePagePdf(
        "BT /F1 12 Tf (a) Tj ET /X Do", "<< /Font << /F1 5 0 R /F2 5 0 R >> /XObject << /X 6 0 R >> >>",
        {"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
         Stream("/Type /XObject /Subtype /Form /BBox [0 0 1 1] /Resources << /Font << /G 7 0 R >> >>", ""),
         "<< /Type /Font /Subtype /Type1 /BaseFont /Courier >>"}));
    std::vector<int32_t> ids;
    PDDocEnumFonts(doc, 0, -1, [&](const CosObj& font, int32_t page) {
        EXPECT_EQ(page, 0);
        ids.push_back(CosObjGetID(font));
        return true;
    });
    EXPECT_EQ(ids, (std::vector<int32_t>{5, 7}));
}

TEST(PdflSession, DocumentsNeedASessionOnTheirThread)
{
    // A new thread starts without a session, whatever the main thread has done.
    std::thread worker([] {
        EXPECT_FALSE(PDFLIsInitialized());
        EXPECT_THROW(PDDocOpenEx(PdfFixture("content-gs.pdf")), PdflError);
        PDFLInitData data;
        data.resourceFolders = {"/tmp/Font", "/tmp/CMap"};
        ASSERT_EQ(PDFLInit(data), 0);
        // Sessions are counted: two successful starts need two ends. The second start brings no
        // folders and must not clear the two set by the first.
        ASSERT_EQ(PDFLInit(PDFLInitData{}), 0);  // nested sessions keep the first folders
        EXPECT_EQ(PDFLGetResourceFolders().size(), 2u);
        PDFLTerm();
        // One end has been called for two starts, so the session is still alive and a document can
        // be opened.
        EXPECT_TRUE(PDFLIsInitialized());
        EXPECT_EQ(PDDocGetNumPages(PDDocOpenEx(PdfFixture("content-gs.pdf"))), 1);
        PDFLTerm();
        EXPECT_FALSE(PDFLIsInitialized());
        PDFLInitData bad;
        // The size field must match the structure; any other value is refused, and no session is
        // started that would need ending.
        bad.size = 12;
        EXPECT_EQ(PDFLInit(bad), kErrBadParameter);
    });
    worker.join();
}

}  // namespace
}  // namespace pdfl::testing

namespace pdfl::testing {
namespace {

TEST(PDDocCorpus, EncryptedFieldFilesOpenWithTheirPasswords)
{
    const std::filesystem::path corpus = CorpusDir();
    if (corpus.empty()) FOLVANE_SKIP_UNLESS_REQUIRED("no developer corpus beside the source tree");
    PdflSession session;
    struct Case {
        const char* file;
        const char* password;
        int32_t pages;
    };
    // One file appears twice, with its user and its owner password, and both must give the same
    // pages. An empty password stands for a file that opens without asking.
    const Case cases[] = {{"rc4-40.pdf", "asdfzxcv", 1},       {"rc4-128.pdf", "test", 4},
                          {"aes128.pdf", "sup", 1},            {"aes256.pdf", "password", 1},
                          {"aes256-user-owner.pdf", "reader", 73}, {"aes256-user-owner.pdf", "admin", 73},
                          {"rc4-owner.pdf", "", 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.file) + " / " + c.password);
        // A wrong password goes first, so the opening has to carry on after a refusal.
        PasswordOffer offer{{"not-it", c.password}};
        PDDoc doc = PDDocOpenEx(corpus / "encrypted" / c.file, offer.Proc());
        EXPECT_EQ(PDDocGetNumPages(doc), c.pages);
        EXPECT_GT(PDEContentGetNumElems(ContentOf(doc)), 0);
        PasswordOffer wrong{{"not-it"}};
        // A file with an empty user password opens whatever is offered, so the refusal can be
        // checked only for the others.
        if (*c.password != '\0') {
            EXPECT_THROW(PDDocOpenEx(corpus / "encrypted" / c.file, wrong.Proc()), PdflError);
        }
    }
}

}  // namespace
}  // namespace pdfl::testing
