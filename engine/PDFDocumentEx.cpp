#include "engine/PDFDocumentEx.h"

bool PDFDocumentEx::GetOcrPluginPaths(std::u16string&, std::u16string&, int)
{
    // FIXME: find or install the OCR plug-in; until then no glyph or page OCR runs.
    return false;
}
