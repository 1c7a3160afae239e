#pragma once

// The running export inside a PDFDocument; the page pipeline, the content reader
// and the emission branch on it.
enum DocumentKind : int {
    DK_RTF = 0,
    DK_DOC = 1,
    DK_TXT = 2,
    DK_HTML = 3,
    DK_XLS = 5,
    DK_EPUB = 6,
    DK_MOBI = 7,
    DK_NONE = 8,
};
