#pragma once

// The content-stream interpreter behind PDPageAcquirePDEContent and friends. Only
// platform/pdfl sources use it.

#include "platform/pdfl/PDEContent.h"
#include "platform/pdfl/internal/QpdfBridge.h"

#include <map>
#include <memory>
#include <string>
#include <utility>

namespace pdfl::detail {

struct RunFont;

// Shared by the contents of one tree (a page and the forms read from it): the element
// budget that bounds fan-out and caches of fonts and colour spaces.
struct ParseContext {
    int64_t budget = static_cast<int64_t>(kPDEMaxElements) * 4;
    std::map<std::pair<int, int>, std::shared_ptr<const RunFont>> fonts;
    std::map<std::pair<int, int>, PDEColorSpace> colorSpaces;
};

struct ParseRequest {
    std::string data;                    // the decoded content bytes
    QPDFObjectHandle resources;          // may be null
    QPDFObjectHandle fallbackResources;  // parent's, used when resources lack an entry
    std::shared_ptr<ParseContext> context;
    std::vector<int32_t> ancestry;       // object numbers of the forms being read
};

PDEContent ParseContent(ParseRequest request);

// Image element from an image dictionary (stream or inline), without position. Raises
// kErrBadImage when its attributes are unusable.
std::shared_ptr<PDEImageData> MakeImage(QPDFObjectHandle dict, QPDFObjectHandle stream,
                                        QPDFObjectHandle resources,
                                        const std::shared_ptr<ParseContext>& context);

// Contents of a page: its streams concatenated (whitespace between them).
std::string ReadPageContents(QPDFObjectHandle contents);

// Internal fields of a form element.
struct FormInternals {
    std::shared_ptr<ParseContext> context;
    std::vector<int32_t> ancestry;
};

}  // namespace pdfl::detail
