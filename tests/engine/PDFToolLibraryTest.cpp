/*
 * Runs the watermark, bookmark, stamp, attachment and signature tools on small documents and lets
 * separate command-line programs such as qpdf, pdftotext and pdfsig judge what was written. The
 * fixture loads the real plug-in and gives each test a new folder with a copy of the source and an
 * output path where no file exists yet. Each tool call returns a result with a success flag, a
 * message and a detail text; failing calls are checked for their message and, in most tests, for
 * leaving no output. The two load tests at the end use fake plug-ins to check refusal and the
 * request each tool sends.
 */
#include "engine/PDFToolLibrary.h"

#include "foundation/Log.h"
#include "tests/engine/EngineTestSupport.h"
#include "tests/engine/PdfToolsTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <regex>
#include <cctype>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>

using namespace pdftools_testing;

namespace {

const std::string kRealPlugin = std::string(FOLVANE_BIN_DIR) + "/libMolvira.so";
const std::string kFakeFolder = std::string(FOLVANE_TEST_BIN_DIR) + "/pdftoolsplugins/";

std::string ReadAll(const std::filesystem::path& path)
{
    // Binary mode keeps every byte, as the signature and attachment checks need. A file that
    // cannot be opened reads as an empty string, not as an error.
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The files in a folder, by name.
std::vector<std::string> FolderNames(const std::filesystem::path& folder)
{
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    // Directory order is unspecified, so two listings can only be compared once they are sorted.
    std::sort(names.begin(), names.end());
    return names;
}

class PDFToolLibraryTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The assertion below ends the test here if the plug-in is missing, so the test bodies can
        // use the pointer without a check of their own.
        library = PDFToolLibrary::LoadIfPresent(kRealPlugin);
        ASSERT_TRUE(library);
        source = folder.Path() / "source.pdf";
        std::filesystem::copy_file(EngineFixture("two-pages.pdf"), source);
        // Only a path: the file must not exist yet, because several tests take its absence as
        // proof that nothing was written.
        output = folder.Path() / "out.pdf";
    }

    // A self-signed certificate made by openssl: the PEM key and certificate, and the
    // PKCS#12 file holding both under `password`.
    struct Identity {
        std::filesystem::path pem, p12, legacyP12;
    };
    // Makes one key and certificate, then packs them in three ways under the same password. The
    // checks are EXPECT and not ASSERT because the fatal form needs a function returning void. The
    // file names are fixed, so a second call in the same test would overwrite the first identity.
    Identity MakeIdentity(const std::string& password)
    {
        Identity identity{folder.Path() / "signer.pem", folder.Path() / "signer.p12", folder.Path() / "legacy.p12"};
        const std::string key = (folder.Path() / "key.pem").string(), cert = (folder.Path() / "cert.pem").string();
        // With -nodes the key is written unencrypted, so the commands after this one can read it
        // without a password.
        const RunResult made = RunProgram({"openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "30",
                                           "-subj", "/CN=Folvane Test Signer", "-keyout", key, "-out", cert});
        EXPECT_EQ(made.status, 0) << made.out;
        const RunResult packed = RunProgram({"openssl", "pkcs12", "-export", "-inkey", key, "-in", cert, "-out",
                                             identity.p12.string(), "-passout", "pass:" + password});
        EXPECT_EQ(packed.status, 0) << packed.out;
        // As older systems export them: the key under RC2 and 3DES.
        const RunResult legacy = RunProgram({"openssl", "pkcs12", "-export", "-legacy", "-inkey", key, "-in", cert,
                                             "-out", identity.legacyP12.string(), "-passout", "pass:" + password});
        EXPECT_EQ(legacy.status, 0) << legacy.out;
        // The PEM form: the certificate and the key encrypted with the same password.
        const RunResult encrypted = RunProgram({"openssl", "pkey", "-in", key, "-aes256", "-passout",
                                                "pass:" + password, "-out", (folder.Path() / "key-enc.pem").string()});
        EXPECT_EQ(encrypted.status, 0) << encrypted.out;
        // The certificate and the encrypted key go into one file, since the sign settings have
        // room for a single certificate path.
        WriteFile(identity.pem, ReadAll(cert) + ReadAll(folder.Path() / "key-enc.pem"));
        return identity;
    }

    // Declared first and so destroyed last, after the library has been released.
    ScopedTempFolder folder;
    std::unique_ptr<PDFToolLibrary> library;
    std::filesystem::path source, output;
};

// pdftotext reads diagonal text one letter per line; the letters are compared without
// the breaks.
std::string WithoutBlanks(std::string text)
{
    // The lambda takes unsigned char because isspace is undefined for negative values, which the
    // bytes of UTF-8 letters can be where char is signed.
    text.erase(std::remove_if(text.begin(), text.end(), [](unsigned char c) { return std::isspace(c); }), text.end());
    return text;
}

TEST_F(PDFToolLibraryTest, WatermarkIsDrawnOnTheChosenPages)
{
    WatermarkSettings settings;
    settings.text = u"CONFIDENTIAL";
    // The page list is text and counts from 1. An empty list, used further down, means every page.
    settings.pages = u"2";
    const PDFToolResult result = library->RunWatermarkTool(ToU16(source), ToU16(output), settings);
    ASSERT_TRUE(result.success) << result.detail;
    EXPECT_TRUE(QpdfCheck(output.string()));
    const std::string first = RunProgram({"pdftotext", "-f", "1", "-l", "1", output.string(), "-"}).out;
    // In -raw mode the text comes in the order of the content stream, so the page's own sentence
    // is not mixed with the diagonal letters drawn across it.
    const std::string second = RunProgram({"pdftotext", "-raw", "-f", "2", "-l", "2", output.string(), "-"}).out;
    EXPECT_EQ(WithoutBlanks(first).find("CONFIDENTIAL"), std::string::npos) << first;
    EXPECT_NE(WithoutBlanks(second).find("CONFIDENTIAL"), std::string::npos) << second;
    // The page's own text is still there.
    EXPECT_NE(second.find("Page two of the engine fixture."), std::string::npos) << second;

    // Level text under the content of every page, with a letter outside ASCII.
    settings.pages.clear();
    settings.behind = true;
    // Level text comes out of pdftotext in one line, so the search below can do without
    // WithoutBlanks.
    settings.rotation = 0;
    settings.fontSize = 20;
    settings.text = u"Entwurf \u00fcber alles";
    // The output still exists from the first run, so this also shows that an earlier result is
    // replaced.
    ASSERT_TRUE(library->RunWatermarkTool(ToU16(source), ToU16(output), settings).success);
    EXPECT_EQ(PageCount(output.string()), 2);
    const std::string text = Text(output.string());
    // The literal is split after the two bytes of the umlaut because a hex escape takes every hex
    // digit that follows, and the "b" of "ber" is one.
    const std::string expected = "Entwurf \xc3\xbc" "ber alles";
    ASSERT_NE(text.find(expected), std::string::npos) << text;
    // The first and last places found differ only if the text occurs at least twice, once for each
    // of the two pages.
    EXPECT_NE(text.find(expected), text.rfind(expected)) << text;
}

// Text beyond the standard face's encoding is drawn in an embedded installed face with a
// Unicode map, so readers get every character back.
TEST_F(PDFToolLibraryTest, TextBeyondWinAnsiKeepsItsCharacters)
{
    WatermarkSettings watermark;
    watermark.text = u"\u0423\u0422\u0412\u0415\u0420\u0416\u0414\u0415\u041d\u041e \u03b1\u03b2\u03b3";
    watermark.rotation = 0;
    watermark.fontSize = 18;
    const std::filesystem::path marked = folder.Path() / "marked.pdf";
    ASSERT_TRUE(library->RunWatermarkTool(ToU16(source), ToU16(marked), watermark).success);
    StampSettings stamp;
    stamp.text = u"\u0427\u0435\u0440\u043d\u043e\u0432\u0438\u043a \u2713";
    // The stamp goes onto the watermarked file, so the one output read below has to carry both
    // texts.
    ASSERT_TRUE(library->RunStampTool(ToU16(marked), ToU16(output), stamp).success);
    EXPECT_TRUE(QpdfCheck(output.string()));
    const std::string text = Text(output.string());
    // The expected strings are the UTF-8 bytes of the same characters; U+0423, for example, is D0
    // A3.
    EXPECT_NE(text.find("\xd0\xa3\xd0\xa2\xd0\x92\xd0\x95\xd0\xa0\xd0\x96\xd0\x94\xd0\x95\xd0\x9d\xd0\x9e \xce\xb1\xce\xb2\xce\xb3"),
              std::string::npos) << text;
    EXPECT_NE(text.find("\xd0\xa7\xd0\xb5\xd1\x80\xd0\xbd\xd0\xbe\xd0\xb2\xd0\xb8\xd0\xba \xe2\x9c\x93"), std::string::npos) << text;
    const std::string fonts = RunProgram({"pdffonts", output.string()}).out;
    // This type in the pdffonts list stands for a composite TrueType font, whose codes are not
    // limited to the 256 of a simple font.
    EXPECT_NE(fonts.find("CID TrueType"), std::string::npos) << fonts;
}

TEST_F(PDFToolLibraryTest, WatermarkStaysWholeOnAPageWhoseContentEndsInsideAnArray)
{
    // The array is never closed, so drawing operators put directly behind this content would be
    // read as part of it and the mark would be lost.
    const std::string content = "BT /F1 24 Tf 20 150 Td (Kept) Tj ET [ 1 2";
    const std::filesystem::path broken = folder.Path() / "broken-content.pdf";
    // Objects are numbered by their place in the list: 2 is the page tree, 3 the font, 4 the page
    // and 5 its content. Adding one in the middle means changing the references. The stream length
    // is computed, so the content can be edited freely.
    WriteFile(broken, pdfl::testing::BuildPdf({
                          "<< /Type /Catalog /Pages 2 0 R >>",
                          "<< /Type /Pages /Kids [4 0 R] /Count 1 >>",
                          "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
                          "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 300] /Resources << /Font << /F1 3 0 R >> >> "
                          "/Contents 5 0 R >>",
                          "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream",
                      }));
    WatermarkSettings settings;
    settings.text = u"MARKED";
    ASSERT_TRUE(library->RunWatermarkTool(ToU16(broken), ToU16(output), settings).success);
    const std::string text = RunProgram({"pdftotext", "-raw", output.string(), "-"}).out;
    EXPECT_NE(WithoutBlanks(text).find("MARKED"), std::string::npos) << text;
    EXPECT_NE(text.find("Kept"), std::string::npos) << text;
}

TEST_F(PDFToolLibraryTest, BookmarkBecomesTheLastOutlineItem)
{
    const std::filesystem::path marked = folder.Path() / "marked.pdf";
    WriteFile(marked, MultiPagePdf(3));
    // The page number counts from 1, matching the destpageposfrom1 value of 2 looked for below.
    BookmarkSettings settings{u"Chapter \u00e9t\u00e9", 2};
    ASSERT_TRUE(library->RunBookmarkTool(ToU16(marked), ToU16(output), settings).success);
    EXPECT_TRUE(QpdfCheck(output.string()));
    EXPECT_EQ(OutlineCount(output.string()), 4);
    const std::string json = RunProgram({"qpdf", "--json", "--json-key=outlines", output.string()}).out;
    // The place of the new title anchors the next checks. It must come after "Mark 3", the last
    // old item. Then the nearest page key before it is searched twice, once with any value and
    // once with 2; the two searches agree only if that nearest key has a value starting with 2.
    const std::size_t at = json.find("Chapter \xc3\xa9t\xc3\xa9");
    ASSERT_NE(at, std::string::npos) << json;
    EXPECT_GT(at, json.find("Mark 3"));
    // Keys come sorted, so the item's page stands before its title.
    EXPECT_EQ(json.rfind("\"destpageposfrom1\": ", at), json.rfind("\"destpageposfrom1\": 2", at)) << json;

    // A document without outlines gets one.
    ASSERT_TRUE(library->RunBookmarkTool(ToU16(source), ToU16(output), {u"Start", 1}).success);
    EXPECT_EQ(OutlineCount(output.string()), 1);
    // A page the document does not have is refused, and nothing is written.
    std::filesystem::remove(output);
    // The source has two pages, so 3 is the first number out of range.
    const PDFToolResult beyond = library->RunBookmarkTool(ToU16(source), ToU16(output), {u"Far", 3});
    EXPECT_FALSE(beyond.success);
    EXPECT_EQ(beyond.message, u"Failed.");
    EXPECT_FALSE(std::filesystem::exists(output));
}

TEST_F(PDFToolLibraryTest, StampIsAnAnnotationWithItsText)
{
    StampSettings settings;
    settings.text = u"APPROVED";
    settings.position = StampPosition::BottomLeft;
    ASSERT_TRUE(library->RunStampTool(ToU16(source), ToU16(output), settings).success);
    EXPECT_TRUE(QpdfCheck(output.string()));
    // Version 1 of qpdf's JSON writes strings as they are. Version 2 puts a "u:" or "b:" in front,
    // and the search for the contents would fail.
    const std::string json = RunProgram({"qpdf", "--json=1", "--json-key=objects", output.string()}).out;
    std::size_t stamps = 0;
    for (std::size_t at = json.find("\"/Subtype\": \"/Stamp\""); at != std::string::npos;
         at = json.find("\"/Subtype\": \"/Stamp\"", at + 1))
        ++stamps;
    // No page list was set, so both pages of the source get one stamp.
    EXPECT_EQ(stamps, 2u);
    EXPECT_NE(json.find("\"/Contents\": \"APPROVED\""), std::string::npos) << json.substr(0, 2000);
    const std::string text = Text(output.string());
    EXPECT_NE(text.find("APPROVED"), std::string::npos) << text;

    // On a page shown turned by 90 degrees, "top right" as shown is the top left of the
    // page's own space, and the stamp is 36 points wide there (its height as shown).
    const std::filesystem::path turned = folder.Path() / "turned.pdf";
    // Only page 1 is turned; page 2 keeps its usual rectangle, which is why one match among the
    // two is enough below.
    ASSERT_EQ(RunProgram({"qpdf", source.string(), "--rotate=+90:1", turned.string()}).status, 0);
    settings.position = StampPosition::TopRight;
    ASSERT_TRUE(library->RunStampTool(ToU16(turned), ToU16(output), settings).success);
    const std::string objects = RunProgram({"qpdf", "--json=1", "--json-key=objects", output.string()}).out;
    std::smatch rect;
    // Captures the four numbers of a rectangle in PDF order: left, bottom, right, top.
    const std::regex pattern(R"re("/Rect": \[\s*([-0-9.]+),\s*([-0-9.]+),\s*([-0-9.]+),\s*([-0-9.]+))re");
    std::vector<std::array<double, 4>> rects;
    for (auto it = std::sregex_iterator(objects.begin(), objects.end(), pattern); it != std::sregex_iterator(); ++it)
        rects.push_back({std::stod((*it)[1]), std::stod((*it)[2]), std::stod((*it)[3]), std::stod((*it)[4])});
    // One rectangle per stamp and page; more would mean that other annotations are being measured
    // as well.
    ASSERT_EQ(rects.size(), 2u) << objects;
    bool found = false;
    // With a margin of 36 points the left edge is 36, the right edge 36 + 36 = 72 and the top edge
    // 842 - 36 = 806. These are whole numbers, so an exact comparison of doubles works.
    for (const auto& r : rects)
        found |= r[0] == 36 && r[2] == 72 && r[3] == 806;  // page 1: 595 x 842, turned
    EXPECT_TRUE(found) << objects;
}

TEST_F(PDFToolLibraryTest, AttachmentIsEmbeddedWithItsBytes)
{
    const std::filesystem::path data = folder.Path() / "notes.txt";
    // The length is given because a plain literal would end at the zero byte: 14 characters, the
    // zero and 8 more make 23.
    WriteFile(data, std::string("attached bytes\0and more", 23));
    AttachmentSettings settings{ToU16(data), u"Meeting notes"};
    ASSERT_TRUE(library->RunAttachmentTool(ToU16(source), ToU16(output), settings).success);
    EXPECT_TRUE(QpdfCheck(output.string()));
    const RunResult list = RunProgram({"qpdf", "--list-attachments", output.string()});
    EXPECT_NE(list.out.find("notes.txt"), std::string::npos) << list.out;
    const RunResult shown = RunProgram({"qpdf", "--show-attachment=notes.txt", output.string()});
    // Compares all 23 bytes, so an attachment cut at the zero would fail here.
    EXPECT_EQ(shown.out, std::string("attached bytes\0and more", 23));
    const std::string json = RunProgram({"qpdf", "--json", "--json-key=attachments", output.string()}).out;
    EXPECT_NE(json.find("Meeting notes"), std::string::npos) << json;

    // A second file of the same name keeps the first.
    const std::filesystem::path twice = folder.Path() / "twice.pdf";
    // The input is the output of the first run, which already holds notes.txt; the new entry gets
    // " (2)" and the old one stays.
    ASSERT_TRUE(library->RunAttachmentTool(ToU16(output), ToU16(twice), settings).success);
    const std::string both = RunProgram({"qpdf", "--list-attachments", twice.string()}).out;
    EXPECT_NE(both.find("notes.txt (2)"), std::string::npos) << both;

    // The file of the successful run has to go first, or the check for a missing output below
    // would find it.
    std::filesystem::remove(output);
    const PDFToolResult missing =
        library->RunAttachmentTool(ToU16(source), ToU16(output), {ToU16(folder.Path() / "absent.txt"), u""});
    EXPECT_FALSE(missing.success);
    EXPECT_EQ(missing.message, u"Could not open file " + ToU16(folder.Path() / "absent.txt"));
    EXPECT_FALSE(std::filesystem::exists(output));
}

TEST_F(PDFToolLibraryTest, SignatureVerifiesWithPdfsig)
{
    const Identity identity = MakeIdentity("s3cret-Pa55");
    // The same password opens all three forms, and each pass writes over the output of the one
    // before.
    for (const auto& certificate : {identity.p12, identity.pem, identity.legacyP12}) {
        SCOPED_TRACE(certificate.string());
        SignSettings settings;
        settings.certificate = ToU16(certificate);
        settings.password = u"s3cret-Pa55";
        settings.reason = u"Approval";
        settings.location = u"Berlin";
        const PDFToolResult result = library->RunSignTool(ToU16(source), ToU16(output), settings);
        ASSERT_TRUE(result.success) << result.detail;
        EXPECT_TRUE(QpdfCheck(output.string()));
        const RunResult verified = RunProgram({"pdfsig", output.string()});
        // This confirms the signature over the bytes it covers; "Total document signed" below adds
        // that those bytes make up the whole file and not just a part of it.
        EXPECT_NE(verified.out.find("Signature is Valid."), std::string::npos) << verified.out;
        EXPECT_NE(verified.out.find("adbe.pkcs7.detached"), std::string::npos) << verified.out;
        EXPECT_NE(verified.out.find("Total document signed"), std::string::npos) << verified.out;
        EXPECT_NE(verified.out.find("Folvane Test Signer"), std::string::npos) << verified.out;
        // Signing must not change the readable text of the pages.
        EXPECT_EQ(Text(output.string()), Text(source.string()));

        // One changed byte in the signed ranges breaks the signature.
        std::string bytes = ReadAll(output);
        const std::size_t at = bytes.find("Page one");
        // The words can be found only where the page content is stored uncompressed, so otherwise
        // the tampering check is skipped. Replacing one letter by another keeps the file length,
        // and with it the signed ranges, in place.
        if (at != std::string::npos) {
            bytes[at] = 'X';
            WriteFile(folder.Path() / "tampered.pdf", bytes);
            const RunResult tampered = RunProgram({"pdfsig", (folder.Path() / "tampered.pdf").string()});
            EXPECT_EQ(tampered.out.find("Signature is Valid."), std::string::npos) << tampered.out;
        }
    }
    // A signed document is not signed again: the rewrite would break its signature.
    const std::filesystem::path again = folder.Path() / "again.pdf";
    SignSettings settings{ToU16(identity.p12), u"s3cret-Pa55", u"", u"", u""};
    // The input is the output of the last pass above, which already carries a signature.
    const PDFToolResult twice = library->RunSignTool(ToU16(output), ToU16(again), settings);
    EXPECT_FALSE(twice.success);
    EXPECT_EQ(twice.message, u"out.pdf is signed already; signing it again would break that signature.");
    EXPECT_FALSE(std::filesystem::exists(again));
}

// Bad input never leaves an output or a temporary file behind, and says why.
TEST_F(PDFToolLibraryTest, BadInputGivesItsMessageAndNoOutput)
{
    const Identity identity = MakeIdentity("right");
    const std::filesystem::path encrypted = folder.Path() / "locked.pdf";
    std::filesystem::copy_file(EngineFixture("latin-password-rc4.pdf"), encrypted);
    const std::filesystem::path damaged = folder.Path() / "damaged.pdf";
    std::filesystem::copy_file(EngineFixture("truncated.pdf"), damaged);
    const std::filesystem::path garbage = folder.Path() / "garbage.p12";
    WriteFile(garbage, "not a certificate");
    // This message gives the bare file name, while the ones about opening files and certificates
    // carry the whole path.
    const std::u16string encryptedMessage = u"File \"locked.pdf\" is password protected.";
    const std::u16string damagedMessage = u"Could not open file " + ToU16(damaged);

    struct Case {
        const char* name;
        // The call is kept as a function, so nothing runs while the table is built and each tool
        // starts only inside the loop, after the folder has been listed.
        std::function<PDFToolResult()> run;
        std::u16string message;
    };
    const std::u16string out = ToU16(output);
    // The lambdas capture by reference, so the paths and the identity must outlive the loop. The
    // row with the page list has to spell out all the fields ahead of it; "2-1" is a range that
    // runs backwards.
    const std::vector<Case> cases = {
        {"watermark of an encrypted file",
         [&] { return library->RunWatermarkTool(ToU16(encrypted), out, {u"X"}); }, encryptedMessage},
        {"bookmark of an encrypted file",
         [&] { return library->RunBookmarkTool(ToU16(encrypted), out, {u"X", 1}); }, encryptedMessage},
        {"signature of an encrypted file",
         [&] { return library->RunSignTool(ToU16(encrypted), out, {ToU16(identity.p12), u"right"}); },
         encryptedMessage},
        {"stamp of a damaged file", [&] { return library->RunStampTool(ToU16(damaged), out, {u"X"}); },
         damagedMessage},
        {"attachment to a damaged file",
         [&] { return library->RunAttachmentTool(ToU16(damaged), out, {ToU16(identity.pem), u""}); },
         damagedMessage},
        {"wrong certificate password",
         [&] { return library->RunSignTool(ToU16(source), out, {ToU16(identity.p12), u"wrong"}); },
         u"Could not load the certificate " + ToU16(identity.p12) + u"."},
        {"wrong PEM key password",
         [&] { return library->RunSignTool(ToU16(source), out, {ToU16(identity.pem), u"wrong"}); },
         u"Could not load the certificate " + ToU16(identity.pem) + u"."},
        {"certificate that is no certificate",
         [&] { return library->RunSignTool(ToU16(source), out, {ToU16(garbage), u"right"}); },
         u"Could not load the certificate " + ToU16(garbage) + u"."},
        {"output over the source",
         [&] { return library->RunWatermarkTool(ToU16(source), ToU16(source), {u"X"}); }, u"Failed."},
        {"page list that does not parse",
         [&] { return library->RunWatermarkTool(ToU16(source), out, {u"X", 0, 30, 45, 0, false, u"2-1"}); },
         u"Failed."},
        {"empty watermark text", [&] { return library->RunWatermarkTool(ToU16(source), out, {}); }, u"Failed."},
    };
    // Taken after all input files were made and before the first tool runs. Comparing the whole
    // listing catches a leftover in this folder under any name, not only the output.
    const std::vector<std::string> before = FolderNames(folder.Path());
    const std::string sourceBytes = ReadAll(source);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const PDFToolResult result = c.run();
        EXPECT_FALSE(result.success);
        EXPECT_EQ(result.message, c.message) << result.detail;
        EXPECT_EQ(FolderNames(folder.Path()), before);
    }
    // The listing shows names only. A source that was overwritten in place, as the row with the
    // same input and output path tries, would show up here.
    EXPECT_EQ(ReadAll(source), sourceBytes);
}

TEST_F(PDFToolLibraryTest, OutputFolderThatCannotBeWrittenIsReported)
{
    // The parent folder does not exist, so the failure comes from writing, with a source that is
    // in order.
    const std::filesystem::path absent = folder.Path() / "no-such-folder" / "out.pdf";
    const PDFToolResult result = library->RunStampTool(ToU16(source), ToU16(absent), {u"X"});
    EXPECT_FALSE(result.success);
    EXPECT_EQ(result.message, u"Could not write file " + ToU16(absent));
}

TEST_F(PDFToolLibraryTest, PasswordsNeverReachTheLog)
{
    const std::filesystem::path log = folder.Path() / "tools.log";
    // The log has to be open before the tools run, or there would be nothing to search.
    ASSERT_TRUE(OpenLog(ToU16(log)));
    const Identity identity = MakeIdentity("Very-Secret-42");
    // One signature succeeds and one fails, so the log is searched after both outcomes.
    EXPECT_TRUE(library->RunSignTool(ToU16(source), ToU16(output), {ToU16(identity.p12), u"Very-Secret-42"}).success);
    EXPECT_FALSE(library->RunSignTool(ToU16(source), ToU16(output), {ToU16(identity.p12), u"Wrong-Secret-43"}).success);
    // Closed before it is read, so that the file is complete.
    CloseLog();
    const std::string bytes = ReadAll(log);
    // The log holds 16-bit characters, so two bytes make one. They are copied because a cast of
    // the byte buffer would break the aliasing rules.
    std::u16string text(bytes.size() / 2, u'\0');
    std::memcpy(text.data(), bytes.data(), text.size() * 2);
    // Shows that the log was written and decoded correctly; without it the next check would also
    // pass on an empty log.
    EXPECT_NE(text.find(u"signature: done"), std::u16string::npos);
    // Both passwords contain this word, so one search covers the right and the wrong one.
    EXPECT_EQ(text.find(u"Secret"), std::u16string::npos);
}

TEST(PDFToolLibraryLoadTest, MissingOrForeignPluginIsNotOffered)
{
    // The first path leads to no file and the other two to fakes that must be turned down. All
    // three have to look the same to the caller.
    for (const std::string& path : {kFakeFolder + "absent.so", kFakeFolder + "libfake_molvira_oldversion.so",
                                    kFakeFolder + "libfake_molvira_nosign.so"}) {
        SCOPED_TRACE(path);
        // There are two ways to load: this one reports failure as an empty result, while the
        // constructor below throws.
        EXPECT_FALSE(PDFToolLibrary::LoadIfPresent(path));
        try {
            PDFToolLibrary library(path);
            ADD_FAILURE() << "loaded";
        } catch (const std::runtime_error& error) {
            // The text is fixed: it gives this name whatever path was asked for.
            EXPECT_STREQ(error.what(), "Could not load Molvira.dll");
        }
    }
}

TEST(PDFToolLibraryLoadTest, EachToolGetsItsRecord)
{
    auto library = PDFToolLibrary::LoadIfPresent(kFakeFolder + "libfake_molvira_good.so");
    ASSERT_TRUE(library);
    // The good fake answers with a description of the request in the detail text, its field names
    // in the order sent. A field that is renamed, dropped or moved therefore changes the string.
    EXPECT_EQ(library->RunWatermarkTool(u"a.pdf", u"b.pdf", {u"W"}).detail,
              "317 76 0 0 0 source output text size opacity rotation color behind pages");
    EXPECT_EQ(library->RunBookmarkTool(u"a.pdf", u"b.pdf", {u"B", 1}).detail, "318 76 0 0 0 source output title page");
    EXPECT_EQ(library->RunStampTool(u"a.pdf", u"b.pdf", {u"S"}).detail,
              "327 76 0 0 0 source output text position color pages");
    EXPECT_EQ(library->RunAttachmentTool(u"a.pdf", u"b.pdf", {u"f"}).detail,
              "333 76 0 0 0 source output file description");
    EXPECT_EQ(library->RunSignTool(u"a.pdf", u"b.pdf", {u"c", u"p"}).detail,
              "334 76 0 0 0 source output certificate password reason location name");
    // A value with a zero character would cut the request short; it never reaches the plug-in.
    const PDFToolResult cut = library->RunWatermarkTool(u"a.pdf", u"b.pdf", {std::u16string(u"W\0X", 3)});
    // The text was built with an explicit length of 3, since the plain literal would end at the
    // zero and arrive as a valid "W".
    EXPECT_FALSE(cut.success);
    EXPECT_EQ(cut.message, u"Failed.");
    // The object stays usable after Unload: the next call returns an ordinary failed result with
    // the load message.
    library->Unload();
    EXPECT_EQ(library->RunBookmarkTool(u"a.pdf", u"b.pdf", {u"B", 1}).message, u"Could not load Molvira.dll");
}

} // namespace
