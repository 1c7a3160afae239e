// A picture of the analysed page handed to the writer: placed on its device quad, at
// a resolution the format can use, turned upright and re-encoded where the format or
// the options want it.

#include "engine/PDFDocument.h"

#include "engine/ImageEncoding.h"
#include "pdfmodel/objects/PDFImage.h"
#include "platform/imaging/JpegRowSink.h"
#include "writers/MSWordRecords.h"
#include "writers/MSWordWriter.h"

#include <algorithm>
#include <cmath>
#include <span>

namespace {

constexpr int kDegree = 0x10000;  // 16.16 degrees
// Pictures this narrow are rules and specks in an e-book, not pictures.
constexpr int kSmallestEbookPicture = 16;
constexpr double kEbookDpiLimit = 200.0;
constexpr double kDocumentDpiLimit = 1200.0;
constexpr double kJpegFromDpi = 150.0;
constexpr int kEbookLongSide = 800;
constexpr int kEbookShortSide = 600;

double Distance(TwipsPoint a, TwipsPoint b) { return std::hypot(double(a.x) - b.x, double(a.y) - b.y); }

// The record's picture decoded, reduced, turned upright, grayed and encoded as the
// settings ask. False when any step fails (the record is then written as it is).
bool ReworkPicture(const PDF_IMAGE_DATA& record, const ReworkedPictureMemo::Settings& settings,
                   ReworkedPictureMemo::Result& result)
{
    imaging::CxImage bitmap;
    bool ok = false;
    // A book's gray picture that ends as a PNG written gray when gray (below) is reduced
    // into 8-bit gray instead of 24-bit colour: the same values in a third of the memory,
    // and the same file.
    const bool grayPng = settings.documentKind == kDocumentEpub && !settings.gray && !settings.toJpeg &&
                         (record.format == kImageDib || record.format == kImagePng);
    bool keptGray = false;
    if (record.format == kImageJpeg && settings.targetWidth > 0) {
        // A photograph reduced for the output goes through the filter as it is decoded.
        std::string error;
        ok = imaging::DecodeJpegResampled(record.Bytes(), settings.targetWidth, settings.targetHeight,
                                          imaging::ResampleMode::kLanczos, bitmap, error);
    } else if (grayPng && settings.targetWidth > 0 && record.format == kImagePng && record.pixels != nullptr &&
               record.pixels->GetBpp() <= 8 && record.pixels->IsGrayScale() && !record.pixels->HasAlpha() &&
               record.pixels->GetTransColor() == imaging::kNoColor) {
        // A drawn page kept as gray or black-and-white pixels is reduced from them as they
        // are: the filter keeps them gray, with the values it gives the colour its PNG
        // decodes to, and the book's file is the same (see grayPng). Widening the page to
        // colour first would cost three times the memory and the work.
        bitmap = *record.pixels;
        bitmap.SetXDPI(96);
        bitmap.SetYDPI(96);
        bitmap.SetCodecOption(0, imaging::kTypePng);
        ok = bitmap.GetWidth() != settings.targetWidth || bitmap.GetHeight() != settings.targetHeight
                 ? bitmap.Resample(settings.targetWidth, settings.targetHeight, imaging::ResampleMode::kLanczos,
                                   imaging::FilteredGray::kAsGrayRamp)
                 : bitmap.IncreaseBpp(24);
        keptGray = ok && bitmap.GetBpp() == 8;
    } else {
        ok = DecodeImageData(record, bitmap);
        if (ok && settings.targetWidth > 0 &&
            (bitmap.GetWidth() != settings.targetWidth || bitmap.GetHeight() != settings.targetHeight)) {
            ok = bitmap.Resample(settings.targetWidth, settings.targetHeight, imaging::ResampleMode::kLanczos,
                                 grayPng ? imaging::FilteredGray::kAsGrayRamp : imaging::FilteredGray::kAsColour);
            // The filter gives 24 bits unless it kept the gray.
            keptGray = ok && bitmap.GetBpp() == 8;
        }
    }
    if (ok)
        ok = TurnUpright(bitmap, settings.mirrored, settings.quarter);
    if (ok && settings.gray)
        ok = bitmap.GrayScale();
    if (!ok)
        return false;
    const bool mobi = settings.documentKind == kDocumentMobi;
    int format = record.format;
    if (settings.toJpeg && bitmap.GetBpp() == 24)
        format = kImageJpeg;
    else if (format == kImageDib)
        format = mobi ? kImageJpeg : kImagePng;
    if (format == kImagePng && mobi)
        format = kImageJpeg;
    // A gray picture filtered as colour (a scan reduced for an e-book) goes into the book
    // as a gray PNG: the same pixels, a third of the data to compress and a smaller file.
    // The book's and the Word document's PNGs are compressed whole by libdeflate, in less
    // work and fewer bytes; the Word document's keep the colour type libpng's file had.
    if (format == kImagePng && settings.documentKind == kDocumentEpub)
        bitmap.SetCodecOption(imaging::kPngGrayWhenGray | imaging::kPngWholeDeflate |
                                  (keptGray ? imaging::kPngGrayRampAsGray : 0u),
                              imaging::kTypePng);
    else if (format == kImagePng && settings.documentKind == kDocumentDoc)
        bitmap.SetCodecOption(imaging::kPngWholeDeflate, imaging::kTypePng);
    if (!EncodeImage(bitmap, format, result.bytes))
        return false;
    result.format = format;
    result.width = bitmap.GetWidth();
    result.height = bitmap.GetHeight();
    return true;
}

} // namespace

void PDFDocument::EmitImage(MSWordWriter& writer, PDFImage& image)
{
    PDF_IMAGE_DATA* record = image.GetImageData();
    if (image.IsDeleted() || record == nullptr || record->LacksBytes())
        return;
    int angle = 0;
    int mirrored = 0;
    GetQuadGeometry(&image.matrix, &angle, nullptr, nullptr, &mirrored);
    const int quarter = (angle + 45 * kDegree) / (90 * kDegree) % 4;  // nearest quarter turn
    const bool exactQuarter = angle % (90 * kDegree) == 0;
    const bool sideways = (angle > 45 * kDegree && angle < 135 * kDegree) ||
                          (angle > 225 * kDegree && angle < 315 * kDegree);
    const bool ebook = documentKind == kDocumentEpub || documentKind == kDocumentMobi;
    if (ebook && ((!sideways && record->width <= kSmallestEbookPicture) ||
                  (sideways && record->height <= kSmallestEbookPicture)))
        return;

    // The box: centred on the quad, its sides the quad's sides.
    const Quad& q = image.quad;
    const double across = Distance(q[0], q[1]);
    const double along = Distance(q[0], q[3]);
    const double centreX = (double(q[0].x) + q[1].x + q[2].x + q[3].x) / 4;
    const double centreY = (double(q[0].y) + q[1].y + q[2].y + q[3].y) / 4;
    const double boxWidth = sideways ? along : across;
    const double boxHeight = sideways ? across : along;
    if (across < 1 || along < 1)
        return;

    MSWordPicture picture;
    picture.left = static_cast<std::int32_t>(std::lround(centreX - boxWidth / 2));
    picture.top = static_cast<std::int32_t>(std::lround(centreY - boxHeight / 2));
    picture.right = picture.left + static_cast<std::int32_t>(std::lround(boxWidth));
    picture.bottom = picture.top + static_cast<std::int32_t>(std::lround(boxHeight));
    picture.pixelWidth = record->width;
    picture.pixelHeight = record->height;
    picture.encoding = record->format;
    picture.flipVertical = mirrored != 0;
    picture.rotation = angle;
    picture.transparentColor = static_cast<std::int32_t>(record->keyColor);
    picture.zOrder = image.zOrder;
    picture.aboveText = image.aboveText != 0;

    // Resolution across and along the picture, and what the format asks for.
    const double dpiAcross = record->width * 1440.0 / across;
    const double dpiAlong = record->height * 1440.0 / along;
    const double limit = (ebook || documentKind == kDocumentExcel) ? kEbookDpiLimit : kDocumentDpiLimit;
    double scale = 1.0;
    bool gray = false;
    bool toJpeg = false;
    if (record->keyColor == 0xFFFFFFFFu) {
        if (dpiAcross > limit && dpiAlong > limit)
            scale = limit / std::min(dpiAcross, dpiAlong);
        if (ebook) {
            const int maxWidth = sideways ? kEbookLongSide : kEbookShortSide;
            const int maxHeight = sideways ? kEbookShortSide : kEbookLongSide;
            scale = std::min({scale, double(maxWidth) / record->width, double(maxHeight) / record->height});
        }
        gray = (writerOptions & kWriterEbookGrayImages) != 0 && record->isGray == 0;
        toJpeg = record->format != kImageJpeg && std::max(dpiAcross, dpiAlong) >= kJpegFromDpi && !record->isGray &&
                 !record->hasTransparency && !gray;
        if (documentKind == kDocumentMobi && record->format == kImagePng)
            toJpeg = true;
    }
    const bool turn = exactQuarter && quarter != 0;
    const bool rework = scale < 1.0 || mirrored || turn || gray || record->format == kImageDib || toJpeg;
    ReworkedPictureMemo::Result fresh;  // a rework too large to keep
    if (rework) {
        ReworkedPictureMemo::Settings settings;
        settings.sourceFormat = record->format;
        if (scale < 1.0) {
            settings.targetWidth = std::max(1, static_cast<int>(std::lround(record->width * scale)));
            settings.targetHeight = std::max(1, static_cast<int>(std::lround(record->height * scale)));
        }
        settings.mirrored = mirrored != 0;
        settings.quarter = turn ? quarter : 0;
        settings.gray = gray;
        settings.toJpeg = toJpeg;
        settings.documentKind = documentKind;
        // A picture whose bytes wait to be encoded is reworked from its pixels: its bytes
        // are never made, and it is known by the encoding its copies share.
        const std::shared_ptr<const void> deferred = record->DeferredIdentity();
        const std::span<const std::uint8_t> source = deferred ? std::span<const std::uint8_t>() : record->Bytes();
        const auto find = [&] {
            return deferred ? m_lastReworkedPicture.Find(settings, deferred) : m_lastReworkedPicture.Find(settings, source);
        };
        const ReworkedPictureMemo::Result* made = find();
        if (made == nullptr) {
            m_lastReworkedPicture.Clear();
            if (ReworkPicture(*record, settings, fresh)) {
                made = &fresh;
                if (deferred || source.size() <= ReworkedPictureMemo::kLargestSource) {
                    if (deferred)
                        m_lastReworkedPicture.Keep(settings, deferred, std::move(fresh));
                    else
                        m_lastReworkedPicture.Keep(settings, source, std::move(fresh));
                    made = find();
                }
            }
        }
        if (made != nullptr) {
            picture.encoding = made->format;
            picture.data = made->bytes.data();
            picture.dataSize = static_cast<std::int32_t>(made->bytes.size());
            picture.pixelWidth = made->width;
            picture.pixelHeight = made->height;
            picture.flipVertical = false;
            if (turn)
                picture.rotation = 0;
        }
    }
    if (picture.data == nullptr) {
        // Written as the record holds it (its deferred bytes made now).
        if (record->Bytes().empty())
            return;
        picture.data = record->Bytes().data();
        picture.dataSize = record->DataSize();
    }
    if (exactQuarter && !turn)
        picture.rotation = 0;

    SetShapeStyles(writer, image, 1.0);
    writer.AddPicture(picture, image.linkTarget);
}
