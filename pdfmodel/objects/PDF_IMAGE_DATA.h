#pragma once

// PDF_IMAGE_DATA: one picture taken from a page, already encoded in the format the
// writers embed, with the facts the layout passes and the writers need.
//
// The document's record list owns the records (one page long); page objects (PDFImage,
// image-filled PDFShape) only point to a record and count as its users. The use count
// only tells whether a record is shared: reaching zero frees nothing.
// The record lives here, below the engine, because the page model, the layout passes
// and the engine all read it.

#include <cstdint>
#include <vector>

enum ImageFormat : std::int32_t {
    kImageDib = 0,   // packed device-independent bitmap
    kImageJpeg = 1,
    kImagePng = 2,
    kImageGif = 3,
};

struct PDF_IMAGE_DATA {
    std::int32_t objectKey = -1;     // identity of the PDF image object; -1 for built pixels
    std::int32_t width = 0;          // pixels, at most 65,535
    std::int32_t height = 0;
    std::uint32_t keyColor = 0xFFFFFFFFu;  // transparent colour 0x00BBGGRR, all ones = none
    std::int32_t uniformColor = -1;  // the one colour of a flat picture, -1 otherwise
    std::uint8_t hasTransparency = 0;  // a mask or a key colour applies
    std::vector<std::uint8_t> data;  // the encoded bytes
    std::int32_t format = kImageDib;
    std::int32_t id = 0;             // sequential per document, used in image file names
    std::uint8_t fileWritten = 0;
    std::uint8_t isGray = 0;
    std::int32_t useCount = 0;

    std::int32_t DataSize() const { return static_cast<std::int32_t>(data.size()); }
};

// One more page object shares the record; false, changing nothing, for null.
inline bool AddRefImageData(PDF_IMAGE_DATA* record)
{
    if (record == nullptr) {
        return false;
    }
    ++record->useCount;
    return true;
}

// A page object lets go of the record (null allowed); the record is not freed here.
inline void ReleaseImageData(PDF_IMAGE_DATA* record)
{
    if (record != nullptr) {
        --record->useCount;
    }
}
