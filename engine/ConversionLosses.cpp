/*
 * Turns the recorded losses of a conversion into English sentences, one for each kind that
 * occurred.
 */
#include "engine/ConversionLosses.h"

namespace {

// Joins the numbers in the order given, without sorting or merging duplicates: {3, 7} becomes "3,
// 7".
std::string PageList(const std::vector<int>& pages)
{
    std::string text;
    for (const int page : pages) {
        if (!text.empty())
            text += ", ";
        text += std::to_string(page);
    }
    return text;
}

} // namespace

// The result is empty exactly when Any() is false, so the conditions of both have to change
// together. Unreadable pages 3 and 7 give "pages 3, 7 could not be read and were written empty".
std::vector<std::string> ConversionLosses::Describe() const
{
    std::vector<std::string> lines;
    if (!unreadablePages.empty())
        lines.push_back((unreadablePages.size() == 1 ? "page " : "pages ") + PageList(unreadablePages) +
                        " could not be read and " + (unreadablePages.size() == 1 ? "was" : "were") +
                        " written empty");
    if (!pictureOnlyPages.empty())
        lines.push_back(pictureOnlyPages.size() == 1
                            ? "page " + PageList(pictureOnlyPages) +
                                  " is a picture only; no text was recognised in it"
                            : "pages " + PageList(pictureOnlyPages) +
                                  " are pictures only; no text was recognised in them");
    if (picturesNotWritten > 0)
        lines.push_back(std::to_string(picturesNotWritten) +
                        (picturesNotWritten == 1 ? " picture" : " pictures") + " could not be written");
    if (beyondWriterLimits)
        lines.push_back("the document is larger than the output format holds; the excess was not written");
    return lines;
}
