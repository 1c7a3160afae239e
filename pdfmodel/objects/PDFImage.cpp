/*
 * Places an image by sending the unit square through two maps: SetMatrix turns it into page-space
 * corners and Transform turns those into the device quad, so SetMatrix has to run first. Opacity
 * and cloning also depend on the shared image record. The bounds are left for UpdateBounds.
 */
#include "pdfmodel/objects/PDFImage.h"

#include "pdfmodel/objects/PDF_IMAGE_DATA.h"
#include "pdfmodel/objects/UnitConversions.h"

namespace {

constexpr std::array<pdfl::ASFixedPoint, 4> kUnitSquare{
    pdfl::ASFixedPoint{0, 0}, pdfl::ASFixedPoint{pdfl::kASFixedOne, 0},
    pdfl::ASFixedPoint{pdfl::kASFixedOne, pdfl::kASFixedOne}, pdfl::ASFixedPoint{0, pdfl::kASFixedOne}};

}  // namespace

PDFImage::PDFImage() : PDFObject(kPDFImage), corners(kUnitSquare)
{
    fillColor = kColorNone;
    strokeColor = kColorNone;
}

PDFImage::~PDFImage()
{
    SetDeleted();
    ReleaseImageData(m_imageData);
}

void PDFImage::SetImageData(PDF_IMAGE_DATA* record)
{
    if (record == m_imageData) {
        return;
    }
    AddRefImageData(record);
    ReleaseImageData(m_imageData);
    m_imageData = record;
}

void PDFImage::SetMatrix(const pdfl::ASFixedMatrix& m)
{
    matrix = m;
    // The corners are rebuilt from kUnitSquare, not from their old values, so a second call
    // replaces the first matrix instead of adding to it.
    for (size_t i = 0; i < corners.size(); ++i) {
        corners[i] = pdfl::ASFixedMatrixTransform(m, kUnitSquare[i]);
    }
}

void PDFImage::Transform(const pdfl::ASFixedMatrix& pageMatrix, double scale)
{
    for (size_t i = 0; i < corners.size(); ++i) {
        const pdfl::ASFixedPoint p = pdfl::ASFixedMatrixTransform(pageMatrix, corners[i]);
        quad[i] = FixedPointToTwips(p.h, p.v, scale);
    }
}

bool PDFImage::IsOpaque() const
{
    if ((m_imageData != nullptr && m_imageData->hasTransparency != 0) || opaqueContext == 0) {
        return false;
    }
    return opaque != 0;
}

bool PDFImage::IsInsideQuad(const Quad& area) const
{
    // The quad is given in 16.16 units, like the corners.
    for (const pdfl::ASFixedPoint& corner : corners) {
        if (!IsPointInQuad(area, {corner.h, corner.v}, 0)) {
            return false;
        }
    }
    return true;
}

std::unique_ptr<PDFObject> PDFImage::Clone() const
{
    // An image without a record has no clone, so callers must expect null.
    if (m_imageData == nullptr) {
        return nullptr;
    }
    auto copy = std::make_unique<PDFImage>();
    CopyTo(copy.get());
    // CopyTo handles only base fields; SetImageData gives the copy its own use of the record,
    // which its destructor releases.
    copy->SetImageData(m_imageData);
    copy->corners = corners;
    copy->rendered = rendered;
    copy->interpolate = interpolate;
    return copy;
}
