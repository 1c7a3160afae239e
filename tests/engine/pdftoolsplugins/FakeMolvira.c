/* A stand-in PDF tools plug-in for the binding tests: every tool succeeds and describes
   the record it was given (the five numbers and the request's keys, never its values).
   Built in variants that break the contract (another interface version, a missing entry
   point). */

#include "platform/pdftoolsplugin/PdfToolsPluginInterface.h"

#include <stdio.h>
#include <string.h>

#define EXPORT __attribute__((visibility("default")))

#ifndef FAKE_VERSION
#define FAKE_VERSION MOLVIRA_INTERFACE_VERSION
#endif

static _Thread_local char description[1024];

static void Describe(PDFToolParams* params)
{
    int used = snprintf(description, sizeof description, "%d %d %d %d %d", params->toolImage, params->reserved1,
                        params->reserved2, params->reserved3, params->reserved4);
    const char16_t* at = params->request;
    while (at && *at && used < (int)sizeof description - 2) {
        description[used++] = ' ';
        for (; *at && *at != u'=' && used < (int)sizeof description - 1; ++at)
            description[used++] = (char)*at;
        while (*at)
            ++at;
        ++at;
    }
    description[used] = '\0';
}

EXPORT int32_t MolviraInterfaceVersion(void) { return FAKE_VERSION; }

EXPORT int32_t MolviraLastResult(char* message, int32_t capacity)
{
    if (message && capacity > 0) {
        strncpy(message, description, (size_t)capacity - 1);
        message[capacity - 1] = '\0';
    }
    return MOLVIRA_OK;
}

EXPORT void WatermarkTool(PDFToolParams* params) { Describe(params); }
EXPORT void BookmarkTool(PDFToolParams* params) { Describe(params); }
EXPORT void StampTool(PDFToolParams* params) { Describe(params); }
EXPORT void AttachmentTool(PDFToolParams* params) { Describe(params); }
#ifndef FAKE_NO_SIGN
EXPORT void SignTool(PDFToolParams* params) { Describe(params); }
#endif
