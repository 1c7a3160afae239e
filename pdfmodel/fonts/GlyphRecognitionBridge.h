#pragma once

// The font layer's door to the OCR plug-in: a glyph bitmap goes in, candidate characters
// come out. The document engine supplies the real bridge (loading the plug-in under the
// program-wide OCR lock); until one is set, or when the plug-in is missing, every glyph is
// "not recognised" and the fonts fall back on their other sources.

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

// Where a glyph bitmap comes from.
enum class GlyphSource : int32_t {
    Type3Mask = 1,     // an image-mask glyph drawn by a Type 3 procedure
    FontProgram = 2,   // a glyph rendered from an embedded font program
};

// One glyph handed to recognition: 1 bit per pixel, most significant bit first.
struct GlyphRequest {
    std::span<const uint8_t> bitmap;
    int32_t width = 0;
    int32_t height = 0;
    int32_t bytesPerRow = 0;
    GlyphSource source = GlyphSource::FontProgram;
    int32_t bitsPerPixel = 1;
    int32_t left = 0;
    int32_t top = 0;
    int32_t baselineOffset = 0;  // for font-program glyphs: rows above the baseline
};

struct GlyphCandidate {
    char16_t character = 0;
    int32_t value = 0;   // the score is value x 1000
    uint8_t flag = 0;
};

struct GlyphRecognitionResult {
    std::vector<GlyphCandidate> candidates;
};

// A line of glyphs drawn side by side for recognition as one line of text: 8 bits per
// pixel, 0 = ink, 255 = paper, rows of `width` bytes.
struct LineRequest {
    std::span<const uint8_t> pixels;
    int32_t width = 0;
    int32_t height = 0;
};

// One character read from a line, with its left and right edge in the line's pixels.
struct LineSymbol {
    char16_t character = 0;
    int32_t left = 0;
    int32_t right = 0;
    int32_t confidence = 0;  // 0-100
};

struct LineRecognitionResult {
    std::vector<LineSymbol> symbols;
};

// Where the answers of a recogniser may be kept between runs, and the name of the
// recogniser and its data: the same version gives the same answer to the same picture.
// An empty folder or version keeps nothing.
struct GlyphAnswerKeeping {
    std::filesystem::path folder;
    std::string version;
};

class GlyphRecognitionBridge {
public:
    virtual ~GlyphRecognitionBridge() = default;
    // Asked only where a glyph would go to the recogniser; may load it.
    virtual GlyphAnswerKeeping AnswerKeeping() { return {}; }
    // True when the plug-in read the glyph; result then holds its candidates.
    virtual bool RecognizeGlyph(const GlyphRequest& request, GlyphRecognitionResult& result) = 0;
    // True when the plug-in read the line; result then holds its characters. A recogniser
    // that reads no lines says false, and the glyphs keep their single readings.
    virtual bool RecognizeLine(const LineRequest&, LineRecognitionResult&) { return false; }
};

// The stand-in used until the OCR plug-in bridge exists: recognises nothing.
class NoGlyphRecognition final : public GlyphRecognitionBridge {
public:
    bool RecognizeGlyph(const GlyphRequest&, GlyphRecognitionResult&) override { return false; }
};
