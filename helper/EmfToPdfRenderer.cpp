#include "helper/EmfToPdfRenderer.h"

#include "foundation/TextConversions.h"
#include "helper/HelperDebugLog.h"
#include "helper/spool/LittleEndian.h"
#include "platform/pdfl/ASAtom.h"
#include "platform/pdfl/PDDocWrite.h"
#include "platform/pdfl/PDEColorSpace.h"
#include "platform/pdfl/PDEContentWrite.h"
#include "platform/pdfl/PdflError.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

constexpr uint32_t EMR_HEADER = 1;
constexpr uint32_t EMR_EOF = 14;
constexpr uint32_t EMR_STRETCHDIBITS = 81;
constexpr uint32_t BI_RGB = 0;
// Largest bitmap side accepted from a spool file.
constexpr int32_t kMaxBitmapSide = 1 << 16;
constexpr double kPointsPerMillimetre = 72.0 / 25.4;

using helper::ReadI32;
using helper::ReadU16;
using helper::ReadU32;

// Does [offset, offset + size) lie inside the record?
bool Inside(std::span<const uint8_t> record, uint64_t offset, uint64_t size)
{
    return offset <= record.size() && size <= record.size() - offset;
}

uint32_t PermissionBits(const PdfSecuritySettings& security)
{
    uint32_t perms = pdfl::pdPermOpen | pdfl::pdPermSecure | pdfl::pdPermAccessible;
    if (security.Printing) perms |= pdfl::pdPermPrint | pdfl::pdPermHighPrint;
    if (security.ModifyDoc) perms |= pdfl::pdPermEdit;
    if (security.ContentCopyingOrExtraction) perms |= pdfl::pdPermCopy;
    if (security.Commenting) perms |= pdfl::pdPermEditNotes;
    if (security.FormFieldFillInOrSigning) perms |= pdfl::pdPermFillAndSign;
    if (security.DocumentAssembly) perms |= pdfl::pdPermDocAssembly;
    return perms;
}

} // namespace

EmfToPdfRenderer::~EmfToPdfRenderer()
{
    CloseDocument();
}

bool EmfToPdfRenderer::CreateDocument()
{
    try {
        m_doc = pdfl::PDDocCreate();
        m_fontMatcher.Start(m_doc);
        m_textFonts.clear();
        m_documentOpen = true;
        m_failed = false;
        return true;
    } catch (const pdfl::PdflError& error) {
        HelperDebugLog("PDF document not created: %s\n", error.what());
        return false;
    }
}

bool EmfToPdfRenderer::BeginPage(int32_t width, int32_t height)
{
    if (!m_documentOpen || m_failed || width <= 0 || height <= 0) {
        m_failed = true;
        return false;
    }
    try {
        m_page = pdfl::PDDocCreatePage(m_doc, pdfl::PDLastPage, pdfl::ASFixedRect {0, height, width, 0});
        m_content = pdfl::PDEContentCreate();
        m_pageWidth = pdfl::ASFixedToFloat(width);
        m_pageHeight = pdfl::ASFixedToFloat(height);
        m_scaleX = 1;
        m_scaleY = 1;
        ResetState();
        return true;
    } catch (const pdfl::PdflError& error) {
        HelperDebugLog("PDF page not created: %s\n", error.what());
        m_failed = true;  // the remaining pages are left out and the save fails
        m_page.reset();
        m_content.reset();
        return false;
    }
}

void EmfToPdfRenderer::EndPage()
{
    if (m_page && m_content) {
        try {
            pdfl::PDPageSetPDEContent(*m_page, *m_content);
        } catch (const pdfl::PdflError& error) {
            HelperDebugLog("PDF page content not written: %s\n", error.what());
            m_failed = true;
        }
    }
    m_content.reset();
    if (m_page) {
        pdfl::PDPageRelease(*m_page);
        m_page.reset();
    }
}

bool EmfToPdfRenderer::PlayRecord(uint32_t type, std::span<const uint8_t> record)
{
    if (!m_content) {
        return true;
    }
    switch (type) {
    case EMR_HEADER:
        ReadHeader(record);
        return true;
    case EMR_EOF:
        return true;
    case EMR_STRETCHDIBITS:
        if (!StretchDIBits(record)) {
            HelperDebugLog("EMR_STRETCHDIBITS skipped: damaged or unsupported bitmap\n");
        }
        return true;
    default: {
        bool handled = false;
        if (!PlayStateRecord(type, record, handled) || !PlayDrawingRecord(type, record, handled) ||
            !PlayTextRecord(type, record, handled)) {
            HelperDebugLog("EMF record %u skipped: shorter than its fields say\n", type);
            return true;
        }
        return handled;
    }
    }
}

void EmfToPdfRenderer::ReadHeader(std::span<const uint8_t> record)
{
    // The reference device's size in pixels (offset 72) and in millimetres (offset 80)
    // give the size of one device pixel on the page.
    if (!Inside(record, 72, 16)) {
        return;
    }
    const int32_t pixelsX = ReadI32(record, 72);
    const int32_t pixelsY = ReadI32(record, 76);
    const int32_t millimetresX = ReadI32(record, 80);
    const int32_t millimetresY = ReadI32(record, 84);
    if (pixelsX > 0 && pixelsY > 0 && millimetresX > 0 && millimetresY > 0) {
        m_scaleX = millimetresX * kPointsPerMillimetre / pixelsX;
        m_scaleY = millimetresY * kPointsPerMillimetre / pixelsY;
        m_pixelsPerMmX = static_cast<double>(pixelsX) / millimetresX;
        m_pixelsPerMmY = static_cast<double>(pixelsY) / millimetresY;
    }
}

bool EmfToPdfRenderer::StretchDIBits(std::span<const uint8_t> record)
{
    if (!Inside(record, 0, 80)) {
        return false;
    }
    const int32_t xDest = ReadI32(record, 24);
    const int32_t yDest = ReadI32(record, 28);
    const int32_t xSrc = ReadI32(record, 32);
    const int32_t ySrc = ReadI32(record, 36);
    const int32_t cxSrc = ReadI32(record, 40);
    const int32_t cySrc = ReadI32(record, 44);
    const uint32_t offBmi = ReadU32(record, 48);
    const uint32_t cbBmi = ReadU32(record, 52);
    const uint32_t offBits = ReadU32(record, 56);
    const uint32_t cbBits = ReadU32(record, 60);
    const int32_t cxDest = ReadI32(record, 72);
    const int32_t cyDest = ReadI32(record, 76);
    if (cbBmi < 40 || !Inside(record, offBmi, cbBmi) || !Inside(record, offBits, cbBits)) {
        return false;
    }
    const auto bmi = record.subspan(offBmi, cbBmi);
    const int32_t width = ReadI32(bmi, 4);
    const int32_t rawHeight = ReadI32(bmi, 8);
    const uint16_t bitCount = ReadU16(bmi, 14);
    const uint32_t compression = ReadU32(bmi, 16);
    const uint32_t colorsUsed = ReadU32(bmi, 32);
    if (width <= 0 || width > kMaxBitmapSide || rawHeight == 0 || rawHeight < -kMaxBitmapSide ||
        rawHeight > kMaxBitmapSide || compression != BI_RGB ||
        !(bitCount == 1 || bitCount == 4 || bitCount == 8 || bitCount == 24 || bitCount == 32)) {
        return false;
    }
    const bool topDown = rawHeight < 0;
    const int32_t height = topDown ? -rawHeight : rawHeight;
    const uint64_t stride = (static_cast<uint64_t>(width) * bitCount + 31) / 32 * 4;
    if (stride * static_cast<uint64_t>(height) > cbBits) {
        return false;
    }
    // Palette of the indexed depths: RGBQUADs after the 40-byte header.
    std::vector<std::array<uint8_t, 3>> palette;
    if (bitCount <= 8) {
        const uint32_t entries = colorsUsed ? std::min<uint32_t>(colorsUsed, 1u << bitCount) : 1u << bitCount;
        if (!Inside(bmi, 40, static_cast<uint64_t>(entries) * 4)) {
            return false;
        }
        for (uint32_t i = 0; i < entries; ++i) {
            const std::size_t at = 40 + i * 4;
            palette.push_back({bmi[at + 2], bmi[at + 1], bmi[at]});
        }
    }
    // The source rectangle, clipped to the bitmap (rows counted from the top).
    const int32_t left = std::clamp(xSrc, 0, width);
    const int32_t top = std::clamp(ySrc, 0, height);
    const int32_t right = std::clamp(xSrc + std::max(cxSrc, 0), left, width);
    const int32_t bottom = std::clamp(ySrc + std::max(cySrc, 0), top, height);
    const int32_t outWidth = right - left;
    const int32_t outHeight = bottom - top;
    if (outWidth <= 0 || outHeight <= 0 || cxDest == 0 || cyDest == 0) {
        return false;
    }
    if (static_cast<uint64_t>(outWidth) * outHeight * 3 > pdfl::kMaxImageBytes) {
        return false;
    }
    const auto bits = record.subspan(offBits, cbBits);
    std::vector<uint8_t> samples;
    samples.reserve(static_cast<std::size_t>(outWidth) * outHeight * 3);
    for (int32_t row = top; row < bottom; ++row) {
        const int32_t stored = topDown ? row : height - 1 - row;
        const auto line = bits.subspan(static_cast<std::size_t>(stored * stride), static_cast<std::size_t>(stride));
        for (int32_t x = left; x < right; ++x) {
            if (bitCount == 24 || bitCount == 32) {
                const std::size_t at = static_cast<std::size_t>(x) * (bitCount / 8);
                samples.insert(samples.end(), {line[at + 2], line[at + 1], line[at]});
            } else {
                const uint64_t bit = static_cast<uint64_t>(x) * bitCount;
                const uint8_t byte = line[bit / 8];
                const unsigned shift = 8 - bitCount - static_cast<unsigned>(bit % 8);
                const uint32_t index = (byte >> shift) & ((1u << bitCount) - 1);
                const auto colour = index < palette.size() ? palette[index] : std::array<uint8_t, 3> {0, 0, 0};
                samples.insert(samples.end(), colour.begin(), colour.end());
            }
        }
    }
    // The unit square onto the destination rectangle; device y grows downwards.
    // The image's bottom-left, bottom-right and top-left corners through the transforms.
    double x0 = 0, y0 = 0, x1 = 0, y1 = 0, x2 = 0, y2 = 0;
    ToPoints(xDest, static_cast<double>(yDest) + cyDest, x0, y0);
    ToPoints(static_cast<double>(xDest) + cxDest, static_cast<double>(yDest) + cyDest, x1, y1);
    ToPoints(xDest, yDest, x2, y2);
    pdfl::ASFixedMatrix placement;
    placement.a = pdfl::ASFloatToFixed(x1 - x0);
    placement.b = pdfl::ASFloatToFixed(y1 - y0);
    placement.c = pdfl::ASFloatToFixed(x2 - x0);
    placement.d = pdfl::ASFloatToFixed(y2 - y0);
    placement.h = pdfl::ASFloatToFixed(x0);
    placement.v = pdfl::ASFloatToFixed(y0);
    pdfl::PDEImageAttrs attrs;
    attrs.width = outWidth;
    attrs.height = outHeight;
    attrs.bitsPerComponent = 8;
    try {
        const auto image = pdfl::PDEImageCreate(
            m_doc, attrs, placement, pdfl::PDEColorSpaceCreateFromName(pdfl::ASAtomFromString("DeviceRGB")), samples);
        pdfl::PDEContentAddElem(*m_content, pdfl::kPDEAfterLast, image);
        return true;
    } catch (const pdfl::PdflError& error) {
        HelperDebugLog("bitmap not placed: %s\n", error.what());
        return false;
    }
}

void EmfToPdfRenderer::CloseDocument()
{
    m_textFonts.clear();
    m_fontMatcher.Clear();
    m_links.ForgetPages();
    m_content.reset();
    if (m_page) {
        pdfl::PDPageRelease(*m_page);
        m_page.reset();
    }
    if (m_documentOpen) {
        pdfl::PDDocClose(m_doc);
        m_documentOpen = false;
    }
}

bool EmfToPdfRenderer::SaveDocument(const std::string& outputPath, const std::u16string& documentName)
{
    if (!m_documentOpen || m_failed) {
        return false;
    }
    m_fontMatcher.FinishFonts();
    try {
        const PdfDescriptionSettings& info = m_profile.m_description;
        pdfl::PDDocSetInfo(m_doc, "Title", pdfl::PDTextStringFromUTF16(info.Title));
        pdfl::PDDocSetInfo(m_doc, "Author", pdfl::PDTextStringFromUTF16(info.Author));
        pdfl::PDDocSetInfo(m_doc, "Subject", pdfl::PDTextStringFromUTF16(info.Subject));
        pdfl::PDDocSetInfo(m_doc, "Keywords", pdfl::PDTextStringFromUTF16(info.Keywords));
        if (!documentName.empty()) {
            pdfl::PDDocSetInfo(m_doc, "Creator", pdfl::PDTextStringFromUTF16(documentName));
        }
        pdfl::PDDocSetInfo(m_doc, "Producer", "Brenvik PDF Printer");
        const PdfSecuritySettings& security = m_profile.m_security;
        if (security.EncryptLevel >= 1 && security.EncryptLevel <= 3) {
            pdfl::PDDocSetNewCryptHandler(m_doc, pdfl::ASAtomFromString("Standard"));
            auto data = pdfl::PDDocNewSecurityData(m_doc);
            if (security.ReqPasswd1 && !security.Passwd1.empty()) {
                data->newUserPW = data->hasUserPW = true;
                data->userPW = security.Passwd1;
            }
            if (security.ReqPasswd2 && !security.Passwd2.empty()) {
                data->newOwnerPW = data->hasOwnerPW = true;
                data->ownerPW = security.Passwd2;
            }
            data->perms = PermissionBits(security);
            if (security.EncryptLevel == 1) {
                data->keyLength = 5;
                data->revision = 2;
                data->version = 1;
            } else {
                data->keyLength = 16;
                data->revision = security.EncryptLevel == 3 ? 4 : 3;
                data->version = security.EncryptLevel == 3 ? 4 : 2;
                data->encryptMethod = security.EncryptLevel == 3 ? pdfl::kStdEncryptMethodAESV2 : pdfl::kStdEncryptMethodRC4;
            }
            pdfl::PDDocSetNewSecurityData(m_doc, *data);
        }
        pdfl::PDDocSaveParams params;
        params.newPath = outputPath;
        pdfl::PDDocSaveWithParams(m_doc, params);
        return true;
    } catch (const pdfl::PdflError& error) {
        HelperDebugLog("PDF not saved to %s: %s\n", outputPath.c_str(), error.what());
        return false;
    }
}
