#pragma once

// The codecs behind CxImage::Decode and CxImage::Encode, one file each over its
// library. Each answers false with a reason in `error`; none lets an error unwind
// through the C library.

#include "platform/imaging/CxImage.h"

#include <span>
#include <string>
#include <vector>

namespace imaging::codec {

bool DecodeBmp(std::span<const std::uint8_t> bytes, CxImage& image, std::string& error);
bool EncodeBmp(const CxImage& image, std::vector<std::uint8_t>& out, std::string& error);
bool DecodeJpeg(std::span<const std::uint8_t> bytes, CxImage& image, std::string& error);
bool EncodeJpeg(const CxImage& image, int quality, std::vector<std::uint8_t>& out, std::string& error);
bool DecodePng(std::span<const std::uint8_t> bytes, CxImage& image, std::string& error);
bool EncodePng(const CxImage& image, std::vector<std::uint8_t>& out, std::string& error);
bool DecodeGif(std::span<const std::uint8_t> bytes, CxImage& image, std::string& error);
bool EncodeGif(const CxImage& image, std::vector<std::uint8_t>& out, std::string& error);
bool DecodeTiff(std::span<const std::uint8_t> bytes, int frame, CxImage& image, std::string& error);
bool EncodeTiff(std::span<const CxImage* const> pages, std::vector<std::uint8_t>& out, std::string& error);
int CountTiffPages(std::span<const std::uint8_t> bytes);

// Whether a width x height bitmap of the depth stays within the kit's bounds.
bool SizeAllowed(long long width, long long height, int bitsPerPixel);

}  // namespace imaging::codec
