#pragma once
// The links of a printed document, from its hyperlink side file: every link's text was
// printed in a marker colour of its own, and so was one character of every bookmark an
// internal link points to. A run drawn in a marker colour is drawn in its own colour again
// and gets a link annotation over its box: a URI link for an address, or a destination
// inside the document for an internal link (waiting for its target's text when that comes
// later). The maps live for the whole document, so links and targets on different pages
// find each other.

#include "creator/HyperlinkFile.h"
#include "platform/pdfl/ASFixed.h"
#include "platform/pdfl/PDPage.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace helper {

class EmfHyperlinks {
public:
    // Enters the records of the side file by their marker colours (an internal link also by
    // its target's marker colour); a later record of the same colour replaces an earlier
    // one. False, with nothing entered, when the file is missing, damaged or its count
    // disagrees with its size.
    bool Load(const std::string& path);
    // Enters records directly.
    void Add(const std::vector<HyperlinkRecord>& records);

    // The record whose marker colour (0x00BBGGRR) this is, or null.
    const HyperlinkRecord* Find(uint32_t colour) const;
    // The colour to draw a run of this colour in, and whether the run is a link (or a link's
    // target, isTarget).
    uint32_t DrawnColour(uint32_t colour, const HyperlinkRecord*& link, bool& isTarget) const;

    // A link over box (page points) on page: a URI link, or for an internal link's own
    // text a link to its target, for the target's text the place other links lead to.
    void AddLink(const pdfl::PDPage& page, const pdfl::ASFixedRect& box, const HyperlinkRecord& link, bool isTarget);

    // Forgets the pages of a closed document (links waiting for their targets, and the
    // targets' places); the records stay.
    void ForgetPages();

private:
    struct Target {
        pdfl::PDPage page;
        pdfl::ASFixed left = 0;
        pdfl::ASFixed top = 0;
    };

    std::map<uint32_t, HyperlinkRecord> m_records;
    std::map<uint32_t, std::vector<pdfl::PDAnnot>> m_pending;
    std::map<uint32_t, Target> m_targets;
};

} // namespace helper
