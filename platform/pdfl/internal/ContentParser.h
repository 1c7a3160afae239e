#pragma once

// The content-stream interpreter behind PDPageAcquirePDEContent and friends. Only
// platform/pdfl sources use it.

#include "platform/pdfl/PDEContent.h"
#include "platform/pdfl/internal/QpdfBridge.h"

#include <map>
#include <tuple>
#include <memory>
#include <string>
#include <utility>

namespace pdfl::detail {

struct RunFont;

// Shared by the contents of one tree (a page and the forms read from it): the element
// budget that bounds fan-out, and caches of fonts, colour spaces and form contents. The
// root content owns it; forms only point back to it (weakly), so no ownership cycle.
struct ParseContext {
    // Elements parsed or handed out by PDEFormGetContent in this tree.
    int64_t budget = static_cast<int64_t>(kPDEMaxElements);
    std::map<std::pair<int, int>, std::shared_ptr<const RunFont>> fonts;
    std::map<std::pair<int, int>, PDEColorSpace> colorSpaces;
    // Form contents by form object and the resources they fell back to.
    std::map<std::tuple<int, int, int, int>, PDEContent> forms;
};

struct ParseRequest {
    std::string data;                    // the decoded content bytes
    QPDFObjectHandle resources;          // may be null
    // Resources of the enclosing contents, nearest first: used when resources lack an entry.
    std::vector<QPDFObjectHandle> fallbacks;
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

// Internal fields of a form element (shared by the elements of one form drawn several
// times in one content).
struct FormInternals {
    std::weak_ptr<ParseContext> context;
    std::vector<int32_t> ancestry;  // object numbers of the forms around, this one last
    std::vector<QPDFObjectHandle> fallbacks;  // resources of the contents around, nearest first
};

}  // namespace pdfl::detail
