#pragma once
// The five tools of the PDF tools plug-in; each reads its keys from the request, changes
// the opened source and writes the output, or raises a ToolError.

#include "platform/pdftoolsplugin/ToolDocument.h"

#include <qpdf/QPDFPageObjectHelper.hh>

namespace molvira {

void AddWatermark(const ToolRequest& request);
void AddStamp(const ToolRequest& request);
void AddBookmark(const ToolRequest& request);
void AddAttachment(const ToolRequest& request);
void AddSignature(const ToolRequest& request);

// Adds the annotation to the end of the page's annotation list (made when missing).
void AppendAnnotation(QPDFPageObjectHelper& page, QPDFObjectHandle annotation);

} // namespace molvira
