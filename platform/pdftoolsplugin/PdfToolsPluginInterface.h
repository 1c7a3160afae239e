#pragma once
/* The calling contract between the program and its PDF tools plug-in, a shared library
   loaded by path that adds a watermark, a bookmark, a stamp, an attachment or a signature
   to a PDF file. The program checks the interface version before it calls anything else.

   Every tool entry takes the tool record by reference and returns nothing; the record's
   last field points to the request, a block of UTF-16 "key=value" texts, each ended by a
   zero, the block ended by an empty text (a second zero). The outcome of the last call on
   the calling thread is read afterwards through the result entry. Calls on different
   threads may run at the same time.

   Request keys (every tool): "source" (the PDF to read), "output" (the PDF to write; it
   must differ from the source). The output is written to a temporary file in its folder
   and renamed when complete, so a failed call leaves no file under that name.
   - watermark: "text", "size" (font size in points, 0 = fit the page), "opacity" (percent),
     "rotation" (degrees), "color" (RRGGBB), "behind" (1 = under the page content),
     "pages" (for example "1-3,5"; empty = all pages)
   - bookmark: "title", "page" (1-based)
   - stamp: "text", "position" (top-left, top-right, bottom-left, bottom-right, center),
     "color" (RRGGBB), "pages"
   - attachment: "file" (the file to embed), "description"
   - signature: "certificate" (PKCS#12 file, or PEM holding the certificate and its key),
     "password" (of the certificate file), "reason", "location", "name" (signer name shown;
     default the certificate's common name)
   Values are plain UTF-16 texts without escapes. */

#include <stdint.h>
#ifndef __cplusplus
#include <uchar.h>
#endif

#ifdef __cplusplus
extern "C" {
#endif

#define MOLVIRA_INTERFACE_VERSION 1

/* The record every tool entry receives. */
typedef struct PDFToolParams {
    int32_t toolImage;        /* id of the tool's picture in the program */
    int32_t reserved1;        /* 76 */
    int32_t reserved2;        /* 0 */
    int32_t reserved3;        /* 0 */
    int32_t reserved4;        /* 0 */
    const char16_t* request;  /* the request block described above */
} PDFToolParams;

/* Outcomes of a tool call. */
#define MOLVIRA_OK 0
#define MOLVIRA_BAD_REQUEST 1       /* a key is missing or a value is out of range */
#define MOLVIRA_SOURCE_UNREADABLE 2 /* the source is missing or damaged beyond repair */
#define MOLVIRA_SOURCE_ENCRYPTED 3  /* the source is encrypted */
#define MOLVIRA_CERTIFICATE 4       /* the certificate or its key does not load */
#define MOLVIRA_OUTPUT_UNWRITABLE 5 /* the output could not be written */
#define MOLVIRA_INPUT_FILE 6        /* the file to attach cannot be read */
#define MOLVIRA_ALREADY_SIGNED 7    /* the source holds a signature a rewrite would break */
#define MOLVIRA_FAILED 8            /* anything else */

typedef int32_t (*MolviraInterfaceVersionFn)(void);
typedef void (*MolviraToolFn)(PDFToolParams* params);
/* The outcome of the calling thread's last tool call; its message (UTF-8, no secrets,
   for the log) is copied into `message` (at most capacity bytes with the ending zero)
   when message is not NULL. */
typedef int32_t (*MolviraLastResultFn)(char* message, int32_t capacity);

#define MOLVIRA_INTERFACE_VERSION_NAME "MolviraInterfaceVersion"
#define MOLVIRA_LAST_RESULT_NAME "MolviraLastResult"
#define MOLVIRA_WATERMARK_TOOL_NAME "WatermarkTool"
#define MOLVIRA_BOOKMARK_TOOL_NAME "BookmarkTool"
#define MOLVIRA_STAMP_TOOL_NAME "StampTool"
#define MOLVIRA_ATTACHMENT_TOOL_NAME "AttachmentTool"
#define MOLVIRA_SIGN_TOOL_NAME "SignTool"

/* The plug-in's file name in the program folder. */
#define MOLVIRA_PLUGIN_FILE "libMolvira.so"

#ifdef __cplusplus
}
#endif
