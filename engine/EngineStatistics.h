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
};
