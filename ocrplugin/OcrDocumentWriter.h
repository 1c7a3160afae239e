#pragma once
// Writes the recognised pages of a scanned document in one of the output kinds the
// program asks for: through the program's writers for DOC, RTF, XLS, EPUB and MOBI, and as
// the program's own plain text (UTF-16 with byte-order mark, pages parted by form feeds).

#include "ocrplugin/OcrPageReader.h"

#include <memory>
#include <string>
#include <vector>

namespace ocrplugin {

struct OcrDocumentInfo {
    std::string title;  // UTF-8; empty when the document has none
    std::string author;
    std::string creator;
    int writerOptions = 0;
    bool wideText = false;  // the narrower right margin of the program's text mode 1
};

class OcrDocumentWriter {
public:
    virtual ~OcrDocumentWriter() = default;
    // Nothing for an output kind the plug-in does not write.
    static std::unique_ptr<OcrDocumentWriter> Create(int outputKind);

    // Starts the document; nothing appears under path before Close succeeds.
    virtual bool Open(const std::string& path, const OcrDocumentInfo& info) = 0;
    virtual void AddPage(const OcrPage& page, bool last) = 0;
    // Publishes the document; false when it could not be completed (nothing is left).
    virtual bool Close() = 0;
    // Drops the document; an earlier file under the path stays as it was.
    virtual void Abandon() noexcept = 0;
};

// A paragraph as the page shows it: a line that stops well short of the paragraph's right
// edge ends it (addresses, lists, headings over text), so such lines stay lines.
std::vector<OcrParagraph> SplitAtShortLines(const OcrParagraph& paragraph);

// The text of a paragraph: its lines joined by spaces, a word broken over a line end by a
// hyphen joined again.
std::string ParagraphText(const OcrParagraph& paragraph);

// The type size in half-points that lines of this paragraph suggest at the given dpi.
int ParagraphHalfPoints(const OcrParagraph& paragraph, int dpi);

}  // namespace ocrplugin
