#pragma once

// PDF_IMAGE_DATA: one picture taken from a page, already encoded in the format the
// writers embed, with the facts the layout passes and the writers need.
//
// The document's record list owns the records (one page long); page objects (PDFImage,
// image-filled PDFShape) only point to a record and count as its users. The use count
// only tells whether a record is shared: reaching zero frees nothing.
// The record lives here, below the engine, because the page model, the layout passes
// and the engine all read it.
//
// A record's bytes may be deferred: a scan's page-sized picture under its text mask takes
// most of a page's time to compress, yet a page whose scan gives way to its text layer
// never writes it. Such a record keeps what its encoding needs and encodes on the first
// request for its bytes; the bytes are those an encoding at build time would have made.
// Copies of a record share its deferred encoding, so it runs once for all of them.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace imaging {
class CxImage;
}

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
    std::int32_t format = kImageDib;
    std::int32_t id = 0;             // sequential per document, used in image file names
    std::uint8_t fileWritten = 0;
    std::uint8_t isGray = 0;
    std::int32_t useCount = 0;
    // The pixels the bytes were encoded from, kept while the page is written when a writer
    // is likely to rework the picture (a page drawn as one picture, reduced for an e-book):
    // the rework starts from them instead of decoding the bytes. Null for most records;
    // the document's cache of records never keeps them.
    std::shared_ptr<const imaging::CxImage> pixels;

    // The encoded bytes, made now when they were deferred; empty when the picture could
    // not be encoded. Safe to ask from several threads at once.
    const std::vector<std::uint8_t>& Bytes() const;
    std::int32_t DataSize() const { return static_cast<std::int32_t>(Bytes().size()); }
    // Sets the encoded bytes, dropping any deferred encoding.
    void SetBytes(std::vector<std::uint8_t>&& bytes);
    // The bytes are made by `encode` when first asked for (an empty result: the picture
    // could not be encoded). `heldBytes` is the memory its inputs hold until then.
    // `pixels`, when given, makes from the same inputs the picture the bytes decode to
    // (false when it cannot): a writer that reworks the picture (reduces it for an e-book)
    // starts from it, and the bytes are never made.
    void DeferBytes(std::function<std::vector<std::uint8_t>()> encode, std::size_t heldBytes,
                    std::function<bool(imaging::CxImage&)> pixels = {});
    // The picture the bytes decode to, made by the deferred `pixels`; false when the record
    // has none or its bytes are made already (decode them then).
    bool DeferredPixels(imaging::CxImage& image) const;
    // Stands for the deferred encoding that the record's copies share (whose pixels are the
    // same): null when the record has no deferred pixels.
    std::shared_ptr<const void> DeferredIdentity() const;
    // Whether the record has no bytes and none deferred, known without encoding.
    bool LacksBytes() const { return m_deferred == nullptr && m_bytes.empty(); }
    // Whether the bytes are deferred and not made yet.
    bool BytesDeferred() const;
    // Memory the bytes take, or the deferred encoding's inputs, without encoding.
    std::size_t HeldBytes() const;

private:
    struct DeferredBytes;
    std::vector<std::uint8_t> m_bytes;
    std::shared_ptr<DeferredBytes> m_deferred;  // shared by the record's copies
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
