#pragma once

#include "engine/PageRangeList.h"
#include "engine/PdfConverter.h"

#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

class PDFDocumentEx;

// Converts one PDF file into the chosen output format: opens it with the password
// and progress callbacks, works out the selected pages, turns the format's option
// block into the document's options and runs the document's export. Lives on the
// worker's stack for one task and owns its document.
class DatalogicsPdfConverter : public PdfConverter {
public:
    DatalogicsPdfConverter(std::u16string inputPath, std::u16string outputPath, const ConversionSettings& settings,
                           Receiver* receiver, std::u16string rangeText);
    ~DatalogicsPdfConverter() override;

    // Throws std::runtime_error with the user's message, or user_cancel_error when
    // the user stopped the conversion.
    void Convert();
    // After Convert: what the output could not carry over (ConversionLosses::Describe).
    std::vector<std::string> GetLosses() const;

    // The page selection. Without a range text: one pair (1, 0), 0 standing for the
    // document's last page. A text that does not parse selects nothing.
    int GetRangeCount();
    std::span<const PageRangeList::Range> GetRanges();
    // Pages to convert, and the i-th of them (1-based).
    int GetPageCount();
    int GetPageNumber(int i);

    // Book details asked before an e-book export: loads the block, runs modally, and
    // on OK stores the answers into the block and sets `cropTopLeft`/`cropBottomRight`
    // (PDF space, 16.16) when the user drew a crop rectangle. The user interface
    // installs it; without one the document's own title and author are used.
    struct BookDetails {
        bool hasCrop = false;
        int cropLeft = 0;
        int cropTop = 0;
        int cropRight = 0;
        int cropBottom = 0;
    };
    using BookDetailsHandler =
        std::function<bool(EbookOptions& block, const std::u16string& inputPath, BookDetails& details)>;
    static void SetBookDetailsHandler(BookDetailsHandler handler);

private:
    [[noreturn]] void Fail();
    void EnsureRangeList();
    void BuildPageList();

    void ConvertWriterFormat();
    void ConvertEbook();
    void ConvertText();
    void ConvertHtml();
    // JPEG and TIFF (DatalogicsPdfConverter_Images.cpp).
    void ConvertImages();
    // PowerPoint (DatalogicsPdfConverter_Ppt.cpp): slide i (1-based) of the selection
    // drawn into a fresh temporary JPEG whose path goes into picturePath.
    void ConvertPpt();
    bool RenderPptPage(int i, std::u16string& picturePath);
    static bool RenderPptPageThunk(void* userData, int i, std::u16string& picturePath);

    std::unique_ptr<PDFDocumentEx> m_document;
    std::u16string m_rangeText;
    std::optional<PageRangeList> m_rangeList;
    std::optional<std::vector<int>> m_pages;
};
