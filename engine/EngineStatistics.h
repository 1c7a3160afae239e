#pragma once

#include "pdfmodel/objects/ConversionStatistics.h"

// The engine's counters in the document's statistics.
enum EngineStatisticsCounter : int {
    kStatSkewedQuad = kFirstEngineCounter, // a matrix whose axes are not perpendicular
    kStatElementFailed,     // a content element the library could not read
    kStatFormFailed,        // a form XObject whose content could not be read
    kStatEvenOddRectangle,  // an even-odd filled rectangle stored as a plain fill
    kStatEvenOddFill,       // an even-odd fill kept as such
    kStatStrokedPathSplit,  // a long stroked path dealt out into pieces
    kStatContentTooDeep,    // nested content beyond the walker's depth bound
    kStatTextRunFailed,     // a library text run whose state could not be read
    kStatCharTooLong,       // a character code of more than 255 bytes
    kStatCharBadCode,       // a character code of other than 1 or 2 bytes
    kStatCharNoUnicode,     // the font gave no Unicode for a code
    kStatCharNormalized,    // white space, hyphens or apostrophes normalised
    kStatCharSurrogate,     // a character beyond U+FFFF, kept as an unmapped blank
    kStatCharEmpty,         // a character without text
    kStatCharSeveral,       // a character of several UTF-16 units (ligature)
    kStatCharStateFailed,   // text matrix, state, advance or quad unreadable
    kStatCharInvisible,     // render mode 3 or 7
    kStatCharStroked,       // stroked or filled-and-stroked text
    kStatCharNoColour,      // neither filled nor stroked
    kStatCharSheared,       // a sheared matrix on a rotated baseline
    kStatCharShearedKept,   // italic by shear on a horizontal baseline
    kStatCharNarrow,        // a width scale below one unit
    kStatCharNegativeSize,  // a mirrored size turned positive
    kStatCharRotated,       // directions 1, 2 and 3
    kStatCharQuadMistrusted,// an advance that does not match the glyph width
    kStatCharType3Sample,   // a Type 3 width sample
    kStatCharType3Guess,    // a Type 3 size without samples or too small
    kStatCharUnmapped,      // a character with no usable Unicode value
    kStatImageRead,         // an image element that became a picture or a rectangle
    kStatImageFailed,       // an image whose data could not be read or converted
    kStatImageUnsupported,  // a colour space or depth the reader does not take
    kStatImageShared,       // an image XObject drawn again, sharing its record
    kStatImageMaskResized,  // a mask of another size scaled to the image's
    kStatImageInvisible,    // a flat image in its own transparent colour
    kStatImageAsRectangle,  // a flat opaque image written as a filled rectangle
    kStatImageReduced,      // a huge image decimated while unpacking
    kStatImageNormalized,   // a picture turned upright or upscaled
    kStatImageTilesMerged,  // a group of tiles joined into one picture
    kStatCharTextLayer,     // invisible text kept as the words of the scan beneath it
    kStatImageScanLayer,    // a scan picture replaced by its text layer
    kStatPageTextLayerPoor, // a scan whose text layer is mostly noise, kept as its picture
};
