#pragma once

// PDFShape (object kind 0): one painted PDF path. Segments are kept both in PDF page space
// (16.16) and in device twips; AddSegment simplifies the path while it grows (merged
// collinear lines, rectangles recognised). The clip code turns shapes into polygons,
// flattening curves and, for stroked paths, building the outline of the stroke.
//
// A shape owns its segments; its fill image belongs to the document's image list.
// Conversion thread only.

#include "pdfmodel/objects/Matrix.h"
#include "pdfmodel/objects/PDFObject.h"
#include "platform/pdfl/ASFixed.h"
#include "platform/polyclip/PolyClip.h"

#include <cstdint>
#include <cstdio>
#include <optional>
#include <vector>

class PDFShape;
struct PDF_IMAGE_DATA;

enum PathSegmentType : std::int32_t {
    kSegMoveTo = 0,
    kSegLineTo = 1,
    kSegCurveTo = 2,
    kSegRect = 5,
    kSegClosePath = 6,
};

// Paint operations of a shape.
enum PaintOp : std::int32_t {
    kPaintNone = 0,
    kPaintStroke = 1,
    kPaintFill = 2,
    kPaintFillStroke = 3,
    kPaintEOFill = 4,
    kPaintEOFillStroke = 5,
};

struct PATH_SEGMENT {
    std::int32_t type = kSegMoveTo;
    // MoveTo, LineTo 1; CurveTo 4 (current point, two control points, end); Rect 4 corners
    // (x, y), (x + w, y), (x + w, y + h), (x, y + h); ClosePath 0.
    std::int32_t pointCount = 0;
    std::uint8_t hasPdfPoints = 0;
    pdfl::ASFixedPoint pdfPoints[4]{};
    TwipsPoint devicePoints[4]{};
    PDFShape* owner = nullptr;
};

// Same type, same point count and equal PDF points.
bool ArePathSegmentsEqual(const PATH_SEGMENT& a, const PATH_SEGMENT& b);

class PDFShape : public PDFObject {
public:
    PDFShape();
    ~PDFShape() override;

    std::unique_ptr<PDFObject> Clone() const override;
    bool IsEqual(const PDFObject* other) const override;
    bool IsOpaque() const override;
    bool IsStroked() const override;
    bool IsFilled() const override;
    void Transform(const pdfl::ASFixedMatrix& pageMatrix, double scale) override;
    virtual bool IsPathInsideQuad(const Quad& quad, bool useDevicePoints) const;

    // Building.
    [[nodiscard]] bool Reserve(int n);
    // Appends seg (PDF points taken as is with pointsArePdf, else mapped through the
    // shape's matrix), simplifying the path unless the shape is synthetic.
    [[nodiscard]] bool AddSegment(const PATH_SEGMENT& seg, bool pointsArePdf);
    void ClearSegments();
    // Stops segment index from drawing: a LineTo becomes a MoveTo, a Rect a one-point
    // MoveTo at its first corner (the ruling passes erase what they turned into flags).
    void EraseSegment(int index);
    // A new shape like source: with attributesOnly its colours, state, opacities and
    // z-order; without, a copy of its segments. Both: matrix, quad, bounds, stroke width,
    // paint op, fill image and the synthetic flag.
    static std::unique_ptr<PDFShape> CreateFrom(const PDFShape& source, bool attributesOnly);
    void SetFillImage(PDF_IMAGE_DATA* image) { m_fillImage = image; }
    PDF_IMAGE_DATA* GetFillImage() const { return m_fillImage; }
    // Replaces the path by the polygon's contours (vertices truncated); an empty polygon
    // marks the shape deleted.
    void SetFromPolygon(const polyclip::gpc_polygon& poly, bool useDevicePoints);

    // Reading.
    const PATH_SEGMENT* GetSegments(int* count) const;
    const std::vector<PATH_SEGMENT>& Segments() const { return m_segments; }
    int GetSegmentCount() const { return static_cast<int>(m_segments.size()); }
    int GetSubpathCount() const;
    int GetPointCount() const;
    bool IsEmptyPath() const;
    bool HasNoCurves() const;
    bool GetRectangle(Quad* quad, bool useDevicePoints) const;
    bool IsFilledBox() const;
    bool IsDisjointRectSet() const;
    bool HasOverlappingSubpaths() const;
    bool GetBounds(TwipsRect* out, bool useDevicePoints) const;
    bool GetSegmentRangeBounds(int first, int last, TwipsRect* out, bool useDevicePoints) const;
    // False (found untouched) for paths with curves or rectangles; else found = some
    // subpath has two non-adjacent edges that cross.
    bool HasSelfIntersection(bool* found, bool useDevicePoints) const;
    void Dump(std::FILE* out, const char* prefix) const;
    void Trace(const char* /*stage*/) const {}

    // Page fit: for stroked, unfilled shapes drops subpaths wholly outside the page;
    // returns the remaining segment count.
    int DropSubpathsOutside(std::int32_t pageWidth, std::int32_t pageHeight);

    // Polygons for the clipper.
    [[nodiscard]] bool GetPolygon(polyclip::gpc_polygon* out, bool useDevicePoints,
                                  bool strokeOutline) const;
    std::unique_ptr<PDFShape> FlattenCurves(bool useDevicePoints) const;
    // Appends LineTo segments approximating the cubic curve p[0..3], given in the chosen
    // space (device twips, or raw 16.16 values for PDF space).
    void FlattenCurve(const MatrixPoint points[4], bool useDevicePoints);
    std::unique_ptr<PDFShape> StrokeOutline(bool useDevicePoints) const;

    std::int32_t paintOp = kPaintNone;
    std::int32_t pathSum = 0;     // additive checksum of the segments
    std::uint32_t pathHash = 0;   // CRC-32 of the library's raw path data; 0 for built paths
    // One repeat of the fill image in twips when the image is a pattern cell laid side by
    // side over the shape from its top-left corner (a tiling pattern); 0 when the image
    // covers the shape once.
    std::int32_t fillTileWidth = 0;
    std::int32_t fillTileHeight = 0;

protected:
    bool PrepareOffPageTest(std::int32_t pageWidth, std::int32_t pageHeight) override;

private:
    friend class CurveSubdivider;
    std::int32_t SegmentSum(const PATH_SEGMENT& seg) const;
    void AppendRaw(const PATH_SEGMENT& seg);
    void ReplaceAt(int index, const PATH_SEGMENT& seg);
    void AddFlatPoint(double x, double y, bool useDevicePoints);

    std::vector<PATH_SEGMENT> m_segments;
    PDF_IMAGE_DATA* m_fillImage = nullptr;
};

// The contours of two polygons are equal up to a cyclic shift of their vertices, read in
// either direction (contour order and hole flags must agree); false when either is empty.
bool ArePolygonsEqual(const polyclip::gpc_polygon& a, const polyclip::gpc_polygon& b);
