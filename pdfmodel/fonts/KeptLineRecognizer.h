#pragma once

// A recogniser whose line readings are kept between runs: a line picture it was asked
// about before is answered from the user's cache folder, so that a later run reading the
// same Type 3 font in the same lines neither loads the OCR plug-in nor waits for it. The
// readings are kept in a GlyphAnswerStore of their own (the program bytes given name its
// file), each character as two candidates: the character with its left edge, then its
// right edge with its confidence. Glyphs go to the recogniser as they are.

#include "pdfmodel/fonts/GlyphAnswerStore.h"
#include "pdfmodel/fonts/GlyphRecognitionBridge.h"

#include <cstdint>
#include <optional>
#include <span>

class KeptLineRecognizer final : public GlyphRecognitionBridge {
public:
    KeptLineRecognizer(GlyphRecognitionBridge& recognizer, std::span<const uint8_t> program);
    // Writes the readings added.
    ~KeptLineRecognizer() override;
    KeptLineRecognizer(const KeptLineRecognizer&) = delete;
    KeptLineRecognizer& operator=(const KeptLineRecognizer&) = delete;

    GlyphAnswerKeeping AnswerKeeping() override { return m_recognizer.AnswerKeeping(); }
    bool RecognizeGlyph(const GlyphRequest& request, GlyphRecognitionResult& result) override {
        return m_recognizer.RecognizeGlyph(request, result);
    }
    bool RecognizeLine(const LineRequest& request, LineRecognitionResult& result) override;

    // A line's reading as the store keeps it; none when it cannot be kept whole.
    static std::optional<GlyphRecognitionResult> Encode(const LineRecognitionResult& line);
    static LineRecognitionResult Decode(const GlyphRecognitionResult& kept);

private:
    GlyphRecognitionBridge& m_recognizer;
    std::optional<GlyphAnswerStore> m_store;
};
