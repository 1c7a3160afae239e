#pragma once

// The words of a searchable scan's text layer, judged by their look alone: a recogniser
// that read the page well writes words shaped like words (lower case, capitalised or
// capitals, a vowel in every longer Latin word, digits apart from letters); one that read
// noise writes "rFl':EOf" and "i-EDLHALHARlllilE". A layer made mostly of such shapes is
// worse than recognising the page again.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

// The look of one layer word (the characters between two blanks).
enum class LayerWordLook : std::uint8_t {
    kNotJudged,  // no letter or digit, or a script the test does not know
    kWordLike,
    kNoise,
};

LayerWordLook JudgeLayerWord(std::u16string_view word);

// Counts of a page's layer words by look.
struct LayerWordCounts {
    std::int32_t judged = 0;
    std::int32_t wordLike = 0;

    void Add(LayerWordLook look)
    {
        if (look == LayerWordLook::kNotJudged)
            return;
        ++judged;
        if (look == LayerWordLook::kWordLike)
            ++wordLike;
    }
    // A layer with enough judged words, too few of them word-like, is poor; a short layer
    // is given the benefit of the doubt.
    bool IsPoor() const;
};
