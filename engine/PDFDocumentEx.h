#pragma once

#include "engine/PDFDocument.h"

class PageProgressCallbackClass;
class Receiver;

// The converter's document: a PDFDocument that can also provision the OCR plug-in
// and report its progress.
class PDFDocumentEx : public PDFDocument {
public:
    bool GetOcrPluginPaths(std::u16string& workingFolder, std::u16string& engineLibrary, int reason) override;

    // The progress callback with its object; the object's receiver also shows the status
    // of an OCR data download.
    void SetPageProgressCallback(ProgressCallback callback, PageProgressCallbackClass* callbackObject);

private:
    // Set once the plug-in was found missing or declined: this document asks no more.
    bool m_ocrUnavailable = false;
    Receiver* m_receiver = nullptr;
};
