/*
 * Maps a font encoding, given as an enumerator or as the name found in a PDF, to one of the shared
 * constant 256-entry tables; nothing is copied.
 */
#include "platform/pdfl/Encoding.h"

namespace pdfl {

const EncodingTable& GetStandardEncoding(StandardEncodingKind kind) {
    switch (kind) {
    case StandardEncodingKind::Standard: return detail::kStandardEncoding;
    case StandardEncodingKind::WinAnsi: return detail::kWinAnsiEncoding;
    case StandardEncodingKind::MacRoman: return detail::kMacRomanEncoding;
    case StandardEncodingKind::PDFDoc: return detail::kPDFDocEncoding;
    case StandardEncodingKind::MacExpert: return detail::kMacExpertEncoding;
    case StandardEncodingKind::Symbol: return detail::kSymbolEncoding;
    case StandardEncodingKind::ZapfDingbats: return detail::kDingbatsEncoding;
    }
    // Reached only by a value outside the enumerators, such as a cast integer.
    return detail::kStandardEncoding;
}

// Matching is exact, without a leading slash. The Symbol and ZapfDingbats tables have no name
// here, so only GetStandardEncoding gives them.
const EncodingTable* FindEncodingByName(std::string_view name) {
    if (name == "StandardEncoding") return &detail::kStandardEncoding;
    if (name == "WinAnsiEncoding") return &detail::kWinAnsiEncoding;
    if (name == "MacRomanEncoding") return &detail::kMacRomanEncoding;
    if (name == "PDFDocEncoding") return &detail::kPDFDocEncoding;
    if (name == "MacExpertEncoding") return &detail::kMacExpertEncoding;
    return nullptr;
}

}  // namespace pdfl
