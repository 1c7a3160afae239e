#pragma once

// Page geometry as the e-book writers (EPUB, MOBI) turn it into flowing markup:
// the em scale of a page, a picture's place by thirds of the page and its size in em.

#include "writers/MSWordRecords.h"

#include <string>

namespace bookgeometry {

// The em scale before any page.
inline constexpr double kDefaultEmScale = 2.0;

// The page's usable height against that of a typical page (upright or turned), so
// pictures keep their size relative to the text. kDefaultEmScale when the margins
// leave no height.
[[nodiscard]] double EmScale(int width, int height, int marginTop, int marginBottom);

enum class PicturePlace { kLeft, kCentre, kRight };

// By the picture's horizontal centre against the thirds of the page width; a page
// without width puts everything left.
[[nodiscard]] PicturePlace PlacePicture(const MSWordPicture& picture, int pageWidth);

// ` height="H.HHHem" width="W.WWWem" `: the picture's size in em of 12 points times
// the em scale. Blanks before and after.
[[nodiscard]] std::string PictureSizeAttributes(const MSWordPicture& picture, double emScale);

// Locale-independent fixed-point text (a decimal comma would break CSS).
[[nodiscard]] std::string Fixed(double value, int precision);

}  // namespace bookgeometry
