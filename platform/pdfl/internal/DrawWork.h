#pragma once

// The work a drawing of a page hands to poppler, counted before it is handed over.
// poppler draws every form each time it is invoked and has no bound of its own, so a
// few kilobytes of forms that each draw the next one many times expand to billions of
// operators and the drawing never ends. Only platform/pdfl sources use it.

#include "platform/pdfl/internal/QpdfBridge.h"

#include <cstdint>

namespace pdfl::detail {

// Operators a drawing may run, forms, patterns, soft masks and annotation appearances
// expanded: far above any real page (the largest pages of the corpus run well under a
// million) and still a few seconds of poppler's work.
inline constexpr uint64_t kMaxDrawOperators = uint64_t{1} << 24;

// Raises kErrTooDeep when drawing page (its content, and its annotations' appearances
// when annots) would run more than kMaxDrawOperators operators, or nests forms more
// deeply than poppler can follow. Streams that cannot be read count as empty (poppler
// skips them as well). Each form is counted once for each chain of resources it is
// drawn under, so the count takes time linear in the file, never in the expansion.
void RequireDrawablePage(QPDFObjectHandle page, QPDFObjectHandle resources, bool annots);

// The same for a tiling pattern's cell (pattern is its stream).
void RequireDrawablePattern(QPDFObjectHandle pattern);

}  // namespace pdfl::detail
