/*
 * Turns a PDF print job into the output PDF by appending its pages one by one to the renderer's
 * document. The job is opened, its pages counted and its title read before the renderer is
 * touched, so a job that fails there leaves no document to close. After CreateDocument has
 * succeeded, each return is preceded by CloseDocument, whether the save was reached or not.
 */
#include "helper/PdfPrintJob.h"

#include "foundation/TextConversions.h"
#include "helper/EmfToPdfRenderer.h"
#include "helper/HelperDebugLog.h"
#include "platform/pdfl/PDDoc.h"
#include "platform/pdfl/PdflError.h"

#include <array>
#include <cstring>
#include <fstream>

namespace helper {

namespace {

// The Info text string as the document's name: UTF-16BE after FE FF, else single bytes.
std::u16string TextStringToUtf16(const std::string& bytes)
{
    // The casts matter where char is signed: 0xFE would otherwise compare as a negative number.
    if (bytes.size() >= 2 && static_cast<uint8_t>(bytes[0]) == 0xFE && static_cast<uint8_t>(bytes[1]) == 0xFF) {
        std::u16string text;
        // A lone last byte is dropped: FE FF 00 41 00 gives just "A".
        for (size_t i = 2; i + 1 < bytes.size(); i += 2)
            text.push_back(static_cast<char16_t>(static_cast<uint8_t>(bytes[i]) << 8 | static_cast<uint8_t>(bytes[i + 1])));
        return text;
    }
    return Cp1252ToUtf16(bytes);
}

} // namespace

bool IsPdfPrintJob(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    std::array<char, 5> head {};
    // A file shorter than five bytes fails the read and is no PDF.
    return file.read(head.data(), head.size()) && std::memcmp(head.data(), "%PDF-", head.size()) == 0;
}

bool ConvertPdfPrintJob(const std::string& jobPath, const std::string& outputPath, EmfToPdfRenderer& renderer,
                        const SpoolFileCallbacks& callbacks)
{
    pdfl::PDDoc job;
    int32_t pageTotal = 0;
    std::u16string documentName;
    try {
        job = pdfl::PDDocOpenEx(jobPath);
        pageTotal = pdfl::PDDocGetNumPages(job);
        documentName = TextStringToUtf16(pdfl::PDDocGetInfo(job, "Title"));
    } catch (const pdfl::PdflError& error) {
        HelperDebugLog("PDF print job %s cannot be read: %s\n", jobPath.c_str(), error.what());
        return false;
    }
    if (pageTotal <= 0) {
        HelperDebugLog("PDF print job %s has no pages\n", jobPath.c_str());
        return false;
    }
    if (!renderer.CreateDocument())
        return false;
    for (int32_t page = 0; page < pageTotal; ++page) {
        // Reported before the stop is asked for, so the last page reported may never be appended.
        if (callbacks.progress)
            callbacks.progress(pageTotal, page + 1);
        if (callbacks.stopRequested && callbacks.stopRequested()) {
            renderer.CloseDocument();
            if (callbacks.stopAcknowledged)
                callbacks.stopAcknowledged();
            return true;
        }
        if (!renderer.AppendPrintedPage(job, page)) {
            renderer.CloseDocument();
            return false;
        }
    }
    const bool saved = renderer.SaveDocument(outputPath, documentName);
    renderer.CloseDocument();
    return saved;
}

} // namespace helper
