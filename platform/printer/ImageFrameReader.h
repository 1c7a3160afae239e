#pragma once
// Reads the frames of an image file (BMP, GIF, JPEG, PNG, TIFF) one at a time as 24-bit
// pixels for printing. Throws std::runtime_error "invalid image" when the file cannot be
// read as an image, "invalid image frame" when a frame cannot be decoded.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace printer {

struct ImageFrame {
    int32_t width = 0;
    int32_t height = 0;
    std::vector<uint8_t> bgrRows; // rows from the top, B, G, R per pixel, no padding
};

class ImageFrameReader {
public:
    explicit ImageFrameReader(const std::string& path);
    ~ImageFrameReader();
    ImageFrameReader(const ImageFrameReader&) = delete;
    ImageFrameReader& operator=(const ImageFrameReader&) = delete;

    int FrameCount() const { return m_frameCount; }
    // The frames in order, each once.
    ImageFrame ReadNextFrame();

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
    int m_frameCount = 0;
};

} // namespace printer
