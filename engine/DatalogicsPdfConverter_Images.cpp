// The picture formats of the converter: every selected page drawn and written as a
// JPEG file, or as TIFF (one file per page or one file with every page).

#include "engine/DatalogicsPdfConverter.h"

#include "engine/PDFDocumentEx.h"

#include <filesystem>

namespace {

// The resolution index of the option pages: 0 72, 1 150, 2 200, 3 300, anything else 600.
int ResolutionFromIndex(int index)
{
    switch (index) {
    case 0: return 72;
    case 1: return 150;
    case 2: return 200;
    case 3: return 300;
    default: return 600;
    }
}

} // namespace

void DatalogicsPdfConverter::ConvertImages()
{
    const bool jpeg = m_settings.m_outputFormat == OF_JPEG;
    std::u16string folder = std::filesystem::path(m_outputPath).parent_path().u16string();
    if (!folder.empty() && folder.back() != u'/')
        folder += u'/';
    std::uint32_t options = 0;
    bool multiPage = false;
    if (jpeg) {
        const JpegOptions& block = m_settings.m_jpeg;
        m_document->SetResolution(ResolutionFromIndex(block.resolution));
        options = static_cast<std::uint32_t>(block.level) & 0x0F;
        if (block.disableColorSubsampling)
            options |= 0x10;
        if (block.optimized)
            options |= 0x20;
        if (block.grayscale)
            options |= 0x40;
        if (block.progressive)
            options |= 0x80;
    } else {
        const TiffOptions& block = m_settings.m_tiff;
        m_document->SetResolution(ResolutionFromIndex(block.resolution));
        options = static_cast<std::uint32_t>(block.level);
        multiPage = block.multiPage != 0;
    }
    std::u16string written;
    const bool exported = m_document->ExportImages(folder, written, jpeg ? PDFDocument::kImageJpeg : PDFDocument::kImageTiff,
                                                   GetRanges(), options, multiPage, nullptr, false, 0);
    if (!written.empty())
        m_outputPath = written;
    if (!exported)
        Fail();
}
