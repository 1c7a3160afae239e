#pragma once

// A fingerprint of what a copy of a page domain holds: its objects in the order a copy
// takes them (chains from their live heads, in list order; sub-domains alike) with what
// reading and the passes before the region split decide about each (kind, corners, box,
// z-order, colours, clip and link, a run's text, font, origin and size, a shape's
// segments). Two readings of one page with equal fingerprints give equal copies. A
// domain's own outline colour (handed out in turn as domains are made) is left out.

#include <cstdint>

class PDFObjectDomain;

std::uint64_t PageCopyFingerprint(const PDFObjectDomain& page);
