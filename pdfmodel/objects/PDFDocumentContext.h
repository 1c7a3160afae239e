#pragma once

// PDFDocumentContext: the part of the open document that the page model, the layout
// passes and the writers read, so that they can reach it without depending on the
// engine. The engine's PDFDocument derives from it and fills it; page objects reach it
// through their parent domain's owner pointer or a clip container's owner pointer.
//
// One per conversion, used by the conversion thread only.

#include "pdfmodel/objects/ConversionStatistics.h"
#include "pdfmodel/objects/LinkTargetPool.h"

#include <cstdint>
#include <memory>

class PDFColorTransformCollection;

// Document kinds: which output the pages are analysed for.
enum DocumentKind : std::int32_t {
    kDocumentRtf = 0,
    kDocumentDoc = 1,
    kDocumentText = 2,
    kDocumentHtml = 3,
    kDocumentExcel = 5,
    kDocumentEpub = 6,
    kDocumentMobi = 7,
    kDocumentNone = 8,
};

// The page pipeline's switches (which content is read, which stages run).
struct PDFDocumentOptions {
    bool images = true;            // read image elements
    bool paths = true;             // read vector paths
    bool text = true;              // read text elements
    bool shadings = true;
    bool mergeImageTiles = true;
    bool joinShapes = true;
    bool removeHidden = false;     // hidden-object removal
    bool useMediaBox = false;      // media box instead of crop box
    bool autoRotate = true;
    bool applyClips = true;
    bool debugOverlay = false;
    bool selectedRegion = false;
};

class PDFDocumentContext {
public:
    PDFDocumentContext();
    PDFDocumentContext(const PDFDocumentContext&) = delete;
    PDFDocumentContext& operator=(const PDFDocumentContext&) = delete;
    virtual ~PDFDocumentContext();

    ConversionStatistics& GetStatistics() { return m_statistics; }
    // The document's cache of colour-engine transforms (never null).
    PDFColorTransformCollection* GetColorTransforms() { return m_colorTransforms.get(); }
    // The targets of the document's links, kept until it closes.
    LinkTargetPool& GetLinkTargets() { return m_linkTargets; }

    std::int32_t documentKind = kDocumentNone;
    std::int32_t textMode = 0;            // 0 normally, 2 plain-text export; non-zero flows
    std::int32_t writerOptions = 0;       // the option word handed to the writer's Open
    std::int32_t ocrSetting = 0;          // 0 automatic, 1 always, 2 never
    PDFDocumentOptions options;

private:
    ConversionStatistics m_statistics;
    LinkTargetPool m_linkTargets;
    std::unique_ptr<PDFColorTransformCollection> m_colorTransforms;
};
