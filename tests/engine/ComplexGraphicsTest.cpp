// Pages of thousands of vector shapes become one picture behind their text: in the
// analysed page, and in a Word document read back by antiword and olefile.

#include "engine/ImageEncoding.h"
#include "engine/PDFDocument.h"
#include "engine/PdfLibrarySession.h"
#include "layout/domains/PDFObjectDomain.h"
#include "pdfmodel/objects/PDFImage.h"
#include "pdfmodel/objects/PDF_IMAGE_DATA.h"
#include "tests/engine/EngineTestSupport.h"
#include "tests/support/RunCommand.h"
#include "tests/support/TestResources.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

namespace {

// A letter page with `shapes` separate small filled squares in a grid, each in its own
// colour, and one line of text above them (or only the squares).
std::filesystem::path WriteShapesPage(const std::filesystem::path& folder, int shapes, bool withText,
                                      bool whiteShapes = false)
{
    std::string content;
    if (withText)
        content += "BT /F1 14 Tf 72 740 Td (Dense vector art below) Tj ET\n";
    for (int i = 0; i < shapes; ++i) {
        const int column = i % 80;
        const int row = i / 80;
        char line[128];
        const double red = whiteShapes ? 1 : (i % 7) / 7.0;
        const double green = whiteShapes ? 1 : (i % 11) / 11.0;
        const double blue = whiteShapes ? 1 : (i % 13) / 13.0;
        std::snprintf(line, sizeof line, "%.3f %.3f %.3f rg %d %d 4 4 re f\n", red, green, blue, 36 + column * 7,
                      700 - row * 7);
        content += line;
    }
    return WriteObjectsPdf(
        folder / ("shapes-" + std::to_string(shapes) + (withText ? "-text" : "") + (whiteShapes ? "-white" : "") + ".pdf"),
        {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
         "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R "
         "/Resources << /Font << /F1 5 0 R >> >> >>",
         "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "endstream",
         "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"});
}

struct Census {
    int shapes = 0;
    int renderedImages = 0;
    int textRuns = 0;
    const PDFImage* picture = nullptr;
};

void Count(const PDFObjectDomain& domain, Census& census)
{
    for (int i = 0; i < domain.GetCount(); ++i) {
        const PDFObject* object = domain.GetObject(i);
        if (!IsLive(object))
            continue;
        if (IsDomainKind(object)) {
            Count(static_cast<const PDFObjectDomain&>(*object), census);
        } else if (object->GetType() == kPDFShape) {
            ++census.shapes;
        } else if (object->GetType() == kPDFTextRun) {
            ++census.textRuns;
        } else if (object->GetType() == kPDFImage && static_cast<const PDFImage*>(object)->rendered) {
            ++census.renderedImages;
            census.picture = static_cast<const PDFImage*>(object);
        }
    }
}

// Analyses the document's first page as a document of the kind and counts what it holds;
// the page's size in width and height.
Census AnalyseFirstPage(PDFDocument& document, DocumentKind kind, int& width, int& height)
{
    document.SetKind(kind);
    PageMargins margins;
    EXPECT_TRUE(document.AnalyzePage(0, width, height, PageMargins{}, margins));
    Census census;
    Count(document.GetPageDomain(), census);
    return census;
}

class ComplexGraphicsTest : public ::testing::Test {
protected:
    Census Analyse(const std::filesystem::path& pdf, DocumentKind kind = kDocumentDoc)
    {
        PDFDocument document;
        EXPECT_TRUE(document.Open(ToU16(pdf)));
        int width = 0, height = 0;
        const Census census = AnalyseFirstPage(document, kind, width, height);
        if (census.picture) {
            EXPECT_EQ(census.picture->bounds.left, 0);
            EXPECT_EQ(census.picture->bounds.top, 0);
            EXPECT_EQ(census.picture->bounds.right, width);
            EXPECT_EQ(census.picture->bounds.bottom, height);
            EXPECT_EQ(census.picture->zOrder, INT32_MIN);
            const PDF_IMAGE_DATA* record = census.picture->GetImageData();
            EXPECT_EQ(record->width, 2550);  // 300 dpi
            EXPECT_EQ(record->height, 3300);
        }
        return census;
    }

    PdfLibrarySession m_session;
    ScopedTempFolder m_folder;
};

TEST_F(ComplexGraphicsTest, MoreThan3500ShapesBecomeOnePictureBehindTheText)
{
    const Census dense = Analyse(WriteShapesPage(m_folder.Path(), 3501, true));
    EXPECT_EQ(dense.shapes, 0);
    EXPECT_EQ(dense.renderedImages, 1);
    EXPECT_GT(dense.textRuns, 10);  // the text stays text

    const Census limit = Analyse(WriteShapesPage(m_folder.Path(), 3500, true));
    EXPECT_EQ(limit.shapes, 3500);
    EXPECT_EQ(limit.renderedImages, 0);
}

TEST_F(ComplexGraphicsTest, PictureOfNothingButPaperIsLeftOut)
{
    // White squares on white paper: the shapes go, and no picture comes.
    const Census white = Analyse(WriteShapesPage(m_folder.Path(), 3600, true, true));
    EXPECT_EQ(white.shapes, 0);
    EXPECT_EQ(white.renderedImages, 0);
    EXPECT_GT(white.textRuns, 10);
}

TEST_F(ComplexGraphicsTest, TextExportKeepsItsShapesAlone)
{
    const Census text = Analyse(WriteShapesPage(m_folder.Path(), 3600, true), kDocumentText);
    EXPECT_EQ(text.renderedImages, 0);
}

// A second analysis of the page in the same document takes the drawn picture kept from
// the first: the same record as a fresh document draws, with a new id; a page drawn for
// another switch setting is drawn again.
TEST_F(ComplexGraphicsTest, ASecondExportTakesTheDrawnPictureKeptFromTheFirst)
{
    const std::filesystem::path pdf = WriteShapesPage(m_folder.Path(), 3600, true);
    const auto analyse = [](PDFDocument& document, DocumentKind kind) -> PDF_IMAGE_DATA {
        int width = 0, height = 0;
        const Census census = AnalyseFirstPage(document, kind, width, height);
        EXPECT_NE(census.picture, nullptr);
        return census.picture != nullptr ? *census.picture->GetImageData() : PDF_IMAGE_DATA{};
    };
    PDFDocument fresh;
    ASSERT_TRUE(fresh.Open(ToU16(pdf)));
    const PDF_IMAGE_DATA drawn = analyse(fresh, kDocumentDoc);
    ASSERT_FALSE(drawn.Bytes().empty());

    PDFDocument twice;
    ASSERT_TRUE(twice.Open(ToU16(pdf)));
    const PDF_IMAGE_DATA first = analyse(twice, kDocumentEpub);
    const PDF_IMAGE_DATA second = analyse(twice, kDocumentDoc);
    EXPECT_EQ(second.Bytes(), drawn.Bytes());
    EXPECT_EQ(second.Bytes(), first.Bytes());
    EXPECT_EQ(second.format, drawn.format);
    EXPECT_EQ(second.uniformColor, drawn.uniformColor);
    EXPECT_EQ(second.isGray, drawn.isGray);
    EXPECT_EQ(second.width, drawn.width);
    EXPECT_GT(second.id, first.id);

    // Without smoothing the page is drawn anew, not taken from the smoothed drawing.
    twice.SetSmoothing(false);
    PDFDocument rough;
    ASSERT_TRUE(rough.Open(ToU16(pdf)));
    rough.SetSmoothing(false);
    EXPECT_EQ(analyse(twice, kDocumentDoc).Bytes(), analyse(rough, kDocumentDoc).Bytes());
}

// The pixels a drawn page keeps for the e-book writer are those its PNG decodes to, for
// a colour page and for a black-and-white one (kept as one bit a pixel).
TEST_F(ComplexGraphicsTest, KeptPixelsOfADrawnPageAreThoseItsPngDecodesTo)
{
    std::string blackSquares;
    for (int i = 0; i < 3600; ++i)
        blackSquares += std::to_string(36 + i % 80 * 7) + " " + std::to_string(700 - i / 80 * 7) + " 4 4 re f\n";
    const std::filesystem::path black = WriteObjectsPdf(
        m_folder.Path() / "black.pdf",
        {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
         "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R >>",
         "<< /Length " + std::to_string(blackSquares.size()) + " >>\nstream\n" + blackSquares + "endstream"});
    struct Case {
        std::filesystem::path pdf;
        int keptBpp;
    };
    for (const Case& c : {Case{WriteShapesPage(m_folder.Path(), 3600, true), 24}, Case{black, 1}}) {
        SCOPED_TRACE(c.pdf.filename().string());
        PDFDocument document;
        ASSERT_TRUE(document.Open(ToU16(c.pdf)));
        int width = 0, height = 0;
        const Census census = AnalyseFirstPage(document, kDocumentEpub, width, height);
        ASSERT_NE(census.picture, nullptr);
        const PDF_IMAGE_DATA& record = *census.picture->GetImageData();
        ASSERT_NE(record.pixels, nullptr);
        EXPECT_EQ(record.pixels->GetBpp(), c.keptBpp);

        PDF_IMAGE_DATA bytesOnly = record;
        bytesOnly.pixels.reset();
        imaging::CxImage decoded;
        imaging::CxImage kept;
        ASSERT_TRUE(DecodeImageData(bytesOnly, decoded));
        ASSERT_TRUE(DecodeImageData(record, kept));
        ASSERT_EQ(kept.GetWidth(), decoded.GetWidth());
        ASSERT_EQ(kept.GetHeight(), decoded.GetHeight());
        ASSERT_EQ(kept.GetBpp(), decoded.GetBpp());
        EXPECT_EQ(kept.GetXDPI(), decoded.GetXDPI());
        EXPECT_EQ(kept.GetYDPI(), decoded.GetYDPI());
        EXPECT_EQ(kept.HasAlpha(), decoded.HasAlpha());
        int differingRows = 0;
        for (int y = 0; y < kept.GetHeight(); ++y)
            differingRows += std::memcmp(kept.Row(y), decoded.Row(y), 3 * static_cast<std::size_t>(kept.GetWidth())) != 0;
        EXPECT_EQ(differingRows, 0);
    }
}

// The Word document holds the words and a picture, not thousands of shapes.
TEST_F(ComplexGraphicsTest, WordDocumentGetsAPictureInPlaceOfTheShapes)
{
    if (!folvane::testing::HaveProgram("antiword") || !folvane::testing::HaveProgram("python3"))
        FOLVANE_SKIP_UNLESS_REQUIRED("antiword or python3 not installed");
    const std::filesystem::path pdf = WriteShapesPage(m_folder.Path(), 4000, true);
    const std::filesystem::path doc = m_folder.Path() / "dense.doc";
    const std::string tool = (std::filesystem::path(FOLVANE_BIN_DIR) / "folvane-convert").string();
    CommandResult r = RunCommand(tool + " --quiet --format doc -o '" + doc.string() + "' '" + pdf.string() + "'");
    ASSERT_TRUE(r.status == 0 || r.status == 3) << r.output;
    r = RunCommand("antiword '" + doc.string() + "'");
    EXPECT_NE(r.output.find("Dense vector art below"), std::string::npos) << r.output;
    // Pictures (PNG or JPEG) in the file's streams, and the number of shape containers
    // (OfficeArt record 0xF004).
    r = RunCommand("/usr/bin/python3 -c \"import olefile,sys\n"
                   "f=olefile.OleFileIO(sys.argv[1])\n"
                   "data=b''.join(f.openstream(s).read() for s in f.listdir())\n"
                   "print(data.count(b'\\x89PNG')+data.count(b'\\xff\\xd8\\xff'), data.count(b'\\x0f\\x00\\x04\\xf0'))\" '" +
                   doc.string() + "'");
    ASSERT_EQ(r.status, 0) << r.output;
    int pictures = 0, shapes = 0;
    ASSERT_EQ(std::sscanf(r.output.c_str(), "%d %d", &pictures, &shapes), 2) << r.output;
    EXPECT_EQ(pictures, 1);
    EXPECT_LT(shapes, 10);
}

} // namespace
