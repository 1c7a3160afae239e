/*
 * Answers line readings from a store opened at construction, and asks the wrapped recogniser only
 * when the store has no answer for the request's key. Fresh readings pass through Encode into the
 * store, Decode turns kept ones back into lines, and the destructor writes the store out. Without
 * a cache folder, a version or program bytes there is no store, and requests go straight through.
 */
#include "pdfmodel/fonts/KeptLineRecognizer.h"

KeptLineRecognizer::KeptLineRecognizer(GlyphRecognitionBridge& recognizer, std::span<const uint8_t> program)
    : m_recognizer(recognizer) {
    const GlyphAnswerKeeping keeping = recognizer.AnswerKeeping();
    if (!keeping.folder.empty() && !keeping.version.empty() && !program.empty()) m_store.emplace(keeping, program);
}

KeptLineRecognizer::~KeptLineRecognizer() {
    if (m_store) m_store->Save();
}

bool KeptLineRecognizer::RecognizeLine(const LineRequest& request, LineRecognitionResult& result) {
    const std::string key = m_store ? GlyphAnswerStore::KeyOf(request) : std::string();
    if (!key.empty()) {
        // The stored flag is the recogniser's own return value, so a line it failed to read is
        // answered as a failure without asking again.
        if (const auto* kept = m_store->Find(key)) {
            result = Decode(kept->second);
            return kept->first;
        }
    }
    const bool read = m_recognizer.RecognizeLine(request, result);
    // The recogniser may have given up keeping on loading (another version, or none).
    if (!key.empty() && m_recognizer.AnswerKeeping().version == m_store->Version()) {
        if (const std::optional<GlyphRecognitionResult> kept = Encode(result)) m_store->Add(key, read, *kept);
    }
    return read;
}

std::optional<GlyphRecognitionResult> KeptLineRecognizer::Encode(const LineRecognitionResult& line) {
    // Each symbol takes two candidates, so a line may hold at most half the store's limit.
    if (line.symbols.size() > GlyphAnswerStore::kMaxCandidates / 2) return std::nullopt;
    GlyphRecognitionResult kept;
    kept.candidates.reserve(2 * line.symbols.size());
    for (const LineSymbol& symbol : line.symbols) {
        // The confidence travels in a one-byte flag; a value outside 0 to 255 would be cut, so the
        // line is not kept.
        if (symbol.confidence < 0 || symbol.confidence > 0xFF) return std::nullopt;
        // An "A" from 10 to 22 with confidence 90 becomes {A, 10, 0} and {0, 22, 90}.
        kept.candidates.push_back({symbol.character, symbol.left, 0});
        kept.candidates.push_back({0, symbol.right, static_cast<uint8_t>(symbol.confidence)});
    }
    return kept;
}

LineRecognitionResult KeptLineRecognizer::Decode(const GlyphRecognitionResult& kept) {
    LineRecognitionResult line;
    // A last candidate without its partner is ignored.
    for (std::size_t i = 0; i + 1 < kept.candidates.size(); i += 2) {
        const GlyphCandidate& first = kept.candidates[i];
        const GlyphCandidate& second = kept.candidates[i + 1];
        line.symbols.push_back({first.character, first.value, second.value, second.flag});
    }
    return line;
}
