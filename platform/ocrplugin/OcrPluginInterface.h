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

#define BRENVIK_OCR_INTERFACE_VERSION 1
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
/* Releases the recogniser. */
typedef void (*BrenvikOcrTerminateFn)(void);

#define BRENVIK_OCR_INTERFACE_VERSION_NAME "BrenvikOcrInterfaceVersion"
#define BRENVIK_OCR_INITIALISE_NAME "BrenvikOcrInitialise"
#define BRENVIK_OCR_RECOGNIZE_GLYPH_NAME "BrenvikOcrRecognizeGlyph"
#define BRENVIK_OCR_TERMINATE_NAME "BrenvikOcrTerminate"

/* The plug-in's file name in the program folder. */
#define BRENVIK_OCR_PLUGIN_FILE "libBrenvikOCRConsole.so"

#ifdef __cplusplus
}
#endif
