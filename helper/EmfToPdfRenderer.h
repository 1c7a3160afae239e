#pragma once
// Draws the EMF pages of a print job into one PDF document.
//
// Pages are drawn in the reference device's pixels (the EMF's default mapping) scaled to
// the page's size; the records this renderer draws so far are the page frame and device-
// independent bitmaps (EMR_STRETCHDIBITS), which is how pictures are printed. Other
// records are reported as unsupported and skipped, and the page goes on.

#include "creator/PrintPdfSettings.h"
#include "helper/spool/EmfPageSink.h"
#include "platform/pdfl/PDDoc.h"
#include "platform/pdfl/PDEContent.h"
#include "platform/pdfl/PDPage.h"

#include <optional>

class EmfToPdfRenderer final : public helper::EmfPageSink {
public:
    explicit EmfToPdfRenderer(const PrintPdfSettings& profile) : m_profile(profile) {}
    ~EmfToPdfRenderer() override;
    EmfToPdfRenderer(const EmfToPdfRenderer&) = delete;
    EmfToPdfRenderer& operator=(const EmfToPdfRenderer&) = delete;

    bool CreateDocument() override;
    bool BeginPage(int32_t width, int32_t height) override;
    void EndPage() override;
    void FlushBitmapStrips(uint32_t, std::span<const uint8_t>) override {}
    bool PlayRecord(uint32_t type, std::span<const uint8_t> record) override;
    void CloseDocument() override;
    bool SaveDocument(const std::string& outputPath, const std::u16string& documentName) override;

private:
    void ReadHeader(std::span<const uint8_t> record);
    bool StretchDIBits(std::span<const uint8_t> record);

    PrintPdfSettings m_profile;
    pdfl::PDDoc m_doc;
    bool m_documentOpen = false;
    bool m_failed = false;  // a page could not be made: the document is not saved
    std::optional<pdfl::PDPage> m_page;
    std::optional<pdfl::PDEContent> m_content;
    double m_pageWidth = 0;   // points
    double m_pageHeight = 0;
    double m_scaleX = 1;      // points per device pixel
    double m_scaleY = 1;
};
