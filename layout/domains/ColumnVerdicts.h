#pragma once

// The text-column verdicts of a page's blocks, as a pass asks for them: the verdict known
// for a block (measured since its domain last changed) or else the test's.

#include "layout/domains/ColumnPasses.h"

#include <span>
#include <unordered_map>

namespace layout {

class ColumnVerdicts {
public:
    explicit ColumnVerdicts(std::span<const Block> known)
    {
        for (const Block& b : known) {
            m_known.emplace(b.domain, b.textColumn);
        }
    }

    bool operator()(const PDFObjectDomain& block) const
    {
        const auto it = m_known.find(&block);
        return it != m_known.end() ? it->second : IsTextColumn(block);
    }

private:
    std::unordered_map<const PDFObjectDomain*, bool> m_known;
};

}  // namespace layout
