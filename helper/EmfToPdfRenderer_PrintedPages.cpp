// Pages that arrive finished: a print job the print service handed over as PDF.

#include "helper/EmfToPdfRenderer.h"

#include "helper/HelperDebugLog.h"
#include "platform/pdfl/PDDocWrite.h"
#include "platform/pdfl/PdflError.h"

bool EmfToPdfRenderer::AppendPrintedPage(const pdfl::PDDoc& job, int32_t pageIndex)
{
    if (!m_documentOpen || m_failed || m_page) {
        m_failed = true;
        return false;
    }
    try {
        // The page is copied whole: its content, resources and annotations (links included).
        pdfl::PDDocInsertPages(m_doc, pdfl::PDLastPage, job, pageIndex, 1, 0);
        return true;
    } catch (const pdfl::PdflError& error) {
        HelperDebugLog("Printed page %d not copied: %s\n", pageIndex + 1, error.what());
        m_failed = true;
        return false;
    }
}
