#pragma once

// The fixed blocks of every Word document this writer makes: the CompObj stream, the
// style sheet (the "Normal" paragraph style with English language sprms and the
// "Default Paragraph Font" character style in 15 slots) and the document properties.

#include "writers/officeart/ByteBuffer.h"

// The 106-byte "\x01CompObj" stream naming the Word document class.
[[nodiscard]] ByteBuffer CompObjBlock();
// The 158-byte style sheet, written at offset 0 of the table stream.
[[nodiscard]] ByteBuffer StyleSheetBlock();
// The 500-byte document properties (DOP).
[[nodiscard]] ByteBuffer DocumentPropertiesBlock();
