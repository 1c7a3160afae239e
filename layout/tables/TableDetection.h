#pragma once

// The page stage that turns rulings into framed text boxes and tables: text boxes framed
// by four rulings, tables painted stroke by stroke in word-processor order, and tables
// found by the ruling-line detector. Every accepted table is a PDFTable in the domain with
// its cells filled and analysed; a table failing its checks leaves the page as it was.

#include "layout/tables/HVLine.h"

#include <memory>

class PDFObjectDomain;
class PDFTable;

namespace layout {

// Rulings handed to the ruling-line detector: fewer than this many, or more than
// kMaxDetectorRulings, and no detection runs; collection stops after kMaxRulingRecords.
inline constexpr std::size_t kMinDetectorRulings = 8;
inline constexpr std::size_t kMaxDetectorRulings = 5000;
inline constexpr std::size_t kMaxRulingRecords = 10000;

// True when any text box or table was found.
bool DetectTablesAndTextBoxes(PDFObjectDomain& domain);
int DetectMWordTextBoxes(PDFObjectDomain& domain, bool imageFramesOnly);
bool DetectFramedTextBox(PDFObjectDomain& domain, HVLineList& lines, std::size_t start, bool imageFramesOnly);
int DetectMWordTables(PDFObjectDomain& domain);
int CollectHVLinesFromPathsForNewTable(PDFObjectDomain& domain);
// Accepts or rejects a built table; the table is always consumed.
bool InsertTable(PDFObjectDomain& domain, std::unique_ptr<PDFTable> table, HVLineList& rulings, bool fromDetector);
// One stroke-order table attempt from the entry at `start`.
bool BuildMWordTable(PDFObjectDomain& domain, HVLineList& lines, std::size_t start);
bool IsStackedJointPair(const HVLineList& lines, std::size_t i);

}  // namespace layout
