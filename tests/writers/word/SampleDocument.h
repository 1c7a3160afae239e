#pragma once

// A synthetic document replayed through the writer interface the way the engine does:
// three pages of different sizes and margins; formatted paragraphs with a page link and
// a web link; a character outside the basic plane; a picture, a vector shape, rotated
// text and a text box; a table with merged cells, borders and shading.

#include "writers/MSWordWriter.h"

#include <string>

// Texts the readers must find.
inline constexpr const char* kSampleHeading = "Quarterly report";
inline constexpr const char* kSampleBody = "Revenue grew in every region";
inline constexpr const char* kSampleBoxText = "Boxed remark";
inline constexpr const char* kSampleCellText = "North";
inline constexpr const char* kSampleLastPage = "Closing words";
inline constexpr const char* kSampleFrameText = "Placed at the foot";
inline constexpr const char* kSampleWebLink = "https://example.org/report";

// Replays the document into writer (already opened). Returns nothing: writers report
// no failures of single calls.
void WriteSampleDocument(MSWordWriter& writer);

// One page holding a table of one row of `cells` cells, the text of cell k being
// WideRowCellText(k) ("W000", "W001", ...).
void WriteWideRowDocument(MSWordWriter& writer, int cells);
std::string WideRowCellText(int column);
