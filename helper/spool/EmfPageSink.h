#pragma once
// What the spool-file page loop asks of the renderer that turns EMF pages into PDF pages.
// The PDF renderer implements it; tests put a recorder in its place.

#include <cstdint>
#include <span>
#include <string>

namespace helper {

class EmfPageSink {
public:
    virtual ~EmfPageSink() = default;

    // Starts the PDF document; false when it cannot be made.
    virtual bool CreateDocument() = 0;
    // Opens a page of the given size (16.16 fixed-point points); false when it cannot.
    virtual bool BeginPage(int32_t width, int32_t height) = 0;
    virtual void EndPage() = 0;
    // Lets queued bitmap strips out before a record that is not a blit.
    virtual void FlushBitmapStrips(uint32_t type, std::span<const uint8_t> record) = 0;
    // Draws one EMF record (its whole bytes, header included); false when no handler
    // exists for its type.
    virtual bool PlayRecord(uint32_t type, std::span<const uint8_t> record) = 0;
    // Discards the document without saving.
    virtual void CloseDocument() = 0;
    // Writes the PDF; documentName is the spool file's document name (empty when none).
    virtual bool SaveDocument(const std::string& outputPath, const std::u16string& documentName) = 0;
};

} // namespace helper
