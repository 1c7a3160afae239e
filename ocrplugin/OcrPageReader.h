#pragma once
// Reads the text of one page picture with Tesseract's page layout analysis: blocks of
// paragraphs of lines of words, each with its box in the picture's pixels.

#include <atomic>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tesseract {
class TessBaseAPI;
}

namespace ocrplugin {

struct OcrBox {
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;
};

struct OcrWord {
    std::string text;  // UTF-8
    OcrBox box;
    float confidence = 0;  // 0-100
};

struct OcrLine {
    std::vector<OcrWord> words;
    OcrBox box;
};

struct OcrParagraph {
    std::vector<OcrLine> lines;
    OcrBox box;
};

// A picture region of the page (a photograph, a drawing) cut out of the page picture.
struct OcrPicture {
    OcrBox box;
    std::vector<unsigned char> png;
};

struct OcrPage {
    int width = 0;  // pixels
    int height = 0;
    int dpi = 300;  // as the picture says, 300 when it says nothing usable
    std::vector<OcrParagraph> paragraphs;
    std::vector<OcrPicture> pictures;  // with pictures asked for: the picture regions,
                                       // or the whole page when it holds no word
};

class OcrPageReader {
public:
    OcrPageReader();
    ~OcrPageReader();
    OcrPageReader(const OcrPageReader&) = delete;
    OcrPageReader& operator=(const OcrPageReader&) = delete;

    // Starts Tesseract with the languages found in dataFolder ("eng" always, others when
    // their data are there). False when not even English can be read.
    bool Start(const std::filesystem::path& dataFolder, const std::vector<std::string>& languages);

    // The page in the PNG (or other picture) file; nothing when it cannot be read. With
    // withPictures, the page's picture regions come along as PNG pictures. A set stop
    // flag (when given) ends the reading early, with nothing.
    std::optional<OcrPage> Read(const std::filesystem::path& picture, bool withPictures,
                                const std::atomic<bool>* stop = nullptr);

private:
    std::unique_ptr<tesseract::TessBaseAPI> m_api;
};

}  // namespace ocrplugin
