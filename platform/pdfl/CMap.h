#pragma once
// CMaps: the code-to-CID maps of composite fonts (embedded or predefined by name) and
// the ToUnicode maps of every font kind. Parsed from their PostScript text into sorted
// ranges; each parse is bounded (mappings, string lengths, usecmap depth) so a hostile
// stream costs little.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace pdfl {

// One character code as read from a string: its value and byte length (1 to 4).
struct CharCode {
    std::uint32_t value = 0;
    std::uint8_t length = 0;
};

class CMap {
public:
    // Resolves a "usecmap" or predefined name to its CMap; null when unknown.
    using Resolver = std::shared_ptr<const CMap> (*)(std::string_view name, int depth);

    // Parses CMap text. Unreadable parts are skipped; never raises. depth counts nested
    // usecmap loads (resolution stops at kMaxUseDepth).
    static std::shared_ptr<const CMap> Parse(std::string_view text, Resolver resolver = nullptr,
                                             int depth = 0);
    // The identity maps "Identity-H" / "Identity-V": two-byte codes, CID = code.
    static std::shared_ptr<const CMap> Identity(bool vertical);

    // Splits the next code off bytes (which must not be empty) by the codespace
    // ranges; a byte run no range accepts gives a code of the shortest length. A map
    // without codespace ranges uses fallbackLength (1 or 2).
    CharCode NextCode(std::span<const std::uint8_t> bytes, int fallbackLength = 2) const;

    // CID of a code (code-to-CID maps).
    std::optional<std::uint32_t> LookupCid(CharCode code) const;
    // UTF-16 of a code (ToUnicode maps); an exact length match first, then any source
    // length with the same value.
    std::optional<std::u16string> LookupUnicode(CharCode code) const;
    // The code values the Unicode mappings cover, whatever their length, as sorted,
    // disjoint, inclusive spans: LookupUnicode finds nothing for a value outside them, so
    // a reader of every code asks only these.
    std::vector<std::pair<std::uint32_t, std::uint32_t>> UnicodeCodeSpans() const;

    bool HasCodespace() const { return !m_codespace.empty(); }
    bool IsVertical() const { return m_vertical; }
    bool IsIdentity() const { return m_identity; }
    const std::string& Registry() const { return m_registry; }
    const std::string& Ordering() const { return m_ordering; }
    std::size_t MappingCount() const { return m_cidRanges.size() + m_uniRanges.size(); }

    static constexpr int kMaxUseDepth = 4;
    static constexpr std::size_t kMaxMappings = std::size_t(1) << 20;
    static constexpr std::size_t kMaxUnicodeUnits = 64;
    static constexpr std::size_t kMaxCodespaceRanges = 256;

    struct CodespaceRange {
        std::uint32_t low;
        std::uint32_t high;
        std::uint8_t length;
        std::uint8_t lowBytes[4];
        std::uint8_t highBytes[4];
    };
    struct CidRange {
        std::uint32_t low;
        std::uint32_t high;
        std::uint8_t length;
        std::uint32_t cid;
    };
    struct UnicodeRange {
        std::uint32_t low;
        std::uint32_t high;
        std::uint8_t length;
        // Either one destination whose last code point steps with the code, or one
        // destination per code (from an array).
        std::vector<std::u16string> destinations;
    };

private:
    friend class CMapParser;
    void Merge(const CMap& base);
    void Finish();

    std::vector<CodespaceRange> m_codespace;
    std::vector<CidRange> m_cidRanges;
    std::vector<UnicodeRange> m_uniRanges;
    std::string m_registry;
    std::string m_ordering;
    bool m_vertical = false;
    bool m_identity = false;
};

// A predefined CMap by name, from the CMap resource folder (poppler-data); the
// identity maps are built in. Parsed maps are cached for the process. Null when the
// name is unknown or unsafe (path characters).
std::shared_ptr<const CMap> LoadPredefinedCMap(std::string_view name, int depth = 0);

// CID-to-Unicode table of a character collection ("Adobe", "Japan1"), from the
// cidToUnicode folder; cached for the process; null when there is none.
std::shared_ptr<const std::vector<char32_t>> LoadCidToUnicode(std::string_view registry,
                                                              std::string_view ordering);

// Folder of the CMap and CID-to-Unicode resources (default: poppler-data's folder);
// PDFLInit may point it elsewhere. Not thread-safe against concurrent loads: set it
// before the first session starts.
void SetCMapResourceFolder(std::string folder);

}  // namespace pdfl
