#pragma once

// The formatted property pages of a Word document: character runs (CHPX) and
// paragraphs (PAPX) packed into 512-byte pages in the document stream, each page
// indexed by a bin-table entry.
//
//   page: | FC FC ... FC | one entry per run | ... free ... | CHPX/PAPX grow down | count |
//
// An identical property list already in a page is shared; a run whose list equals the
// previous run's in the page extends it.

#include "writers/officeart/ByteBuffer.h"
#include "writers/word/DocWriterText.h"

#include <cstdint>
#include <span>
#include <vector>

namespace olestorage {
class OleStream;
}

struct BinTableEntry {
    std::uint32_t firstFc = 0;
    std::uint32_t lastFc = 0;
    std::uint32_t page = 0;  // stream offset / 512
};

// The character runs of all stories, story after story (in CP order, as the stories
// are already rebased). Appends the pages to document (which must end on a page
// boundary). The runs are read where the stories keep them: a long document has a
// hundred thousand of them, and a list of them all cost a megabyte at the writer's close.
std::vector<BinTableEntry> WriteCharPages(olestorage::OleStream& document, std::span<const DocWriterText> stories,
                                          std::uint32_t fcMin);
// Paragraphs likewise; a paragraph whose property list is too large for a page goes to
// the data stream and the page holds a reference to it.
std::vector<BinTableEntry> WriteParagraphPages(olestorage::OleStream& document, olestorage::OleStream& data,
                                               std::span<const DocWriterText> stories, std::uint32_t fcMin);
// PlcfBte: the first FCs of all pages, the last FC of the last page, the page numbers.
ByteBuffer SerializeBinTable(const std::vector<BinTableEntry>& bins);
