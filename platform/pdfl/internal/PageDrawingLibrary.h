#pragma once

// The page-drawing module (platform/pagedrawing), loaded on the first drawing and kept
// for the life of the process. Only platform/pdfl sources include this.

#include "platform/pagedrawing/PageDrawingModule.h"

#include <memory>

namespace pdfl::detail {

// The module's calls; null when it cannot be loaded (looked for beside the program, then
// in the folder the build put it in).
const FolvanePageDrawingApi* PageDrawing() noexcept;

// The module's calls; raises kErrUnsupported, naming the reason, when it cannot be loaded.
const FolvanePageDrawingApi& RequirePageDrawing();

// Owners of the module's objects.
struct DrawDocCloser {
    void operator()(FolvaneDrawDoc* doc) const noexcept;
};
struct DrawImageFreer {
    void operator()(FolvaneDrawImage* image) const noexcept;
};
using DrawDocPtr = std::unique_ptr<FolvaneDrawDoc, DrawDocCloser>;
using DrawImagePtr = std::unique_ptr<FolvaneDrawImage, DrawImageFreer>;

}  // namespace pdfl::detail
