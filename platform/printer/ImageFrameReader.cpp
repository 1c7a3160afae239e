/*
 * Decodes an image through QImageReader, flattens transparency and repacks each frame as BGR rows.
 * The constructor settles the frame count, and ReadNextFrame advances a single forward position
 * kept in Impl, so a caller uses FrameCount to know how often to call it.
 */
#include "platform/printer/ImageFrameReader.h"

#include <QImage>
#include <QImageReader>
#include <QPainter>
#include <QString>

#include <stdexcept>

namespace printer {

namespace {

// Frames larger than this are refused rather than printed (about 1 GB of pixels).
constexpr int64_t kMaxFramePixels = 1ll << 28;

} // namespace

struct ImageFrameReader::Impl {
    QImageReader reader;
    int next = 0;
};

ImageFrameReader::ImageFrameReader(const std::string& path) : m_impl(std::make_unique<Impl>())
{
    m_impl->reader.setFileName(QString::fromStdString(path));
    m_impl->reader.setDecideFormatFromContent(true);
    // Qt takes the limit in megabytes: 2^28 pixels * 4 bytes >> 20 = 1024.
    m_impl->reader.setAllocationLimit(static_cast<int>(kMaxFramePixels * 4 >> 20));
    if (!m_impl->reader.canRead())
        throw std::runtime_error("invalid image");
    m_frameCount = m_impl->reader.imageCount();
    if (m_frameCount <= 0)
        m_frameCount = 1; // formats that do not count their frames hold one
}

ImageFrameReader::~ImageFrameReader() = default;

ImageFrame ImageFrameReader::ReadNextFrame()
{
    if (m_impl->next >= m_frameCount)
        throw std::runtime_error("invalid image frame");
    // The first frame needs no jump; for later ones, stepping to the next image is the fallback
    // when jumping by number does not work.
    if (m_impl->next > 0 && !m_impl->reader.jumpToImage(m_impl->next) && !m_impl->reader.jumpToNextImage())
        throw std::runtime_error("invalid image frame");
    // Counted before decoding, so a frame that fails is not tried again, and 1 below means the
    // first frame.
    ++m_impl->next;
    QImage image = m_impl->reader.read();
    if (image.isNull())
        throw std::runtime_error(m_impl->next == 1 ? "invalid image" : "invalid image frame");
    // Widened to 64 bits first, as 65536 * 65536 would overflow an int.
    if (static_cast<int64_t>(image.width()) * image.height() > kMaxFramePixels)
        throw std::runtime_error("invalid image frame");
    // Transparent parts print on white paper.
    if (image.hasAlphaChannel()) {
        QImage onWhite(image.size(), QImage::Format_RGB32);
        onWhite.fill(Qt::white);
        QPainter painter(&onWhite);
        painter.drawImage(0, 0, image);
        painter.end();
        image = onWhite;
    }
    image = image.convertToFormat(QImage::Format_RGB888);
    ImageFrame frame;
    frame.width = image.width();
    frame.height = image.height();
    frame.bgrRows.resize(static_cast<size_t>(frame.width) * 3 * frame.height);
    for (int y = 0; y < frame.height; ++y) {
        // QImage pads scan lines to 4 bytes, so a row of 2 pixels takes 8 bytes there but 6 in
        // bgrRows; hence the copy row by row.
        const uchar* row = image.constScanLine(y);
        // Format_RGB888 holds R, G, B in memory order; the DIB wants B, G, R.
        uint8_t* out = &frame.bgrRows[static_cast<size_t>(y) * frame.width * 3];
        for (int x = 0; x < frame.width; ++x) {
            out[3 * x] = row[3 * x + 2];
            out[3 * x + 1] = row[3 * x + 1];
            out[3 * x + 2] = row[3 * x];
        }
    }
    return frame;
}

} // namespace printer
