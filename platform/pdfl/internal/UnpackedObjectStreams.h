#pragma once

// The objects a file keeps in object streams, written out one by one for other readings of
// the file. qpdf parses and keeps every object of an object stream the first time it needs
// any of them, so each reading that looks at a few objects of every stream (each page
// worker's, for its pages' fonts and links) parses and holds the whole document. Read with
// these bytes after the file's own, a reading finds each object on its own. Only
// platform/pdfl sources include this.

#include "platform/pdfl/internal/QpdfBridge.h"

#include <cstddef>
#include <memory>
#include <string>

namespace pdfl::detail {

// Decoded object streams are a few times smaller than the objects parsed from them, which
// every reading of them keeps; past this much the readings go without.
inline constexpr std::size_t kLargestUnpackedObjects = std::size_t(16) << 20;

// The bytes to read after the file's fileSize bytes: every object of q's object streams as
// an indirect object of its own, then a cross-reference table naming every object of the
// file (the others where the file has them) and a trailer with the file's own entries. A
// reading of the file followed by them has the same objects, numbers and trailer entries
// as q. Null when there is nothing to gain or it might read differently: no object
// stream, an encrypted file (its plain objects' strings are encrypted, those of an object
// stream are not), an object stream or cross-reference entry out of the ordinary, or more
// than `limit` bytes to write. Raises what qpdf raises when a stream cannot be decoded.
std::shared_ptr<const std::string> UnpackObjectStreams(QPDF& q, qpdf_offset_t fileSize, std::size_t limit);

}  // namespace pdfl::detail
