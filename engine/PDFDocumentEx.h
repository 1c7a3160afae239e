#pragma once

#include "engine/PDFDocument.h"

// The converter's document: a PDFDocument that can also provision the OCR plug-in
// and report its progress.
class PDFDocumentEx : public PDFDocument {
public:
    bool GetOcrPluginPaths(std::u16string& workingFolder, std::u16string& engineLibrary, int reason) override;

    void SetPageProgressCallback(ProgressCallback callback, void* userData) { SetProgressCallback(callback, userData); }

private:
    // Set once the plug-in was found missing: this document asks no more.
    bool m_ocrUnavailable = false;
};
