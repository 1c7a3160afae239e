// The content probes the engine gives the fonts, on the bitmap Type 3 fonts of the
// developer corpus: every glyph procedure is read, its mask bits and box come out, and
// with the OCR plug-in the glyphs become text.

#include "engine/ContentProbes.h"

#include "engine/PDFDocument.h"
#include "engine/PdfLibrarySession.h"
#include "layout/domains/PDFObjectDomain.h"
#include "pdfmodel/fonts/FontStatistics.h"
#include "pdfmodel/objects/PDFTextRun.h"
#include "platform/pdfl/PDDoc.h"
#include "platform/pdfl/PDPage.h"
#include "tests/engine/EngineTestSupport.h"
#include "tests/engine/Utf16TextFile.h"
#include "tests/support/TestResources.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace {

std::filesystem::path Type3Bitmap()
{
    return folvane::testing::CorpusDir() / "fonts" / "type3-bitmap.pdf";
}

const std::string kRealPlugin = std::string(FOLVANE_BIN_DIR) + "/libBrenvikOCRConsole.so";

class PluginDocument : public PDFDocument {
public:
    bool GetOcrPluginPaths(std::u16string& workingFolder, std::u16string& engineLibrary, int) override
    {
        workingFolder.clear();
        engineLibrary = std::u16string(kRealPlugin.begin(), kRealPlugin.end());
        return true;
    }
};

// Page 1 of a file (the Type 3 file of the corpus unless told) as `document` exports it to
// plain text (empty when it cannot).
std::string FirstPageText(PluginDocument& document, const std::filesystem::path& source = Type3Bitmap())
{
    ScopedTempFolder folder;
    const std::filesystem::path target = folder.Path() / "out.txt";
    const std::vector<PDFDocument::PageRange> first{{1, 1}};
    if (!document.Open(ToU16(source)) || !document.ExportText(ToU16(target), first))
        return {};
    return ReadUtf16TextFile(target);
}

void CollectText(const PDFObjectDomain& domain, std::u16string& text)
{
    for (int i = 0; i < domain.GetCount(); ++i) {
        const PDFObject* object = domain.GetObject(i);
        if (object == nullptr || object->IsDeleted())
            continue;
        if (object->GetType() == kPDFTextRun)
            text += static_cast<const PDFTextRun*>(object)->text;
        else if (object->GetType() == kPDFObjectDomain)
            CollectText(static_cast<const PDFObjectDomain&>(*object), text);
    }
}

TEST(Type3Probes, EveryBitmapGlyphGivesItsBoxAndMaskBits)
{
    PdfLibrarySession session;
    PDFDocument document;
    ASSERT_TRUE(document.Open(ToU16(Type3Bitmap())));
    pdfl::PDPage page = pdfl::PDDocAcquirePage(document.GetPDDoc(), 0);
    const pdfl::CosObj fonts =
        pdfl::CosDictGetKeyString(pdfl::CosDictGetKeyString(pdfl::PDPageGetCosObj(page), "Resources"), "Font");
    EngineType3Probes probes;
    int glyphs = 0, masks = 0;
    pdfl::CosObjEnum(fonts, [&](const pdfl::CosObj&, const pdfl::CosObj& font) {
        const pdfl::CosObj procedures = pdfl::CosDictGetKeyString(font, "CharProcs");
        if (pdfl::CosObjGetType(procedures) != pdfl::CosDict)
            return true;
        pdfl::CosObjEnum(procedures, [&](const pdfl::CosObj&, const pdfl::CosObj& procedure) {
            ++glyphs;
            const std::optional<Type3GlyphContent> content = probes.Probe(procedure, pdfl::CosObj());
            if (!content || content->kind != ContentKind::ImagesOnly)
                return true;
            EXPECT_TRUE(content->bounds.has_value());
            if (content->bounds) {
                EXPECT_LT(content->bounds->left, content->bounds->right);
            }
            const std::size_t rowBytes = (static_cast<std::size_t>(content->maskWidth) + 7) / 8;
            EXPECT_EQ(content->maskBits.size(), rowBytes * static_cast<std::size_t>(content->maskHeight));
            if (!content->maskBits.empty())
                ++masks;
            return true;
        });
        return true;
    });
    pdfl::PDPageRelease(page);
    EXPECT_GT(glyphs, 20);
    EXPECT_EQ(masks, glyphs) << "every glyph of these fonts is one image mask";
}

TEST(Type3Probes, BitmapGlyphsReachRecognition)
{
    PdfLibrarySession session;
    PluginDocument document;
    ASSERT_TRUE(document.Open(ToU16(Type3Bitmap())));
    document.SetKind(kDocumentEpub);
    int width = 0, height = 0;
    PageMargins margins;
    ASSERT_TRUE(document.AnalyzePage(0, width, height, PageMargins{}, margins));
    const ConversionStatistics& statistics = document.GetStatistics();
    EXPECT_EQ(statistics.Get(kStatType3NoContent), 0);
    EXPECT_EQ(statistics.Get(kStatType3NoMask), 0);
    std::u16string text;
    CollectText(document.GetPageDomain(), text);
    int letters = 0;
    for (const char16_t c : text)
        if ((c >= u'\u0400' && c <= u'\u04FF') || (c >= u'A' && c <= u'z'))
            ++letters;
    std::printf("recognised glyphs: %d; letters on page 1: %d of %zu characters\n",
                statistics.Get(kStatType3Recognized), letters, text.size());
    EXPECT_GT(statistics.Get(kStatType3Recognized), 20);
    EXPECT_GT(letters, 100);
}

// Plain-text export runs the same recognition as the e-book formats, and a font whose
// glyphs read mostly Cyrillic takes the Cyrillic reading of its look-alike glyphs (before,
// page 1 read 399 Cyrillic and 732 Latin letters).
TEST(Type3Probes, PlainTextGetsTheRecognisedTextInTheFontsScript)
{
    PdfLibrarySession session;
    PluginDocument document;
    const std::string text = FirstPageText(document);
    ASSERT_FALSE(text.empty());
    int cyrillic = 0, latin = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        if ((byte == 0xD0 || byte == 0xD1) && i + 1 < text.size())
            ++cyrillic, ++i;
        else if ((byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z'))
            ++latin;
    }
    std::printf("plain text of page 1: %d Cyrillic and %d Latin letters\n", cyrillic, latin);
    EXPECT_GT(cyrillic, 600);
    EXPECT_GT(cyrillic, 2 * latin);
}

// Read in the lines the fonts set, the glyphs keep their case and tell letters from digits:
// the first line of page 1 reads "Український правопис" where glyphs read one by one gave
// "УКРа1НСБКИЙ ПРаВОПИС".
TEST(Type3Probes, GlyphsReadInTheirLinesGiveTheWords)
{
    PdfLibrarySession session;
    PluginDocument document;
    const std::string text = FirstPageText(document);
    ASSERT_FALSE(text.empty());
    EXPECT_GT(document.GetStatistics().Get(kStatType3ReadInLine), 50);
    EXPECT_NE(text.find("Український правопис"), std::string::npos) << text.substr(0, 400);
    EXPECT_NE(text.find("Ін-т мовознавства"), std::string::npos) << text.substr(0, 400);
}

// A font that names its glyphs (glyph-list names, a ToUnicode map, names numbering the
// codes) is read by its names, not by bitmaps drawn to be misread (before: "Tuped (bitmap
// qluphs)" in all three fonts).
TEST(Type3Probes, TheFontsOwnNamesWinOverMisreadBitmaps)
{
    PdfLibrarySession session;
    PluginDocument document;
    const std::string text = FirstPageText(
        document, std::filesystem::path(FOLVANE_SOURCE_DIR) / "tests/fixtures/fonts/type3-named-bitmaps.pdf");
    ASSERT_FALSE(text.empty());
    int found = 0;
    for (std::size_t at = text.find("Typed (bitmap glyphs)"); at != std::string::npos;
         at = text.find("Typed (bitmap glyphs)", at + 1))
        ++found;
    EXPECT_EQ(found, 3) << text;
    EXPECT_EQ(document.GetStatistics().Get(kStatType3NumberedNames), 1);
}

} // namespace
