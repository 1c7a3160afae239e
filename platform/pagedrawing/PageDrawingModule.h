#pragma once

// The contract between the program and its page-drawing module: a small C interface over
// poppler, so that poppler and the libraries it brings (NSS among them) are only loaded by
// a process that draws a page. Converting a text page never does. The module is
// libfolvane-pagedrawing.so beside the program; it is versioned by this header alone.
//
// Pixels are drawn on white paper, top row first, rows padded to 4 bytes, blue first for
// colour (three components) and one byte a pixel for grey.

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

#define FOLVANE_PAGE_DRAWING_FILE "libfolvane-pagedrawing.so"
#define FOLVANE_PAGE_DRAWING_ENTRY "FolvanePageDrawingEntry"
#define FOLVANE_PAGE_DRAWING_VERSION 1

// Hints of a drawing.
#define FOLVANE_DRAW_SMOOTH_LINES 1u  // anti-aliased line art
#define FOLVANE_DRAW_SMOOTH_TEXT 2u   // anti-aliased text
#define FOLVANE_DRAW_GRAY 4u          // one grey component instead of three

typedef struct FolvaneDrawDoc FolvaneDrawDoc;        // a file read by poppler-cpp
typedef struct FolvaneDrawImage FolvaneDrawImage;    // one drawing of poppler-cpp
typedef struct FolvaneDrawDevice FolvaneDrawDevice;  // poppler's own device kept for a file

typedef struct FolvaneDrawPixels {
    const unsigned char* data;
    int width;
    int height;
    size_t stride;
} FolvaneDrawPixels;

typedef struct FolvanePageDrawingApi {
    int version;
    // A reader of the file or of the bytes (copied); null when poppler cannot read it or it
    // is locked by a password.
    FolvaneDrawDoc* (*openFile)(const char* path);
    FolvaneDrawDoc* (*openBytes)(const char* data, int size);
    int (*pageCount)(const FolvaneDrawDoc* doc);
    void (*closeDoc)(FolvaneDrawDoc* doc);
    // Page index at dpi, the pixel area x, y, width, height. -1 when the page cannot be
    // made, 0 when it was made but not drawn, 1 when *image holds the drawing.
    int (*render)(FolvaneDrawDoc* doc, int index, double dpi, int x, int y, int width, int height,
                  unsigned hints, FolvaneDrawImage** image);
    FolvaneDrawPixels (*imagePixels)(const FolvaneDrawImage* image);
    void (*freeImage)(FolvaneDrawImage* image);
    // poppler's drawing device for a file, kept from page to page; null when the file cannot
    // be read or this module was built without poppler's own headers.
    FolvaneDrawDevice* (*openDevice)(const char* path);
    // Draws page index at 72 scale dpi, the pixel area x, y, width, height, with the hints
    // (exactly as render would); the pixels stay valid until the next call. 0 on failure.
    int (*deviceDraw)(FolvaneDrawDevice* device, int index, double scale, int x, int y, int width, int height,
                      unsigned hints, FolvaneDrawPixels* pixels);
    void (*closeDevice)(FolvaneDrawDevice* device);
} FolvanePageDrawingApi;

typedef const FolvanePageDrawingApi* (*FolvanePageDrawingEntryFn)(void);

#ifdef __cplusplus
}
#endif
