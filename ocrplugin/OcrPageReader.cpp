/*
 * Loads a page picture with Leptonica, has Tesseract recognise it and copies the result into plain
 * structures that outlive the engine's own data. Start must succeed before Read can return a page;
 * the engine then stays loaded from page to page, and Read clears the previous results, so one
 * reader serves one thread at a time. Read walks the result word by word for the text, then, if
 * asked, block by block for pictures, and finally removes what stayed empty.
 */
#include "ocrplugin/OcrPageReader.h"

#include <leptonica/allheaders.h>
#include <tesseract/baseapi.h>
#include <tesseract/ocrclass.h>
#include <tesseract/resultiterator.h>

#include <algorithm>
#include <string_view>

namespace ocrplugin {
namespace {

// Pictures larger than this are no page a scanner makes; refusing them bounds memory.
constexpr int kMaxSide = 20000;

struct PixDeleter {
    void operator()(Pix* pix) const { pixDestroy(&pix); }
};

// Right and bottom lie just past the last pixel, so right minus left is the width.
OcrBox BoxOf(const tesseract::ResultIterator& it, tesseract::PageIteratorLevel level)
{
    OcrBox box;
    it.BoundingBox(level, &box.left, &box.top, &box.right, &box.bottom);
    return box;
}

// The text without the blanks Tesseract puts around it (a "word" of blanks is no word).
std::string TextOf(const tesseract::ResultIterator& it, tesseract::PageIteratorLevel level)
{
    std::unique_ptr<char[]> text(it.GetUTF8Text(level));
    if (!text) return {};
    std::string_view view(text.get());
    const auto first = view.find_first_not_of(" \t\r\n");
    if (first == std::string_view::npos) return {};
    const auto last = view.find_last_not_of(" \t\r\n");
    return std::string(view.substr(first, last - first + 1));
}

}  // namespace

// Constructor and destructor are defined here because the header only forward-declares
// TessBaseAPI, and unique_ptr needs the full type to delete it.
OcrPageReader::OcrPageReader() = default;

OcrPageReader::~OcrPageReader()
{
    if (m_api) m_api->End();
}

bool OcrPageReader::Start(const std::filesystem::path& dataFolder, const std::vector<std::string>& languages)
{
    std::string joined;
    for (const std::string& language : languages) {
        // Tesseract takes several languages as one string, such as "eng+deu".
        if (!joined.empty()) joined += '+';
        joined += language;
    }
    // Held locally until Init succeeds, so a failed start leaves m_api as it was.
    auto api = std::make_unique<tesseract::TessBaseAPI>();
    if (api->Init(dataFolder.string().c_str(), joined.c_str(), tesseract::OEM_LSTM_ONLY) != 0) return false;
    api->SetPageSegMode(tesseract::PSM_AUTO);
    api->SetVariable("debug_file", "/dev/null");
    m_api = std::move(api);
    return true;
}

namespace {

// A region of pix as PNG bytes; empty when it cannot be cut or encoded.
std::vector<unsigned char> PngOf(Pix* pix, const OcrBox& box)
{
    Box* region = boxCreate(box.left, box.top, box.right - box.left, box.bottom - box.top);
    if (region == nullptr) return {};
    std::unique_ptr<Pix, PixDeleter> cut(pixClipRectangle(pix, region, nullptr));
    boxDestroy(&region);
    if (!cut) return {};
    l_uint8* data = nullptr;
    size_t size = 0;
    if (pixWriteMemPng(&data, &size, cut.get(), 0) != 0 || data == nullptr) return {};
    std::vector<unsigned char> png(data, data + size);
    // The buffer was allocated by Leptonica and must go back through its own free function, after
    // the copy.
    lept_free(data);
    return png;
}

bool IsPictureBlock(tesseract::PolyBlockType type)
{
    return type == tesseract::PT_FLOWING_IMAGE || type == tesseract::PT_HEADING_IMAGE ||
           type == tesseract::PT_PULLOUT_IMAGE;
}

// Regions smaller than this (pixels a side) are specks, not pictures.
constexpr int kMinPictureSide = 32;

}  // namespace

std::optional<OcrPage> OcrPageReader::Read(const std::filesystem::path& picture, bool withPictures,
                                           const std::atomic<bool>* stop)
{
    if (!m_api) return std::nullopt;
    std::unique_ptr<Pix, PixDeleter> pix(pixRead(picture.string().c_str()));
    if (!pix) return std::nullopt;
    OcrPage page;
    page.width = static_cast<int>(pixGetWidth(pix.get()));
    page.height = static_cast<int>(pixGetHeight(pix.get()));
    if (page.width <= 0 || page.height <= 0 || page.width > kMaxSide || page.height > kMaxSide) return std::nullopt;
    const int resolution = static_cast<int>(pixGetXRes(pix.get()));
    // A missing resolution reads as 0 and becomes 300, as does any value outside 50 to 2400; 72 is
    // kept. The page writer divides by this, so it must not be zero.
    page.dpi = resolution >= 50 && resolution <= 2400 ? resolution : 300;
    m_api->SetImage(pix.get());
    // Has to follow SetImage, which brings the picture's own resolution with it.
    m_api->SetSourceResolution(page.dpi);
    tesseract::ETEXT_DESC monitor;
    if (stop != nullptr) {
        // Tesseract calls this during recognition with cancel_this as the flag; true ends the page
        // early. The flag is only read, despite the cast.
        monitor.cancel = [](void* flag, int) { return static_cast<const std::atomic<bool>*>(flag)->load(); };
        monitor.cancel_this = const_cast<std::atomic<bool>*>(stop);
    }
    // The flag is checked again so that a page cut short by a stop is not returned as a complete
    // one.
    if (m_api->Recognize(stop != nullptr ? &monitor : nullptr) != 0 || (stop != nullptr && stop->load())) {
        m_api->Clear();
        return std::nullopt;
    }
    std::unique_ptr<tesseract::ResultIterator> it(m_api->GetIterator());
    if (it && !it->Empty(tesseract::RIL_WORD)) {
        OcrParagraph* paragraph = nullptr;
        OcrLine* line = nullptr;
        do {
            // In a do-while, continue goes to the condition, so Next still moves on.
            if (it->Empty(tesseract::RIL_WORD)) continue;
            if (paragraph == nullptr || it->IsAtBeginningOf(tesseract::RIL_PARA)) {
                paragraph = &page.paragraphs.emplace_back();
                paragraph->box = BoxOf(*it, tesseract::RIL_PARA);
                // The old pointer belongs to the previous paragraph; clearing it makes the next
                // word open a line in the new one.
                line = nullptr;
            }
            if (line == nullptr || it->IsAtBeginningOf(tesseract::RIL_TEXTLINE)) {
                line = &paragraph->lines.emplace_back();
                line->box = BoxOf(*it, tesseract::RIL_TEXTLINE);
            }
            OcrWord word;
            word.text = TextOf(*it, tesseract::RIL_WORD);
            word.box = BoxOf(*it, tesseract::RIL_WORD);
            word.confidence = std::clamp(it->Confidence(tesseract::RIL_WORD), 0.0f, 100.0f);
            // Paragraph and line were added before the word proved blank, so they may stay empty
            // until the clean-up below.
            if (!word.text.empty()) line->words.push_back(std::move(word));
        } while (it->Next(tesseract::RIL_WORD));
    }
    if (withPictures && it) {
        // The word walk left the iterator at the end; the blocks need it back at the start.
        it->Begin();
        do {
            if (!IsPictureBlock(it->BlockType())) continue;
            OcrPicture region{BoxOf(*it, tesseract::RIL_BLOCK), {}};
            if (region.box.right - region.box.left < kMinPictureSide || region.box.bottom - region.box.top < kMinPictureSide)
                continue;
            region.png = PngOf(pix.get(), region.box);
            if (!region.png.empty()) page.pictures.push_back(std::move(region));
        } while (it->Next(tesseract::RIL_BLOCK));
    }
    // Frees the results the iterator points into, so it must not be used from here on; the picture
    // itself is still needed below.
    m_api->Clear();
    std::stable_sort(page.pictures.begin(), page.pictures.end(),
                     [](const OcrPicture& a, const OcrPicture& b) { return a.box.top < b.box.top; });
    // Lines and paragraphs that kept no word are no text.
    for (OcrParagraph& p : page.paragraphs) {
        // Lines go first: a paragraph is seen to be empty only once its wordless lines are gone.
        std::erase_if(p.lines, [](const OcrLine& l) { return l.words.empty(); });
    }
    std::erase_if(page.paragraphs, [](const OcrParagraph& p) { return p.lines.empty(); });
    // A page without a word is a picture: it stays one.
    if (withPictures && page.paragraphs.empty() && page.pictures.empty()) {
        OcrPicture whole{OcrBox{0, 0, page.width, page.height}, PngOf(pix.get(), OcrBox{0, 0, page.width, page.height})};
        if (!whole.png.empty()) page.pictures.push_back(std::move(whole));
    }
    // A blank page is still returned, without paragraphs; the document conversion treats an absent
    // page as a failure.
    return page;
}

}  // namespace ocrplugin
