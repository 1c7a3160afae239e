#include "helper/EmfToPdfRenderer.h"

#include "creator/PdfOutputProfile.h"
#include "foundation/TextConversions.h"
#include "helper/HelperDebugLog.h"
#include "helper/EmfRecordFields.h"
#include "platform/pdfl/ASAtom.h"
#include "platform/pdfl/PDDocWrite.h"
#include "platform/pdfl/PDEColorSpace.h"
#include "platform/pdfl/PDEContentWrite.h"
#include "platform/pdfl/PdflError.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

constexpr uint32_t EMR_HEADER = 1;
constexpr uint32_t EMR_EOF = 14;
constexpr double kPointsPerMillimetre = 72.0 / 25.4;
// Objects one page may hold at once (GDI's own table is smaller).
constexpr std::size_t kMaxObjects = 1 << 16;

using helper::ReadI32;
using helper::Inside;
using helper::ReadFloat;
using helper::ReadTransform;
using helper::ReadU32;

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
    if (!m_documentOpen || m_failed) {
        return false;
    }
    if (width <= 0 || height <= 0) {
        // A page of no size cannot be drawn; the other pages still make the document.
        HelperDebugLog("EMF page of %d x %d left out: it has no size\n", width, height);
        return false;
    }
    try {
        m_page = pdfl::PDDocCreatePage(m_doc, pdfl::PDLastPage, pdfl::ASFixedRect {0, height, width, 0});
        m_content = pdfl::PDEContentCreate();
        m_pageWidth = pdfl::ASFixedToFloat(width);
        m_pageHeight = pdfl::ASFixedToFloat(height);
        m_scaleX = 1;
        m_scaleY = 1;
        m_reference = {};
        m_blits.clear();
        m_blitBytes = 0;
        m_patInvertActive = false;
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
    FlushBitmapStrips(0, {});  // a page without EMR_EOF still shows its last pictures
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
    case 38: case 39: case 82: case 93: case 94: case 95:  // the records that make objects
        if (m_objects.size() >= kMaxObjects && Inside(record, 0, 12) && !m_objects.contains(ReadU32(record, 8))) {
            HelperDebugLog("EMF object %u skipped: the page made %zu objects already\n", ReadU32(record, 8), m_objects.size());
            return true;
        }
        [[fallthrough]];
    default: {
        // Each group of records is asked in turn; the first that knows the record plays it.
        using Player = bool (EmfToPdfRenderer::*)(uint32_t, std::span<const uint8_t>, bool&);
        static constexpr Player kPlayers[] = {
            &EmfToPdfRenderer::PlayStateRecord, &EmfToPdfRenderer::PlayDrawingRecord,
            &EmfToPdfRenderer::PlayTextRecord,  &EmfToPdfRenderer::PlayArcRecord,
            &EmfToPdfRenderer::PlayClipRecord,  &EmfToPdfRenderer::PlayBitmapRecord,
            &EmfToPdfRenderer::PlayMiscRecord,
        };
        // The poly records and the path-painting records carry their bounds first.
        const bool bounded = (type >= 2 && type <= 8) || (type >= 85 && type <= 91) || (type >= 62 && type <= 64);
        m_elementBounds = bounded && Inside(record, 8, 16)
            ? std::array<int32_t, 4> {ReadI32(record, 8), ReadI32(record, 12), ReadI32(record, 16), ReadI32(record, 20)}
            : kNoBounds;
        bool known = false;
        for (const Player play : kPlayers) {
            bool handled = false;
            if (!(this->*play)(type, record, handled)) {
                HelperDebugLog("EMF record %u skipped: shorter than its fields say\n", type);
                known = true;
                break;
            }
            if (handled) {
                known = true;
                break;
            }
        }
        m_elementBounds = kNoBounds;
        return known;
    }
    }
}

void EmfToPdfRenderer::ReadHeader(std::span<const uint8_t> record)
{
    // The size of one reference-device pixel (offset 72) on the page. A printed page's
    // frame (offset 24, in 0.01 mm) spans the whole device, and gives that size to the
    // hundredth of a millimetre. A picture's frame is only the drawing's bounds: there the
    // device's millimetres (offset 80) give it, as they do for a frame of no extent. The
    // millimetres also serve the metric mapping modes.
    if (!Inside(record, 72, 16)) {
        return;
    }
    const int32_t frameRight = ReadI32(record, 32);
    const int32_t frameBottom = ReadI32(record, 36);
    const int32_t pixelsX = ReadI32(record, 72);
    const int32_t pixelsY = ReadI32(record, 76);
    const int32_t millimetresX = ReadI32(record, 80);
    const int32_t millimetresY = ReadI32(record, 84);
    const bool hasPixels = pixelsX > 0 && pixelsY > 0;
    const bool hasFrame = frameRight > 0 && frameBottom > 0;
    const bool hasMillimetres = millimetresX > 0 && millimetresY > 0;
    // Within a millimetre of the device, as the page size is judged.
    const bool frameIsDevice = hasFrame && hasMillimetres &&
                               std::llabs(int64_t {frameRight} - int64_t {millimetresX} * 100) < 100 &&
                               std::llabs(int64_t {frameBottom} - int64_t {millimetresY} * 100) < 100;
    if (hasPixels && hasFrame && (frameIsDevice || !hasMillimetres)) {
        m_scaleX = frameRight * 0.01 * kPointsPerMillimetre / pixelsX;
        m_scaleY = frameBottom * 0.01 * kPointsPerMillimetre / pixelsY;
    } else if (hasPixels && hasMillimetres) {
        m_scaleX = millimetresX * kPointsPerMillimetre / pixelsX;
        m_scaleY = millimetresY * kPointsPerMillimetre / pixelsY;
    }
    if (hasPixels && hasMillimetres) {
        m_reference = {millimetresX, millimetresY, pixelsX, pixelsY};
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
        ApplyOutputProfile(m_doc, m_profile, documentName);
        pdfl::PDDocSaveParams params;
        params.newPath = outputPath;
        pdfl::PDDocSaveWithParams(m_doc, params);
        return true;
    } catch (const std::exception& error) {
        HelperDebugLog("PDF not saved to %s: %s\n", outputPath.c_str(), error.what());
        return false;
    }
}
