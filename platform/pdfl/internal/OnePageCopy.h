#pragma once

// Pieces shared by the drawing calls that hand poppler a small PDF of their own: a page
// copy, a pattern cell.

#include "platform/pdfl/internal/QpdfBridge.h"

#include <string>

namespace pdfl::detail {

// h, an object of another document, as an object of out: indirect objects through qpdf's
// foreign-object copy, direct arrays and dictionaries rebuilt to a bounded depth.
QPDFObjectHandle ImportObject(QPDF& out, QPDFObjectHandle h, int depth = 0);

// out written as an uncompressed PDF 1.7 file in memory, its streams as they are.
std::string WriteToMemory(QPDF& out);

// v as a content-stream number with six decimals and a blank after it.
void AppendNumber(std::string& s, double v);

}  // namespace pdfl::detail
