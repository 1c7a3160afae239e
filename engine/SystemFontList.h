#pragma once

// The PDF library's system fonts as the document engine keeps them: each font's
// attributes, the logical font that describes it (face name, weight, slant) and the
// installed face that the catalogue matches to it. The list is read once per process and
// shared by every document afterwards (read only).

#include "pdfmodel/fonts/CFontEnumerator.h"
#include "platform/pdfl/PDEFont.h"
#include "platform/pdfl/PDSysFont.h"

#include <memory>
#include <string>
#include <vector>

namespace pdfl {
class PDDoc;
}

struct SystemFontRecord {
    pdfl::PDSysFontAttrs attributes;
    pdfl::PDSysFontPlatformData logicalFont;
    WINDOWS_FONT match;   // the catalogue's face, when found
    bool found = false;
};

using SystemFontList = std::vector<SystemFontRecord>;

// Reads every system font into a record, matched against `catalogue`. A font whose
// attributes cannot be read, or that should stand for a logical font but has none, is
// left out.
SystemFontList EnumerateSystemFontList(const CFontEnumerator& catalogue);

// The process's list, read on the first call against the installed-font catalogue.
std::shared_ptr<const SystemFontList> ProcessSystemFonts();

// The wanted logical font: a face name, a weight (0: any) and a slant.
struct LogicalFontRequest {
    std::u16string faceName;
    int weight = 0;
    bool italic = false;
};

// A font of `doc` made from the first system font that stands for the request: the
// same face name (case ignored), a weight within 100 and the same slant. Fonts only
// usable through their file are passed over. Null when none matches or the library
// fails to make the font.
pdfl::PDEFont CreateFontFromSysFont(const pdfl::PDDoc& doc, const LogicalFontRequest& wanted);
