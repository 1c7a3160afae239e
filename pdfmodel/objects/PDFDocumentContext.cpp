/*
 * Creates and destroys the transform cache where its type is complete, as unique_ptr requires.
 */
#include "pdfmodel/objects/PDFDocumentContext.h"

#include "pdfmodel/objects/PDFColorTransformCollection.h"

PDFDocumentContext::PDFDocumentContext() : m_colorTransforms(std::make_unique<PDFColorTransformCollection>()) {}

PDFDocumentContext::~PDFDocumentContext() = default;
