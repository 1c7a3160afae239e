#pragma once

// TextScaleKeys: the linear parts of the text matrices of a page's runs, each handed out
// once as a small key. A run keeps the key in place of its four values (a page holds
// thousands of runs), and two runs read from one page have equal keys exactly when their
// linear parts are equal. Key 0 is the identity, the part of a run made without one.
// Keys are handed out anew for every page read: keys of runs from two readings are not
// compared.

#include "pdfmodel/objects/PDFTextRun.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <unordered_map>
#include <vector>

class TextScaleKeys {
public:
    TextScaleKeys();

    // The key of scale, handed out on its first request.
    std::int32_t KeyOf(const TextMatrixScale& scale);
    // The linear part a key stands for (the identity for an unknown key).
    TextMatrixScale ScaleOf(std::int32_t key) const;
    // Back to the identity alone.
    void Clear();

private:
    using Values = std::array<pdfl::ASFixed, 4>;
    struct Hash {
        std::size_t operator()(const Values& v) const noexcept;
    };

    std::vector<TextMatrixScale> m_scales;
    std::unordered_map<Values, std::int32_t, Hash> m_keys;
};
