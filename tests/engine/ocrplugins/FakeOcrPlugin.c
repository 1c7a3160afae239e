/* A stand-in OCR plug-in for the bridge tests: answers every glyph with 'x' after a short
   pause and counts how many calls were inside it at once. Built in variants that break the
   contract (another interface version, a missing entry point). */

#include "platform/ocrplugin/OcrPluginInterface.h"

#include <stdatomic.h>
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

EXPORT int32_t FakeOcrMostCallsAtOnce(void) { return atomic_load(&mostInside); }
