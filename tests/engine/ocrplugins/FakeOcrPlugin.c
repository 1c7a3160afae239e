/* A stand-in OCR plug-in for the bridge tests: answers every glyph with 'x' after a short
   pause and counts how many calls were inside it at once. Built in variants that break the
   contract (another interface version, a missing entry point). */

#include "platform/ocrplugin/OcrPluginInterface.h"

#include <stdatomic.h>
#include <stdio.h>
#include <string.h>
#include <time.h>

#define EXPORT __attribute__((visibility("default")))

#ifndef FAKE_VERSION
#define FAKE_VERSION BRENVIK_OCR_INTERFACE_VERSION
#endif

static atomic_int inside;
static atomic_int mostInside;

EXPORT int32_t BrenvikOcrInterfaceVersion(void) { return FAKE_VERSION; }

EXPORT int32_t BrenvikOcrInitialise(const char* workFolder)
{
    (void)workFolder;
    return 0;
}

EXPORT int32_t BrenvikOcrRecognizeGlyph(BrenvikOcrGlyphRequest* request)
{
    int now = atomic_fetch_add(&inside, 1) + 1;
    int most = atomic_load(&mostInside);
    while (now > most && !atomic_compare_exchange_weak(&mostInside, &most, now)) {
    }
    struct timespec pause = {0, 2000000};
    nanosleep(&pause, 0);
    request->candidateCount = 1;
    request->candidates[0].character = 'x';
    request->candidates[0].distance = 5;
    atomic_fetch_sub(&inside, 1);
    return 0;
}

#ifndef FAKE_NO_TERMINATE
EXPORT void BrenvikOcrTerminate(void) {}
#endif

/* A document conversion that asks for every page picture, checks that it is a PNG file,
   removes it and writes one line per page: "page <index> <file name> png <bytes>". */
EXPORT int32_t BrenvikOcrConvertDocument(BrenvikOcrDocumentRequest* request)
{
    char path[4096];
    if (request->structSize < sizeof(BrenvikOcrDocumentRequest) || !request->pageImage) {
        return request->result = BRENVIK_OCR_BAD_REQUEST;
    }
    FILE* out = fopen(request->outputPath, "wb");
    if (!out) {
        return request->result = BRENVIK_OCR_OUTPUT_FAILED;
    }
    for (int32_t i = 0; i < request->pageCount; ++i) {
        if (request->progress && !request->progress(i * 1000 / request->pageCount, request->document)) {
            fclose(out);
            remove(request->outputPath);
            return request->result = BRENVIK_OCR_STOPPED;
        }
        path[0] = 0;
        if (!request->pageImage(request->document, path, (int32_t)sizeof path, i, request->gray)) {
            fclose(out);
            remove(request->outputPath);
            return request->result = BRENVIK_OCR_NO_PAGE_PICTURE;
        }
        FILE* picture = fopen(path, "rb");
        unsigned char magic[8] = {0};
        long size = 0;
        if (picture) {
            size_t got = fread(magic, 1, sizeof magic, picture);
            (void)got;
            fseek(picture, 0, SEEK_END);
            size = ftell(picture);
            fclose(picture);
        }
        remove(path);
        const char* name = strrchr(path, '/');
        fprintf(out, "page %d %s %s %ld\n", (int)i, name ? name + 1 : path,
                magic[1] == 'P' && magic[2] == 'N' && magic[3] == 'G' ? "png" : "other", size);
        request->pagesRecognised++;
        request->wordsRecognised += 3;
    }
    fclose(out);
    return request->result = BRENVIK_OCR_DONE;
}

EXPORT int32_t FakeOcrMostCallsAtOnce(void) { return atomic_load(&mostInside); }
