#pragma once

// The font layer's counters in the document's statistics (page-model range 40-79).

#include "pdfmodel/objects/ConversionStatistics.h"

enum FontStatisticsCounter : int {
    kStatFontRefused = 40,            // a font dictionary the library could not read
    kStatFontMultiByteFailed = 41,    // the multi-byte test raised
    kStatFontWidthsFailed = 42,       // the widths could not be read
    kStatFontToUnicodeRefused = 43,   // a ToUnicode map failed the checks
    kStatFontToUnicodeIdentity = 44,  // a ToUnicode map of zero-code pairs taken as identity
    kStatFontDescendants = 45,        // more than one descendant font
    kStatFontCidToGidName = 46,       // a CIDToGIDMap given as a name
    kStatFontProgramShared = 47,      // an embedded program shared by content
    kStatFontProgramLoaded = 48,      // a font program loaded
    kStatFontBoldRefused = 49,        // a bold the installed face cannot show
    kStatType3OutOfRange = 50,        // a Type 3 glyph for a code outside 0..255
    kStatType3NoContent = 51,         // a Type 3 procedure whose content cannot be read
    kStatType3NoWidth = 52,           // a Type 3 procedure without d0/d1
    kStatType3Empty = 53,             // a Type 3 glyph classified empty
    kStatType3Paths = 54,             // a Type 3 glyph drawn with paths
    kStatType3Other = 55,             // a Type 3 glyph with other elements
    kStatType3NoMask = 56,            // an images-only glyph without a single mask
    kStatType3Recognized = 57,        // an image-mask glyph recognised
    kStatFontInstalledMatched = 58,   // an installed face matched
    kStatFontRecursion = 59,          // a Type 3 glyph nesting bound reached
    kStatType3ReadInLine = 60,        // a Type 3 glyph's character chosen by its lines' readings
    // A font read in the context of the page that shows it first (its glyphs' lines, the
    // copies found from that page), kept for the rest of the document: read first on
    // another page, it may come out otherwise. The page workers read this one back.
    kStatFontReadOnPage = 61,
    kStatType3Named = 63,             // an image-mask glyph whose character the font names (not read)
    kStatType3NumberedNames = 64,     // a Type 3 font whose numbered glyph names gave the characters
};
