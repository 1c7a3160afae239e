#pragma once

#include "pdfmodel/objects/ConversionStatistics.h"

// The engine's counters in the document's statistics.
enum EngineStatisticsCounter : int {
    kStatSkewedQuad = kFirstEngineCounter, // a matrix whose axes are not perpendicular
};
