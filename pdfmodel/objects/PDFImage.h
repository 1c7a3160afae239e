#pragma once

// PDFImage (object kind 1): one image placed on the page. It points to the document's
// shared image record (PDF_IMAGE_DATA) and counts as one of its users; the document's
// record list owns the record. Its corners are the image's unit square mapped into PDF
// page space; the base quad holds the same corners in twips, in the same order: corner 0
// is image space (0,0), the lower-left corner of the pixels (their last row), corner 3 is
// (0,1), the upper-left. Conversion thread only.

#include "pdfmodel/objects/PDFObject.h"
#include "platform/pdfl/ASFixed.h"

#include <array>
#include <cstdint>

struct PDF_IMAGE_DATA;

class PDFImage : public PDFObject {
public:
    PDFImage();
    ~PDFImage() override;

    std::unique_ptr<PDFObject> Clone() const override;
    bool IsInsideQuad(const Quad& quad) const override;
    bool IsOpaque() const override;
    void Transform(const pdfl::ASFixedMatrix& pageMatrix, double scale) override;

    // Stores m as the object's matrix and maps the unit square's corners through it.
    void SetMatrix(const pdfl::ASFixedMatrix& m);
    // Takes one use of record (AddRefImageData) and lets go of the previous one.
    void SetImageData(PDF_IMAGE_DATA* record);
    PDF_IMAGE_DATA* GetImageData() const { return m_imageData; }

    std::uint8_t rendered = 0;     // pixels produced by rendering page content
    std::uint8_t interpolate = 0;  // the PDF asked for smoothing when scaled
    std::array<pdfl::ASFixedPoint, 4> corners{};

private:
    PDF_IMAGE_DATA* m_imageData = nullptr;
};
