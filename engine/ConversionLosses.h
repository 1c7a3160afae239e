#pragma once

// What a conversion that still produced its output could not carry over. The loop
// fills it; the task passes it on so the user sees the losses at the end (a warning,
// not a failure). Page numbers are 1-based.

#include <string>
#include <vector>

struct ConversionLosses {
    std::vector<int> unreadablePages;    // written as empty pages
    std::vector<int> pictureOnlyPages;   // a picture of text, no text recognised (no OCR)
    int picturesNotWritten = 0;          // pictures the output could not take
    bool beyondWriterLimits = false;     // the writer dropped what its format cannot hold

    [[nodiscard]] bool Any() const
    {
        return !unreadablePages.empty() || !pictureOnlyPages.empty() || picturesNotWritten > 0 || beyondWriterLimits;
    }

    // One line per kind of loss, in English, for the log and the command line.
    [[nodiscard]] std::vector<std::string> Describe() const;
};
