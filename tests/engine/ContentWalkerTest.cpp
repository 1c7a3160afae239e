#include "engine/PDFDocument.h"

#include "engine/PdfLibrarySession.h"
#include "layout/domains/PDFObjectDomain.h"
#include "pdfmodel/objects/PDFShape.h"
#include "platform/pdfl/PDPage.h"
#include "tests/engine/EngineTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>

namespace {

// A stroked line of `points` points.
std::string PolylineContent(int points)
{
    std::string content = "0 0 0 RG 0 0 m\n";
    for (int i = 1; i < points; ++i)
        content += std::to_string(i % 500) + " " + std::to_string((i * 7) % 700) + " l\n";
    return content + "S\n";
}

// The vertex i of a ring of `points` vertices around (300, 400), radius 200, that
// begins away from the axes (no three vertices in a vertical or horizontal line).
pdfl::ASFixedPoint RingVertex(int i, int points)
{
    const double angle = 0.3 + 2 * 3.141592653589793 * i / points;
    return {pdfl::ASFloatToFixed(300 + 200 * std::cos(angle)), pdfl::ASFloatToFixed(400 + 200 * std::sin(angle))};
}

// A stroked ring of `points` vertices, closed by the path's own close.
std::string ClosedRingContent(int points)
{
    std::string content = "0 0 0 RG\n";
    char line[64];
    for (int i = 0; i < points; ++i) {
        const pdfl::ASFixedPoint p = RingVertex(i, points);
        std::snprintf(line, sizeof line, "%.5f %.5f %s\n", pdfl::ASFixedToFloat(p.h), pdfl::ASFixedToFloat(p.v),
                      i == 0 ? "m" : "l");
        content += line;
    }
    return content + "h S\n";
}

// One page whose content holds: a filled rectangle, a marked-content container with
// a stroked line, a form XObject (moved by its /Matrix) with a filled triangle, and
// then `tail`.
std::filesystem::path WriteContentPdf(const std::filesystem::path& folder, const std::string& tail)
{
    const std::string content = "0 0 1 rg 10 10 100 50 re f\n"
                                "/Span BMC 0 0 0 RG 10 100 m 200 100 l S EMC\n"
                                "q /Fm1 Do Q\n" + tail;
    const std::string form = "1 0 0 rg 0 0 m 10 0 l 5 10 l f\n";
    std::filesystem::path path = folder / "content.pdf";
    std::ofstream(path, std::ios::binary)
        << "%PDF-1.4\n"
           "1 0 obj << /Type /Catalog /Pages 2 0 R >> endobj\n"
           "2 0 obj << /Type /Pages /Kids [3 0 R] /Count 1 >> endobj\n"
           "3 0 obj << /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R "
           "/Resources << /XObject << /Fm1 5 0 R >> >> >> endobj\n"
           "4 0 obj << /Length "
        << content.size() << " >> stream\n"
        << content
        << "endstream endobj\n"
           "5 0 obj << /Type /XObject /Subtype /Form /BBox [0 0 20 20] /Matrix [1 0 0 1 300 400] /Length "
        << form.size() << " >> stream\n"
        << form << "endstream endobj\n"
        << "trailer << /Root 1 0 R /Size 6 >>\n%%EOF\n";
    return path;
}

class ContentWalkerTest : public ::testing::Test {
protected:
    // Walks page 1 and returns the page domain's shapes.
    std::vector<const PDFShape*> Walk(const std::filesystem::path& pdf)
    {
        EXPECT_TRUE(m_document.Open(ToU16(pdf)));
        pdfl::PDPage page = pdfl::PDDocAcquirePage(m_document.GetPDDoc(), 0);
        pdfl::PDEContent content = pdfl::PDPageAcquirePDEContent(page);
        m_document.ReadContent(content, pdfl::kASFixedIdentity, pdfl::kASFixedOne, pdfl::kASFixedOne, nullptr, true,
                               1);
        pdfl::PDPageReleasePDEContent(content);
        pdfl::PDPageRelease(page);
        std::vector<const PDFShape*> shapes;
        PDFObjectDomain& domain = m_document.GetPageDomain();
        for (int i = 0; i < domain.GetCount(); ++i)
            if (auto* shape = dynamic_cast<const PDFShape*>(domain.GetObject(i)))
                shapes.push_back(shape);
        return shapes;
    }

    PdfLibrarySession m_session;
    ScopedTempFolder m_folder;
    PDFDocument m_document;
};

} // namespace

TEST_F(ContentWalkerTest, ReadsPathsOfThePageOfContainersAndOfForms)
{
    std::vector<const PDFShape*> shapes = Walk(WriteContentPdf(m_folder.Path(), {}));
    ASSERT_EQ(shapes.size(), 3u);
    EXPECT_TRUE(shapes[0]->IsFilled());
    EXPECT_EQ(shapes[0]->fillColor, 0xFF0000); // blue as 0x00BBGGRR
    EXPECT_TRUE(shapes[1]->IsStroked());
    // The form's triangle is placed by the form's matrix.
    EXPECT_EQ(shapes[2]->matrix.h, pdfl::ASInt32ToFixed(300));
    EXPECT_EQ(shapes[2]->matrix.v, pdfl::ASInt32ToFixed(400));
}

TEST_F(ContentWalkerTest, LongStrokedPathsAreDealtOutInPieces)
{
    std::vector<const PDFShape*> shapes = Walk(WriteContentPdf(m_folder.Path(), PolylineContent(9000)));
    ASSERT_EQ(shapes.size(), 6u); // three shapes, then the polyline in three pieces
    int points = 0;
    for (size_t i = 3; i < shapes.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(shapes[i]->Segments().front().type, kSegMoveTo);
        EXPECT_TRUE(shapes[i]->IsStroked());
        points += shapes[i]->GetPointCount();
    }
    EXPECT_GE(shapes[3]->GetPointCount(), 4000);
    EXPECT_GE(shapes[4]->GetPointCount(), 4000);
    EXPECT_EQ(points, 9000 + 2); // each later piece starts with a move to the pen
}

TEST_F(ContentWalkerTest, APieceOfALongClosedRingClosesItWithItsRealEdge)
{
    constexpr int kPoints = 9000;
    std::vector<const PDFShape*> shapes = Walk(WriteContentPdf(m_folder.Path(), ClosedRingContent(kPoints)));
    ASSERT_EQ(shapes.size(), 6u); // three shapes, then the ring in three pieces
    // Every edge as a writer draws it: a close runs back to the piece's last move.
    struct Edge {
        pdfl::ASFixedPoint from;
        pdfl::ASFixedPoint to;
    };
    std::vector<Edge> edges;
    for (size_t i = 3; i < shapes.size(); ++i) {
        pdfl::ASFixedPoint pen{};
        pdfl::ASFixedPoint start{};
        for (const PATH_SEGMENT& segment : shapes[i]->Segments()) {
            ASSERT_NE(segment.type, kSegCurveTo);
            ASSERT_NE(segment.type, kSegRect);
            if (segment.type == kSegMoveTo) {
                pen = start = segment.pdfPoints[0];
            } else {
                const pdfl::ASFixedPoint to = segment.type == kSegClosePath ? start : segment.pdfPoints[0];
                edges.push_back({pen, to});
                pen = to;
            }
        }
    }
    const auto near = [](pdfl::ASFixedPoint a, pdfl::ASFixedPoint b) {
        return std::abs(a.h - b.h) <= 4 && std::abs(a.v - b.v) <= 4;
    };
    double longest = 0;
    bool closingEdge = false;
    for (const Edge& edge : edges) {
        longest = std::max(longest, std::hypot(pdfl::ASFixedToFloat(edge.to.h - edge.from.h),
                                               pdfl::ASFixedToFloat(edge.to.v - edge.from.v)));
        closingEdge = closingEdge
            || (near(edge.from, RingVertex(kPoints - 1, kPoints)) && near(edge.to, RingVertex(0, kPoints)));
    }
    EXPECT_LT(longest, 1.0); // neighbouring vertices are 0.14 pt apart; no chord across the ring
    EXPECT_TRUE(closingEdge);
    EXPECT_EQ(edges.size(), static_cast<size_t>(kPoints));
}

TEST_F(ContentWalkerTest, PathsAreNotReadWithThePathSwitchOff)
{
    PDFDocumentOptions switches;
    switches.paths = false;
    m_document.SetOptions(switches, 0, 0, 0);
    EXPECT_TRUE(Walk(WriteContentPdf(m_folder.Path(), {})).empty());
}

TEST_F(ContentWalkerTest, ReadPagePlacesObjectsInPageTwips)
{
    ASSERT_TRUE(m_document.Open(ToU16(WriteContentPdf(m_folder.Path(), {}))));
    int width = 0;
    int height = 0;
    PageMargins margins;
    m_document.AnalyzePage(0, width, height, PageMargins{1417, 1417, 720, 1417}, margins);
    EXPECT_EQ(width, 12240);
    EXPECT_EQ(height, 15840);
    PDFObjectDomain& domain = m_document.GetPageDomain();
    ASSERT_EQ(domain.GetCount(), 3);
    auto* rectangle = dynamic_cast<const PDFShape*>(domain.GetObject(0));
    ASSERT_NE(rectangle, nullptr);
    TwipsRect bounds{};
    ASSERT_TRUE(rectangle->GetBounds(&bounds, true));
    // 10 10 100 50 re, in twips from the top-left corner of a 792-point page.
    EXPECT_EQ(bounds.left, 200);
    EXPECT_EQ(bounds.right, 2200);
    EXPECT_EQ(bounds.top, (792 - 60) * 20);
    EXPECT_EQ(bounds.bottom, (792 - 10) * 20);
    EXPECT_FALSE(m_document.AnalyzePage(5, width, height, PageMargins{}, margins));
    EXPECT_EQ(width, 11520);
}
