#pragma once
/* The calling contract between the program and its OCR plug-in, a shared library loaded
   by path and entered through these named functions. The program checks the interface
   version before it calls anything else, so a plug-in built for another contract is
   refused instead of being handed records it would misread. Records are plain C structs
   in the native layout of the platform; the caller zeroes them and sets structSize. */

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define BRENVIK_OCR_INTERFACE_VERSION 2
#define BRENVIK_OCR_MAX_CANDIDATES 8

/* Where a glyph bitmap comes from. */
#define BRENVIK_OCR_GLYPH_TYPE3 1
#define BRENVIK_OCR_GLYPH_FONT_PROGRAM 2

typedef struct BrenvikOcrCandidate {
    uint32_t character; /* Unicode code point */
    int32_t distance;   /* 0 = certain, 100 = a guess */
    uint8_t uncertain;  /* set when the recogniser doubts its answer */
} BrenvikOcrCandidate;

typedef struct BrenvikOcrGlyphRequest {
    uint32_t structSize;
    /* In: one bit per pixel, most significant bit first, set bit = ink. */
    const uint8_t* bitmap;
    int32_t width;
    int32_t height;
    int32_t bytesPerRow;
    int32_t source;
    int32_t baselineOffset; /* rows above the baseline, 0 when unknown */
    /* Out: the candidates, best first. */
    int32_t candidateCount;
    BrenvikOcrCandidate candidates[BRENVIK_OCR_MAX_CANDIDATES];
} BrenvikOcrGlyphRequest;

/* The version of this contract the plug-in implements. */
typedef int32_t (*BrenvikOcrInterfaceVersionFn)(void);
/* Starts the recogniser; workFolder is the plug-in's data folder (NULL: its default).
   0 on success. */
typedef int32_t (*BrenvikOcrInitialiseFn)(const char* workFolder);
/* Recognises one glyph; 0 when at least one candidate was found. */
typedef int32_t (*BrenvikOcrRecognizeGlyphFn)(BrenvikOcrGlyphRequest* request);
/* A line of glyphs read as one line of text (optional entry: a plug-in without it is asked
   for single glyphs only). In: 8 bits per pixel, 0 = ink, 255 = paper. Out: the recognised
   characters in reading order, each with its left and right edge in the request's pixels
   and the recogniser's confidence (0-100); spaces are left out. */
#define BRENVIK_OCR_MAX_LINE_SYMBOLS 512

typedef struct BrenvikOcrLineSymbol {
    uint32_t character;
    int32_t left;
    int32_t right;
    int32_t confidence;
} BrenvikOcrLineSymbol;

typedef struct BrenvikOcrLineRequest {
    uint32_t structSize;
    const uint8_t* pixels;
    int32_t width;
    int32_t height;
    int32_t bytesPerRow;
    int32_t symbolCount;
    BrenvikOcrLineSymbol symbols[BRENVIK_OCR_MAX_LINE_SYMBOLS];
} BrenvikOcrLineRequest;

/* Recognises one line; 0 when at least one symbol was found. */
typedef int32_t (*BrenvikOcrRecognizeLineFn)(BrenvikOcrLineRequest* request);

/* Releases the recogniser. */
typedef void (*BrenvikOcrTerminateFn)(void);

/* Output kinds of a whole-document conversion. */
#define BRENVIK_OCR_OUTPUT_DOC 0
#define BRENVIK_OCR_OUTPUT_RTF 2
#define BRENVIK_OCR_OUTPUT_TEXT 3
#define BRENVIK_OCR_OUTPUT_EXCEL 4
#define BRENVIK_OCR_OUTPUT_EPUB 5
#define BRENVIK_OCR_OUTPUT_MOBI 6

/* Results of a whole-document conversion. */
#define BRENVIK_OCR_DONE 0
#define BRENVIK_OCR_BAD_REQUEST 1
#define BRENVIK_OCR_STOPPED 2
#define BRENVIK_OCR_NO_PAGE_PICTURE 3
#define BRENVIK_OCR_OUTPUT_FAILED 4
#define BRENVIK_OCR_NO_RECOGNISER 5

/* Progress of a document conversion in thousandths; returning 0 asks the plug-in to stop. */
typedef int32_t (*BrenvikOcrProgressCallback)(int32_t thousandths, void* document);
/* Asks the program for the picture of the index-th page to convert (0-based): the program
   writes it as a PNG file and puts the file's path (UTF-8, NUL-terminated) into path, which
   holds capacity bytes. 1 on success. The plug-in may delete the file when it is done. */
typedef int32_t (*BrenvikOcrPageImageCallback)(void* document, char* path, int32_t capacity, int32_t index,
                                               int32_t gray);

/* One whole-document conversion: every page picture is recognised and the text written to
   outputPath in the output kind asked for. Strings are UTF-8; optional ones may be NULL. */
typedef struct BrenvikOcrDocumentRequest {
    uint32_t structSize;
    const char* outputPath;
    const char* inputPath;
    const char* workFolder;
    int32_t pageCount;
    int32_t outputKind;
    void* document; /* handed back to both callbacks */
    BrenvikOcrProgressCallback progress;
    BrenvikOcrPageImageCallback pageImage;
    uint8_t autoRotate; /* pages turned sideways are read upright */
    uint8_t gray;       /* page pictures in gray */
    uint8_t images;     /* the page pictures go into the output with their text */
    uint8_t wideText;   /* the document's text mode 1 */
    int32_t writerOptions;
    const char* author;
    const char* title;
    const char* creator;
    const char* webSite;
    /* Out. */
    int32_t result;            /* BRENVIK_OCR_DONE or one of the failures above */
    int32_t pagesRecognised;   /* pages with at least one word */
    int32_t wordsRecognised;
    int32_t meanConfidence;    /* 0-100 over the words */
    /* In: at most this many pages are read at once, each by a recogniser of its own on a
       thread of its own; 0 or less: one per processor core. The output is the same
       whatever the number. */
    int32_t readingThreads;
} BrenvikOcrDocumentRequest;

/* Converts a whole document; returns the request's result. */
typedef int32_t (*BrenvikOcrConvertDocumentFn)(BrenvikOcrDocumentRequest* request);

#define BRENVIK_OCR_INTERFACE_VERSION_NAME "BrenvikOcrInterfaceVersion"
#define BRENVIK_OCR_INITIALISE_NAME "BrenvikOcrInitialise"
#define BRENVIK_OCR_RECOGNIZE_GLYPH_NAME "BrenvikOcrRecognizeGlyph"
#define BRENVIK_OCR_TERMINATE_NAME "BrenvikOcrTerminate"
#define BRENVIK_OCR_RECOGNIZE_LINE_NAME "BrenvikOcrRecognizeLine"
#define BRENVIK_OCR_CONVERT_DOCUMENT_NAME "BrenvikOcrConvertDocument"

/* The plug-in's file name in the program folder. */
#define BRENVIK_OCR_PLUGIN_FILE "libBrenvikOCRConsole.so"

#ifdef __cplusplus
}
#endif
