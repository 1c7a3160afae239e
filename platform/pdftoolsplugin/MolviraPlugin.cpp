// The entry points of the PDF tools plug-in. Each tool call reads its request, does its
// work and keeps its outcome for the calling thread; nothing escapes a call as an
// exception.

#include "platform/pdftoolsplugin/PdfToolsPluginInterface.h"
#include "platform/pdftoolsplugin/ToolTools.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <string>

#define MOLVIRA_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

// Kept per thread, so tools running at once on different threads leave each other's outcome alone.
// A thread that has run no tool reads OK with an empty message.
thread_local int32_t t_status = MOLVIRA_OK;
thread_local std::string t_message;

// The shared frame of the tool entries: a return from body counts as success, and whatever it
// throws becomes a status plus a message prefixed with the tool's name.
void Run(PDFToolParams* params, const char* tool, void (*body)(const molvira::ToolRequest&))
{
    try {
        // Checked inside the try, so a null record is reported as a bad request instead of being
        // dereferenced below.
        if (!params)
            throw molvira::ToolError(MOLVIRA_BAD_REQUEST, "no tool record");
        body(molvira::ToolRequest(params->request));
        t_status = MOLVIRA_OK;
        t_message = std::string(tool) + ": done";
    } catch (const molvira::ToolError& error) {
        t_status = error.Code();
        t_message = std::string(tool) + ": " + error.what();
    } catch (const std::bad_alloc&) {
        // This handler must precede the one for std::exception, the base class of std::bad_alloc,
        // or the fixed text would never be used.
        t_status = MOLVIRA_FAILED;
        t_message = std::string(tool) + ": out of memory";
    } catch (const std::exception& error) {
        t_status = MOLVIRA_FAILED;
        t_message = std::string(tool) + ": " + error.what();
    } catch (...) {
        t_status = MOLVIRA_FAILED;
        t_message = std::string(tool) + ": unknown failure";
    }
}

} // namespace

MOLVIRA_EXPORT int32_t MolviraInterfaceVersion(void) { return MOLVIRA_INTERFACE_VERSION; }

MOLVIRA_EXPORT int32_t MolviraLastResult(char* message, int32_t capacity)
{
    if (message && capacity > 0) {
        // One byte is held back for the ending zero: "stamp: done" with capacity 5 arrives as
        // "stam".
        const std::size_t count = std::min(t_message.size(), static_cast<std::size_t>(capacity - 1));
        std::memcpy(message, t_message.data(), count);
        message[count] = '\0';
    }
    return t_status;
}

MOLVIRA_EXPORT void WatermarkTool(PDFToolParams* params) { Run(params, "watermark", molvira::AddWatermark); }
MOLVIRA_EXPORT void BookmarkTool(PDFToolParams* params) { Run(params, "bookmark", molvira::AddBookmark); }
MOLVIRA_EXPORT void StampTool(PDFToolParams* params) { Run(params, "stamp", molvira::AddStamp); }
MOLVIRA_EXPORT void AttachmentTool(PDFToolParams* params) { Run(params, "attachment", molvira::AddAttachment); }
MOLVIRA_EXPORT void SignTool(PDFToolParams* params) { Run(params, "signature", molvira::AddSignature); }
