#pragma once
// The standard single-byte encodings a PDF font may name, as 256 glyph names each
// (null where the code has no glyph).

#include <array>
#include <string_view>

namespace pdfl {

using EncodingTable = std::array<const char*, 256>;

namespace detail {
extern const EncodingTable kStandardEncoding;
extern const EncodingTable kWinAnsiEncoding;
extern const EncodingTable kMacRomanEncoding;
extern const EncodingTable kPDFDocEncoding;
extern const EncodingTable kMacExpertEncoding;
extern const EncodingTable kSymbolEncoding;
extern const EncodingTable kDingbatsEncoding;
}  // namespace detail

enum class StandardEncodingKind {
    Standard,
    WinAnsi,
    MacRoman,
    PDFDoc,
    MacExpert,
    Symbol,
    ZapfDingbats,
};

const EncodingTable& GetStandardEncoding(StandardEncodingKind kind);

// The table for an /Encoding or /BaseEncoding name ("WinAnsiEncoding", ...); null for
// any other name.
const EncodingTable* FindEncodingByName(std::string_view name);

}  // namespace pdfl
