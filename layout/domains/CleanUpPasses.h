#pragma once

// The clean-up passes that run on the flat page before any layout is recognised: text
// drawn twice, hidden and invisible objects, objects off the page, the margins, the
// full-page picture test, and the text repairs (overlapping and wide blanks, separate
// accents, underscore rows, blank lines and unmapped text). Each works on the domain it
// is given, marks objects deleted and compacts; those that say so recurse into
// sub-domains.

#include "pdfmodel/objects/QuadGeometry.h"
#include "pdfmodel/objects/Twips.h"

#include <cstdint>

class PDFObjectDomain;

namespace layout {

// Objects.
void RemoveDuplicateTextRuns(PDFObjectDomain& domain);
int RemoveHiddenObjects(PDFObjectDomain& domain);
int HideObjectsUnder(PDFObjectDomain& domain, const Quad& quad, std::int32_t zOrder);
void RemoveInvisibleRectangles(PDFObjectDomain& domain);
int ClipToPage(PDFObjectDomain& domain, const TwipsRect& page);
int ComputeMargins(PDFObjectDomain& domain, const TwipsRect& page, TwipsRect* margins,
                   const TwipsRect* defaultMargins);
bool IsFullPageImage(const PDFObjectDomain& domain, bool* greyImage, bool* emptyPage);
void BringImagesToFront(PDFObjectDomain& domain);

// Text.
bool RemoveOverlappingSpaces(PDFObjectDomain& domain);
int RemoveWideSpaces(PDFObjectDomain& domain);
int CombineAccents(PDFObjectDomain& domain);
bool ConvertUnderscoresToLines(PDFObjectDomain& domain);
void CollapseBlankRuns(PDFObjectDomain& domain);
bool RemoveBlankLines(PDFObjectDomain& domain, bool unmappedAsBlank);
void TrimLeadingBlanks(PDFObjectDomain& domain);
void TrimTrailingBlanks(PDFObjectDomain& domain);
void TrimTrailingSpacing(PDFObjectDomain& domain);
void SplitTextShapeChains(PDFObjectDomain& domain);
int CountUnmappedRuns(const PDFObjectDomain& domain);
void ScanUnmappedWords(PDFObjectDomain& domain);
void RecognizeUnmappedText(PDFObjectDomain& domain);
void RemoveTextRuns(PDFObjectDomain& domain);

// The composed character of a letter under a separate accent glyph; 0 when the pair is
// not in the table.
char16_t ComposeAccent(char16_t accent, char16_t letter);

}  // namespace layout
