// The OCR plug-in over Tesseract. Glyph recognition draws the glyph's bitmap large and
// centred on a white page, reads it as a single character and hands back Tesseract's
// choices for that character, best first. Line recognition reads a line of glyphs the
// program drew, and hands back each character with its place on the line.

#include "platform/ocrplugin/OcrPluginInterface.h"
#include "platform/ocrplugin/OcrLanguageData.h"

#include <tesseract/baseapi.h>
#include <tesseract/resultiterator.h>

#include <algorithm>
#include <omp.h>
#include <cstring>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#define BRENVIK_OCR_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

// Glyphs larger than this are not glyphs; refusing them bounds the work per call.
constexpr int32_t kMaxGlyphSide = 2048;
// Lines wider than this are refused for the same reason.
constexpr int32_t kMaxLineWidth = 8192;
// Tesseract reads characters best at about this height in pixels.
constexpr int kTargetHeight = 48;
constexpr int kMaxScale = 8;
// Below this confidence (0-100) an answer is marked uncertain.
constexpr float kCertainConfidence = 60.0f;
// How often the glyph is drawn in a row for the recogniser.
constexpr int kRepeats = 3;

std::mutex& g_lock = *new std::mutex;
// One recogniser per language: run together, Tesseract reads a Cyrillic letter as its
// Latin look-alike; run apart, each language gives its own reading and confidence.
// Never destroyed: the program may end the plug-in from its own exit handlers, which can
// run after this library's.
std::vector<std::unique_ptr<tesseract::TessBaseAPI>>& g_apis = *new std::vector<std::unique_ptr<tesseract::TessBaseAPI>>;

// The first code point of a UTF-8 text, or 0 when the text is not exactly one character.
uint32_t SingleCodePoint(const char* text)
{
    if (!text || !*text) {
        return 0;
    }
    const auto* p = reinterpret_cast<const unsigned char*>(text);
    uint32_t code = 0;
    int extra = 0;
    if (p[0] < 0x80) {
        code = p[0];
    } else if ((p[0] & 0xE0) == 0xC0) {
        code = p[0] & 0x1F;
        extra = 1;
    } else if ((p[0] & 0xF0) == 0xE0) {
        code = p[0] & 0x0F;
        extra = 2;
    } else if ((p[0] & 0xF8) == 0xF0) {
        code = p[0] & 0x07;
        extra = 3;
    } else {
        return 0;
    }
    for (int i = 1; i <= extra; ++i) {
        if ((p[i] & 0xC0) != 0x80) {
            return 0;
        }
        code = code << 6 | (p[i] & 0x3F);
    }
    return p[extra + 1] == 0 ? code : 0;
}

void AddCandidate(BrenvikOcrGlyphRequest& request, uint32_t character, float confidence)
{
    if (character == 0 || character == ' ' || request.candidateCount >= BRENVIK_OCR_MAX_CANDIDATES) {
        return;
    }
    for (int32_t i = 0; i < request.candidateCount; ++i) {
        if (request.candidates[i].character == character) {
            return;
        }
    }
    BrenvikOcrCandidate& candidate = request.candidates[request.candidateCount++];
    candidate.character = character;
    candidate.distance = static_cast<int32_t>(100.0f - std::clamp(confidence, 0.0f, 100.0f));
    candidate.uncertain = confidence < kCertainConfidence ? 1 : 0;
}

// Glyph pictures are tiny: Tesseract's worker threads (it asks for them by number) would
// only spin against the program's own threads, so its parallel regions stay on the calling
// thread. OpenMP keeps these settings per thread, and any page worker may be the one that
// recognises: set on the thread that loaded the plug-in only, a worker's first line made a
// team of one thread per core, which on a busy machine took minutes to read one line.
void KeepRecognitionOnThisThread()
{
    omp_set_num_threads(1);
    omp_set_max_active_levels(0);
}

} // namespace

BRENVIK_OCR_EXPORT int32_t BrenvikOcrInterfaceVersion(void)
{
    return BRENVIK_OCR_INTERFACE_VERSION;
}

BRENVIK_OCR_EXPORT int32_t BrenvikOcrInitialise(const char* workFolder)
{
    const std::lock_guard guard(g_lock);
    if (!g_apis.empty()) {
        return 0;
    }
    KeepRecognitionOnThisThread();
    const auto folder = ocrplugin::LanguageFolder(workFolder ? workFolder : "");
    if (!folder) {
        return 1;
    }
    const std::string dataPath = folder->string();
    for (const std::string& language : ocrplugin::InstalledLanguages(*folder)) {
        auto api = std::make_unique<tesseract::TessBaseAPI>();
        if (api->Init(dataPath.c_str(), language.c_str(), tesseract::OEM_LSTM_ONLY) != 0) {
            continue;
        }
        api->SetPageSegMode(tesseract::PSM_SINGLE_LINE);
        api->SetVariable("debug_file", "/dev/null");
        g_apis.push_back(std::move(api));
    }
    return g_apis.empty() ? 1 : 0;
}

BRENVIK_OCR_EXPORT int32_t BrenvikOcrRecognizeGlyph(BrenvikOcrGlyphRequest* request)
{
    if (!request || request->structSize < sizeof(BrenvikOcrGlyphRequest) || !request->bitmap ||
        request->width <= 0 || request->height <= 0 || request->width > kMaxGlyphSide ||
        request->height > kMaxGlyphSide || request->bytesPerRow < (request->width + 7) / 8) {
        return 2;
    }
    request->candidateCount = 0;
    const std::lock_guard guard(g_lock);
    if (g_apis.empty()) {
        return 3;
    }
    KeepRecognitionOnThisThread();
    // Black ink on white, scaled up to a readable height, drawn kRepeats times in a row:
    // Tesseract's line recogniser reads a short run of one letter far more reliably than
    // a letter alone, and the letters of the run vote.
    const int scale = std::clamp(kTargetHeight / request->height, 1, kMaxScale);
    const int glyphWidth = request->width * scale;
    const int glyphHeight = request->height * scale;
    const int gap = std::max(glyphHeight / 4, 4);
    const int margin = glyphHeight / 2 + 8;
    const int pageWidth = kRepeats * glyphWidth + (kRepeats - 1) * gap + 2 * margin;
    const int pageHeight = glyphHeight + 2 * margin;
    std::vector<uint8_t> page(static_cast<std::size_t>(pageWidth) * pageHeight, 255);
    for (int y = 0; y < glyphHeight; ++y) {
        const uint8_t* row = request->bitmap + static_cast<std::size_t>(y / scale) * request->bytesPerRow;
        uint8_t* line = page.data() + static_cast<std::size_t>(y + margin) * pageWidth + margin;
        for (int x = 0; x < glyphWidth; ++x) {
            const int sx = x / scale;
            if (row[sx >> 3] & (0x80 >> (sx & 7))) {
                for (int copy = 0; copy < kRepeats; ++copy) {
                    line[copy * (glyphWidth + gap) + x] = 0;
                }
            }
        }
    }
    // Votes per character over every language: the best choice of each symbol counts,
    // alternatives follow.
    struct Vote {
        uint32_t character;
        int votes;
        float confidence;
    };
    std::vector<Vote> votes;
    std::vector<std::pair<uint32_t, float>> alternatives;
    for (const auto& api : g_apis) {
        api->SetImage(page.data(), pageWidth, pageHeight, 1, pageWidth);
        if (api->Recognize(nullptr) != 0) {
            api->Clear();
            continue;
        }
        std::unique_ptr<tesseract::ResultIterator> symbols(api->GetIterator());
        if (symbols && !symbols->Empty(tesseract::RIL_SYMBOL)) {
            do {
                tesseract::ChoiceIterator choices(*symbols);
                bool first = true;
                do {
                    const uint32_t character = SingleCodePoint(choices.GetUTF8Text());
                    if (character == 0) {
                        continue;
                    }
                    if (first) {
                        auto found = std::find_if(votes.begin(), votes.end(),
                                                  [&](const Vote& v) { return v.character == character; });
                        if (found == votes.end()) {
                            votes.push_back({character, 1, choices.Confidence()});
                        } else {
                            ++found->votes;
                            found->confidence = std::max(found->confidence, choices.Confidence());
                        }
                        first = false;
                    } else {
                        alternatives.emplace_back(character, choices.Confidence());
                    }
                } while (choices.Next());
            } while (symbols->Next(tesseract::RIL_SYMBOL));
        }
        api->Clear();
    }
    // The surest reading first: agreement within the run, then confidence.
    for (Vote& vote : votes) {
        if (vote.votes < 2) {
            vote.confidence /= 2;  // only part of the run read it so
        }
    }
    std::stable_sort(votes.begin(), votes.end(), [](const Vote& a, const Vote& b) { return a.confidence > b.confidence; });
    for (const Vote& vote : votes) {
        AddCandidate(*request, vote.character, vote.confidence);
    }
    for (const auto& [character, confidence] : alternatives) {
        AddCandidate(*request, character, confidence / 2);
    }
    return request->candidateCount > 0 ? 0 : 1;
}

// A line of glyphs read together: the letters around a glyph tell its case and script,
// which a lone glyph cannot. Each language reads the whole line; the reading the
// recogniser is surest of (mean confidence over its symbols) is handed back, each symbol
// with its left and right edge in the request's pixels.
BRENVIK_OCR_EXPORT int32_t BrenvikOcrRecognizeLine(BrenvikOcrLineRequest* request)
{
    if (!request || request->structSize < sizeof(BrenvikOcrLineRequest) || !request->pixels || request->width <= 0 ||
        request->height <= 0 || request->width > kMaxLineWidth || request->height > kMaxGlyphSide ||
        request->bytesPerRow < request->width) {
        return 2;
    }
    request->symbolCount = 0;
    const std::lock_guard guard(g_lock);
    if (g_apis.empty()) {
        return 3;
    }
    KeepRecognitionOnThisThread();
    // A white margin around the line: Tesseract misreads ink that touches the border.
    const int margin = std::max(request->height / 2, 8);
    const int pageWidth = request->width + 2 * margin;
    const int pageHeight = request->height + 2 * margin;
    std::vector<uint8_t> page(static_cast<std::size_t>(pageWidth) * pageHeight, 255);
    for (int y = 0; y < request->height; ++y) {
        std::memcpy(page.data() + static_cast<std::size_t>(y + margin) * pageWidth + margin,
                    request->pixels + static_cast<std::size_t>(y) * request->bytesPerRow,
                    static_cast<std::size_t>(request->width));
    }
    std::vector<BrenvikOcrLineSymbol> best;
    float bestConfidence = -1.0f;
    for (const auto& api : g_apis) {
        api->SetImage(page.data(), pageWidth, pageHeight, 1, pageWidth);
        if (api->Recognize(nullptr) != 0) {
            api->Clear();
            continue;
        }
        std::vector<BrenvikOcrLineSymbol> symbols;
        float sum = 0.0f;
        std::unique_ptr<tesseract::ResultIterator> iterator(api->GetIterator());
        if (iterator && !iterator->Empty(tesseract::RIL_SYMBOL)) {
            do {
                std::unique_ptr<char[]> text(iterator->GetUTF8Text(tesseract::RIL_SYMBOL));
                const uint32_t character = SingleCodePoint(text.get());
                int left = 0, top = 0, right = 0, bottom = 0;
                if (character == 0 || character == ' ' ||
                    !iterator->BoundingBox(tesseract::RIL_SYMBOL, &left, &top, &right, &bottom)) {
                    continue;
                }
                if (symbols.size() >= BRENVIK_OCR_MAX_LINE_SYMBOLS) {
                    break;
                }
                const float confidence = std::clamp(iterator->Confidence(tesseract::RIL_SYMBOL), 0.0f, 100.0f);
                symbols.push_back({character, left - margin, right - margin, static_cast<int32_t>(confidence)});
                sum += confidence;
            } while (iterator->Next(tesseract::RIL_SYMBOL));
        }
        api->Clear();
        const float mean = symbols.empty() ? 0.0f : sum / static_cast<float>(symbols.size());
        if (!symbols.empty() && mean > bestConfidence) {
            bestConfidence = mean;
            best = std::move(symbols);
        }
    }
    request->symbolCount = static_cast<int32_t>(best.size());
    std::copy(best.begin(), best.end(), request->symbols);
    return best.empty() ? 1 : 0;
}

BRENVIK_OCR_EXPORT void BrenvikOcrTerminate(void)
{
    const std::lock_guard guard(g_lock);
    for (auto& api : g_apis) {
        api->End();
    }
    g_apis.clear();
}
