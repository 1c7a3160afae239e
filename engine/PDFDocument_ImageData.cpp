// The document's image records: lookup by PDF object, building a record from pixels
// (format choice, flat and gray pictures, transparency) and de-duplication.

#include "engine/PDFDocument.h"

#include "engine/DeflatedBytes.h"
#include "engine/ImageEncoding.h"
#include "foundation/TextConversions.h"

#include <algorithm>
#include <bit>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <span>

using imaging::CxImage;
using imaging::RGBQUAD;

namespace {

// Pictures this small on a side stay uncompressed bitmaps.
constexpr int kSmallPictureSide = 32;
// Largest side a record keeps.
constexpr int kMaxRecordSide = 65535;

std::int32_t ColorOf(RGBQUAD c) { return imaging::MakeColor(c.red, c.green, c.blue); }

bool IsBlackOrWhite(const CxImage& image)
{
    // Eight bytes at a time (a drawn page is millions of them): a group of bytes each 0 or
    // 255 is its low bits times 255 (as KeptMask packs a mask).
    constexpr std::uint64_t kLowBits = 0x0101010101010101u;
    const std::size_t rowBytes = 3 * static_cast<std::size_t>(image.GetWidth());
    for (int y = 0; y < image.GetHeight(); ++y) {
        const std::uint8_t* row = image.Row(y);
        std::size_t x = 0;
        for (; x + 8 <= rowBytes; x += 8) {
            std::uint64_t group = 0;
            std::memcpy(&group, row + x, 8);
            if (group != (group & kLowBits) * 0xFF)
                return false;
        }
        for (; x < rowBytes; ++x)
            if (row[x] != 0 && row[x] != 255)
                return false;
    }
    return true;
}

// One row at a time of a mask made whole again: one byte a pixel, or one bit a pixel
// (rows whole bytes, the first pixel of a byte its highest bit).
class MaskRows {
public:
    MaskRows(std::vector<std::uint8_t>&& storage, bool packed, int width)
        : m_storage(std::move(storage)), m_packed(packed), m_width(width),
          m_rowBytes(packed ? (static_cast<std::size_t>(width) + 7) / 8 : static_cast<std::size_t>(width))
    {
    }

    bool IsValid() const { return !m_storage.empty(); }

    // Row y's opacities, one byte a pixel; a packed row is unpacked into `buffer`.
    const std::uint8_t* Row(int y, std::vector<std::uint8_t>& buffer) const
    {
        const std::uint8_t* src = m_storage.data() + static_cast<std::size_t>(y) * m_rowBytes;
        if (!m_packed)
            return src;
        buffer.resize(static_cast<std::size_t>(m_width));
        for (int x = 0; x < m_width; ++x)
            buffer[static_cast<std::size_t>(x)] = (src[x >> 3] >> (7 - (x & 7))) & 1 ? 255 : 0;
        return buffer.data();
    }

private:
    std::vector<std::uint8_t> m_storage;
    bool m_packed = false;
    int m_width = 0;
    std::size_t m_rowBytes = 0;
};

// An opacity mask kept until its picture is encoded: one bit a pixel when every value is
// 0 or 255 (a scan's text mask: an eighth of the memory), else one byte a pixel, and
// that compressed while it waits (a text mask is mostly blank paper).
class KeptMask {
public:
    KeptMask(std::vector<std::uint8_t>&& mask, int width, int height)
        : m_width(width)
    {
        const std::size_t rowBytes = (static_cast<std::size_t>(width) + 7) / 8;
        std::vector<std::uint8_t> bits(rowBytes * height, 0);
        m_packed = PackBits(mask.data(), width, height, rowBytes, bits.data());
        m_kept = DeflatedBytes(m_packed ? bits : mask);
    }

    std::size_t Bytes() const { return m_kept.HeldBytes(); }

    MaskRows Restore() const { return MaskRows(m_kept.Inflate(), m_packed, m_width); }

private:
    // Packs the mask's rows (the first pixel of a byte its highest bit); false as soon as
    // a value other than 0 and 255 is met. Eight pixels at a time: a group of such bytes
    // is its low bits times 255, and one product gathers the eight low bits into the top
    // byte (pixel i to bit 63 - i, no two terms meeting).
    static bool PackBits(const std::uint8_t* mask, int width, int height, std::size_t rowBytes, std::uint8_t* bits)
    {
        static_assert(std::endian::native == std::endian::little, "pixel i is byte i of the group");
        constexpr std::uint64_t kLowBits = 0x0101010101010101u;
        constexpr std::uint64_t kGather = 0x8040201008040201u;
        for (int y = 0; y < height; ++y) {
            const std::uint8_t* src = mask + static_cast<std::size_t>(y) * width;
            std::uint8_t* dst = bits + static_cast<std::size_t>(y) * rowBytes;
            int x = 0;
            for (; x + 8 <= width; x += 8) {
                std::uint64_t group = 0;
                std::memcpy(&group, src + x, 8);
                const std::uint64_t low = group & kLowBits;
                if (group != low * 0xFF)
                    return false;
                dst[x >> 3] = static_cast<std::uint8_t>((low * kGather) >> 56);
            }
            for (; x < width; ++x) {
                if (src[x] != 0 && src[x] != 255)
                    return false;
                dst[x >> 3] |= static_cast<std::uint8_t>((src[x] & 1) << (7 - (x & 7)));
            }
        }
        return true;
    }

    int m_width = 0;
    bool m_packed = false;
    DeflatedBytes m_kept;
};

// The rows of a 24-bit picture kept until it is encoded, compressed while they wait.
struct KeptPicture {
    int width = 0;
    int height = 0;
    int stride = 0;
    DeflatedBytes rows;
};

// A 24-bit picture (rows bottom-up, `stride` bytes apart) brought to the size of its
// opacity mask by the nearest pixel (the mapping of CxImage::Resample), with the mask as
// alpha (rows in the bitmap's bottom-up order), made a row at a time.
class PictureOverMask {
public:
    PictureOverMask(std::span<const std::uint8_t> bits, int width, int height, int stride, const MaskRows& mask,
                    int maskWidth, int maskHeight)
        : m_bits(bits), m_height(height), m_stride(stride), m_mask(mask), m_maskWidth(maskWidth),
          m_maskHeight(maskHeight), m_column(static_cast<std::size_t>(maskWidth)),
          m_colours(4 * static_cast<std::size_t>(maskWidth))
    {
        for (int x = 0; x < maskWidth; ++x)
            m_column[static_cast<std::size_t>(x)] = static_cast<int>(
                std::min<long long>(width - 1, static_cast<long long>(x) * width / maskWidth));
    }

    // Row `top` (counted from the top) as red, green, blue and alpha bytes.
    void FillRow(int top, std::uint8_t* dst)
    {
        const int y = m_maskHeight - 1 - top;
        const int sourceRow = SourceRow(y);
        if (sourceRow != m_coloursRow) {
            const std::uint8_t* src = SourcePixels(sourceRow);
            std::uint8_t* c = m_colours.data();
            for (int x = 0; x < m_maskWidth; ++x, c += 4) {
                const std::uint8_t* p = src + 3 * static_cast<std::size_t>(m_column[static_cast<std::size_t>(x)]);
                c[0] = p[2];
                c[1] = p[1];
                c[2] = p[0];
            }
            m_coloursRow = sourceRow;
        }
        const std::uint8_t* alpha = m_mask.Row(y, m_maskRow);
        std::memcpy(dst, m_colours.data(), m_colours.size());
        for (int x = 0; x < m_maskWidth; ++x)
            dst[4 * static_cast<std::size_t>(x) + 3] = alpha[x];
    }

    // The PNG of these pixels, written as `pngOptions` ask.
    bool Encode(int dpi, std::uint32_t pngOptions, std::vector<std::uint8_t>& out)
    {
        const auto fillRow = [this](int top, std::uint8_t* dst) { FillRow(top, dst); };
        if (!imaging::EncodePngRows(m_maskWidth, m_maskHeight, dpi > 0 ? dpi : 96, dpi > 0 ? dpi : 96, fillRow, out,
                                    pngOptions))
            return false;
        out.shrink_to_fit();
        return true;
    }

    // The bitmap that PNG decodes to: 24-bit colour with an alpha plane, no resolution
    // read back (the decoder's 96 dpi).
    bool Decoded(CxImage& image)
    {
        image = CxImage();
        if (!image.Create(m_maskWidth, m_maskHeight, 24))
            return false;
        image.AlphaCreate();
        // Both keep their rows bottom-up and their colours blue first: each pixel is its
        // source pixel's three bytes.
        for (int y = 0; y < m_maskHeight; ++y) {
            const std::uint8_t* src = SourcePixels(SourceRow(y));
            std::uint8_t* dst = image.Row(y);
            for (int x = 0; x < m_maskWidth; ++x)
                std::memcpy(dst + 3 * static_cast<std::size_t>(x),
                            src + 3 * static_cast<std::size_t>(m_column[static_cast<std::size_t>(x)]), 3);
            std::memcpy(image.AlphaRow(y), m_mask.Row(y, m_maskRow), static_cast<std::size_t>(m_maskWidth));
        }
        return true;
    }

private:
    // The picture's row that bottom-up row `y` of the mask's size shows.
    int SourceRow(int y) const
    {
        return static_cast<int>(std::min<long long>(m_height - 1, static_cast<long long>(y) * m_height / m_maskHeight));
    }

    const std::uint8_t* SourcePixels(int row) const
    {
        return m_bits.data() + static_cast<std::size_t>(row) * m_stride;
    }

    std::span<const std::uint8_t> m_bits;
    int m_height;
    int m_stride;
    const MaskRows& m_mask;
    int m_maskWidth;
    int m_maskHeight;
    std::vector<int> m_column;
    // The widened colours of the source row last used (red, green, blue and a zero alpha
    // byte a pixel): rows of an enlarged picture repeat their source row.
    std::vector<std::uint8_t> m_colours;
    int m_coloursRow = -1;
    std::vector<std::uint8_t> m_maskRow;
};

// A picture and its mask kept compressed until the record's bytes or pixels are asked
// for: `use` is given them made whole again; false when they cannot be restored.
template <class Use>
bool WithPictureOverMask(const KeptPicture& picture, const KeptMask& mask, int maskWidth, int maskHeight, Use use)
{
    const std::vector<std::uint8_t> bits = picture.rows.Inflate();
    const MaskRows rows = mask.Restore();
    if (bits.size() != picture.rows.Size() || !rows.IsValid())
        return false;
    PictureOverMask pixels(bits, picture.width, picture.height, picture.stride, rows, maskWidth, maskHeight);
    return use(pixels);
}

bool SamePicture(const PDF_IMAGE_DATA& a, const PDF_IMAGE_DATA& b)
{
    return a.width == b.width && a.height == b.height && a.format == b.format && a.keyColor == b.keyColor &&
           a.Bytes() == b.Bytes();
}

} // namespace

PDF_IMAGE_DATA* PDFDocument::FindImageData(int objectKey) const
{
    if (objectKey == -1)
        return nullptr;
    for (const auto& record : m_imageRecords)
        if (record->objectKey == objectKey)
            return record.get();
    return nullptr;
}

PDF_IMAGE_DATA* PDFDocument::AddImageData(std::unique_ptr<PDF_IMAGE_DATA> record)
{
    if (!record)
        return nullptr;
    if (record->objectKey == -1) {
        for (const auto& existing : m_imageRecords)
            if (SamePicture(*existing, *record))
                return existing.get();
    }
    m_imageRecords.push_back(std::move(record));
    return m_imageRecords.back().get();
}

PDF_IMAGE_DATA* PDFDocument::AddEncodedImageData(std::vector<std::uint8_t>&& png, int width, int height,
                                                 std::int32_t keyColor, bool gray)
{
    auto record = std::make_unique<PDF_IMAGE_DATA>();
    record->objectKey = -1;
    record->width = width;
    record->height = height;
    record->keyColor = static_cast<std::uint32_t>(keyColor);
    record->format = kImagePng;
    record->SetBytes(std::move(png));
    record->isGray = gray ? 1 : 0;
    record->id = m_nextImageId++;
    return AddImageData(std::move(record));
}

void PDFDocument::ClearImageData()
{
    m_imageRecords.clear();
}

int PDFDocument::KindSeenByImageBuild() const
{
    // Of the document kind, the build below looks only at MOBI and HTML, and at how its
    // PNGs are compressed.
    if (documentKind == kDocumentMobi || documentKind == kDocumentHtml)
        return documentKind;
    return RecordPngOptions() != 0 ? kDocumentEpub : -1;
}

std::uint32_t PDFDocument::RecordPngOptions() const
{
    return documentKind == kDocumentEpub || documentKind == kDocumentDoc ? imaging::kPngWholeDeflate : 0u;
}

PDF_IMAGE_DATA* PDFDocument::BuildImageData(int objectKey, std::vector<std::uint8_t>&& dib, int width, int height,
                                            int bitsKind, std::int32_t keyColor, std::vector<std::uint8_t>&& mask,
                                            int maskWidth, int maskHeight, bool forcePng, int dpi, bool drawnRegion)
{
    if (PDF_IMAGE_DATA* found = FindImageData(objectKey))
        return found;
    const ImageRecordCache::Settings settings{objectKey, bitsKind, keyColor, maskWidth, maskHeight,
                                              forcePng, dpi, KindSeenByImageBuild()};
    // A drawn region is kept by its source (RasterizeRegion): comparing or copying its
    // page-sized pixels here would only cost.
    std::optional<PDF_IMAGE_DATA> cached;
    if (!drawnRegion)
        cached = m_imageRecordCache.Find(settings, dib, mask);
    if (cached) {
        auto record = std::make_unique<PDF_IMAGE_DATA>(std::move(*cached));
        record->id = m_nextImageId++;
        return AddImageData(std::move(record));
    }
    // The inputs of a picture large enough to keep are copied before the build uses them up.
    std::vector<std::uint8_t> keptDib;
    std::vector<std::uint8_t> keptMask;
    // (Pictures of image objects are kept by their source instead, see BuildImageObject.)
    const bool candidate = objectKey == -1 && !drawnRegion && ImageRecordCache::Candidate(static_cast<std::int64_t>(std::max(width, maskWidth)) *
                                                       std::max(height, maskHeight));
    if (candidate) {
        keptDib = dib;
        keptMask = mask;
    }
    auto record = std::make_unique<PDF_IMAGE_DATA>();
    record->objectKey = objectKey;
    record->keyColor = static_cast<std::uint32_t>(keyColor);
    const bool hasMask = !mask.empty();
    record->hasTransparency = (hasMask || keyColor != -1) ? 1 : 0;

    CxImage image;
    if (!image.AdoptDib(std::move(dib)))
        return nullptr;
    // A colour picture under a finer opacity mask (a scan's colour layer under its text
    // mask): its PNG rows are made from the small picture as they are written, instead of
    // widening it to the mask's size first. The bytes and facts are those of the general
    // way below: the nearest pixel of a larger size has the same colours, the same first
    // pixel and is gray where the picture is; gray pictures widened back to colour for
    // their alpha are unchanged by the gray step.
    // Its compression is most of the page's time, and a scan that gives way to its text
    // layer is never written: the record keeps the picture and mask and is compressed
    // when a writer first asks for its bytes (the same bytes).
    if (hasMask && keyColor == -1 && image.GetBpp() == 24 && documentKind != kDocumentMobi &&
        maskWidth >= image.GetWidth() && maskHeight >= image.GetHeight() && maskWidth <= kMaxRecordSide &&
        maskHeight <= kMaxRecordSide && mask.size() >= static_cast<std::size_t>(maskWidth) * maskHeight) {
        record->width = maskWidth;
        record->height = maskHeight;
        if (CountDistinctColors(image) == 1)
            record->uniformColor = ColorOf(image.GetPixelColor(0, 0));
        if (image.IsGrayScale())
            record->isGray = 1;
        // The picture and mask wait compressed: a scan's pages may keep them long (the
        // record cache), and most are never written.
        auto kept = std::make_shared<const KeptMask>(std::move(mask), maskWidth, maskHeight);
        auto picture = std::make_shared<KeptPicture>();
        picture->width = image.GetWidth();
        picture->height = image.GetHeight();
        picture->stride = image.GetStride();
        picture->rows = DeflatedBytes(std::span<const std::uint8_t>(
            image.Row(0), static_cast<std::size_t>(image.GetStride()) * image.GetHeight()));
        image = CxImage();
        const std::size_t held = picture->rows.HeldBytes() + kept->Bytes();
        const std::shared_ptr<const KeptPicture> keptPicture = std::move(picture);
        record->DeferBytes(
            [keptPicture, kept, maskWidth, maskHeight, dpi, pngOptions = RecordPngOptions()]() {
                std::vector<std::uint8_t> png;
                if (!WithPictureOverMask(*keptPicture, *kept, maskWidth, maskHeight, [&](PictureOverMask& pixels) {
                        return pixels.Encode(dpi, pngOptions, png);
                    }))
                    png.clear();
                return png;
            },
            held,
            [keptPicture, kept, maskWidth, maskHeight](CxImage& bitmap) {
                return WithPictureOverMask(*keptPicture, *kept, maskWidth, maskHeight,
                                           [&](PictureOverMask& pixels) { return pixels.Decoded(bitmap); });
            });
        record->format = kImagePng;
        return KeepImageData(std::move(record), candidate, settings, std::move(keptDib), std::move(keptMask));
    }
    if (hasMask && (maskWidth != image.GetWidth() || maskHeight != image.GetHeight())) {
        if (!image.Resample(std::max(maskWidth, image.GetWidth()), std::max(maskHeight, image.GetHeight()),
                            imaging::ResampleMode::kNearest))
            return nullptr;
    }
    image.SetXDPI(dpi > 0 ? dpi : 96);
    image.SetYDPI(dpi > 0 ? dpi : 96);

    int format = kImagePng;
    if (image.GetWidth() <= kSmallPictureSide || image.GetHeight() <= kSmallPictureSide || bitsKind < 8)
        format = kImageDib;
    if (forcePng || record->hasTransparency)
        format = kImagePng;

    if (image.GetWidth() > kMaxRecordSide &&
        !image.Resample(kMaxRecordSide, image.GetHeight(), imaging::ResampleMode::kNearest))
        return nullptr;
    if (image.GetHeight() > kMaxRecordSide &&
        !image.Resample(image.GetWidth(), kMaxRecordSide, imaging::ResampleMode::kNearest))
        return nullptr;
    bool useMask = hasMask;
    if (useMask && (maskWidth != image.GetWidth() || maskHeight != image.GetHeight() ||
                    mask.size() < static_cast<std::size_t>(maskWidth) * static_cast<std::size_t>(maskHeight)))
        useMask = false;
    record->width = image.GetWidth();
    record->height = image.GetHeight();

    auto dropKeyIfOtherColour = [&]() {
        if (!hasMask && record->hasTransparency && record->keyColor != static_cast<std::uint32_t>(record->uniformColor)) {
            record->keyColor = 0xFFFFFFFFu;
            record->hasTransparency = 0;
        }
    };
    if (image.GetBpp() == 1) {
        const std::uint8_t first = image.GetPixelIndex(0, 0);
        bool uniform = true;
        // Whole bytes of eight pixels first, then the bits of the last byte of a row.
        const std::uint8_t fullByte = first ? 0xFF : 0x00;
        const int wholeBytes = image.GetWidth() / 8;
        const int restBits = image.GetWidth() % 8;
        const auto restMask = static_cast<std::uint8_t>(0xFF00 >> restBits);
        for (int y = 0; y < image.GetHeight() && uniform; ++y) {
            const std::uint8_t* row = image.Row(y);
            uniform = std::all_of(row, row + wholeBytes, [fullByte](std::uint8_t b) { return b == fullByte; }) &&
                      (restBits == 0 || (row[wholeBytes] & restMask) == (fullByte & restMask));
        }
        if (uniform) {
            record->uniformColor = ColorOf(image.GetPaletteColor(first));
            dropKeyIfOtherColour();
        }
    } else if (image.GetBpp() == 24) {
        if (CountDistinctColors(image) == 1) {
            record->uniformColor = ColorOf(image.GetPixelColor(0, 0));
            dropKeyIfOtherColour();
        }
        if (image.IsGrayScale()) {
            record->isGray = 1;
            if (!hasMask && IsBlackOrWhite(image)) {
                if (!image.DecreaseBpp(1, false))
                    return nullptr;
            } else if (!image.GrayScale()) {
                return nullptr;
            }
        }
    }
    if (image.GetNumColors() >= 1 && image.GetNumColors() <= 255 && image.IsGrayScale())
        record->isGray = 1;
    if (documentKind == kDocumentMobi && format == kImagePng)
        format = kImageGif;

    const std::int32_t key = static_cast<std::int32_t>(record->keyColor);
    if (format == kImagePng) {
        if (useMask) {
            if (!image.IncreaseBpp(24))
                return nullptr;
            image.AlphaCreate();
            for (int y = 0; y < image.GetHeight(); ++y)
                std::copy_n(mask.begin() + static_cast<std::ptrdiff_t>(y) * maskWidth, image.GetWidth(), image.AlphaRow(y));
        }
        if (key != -1) {
            if (documentKind == kDocumentHtml) {
                if (!image.IncreaseBpp(24))
                    return nullptr;
                image.AlphaDelete();
                image.AlphaCreate();
                for (int y = 0; y < image.GetHeight(); ++y)
                    for (int x = 0; x < image.GetWidth(); ++x)
                        image.AlphaSet(x, y, ColorOf(image.GetPixelColor(x, y)) == key ? 0 : 255);
            } else {
                image.SetTransColor(key);
            }
        }
    } else if (format == kImageGif) {
        if (image.GetBpp() > 8 && !image.DecreaseBpp(8, false))
            return nullptr;
        if (key != -1)
            image.SetTransColor(key);
    }
    mask.clear();
    mask.shrink_to_fit();

    std::vector<std::uint8_t> bytes;
    image.SetCodecOption(RecordPngOptions(), imaging::kTypePng);
    if (!EncodeImage(image, format, bytes))
        return nullptr;
    record->SetBytes(std::move(bytes));
    record->format = format;
    // A drawn page reduced for an e-book is reworked from these pixels, not from its PNG
    // decoded again (both give the same pixels).
    if (drawnRegion && format == kImagePng && !image.HasAlpha() && image.GetTransColor() == imaging::kNoColor)
        record->pixels = std::make_shared<const CxImage>(std::move(image));
    return KeepImageData(std::move(record), candidate, settings, std::move(keptDib), std::move(keptMask));
}

PDF_IMAGE_DATA* PDFDocument::KeepImageData(std::unique_ptr<PDF_IMAGE_DATA> record, bool keep,
                                           const ImageRecordCache::Settings& settings, std::vector<std::uint8_t>&& dib,
                                           std::vector<std::uint8_t>&& mask)
{
    if (keep)
        m_imageRecordCache.Add(settings, std::move(dib), std::move(mask), *record);
    record->id = m_nextImageId++;
    return AddImageData(std::move(record));
}

std::string PDFDocument::ImageFileName(const PDF_IMAGE_DATA* record, int format, const std::string& prefix) const
{
    static const char* const kExtensions[] = {"dib", "jpg", "png", "gif"};
    if (record == nullptr || format < 0 || format > 3)
        return {};
    char number[16];
    std::snprintf(number, sizeof number, "%d", record->id);
    return prefix + Utf16ToUtf8(m_baseName) + number + "." + kExtensions[format];
}
