/*
 * Turns the PostScript text of a CMap into range tables and answers lookups from them. Characters
 * pass through Lexer to CMapParser, which appends ranges to the CMap in the order of the text;
 * Finish then sorts them, and the lookups rely on that order for their binary search. A usecmap
 * operator goes through the resolver to a second parse, whose result is merged in front of the
 * entries read so far. The two loaders at the end find files below one shared resource folder and
 * keep their results, failures included, in caches that last for the process.
 */
#include "platform/pdfl/CMap.h"

#include "platform/pdfl/GlyphList.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>

#ifndef FOLVANE_POPPLER_DATA_DIR
#define FOLVANE_POPPLER_DATA_DIR "/usr/share/poppler"
#endif

namespace pdfl {

namespace {

// 8 MiB (8 * 2^20 = 8388608 bytes); ReadSmallFile reports a larger file as if it were absent.
constexpr std::size_t kMaxResourceFileBytes = std::size_t(8) << 20;
constexpr std::size_t kMaxCidToUnicodeEntries = 200000;

enum class TokenKind { End, Hex, Literal, Name, Number, Keyword, ArrayOpen, ArrayClose, Other };

// text stays empty for End, Other and the two array kinds, so handlers must test kind before they
// use it.
struct Token {
    TokenKind kind = TokenKind::End;
    std::string text;  // bytes of hex and literal strings, name without '/', keyword text
};

bool IsWhite(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\0';
}
bool IsDelimiter(char c) {
    return c == '(' || c == ')' || c == '<' || c == '>' || c == '[' || c == ']' || c == '{' ||
           c == '}' || c == '/' || c == '%';
}
// Value of one hex digit, or -1 for another character: HexString skips such a character, while
// LoadCidToUnicode ends its number there.
int Hex(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Splits CMap text into tokens without raising on malformed input. It holds only a view, so the
// text must outlive it. Each call of Next that does not return End consumes at least one
// character, which is what lets the loops that read until End terminate.
class Lexer {
public:
    explicit Lexer(std::string_view text) : m_text(text) {}

    Token Next() {
        SkipWhite();
        Token t;
        if (m_pos >= m_text.size()) return t;
        const char c = m_text[m_pos];
        // Must be tested before the single '<', or a dictionary opener would be read as a hex
        // string running to the next '>'.
        if (c == '<' && m_pos + 1 < m_text.size() && m_text[m_pos + 1] == '<') {
            m_pos += 2;
            t.kind = TokenKind::Other;
            return t;
        }
        if (c == '>' && m_pos + 1 < m_text.size() && m_text[m_pos + 1] == '>') {
            m_pos += 2;
            t.kind = TokenKind::Other;
            return t;
        }
        if (c == '<') return HexString();
        if (c == '(') return LiteralString();
        if (c == '[' || c == ']') {
            ++m_pos;
            t.kind = c == '[' ? TokenKind::ArrayOpen : TokenKind::ArrayClose;
            return t;
        }
        if (c == '/') {
            ++m_pos;
            t.kind = TokenKind::Name;
            t.text = Word();
            return t;
        }
        // Consumes a stray delimiter such as '{' or ')'. Word stops at delimiters without
        // advancing, so without this branch the same character would come back forever.
        if (IsDelimiter(c)) {
            ++m_pos;
            t.kind = TokenKind::Other;
            return t;
        }
        t.text = Word();
        // Judged by characters alone: "-12" and "1.5" are Numbers, while "16#FF" holds other
        // characters and becomes a Keyword.
        const bool numeric = !t.text.empty() && std::all_of(t.text.begin(), t.text.end(), [](char d) {
            return (d >= '0' && d <= '9') || d == '-' || d == '+' || d == '.';
        });
        t.kind = numeric ? TokenKind::Number : TokenKind::Keyword;
        return t;
    }

private:
    void SkipWhite() {
        while (m_pos < m_text.size()) {
            if (IsWhite(m_text[m_pos])) {
                ++m_pos;
            } else if (m_text[m_pos] == '%') {
                while (m_pos < m_text.size() && m_text[m_pos] != '\n' && m_text[m_pos] != '\r') ++m_pos;
            } else {
                break;
            }
        }
    }
    std::string Word() {
        const std::size_t start = m_pos;
        while (m_pos < m_text.size() && !IsWhite(m_text[m_pos]) && !IsDelimiter(m_text[m_pos])) ++m_pos;
        return std::string(m_text.substr(start, m_pos - start));
    }
    Token HexString() {
        Token t;
        t.kind = TokenKind::Hex;
        ++m_pos;
        int pending = -1;
        while (m_pos < m_text.size() && m_text[m_pos] != '>') {
            const int v = Hex(m_text[m_pos++]);
            // White space and other non-digits inside the brackets are skipped, so <00 41> gives
            // the same two bytes as <0041>.
            if (v < 0) continue;
            if (pending < 0) {
                pending = v;
            } else {
                t.text.push_back(static_cast<char>(pending * 16 + v));
                pending = -1;
            }
        }
        // A missing last digit counts as 0: <123> gives the bytes 12 and 30.
        if (pending >= 0) t.text.push_back(static_cast<char>(pending * 16));
        if (m_pos < m_text.size()) ++m_pos;
        return t;
    }
    Token LiteralString() {
        Token t;
        t.kind = TokenKind::Literal;
        ++m_pos;
        int depth = 1;
        while (m_pos < m_text.size()) {
            char c = m_text[m_pos++];
            // An escaped character is appended here and skips the parenthesis count below, so "\)"
            // does not close the string.
            if (c == '\\' && m_pos < m_text.size()) {
                c = m_text[m_pos++];
                if (c >= '0' && c <= '7') {
                    int v = c - '0';
                    // Takes at most two further octal digits: "\101" goes 1, 8, 65 and yields 'A'.
                    for (int i = 0; i < 2 && m_pos < m_text.size() && m_text[m_pos] >= '0' && m_text[m_pos] <= '7'; ++i)
                        v = v * 8 + (m_text[m_pos++] - '0');
                    c = static_cast<char>(v);
                } else if (c == 'n') c = '\n';
                else if (c == 'r') c = '\r';
                else if (c == 't') c = '\t';
                else if (c == 'b') c = '\b';
                else if (c == 'f') c = '\f';
                t.text.push_back(c);
                continue;
            }
            if (c == '(') ++depth;
            // Only the parenthesis that brings depth back to 0 ends the string; balanced inner
            // ones stay in the text, so (a(b)c) gives "a(b)c".
            if (c == ')' && --depth == 0) break;
            t.text.push_back(c);
        }
        return t;
    }

    std::string_view m_text;
    std::size_t m_pos = 0;
};

// Reads the bytes as a big-endian number: 81 40 gives 0x8140 with length 2. The length is kept
// beside the value because <41> and <0041> are different codes with equal values. Empty strings
// and those over four bytes, which would not fit 32 bits, are refused.
bool CodeFromBytes(const std::string& bytes, std::uint32_t& value, std::uint8_t& length) {
    if (bytes.empty() || bytes.size() > 4) return false;
    value = 0;
    for (unsigned char b : bytes) value = (value << 8) | b;
    length = static_cast<std::uint8_t>(bytes.size());
    return true;
}

// Decodes at most kMaxUnicodeUnits units. A lone byte is taken as the code unit itself, so <41>
// gives U+0041; in longer strings an odd last byte is dropped. The casts through unsigned char
// keep bytes from 0x80 up from being sign-extended.
std::u16string Utf16FromBigEndian(const std::string& bytes) {
    std::u16string out;
    const std::size_t units = std::min(bytes.size() / 2, CMap::kMaxUnicodeUnits);
    for (std::size_t i = 0; i < units; ++i) {
        out.push_back(static_cast<char16_t>((static_cast<unsigned char>(bytes[2 * i]) << 8) |
                                            static_cast<unsigned char>(bytes[2 * i + 1])));
    }
    if (bytes.size() == 1) out.push_back(static_cast<unsigned char>(bytes[0]));
    return out;
}

// The destination of a bfrange entry for the code at offset steps past the range start:
// the last code point (a surrogate pair counts as one) grows by offset.
std::u16string StepDestination(const std::u16string& start, std::uint32_t offset) {
    if (offset == 0 || start.empty()) return start;
    std::u16string out = start;
    char32_t last;
    std::size_t lastLen = 1;
    const std::size_t n = out.size();
    if (n >= 2 && out[n - 2] >= 0xD800 && out[n - 2] <= 0xDBFF && out[n - 1] >= 0xDC00 && out[n - 1] <= 0xDFFF) {
        // D835 DC00 gives 0x10000 + (0x35 << 10) + 0 = 0x1D400, so offset 1 leads to 0x1D401.
        last = 0x10000 + ((char32_t(out[n - 2]) - 0xD800) << 10) + (char32_t(out[n - 1]) - 0xDC00);
        lastLen = 2;
    } else {
        last = out[n - 1];
    }
    // Units before the last code point stay as they are: "fi" stepped by 1 becomes "fj".
    out.resize(n - lastLen);
    // Added in 64 bits, since offset can be nearly 2^32 and a wrapped sum would pass the limit
    // test below.
    const std::uint64_t stepped = std::uint64_t(last) + offset;
    if (stepped > 0x10FFFF) return out;
    if (lastLen == 1 && stepped > 0xFFFF) {
        // A BMP start stepping past U+FFFF wraps in 16 bits, as writers of such maps expect.
        out.push_back(static_cast<char16_t>(stepped & 0xFFFF));
        return out;
    }
    AppendUtf16(out, static_cast<char32_t>(stepped));
    return out;
}

std::string g_resourceFolder = FOLVANE_POPPLER_DATA_DIR;

// Tells whether a name may be used as a single path component. Both separators and a leading dot,
// and with it "..", are refused, as are spaces, control characters and bytes outside ASCII. The
// names can come from a usecmap operator inside parsed text.
bool SafeResourceName(std::string_view name) {
    if (name.empty() || name.size() > 128 || name[0] == '.') return false;
    return std::none_of(name.begin(), name.end(), [](char c) {
        return c == '/' || c == '\\' || static_cast<unsigned char>(c) < 0x21 ||
               static_cast<unsigned char>(c) > 0x7E;
    });
}

// Reads a whole file, checking its size before the buffer is allocated. A missing, oversized or
// incompletely read file gives nullopt, whereas an empty file gives an empty string.
std::optional<std::string> ReadSmallFile(const std::filesystem::path& path) {
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec)) return std::nullopt;
    const auto size = std::filesystem::file_size(path, ec);
    if (ec || size > kMaxResourceFileBytes) return std::nullopt;
    std::ifstream in(path, std::ios::binary);
    std::string data(size, '\0');
    if (!in.read(data.data(), static_cast<std::streamsize>(size))) return std::nullopt;
    return data;
}

}  // namespace

// Runs the few CMap operators that matter here and writes straight into the private tables of the
// CMap. It leaves them unsorted, so Finish must follow Run before any lookup.
class CMapParser {
public:
    CMapParser(CMap& map, CMap::Resolver resolver, int depth)
        : m_map(map), m_resolver(resolver), m_depth(depth) {}

    void Run(std::string_view text) {
        Lexer lexer(text);
        // PostScript operators follow their operands, so the last two tokens are remembered: at
        // the def of "/WMode 1 def", previous2 is the name WMode and previous the number 1.
        Token previous2, previous;
        for (;;) {
            Token t = lexer.Next();
            if (t.kind == TokenKind::End) break;
            if (t.kind == TokenKind::Keyword) {
                if (t.text == "begincodespacerange") Codespace(lexer);
                else if (t.text == "begincidrange") CidRanges(lexer);
                else if (t.text == "begincidchar") CidChars(lexer);
                else if (t.text == "beginbfrange") BfRanges(lexer);
                else if (t.text == "beginbfchar") BfChars(lexer);
                else if (t.text == "usecmap" && previous.kind == TokenKind::Name) UseCMap(previous.text);
                else if (t.text == "def" && previous2.kind == TokenKind::Name) Definition(previous2.text, previous);
            }
            previous2 = std::move(previous);
            previous = std::move(t);
        }
    }

private:
    // Counts ranges, not codes: a range over 65536 codes is one mapping. CID and Unicode ranges
    // share the limit.
    bool Full() const { return m_map.MappingCount() >= CMap::kMaxMappings; }

    // Values of an unexpected kind are ignored, and a later definition replaces an earlier one.
    void Definition(const std::string& key, const Token& value) {
        if (key == "WMode" && value.kind == TokenKind::Number) m_map.m_vertical = value.text == "1";
        else if (key == "Registry" && value.kind == TokenKind::Literal) m_map.m_registry = value.text;
        else if (key == "Ordering" && value.kind == TokenKind::Literal) m_map.m_ordering = value.text;
    }

    void UseCMap(const std::string& name) {
        // The depth limit is what ends a chain of CMaps that use each other in a circle. Starting
        // from depth 0, bases are loaded at depths 1 to 4.
        if (!m_resolver || m_depth >= CMap::kMaxUseDepth) return;
        if (auto base = m_resolver(name, m_depth + 1)) m_map.Merge(*base);
    }

    // Reads tokens up to the block's end keyword; returns false at the end of text.
    template <typename Fn>
    void Block(Lexer& lexer, std::string_view endKeyword, Fn&& onToken) {
        // The end of the text also ends the block, so entries read before a missing end keyword
        // are kept. The handler receives the lexer so that it can read ahead, as BfRanges does for
        // arrays.
        for (;;) {
            Token t = lexer.Next();
            if (t.kind == TokenKind::End) return;
            if (t.kind == TokenKind::Keyword && t.text == endKeyword) return;
            onToken(lexer, std::move(t));
        }
    }

    void Codespace(Lexer& lexer) {
        std::vector<Token> pending;
        Block(lexer, "endcodespacerange", [&](Lexer&, Token t) {
            if (t.kind != TokenKind::Hex) return;
            pending.push_back(std::move(t));
            if (pending.size() < 2) return;
            CMap::CodespaceRange r{};
            std::uint8_t lowLen = 0, highLen = 0;
            // Both ends must have the same byte length, as NextCode compares them position by
            // position. A pair that fails, or comes after the table is full, is dropped and
            // reading goes on.
            if (CodeFromBytes(pending[0].text, r.low, lowLen) && CodeFromBytes(pending[1].text, r.high, highLen) &&
                lowLen == highLen && m_map.m_codespace.size() < CMap::kMaxCodespaceRanges) {
                r.length = lowLen;
                // Kept per byte because a codespace range is a box, not a number interval: with
                // <8140> to <9FFC>, the code 8220 lies between the ends as a number, but its
                // second byte 20 is below 40 and is rejected.
                for (std::size_t i = 0; i < lowLen; ++i) {
                    r.lowBytes[i] = static_cast<std::uint8_t>(pending[0].text[i]);
                    r.highBytes[i] = static_cast<std::uint8_t>(pending[1].text[i]);
                }
                m_map.m_codespace.push_back(r);
            }
            pending.clear();
        });
    }

    // Adds one range of consecutive CIDs; CidChars passes the same bytes twice for a range of one
    // code. Bad input, such as a reversed range or ends of different lengths, adds nothing.
    void AddCid(const std::string& lowBytes, const std::string& highBytes, const Token& cid) {
        CMap::CidRange r{};
        std::uint8_t lowLen = 0, highLen = 0;
        if (Full() || cid.kind != TokenKind::Number) return;
        if (!CodeFromBytes(lowBytes, r.low, lowLen) || !CodeFromBytes(highBytes, r.high, highLen)) return;
        if (lowLen != highLen || r.high < r.low) return;
        // Parsed in 64 bits so that a negative value, or one above the 32-bit range, is seen and
        // dropped rather than wrapped into a valid CID.
        const long long value = std::atoll(cid.text.c_str());
        if (value < 0 || value > 0xFFFFFFFFLL) return;
        r.length = lowLen;
        r.cid = static_cast<std::uint32_t>(value);
        m_map.m_cidRanges.push_back(r);
    }

    void CidRanges(Lexer& lexer) {
        std::vector<Token> pending;
        Block(lexer, "endcidrange", [&](Lexer&, Token t) {
            pending.push_back(std::move(t));
            if (pending.size() < 3) return;
            if (pending[0].kind == TokenKind::Hex && pending[1].kind == TokenKind::Hex)
                AddCid(pending[0].text, pending[1].text, pending[2]);
            // Cleared even when the kinds did not fit, so a malformed entry costs its three tokens
            // and the next group starts fresh.
            pending.clear();
        });
    }

    void CidChars(Lexer& lexer) {
        std::vector<Token> pending;
        Block(lexer, "endcidchar", [&](Lexer&, Token t) {
            pending.push_back(std::move(t));
            if (pending.size() < 2) return;
            if (pending[0].kind == TokenKind::Hex) AddCid(pending[0].text, pending[0].text, pending[1]);
            pending.clear();
        });
    }

    // Strings are read as UTF-16BE and names go through the glyph list. An empty string is still a
    // destination, with no text, while a name without Unicode or another kind of token gives
    // nullopt.
    static std::optional<std::u16string> Destination(const Token& t) {
        if (t.kind == TokenKind::Hex || t.kind == TokenKind::Literal) return Utf16FromBigEndian(t.text);
        if (t.kind == TokenKind::Name) {
            std::u16string out;
            for (char32_t c : GlyphNameToUnicode(t.text)) AppendUtf16(out, c);
            if (!out.empty()) return out;
        }
        return std::nullopt;
    }

    // Stores one of two shapes: with perCode, destinations[i] belongs to the code low + i;
    // otherwise a single destination steps along the range. LookupUnicode tells them apart by the
    // destination count and by low == high, so that must stay unambiguous.
    void AddUnicode(const std::string& lowBytes, const std::string& highBytes,
                    std::vector<std::u16string> destinations, bool perCode) {
        CMap::UnicodeRange r;
        std::uint8_t lowLen = 0, highLen = 0;
        if (Full() || destinations.empty()) return;
        if (!CodeFromBytes(lowBytes, r.low, lowLen) || !CodeFromBytes(highBytes, r.high, highLen)) return;
        if (lowLen != highLen || r.high < r.low) return;
        if (perCode && destinations.size() != std::size_t(r.high - r.low) + 1) {
            // A short array covers only the codes it lists.
            if (destinations.size() > std::size_t(r.high - r.low) + 1) destinations.resize(r.high - r.low + 1);
            // Three strings for <10> to <14> give high = 0x10 + 3 - 1 = 0x12. An array of one
            // string shrinks to low == high, so it is not taken for a stepping range.
            r.high = r.low + static_cast<std::uint32_t>(destinations.size()) - 1;
        }
        if (!perCode) destinations.resize(1);
        r.length = lowLen;
        r.destinations = std::move(destinations);
        m_map.m_uniRanges.push_back(std::move(r));
    }

    void BfChars(Lexer& lexer) {
        std::vector<Token> pending;
        Block(lexer, "endbfchar", [&](Lexer&, Token t) {
            pending.push_back(std::move(t));
            if (pending.size() < 2) return;
            if (pending[0].kind == TokenKind::Hex || pending[0].kind == TokenKind::Literal) {
                if (auto dst = Destination(pending[1])) AddUnicode(pending[0].text, pending[0].text, {*dst}, false);
            }
            pending.clear();
        });
    }

    void BfRanges(Lexer& lexer) {
        std::vector<Token> pending;
        Block(lexer, "endbfrange", [&](Lexer& lex, Token t) {
            // Only as the third element does '[' open a destination list; its items are then read
            // here directly, up to the closing bracket.
            if (t.kind == TokenKind::ArrayOpen && pending.size() == 2) {
                std::vector<std::u16string> list;
                for (;;) {
                    Token item = lex.Next();
                    if (item.kind == TokenKind::End || item.kind == TokenKind::ArrayClose) break;
                    // Past 65536 items the loop keeps reading without storing, so that the lexer
                    // still arrives at the closing bracket.
                    if (list.size() >= 0x10000) continue;
                    auto dst = Destination(item);
                    // An unreadable item keeps its place as an empty string; leaving it out would
                    // shift later items to the wrong codes.
                    list.push_back(dst ? *dst : std::u16string());
                }
                AddUnicode(pending[0].text, pending[1].text, std::move(list), true);
                pending.clear();
                return;
            }
            pending.push_back(std::move(t));
            if (pending.size() < 3) return;
            if (auto dst = Destination(pending[2])) AddUnicode(pending[0].text, pending[1].text, {*dst}, false);
            pending.clear();
        });
    }

    CMap& m_map;
    CMap::Resolver m_resolver;
    int m_depth;
};

std::shared_ptr<const CMap> CMap::Parse(std::string_view text, Resolver resolver, int depth) {
    auto map = std::make_shared<CMap>();
    CMapParser(*map, resolver, depth).Run(text);
    // Must come after Run, as FindRange needs the sorted order. Merged bases were sorted in their
    // own parse, but joining the lists breaks the order again.
    map->Finish();
    return map;
}

std::shared_ptr<const CMap> CMap::Identity(bool vertical) {
    auto map = std::make_shared<CMap>();
    map->m_codespace.push_back(CodespaceRange{0, 0xFFFF, 2, {0, 0}, {0xFF, 0xFF}});
    // One range starting at CID 0 makes the CID equal to the code, and a single entry needs no
    // sorting.
    map->m_cidRanges.push_back(CidRange{0, 0xFFFF, 2, 0});
    map->m_vertical = vertical;
    map->m_identity = true;
    map->m_registry = "Adobe";
    map->m_ordering = "Identity";
    return map;
}

void CMap::Merge(const CMap& base) {
    // Entries of the using map come later, so after the stable sort they win ties.
    m_codespace.insert(m_codespace.begin(), base.m_codespace.begin(), base.m_codespace.end());
    m_cidRanges.insert(m_cidRanges.begin(), base.m_cidRanges.begin(), base.m_cidRanges.end());
    m_uniRanges.insert(m_uniRanges.begin(), base.m_uniRanges.begin(), base.m_uniRanges.end());
    // Only fills a gap: a value defined before the usecmap stays, and one defined after it
    // overwrites the inherited one.
    if (m_registry.empty()) m_registry = base.m_registry;
    if (m_ordering.empty()) m_ordering = base.m_ordering;
}

void CMap::Finish() {
    // Merge appends without asking Full, so the count can exceed the limit by the time parsing
    // ends.
    if (m_cidRanges.size() > kMaxMappings) m_cidRanges.resize(kMaxMappings);
    // Length first, then start. FindRange searches with the same key, so the two orders must be
    // changed together.
    auto byStart = [](const auto& a, const auto& b) {
        return a.length != b.length ? a.length < b.length : a.low < b.low;
    };
    std::stable_sort(m_cidRanges.begin(), m_cidRanges.end(), byStart);
    std::stable_sort(m_uniRanges.begin(), m_uniRanges.end(), byStart);
}

namespace {

// The last range (in sort order) of the given length whose start is at most the code
// and which contains it; later entries override earlier ones.
template <typename Range>
const Range* FindRange(const std::vector<Range>& ranges, std::uint32_t value, std::uint8_t length) {
    // Finds the first range that starts after the value; candidates lie before it. With two-byte
    // ranges starting at 0x20, 0x100 and 0x200, the value 0x150 lands on 0x200 and the first step
    // back tries 0x100.
    auto it = std::upper_bound(ranges.begin(), ranges.end(), std::pair(length, value),
                               [](const std::pair<std::uint8_t, std::uint32_t>& key, const Range& r) {
                                   return key.first != r.length ? key.first < r.length : key.second < r.low;
                               });
    // Walk back over a few candidates: overlapping ranges are rare but legal.
    for (int steps = 0; it != ranges.begin() && steps < 64; ++steps) {
        --it;
        // Ranges are grouped by length, so meeting another length means no candidates are left.
        if (it->length != length) break;
        if (value >= it->low && value <= it->high) return &*it;
    }
    return nullptr;
}

}  // namespace

// Only empty input gives length 0. Otherwise at least one byte is taken, so a caller advancing by
// the length gets to the end of its string.
CharCode CMap::NextCode(std::span<const std::uint8_t> bytes, int fallbackLength) const {
    CharCode code;
    if (bytes.empty()) return code;
    if (m_codespace.empty()) {
        const std::size_t n = std::min<std::size_t>(bytes.size(), std::clamp(fallbackLength, 1, 4));
        for (std::size_t i = 0; i < n; ++i) code.value = (code.value << 8) | bytes[i];
        code.length = static_cast<std::uint8_t>(n);
        return code;
    }
    int shortest = 4;
    // Shorter codes are tried first. With <00> to <80> and <8140> to <9FFC>, the bytes 41 82 give
    // 0x41 of length 1, while 81 40 fails as one byte and matches as two. The first pass visits
    // all ranges unless it finds a match, so shortest is complete before it is used.
    for (std::size_t len = 1; len <= 4 && len <= bytes.size(); ++len) {
        for (const CodespaceRange& r : m_codespace) {
            shortest = std::min<int>(shortest, r.length);
            if (r.length != len) continue;
            bool inside = true;
            for (std::size_t i = 0; i < len && inside; ++i)
                inside = bytes[i] >= r.lowBytes[i] && bytes[i] <= r.highBytes[i];
            if (inside) {
                for (std::size_t i = 0; i < len; ++i) code.value = (code.value << 8) | bytes[i];
                code.length = static_cast<std::uint8_t>(len);
                return code;
            }
        }
    }
    // With the ranges above, FF 20 matches nothing and gives 0xFF of length 1; the next call then
    // starts at 20.
    const std::size_t n = std::min<std::size_t>(bytes.size(), static_cast<std::size_t>(shortest));
    for (std::size_t i = 0; i < n; ++i) code.value = (code.value << 8) | bytes[i];
    code.length = static_cast<std::uint8_t>(n);
    return code;
}

std::optional<std::uint32_t> CMap::LookupCid(CharCode code) const {
    // The CID grows with the code: in a range from 0x20 with CID 1, the code 0x41 gives 1 + 0x21 =
    // 34. Unlike LookupUnicode, a code of another length is not tried.
    if (const CidRange* r = FindRange(m_cidRanges, code.value, code.length))
        return r->cid + (code.value - r->low);
    return std::nullopt;
}

std::optional<std::u16string> CMap::LookupUnicode(CharCode code) const {
    const UnicodeRange* r = FindRange(m_uniRanges, code.value, code.length);
    // Lets an entry written as <41> serve the two-byte code 0041. Shorter source lengths are tried
    // first.
    for (std::uint8_t len = 1; !r && len <= 4; ++len) {
        if (len != code.length) r = FindRange(m_uniRanges, code.value, len);
    }
    if (!r) return std::nullopt;
    const std::uint32_t offset = code.value - r->low;
    // Several destinations, or a range of one code, are indexed directly. A single destination
    // over a wider range steps instead: <20> to <7E> onto U+0020 takes 0x41 to U+0041.
    if (r->destinations.size() > 1 || (r->low == r->high)) {
        if (offset >= r->destinations.size()) return std::nullopt;
        return r->destinations[offset];
    }
    return StepDestination(r->destinations.front(), offset);
}

std::vector<std::pair<std::uint32_t, std::uint32_t>> CMap::UnicodeCodeSpans() const {
    std::vector<std::pair<std::uint32_t, std::uint32_t>> spans;
    spans.reserve(m_uniRanges.size());
    for (const UnicodeRange& r : m_uniRanges)
        if (r.low <= r.high) spans.emplace_back(r.low, r.high);
    // The stored ranges are grouped by length, so they need a new sort by start before neighbours
    // can be joined.
    std::sort(spans.begin(), spans.end());
    std::size_t kept = 0;
    for (const auto& span : spans) {
        // Joins spans that overlap or touch: 10-20, 21-30 and 40-50 become 10-30 and 40-50. The
        // UINT32_MAX test comes first because adding 1 to that end would wrap to 0.
        if (kept > 0 && (spans[kept - 1].second == UINT32_MAX || span.first <= spans[kept - 1].second + 1)) {
            spans[kept - 1].second = std::max(spans[kept - 1].second, span.second);
        } else {
            // Compacts in place; kept never passes the span being read, so no unread span is
            // overwritten.
            spans[kept++] = span;
        }
    }
    spans.resize(kept);
    return spans;
}

// Leaves both caches alone, so a name already looked up keeps its earlier result, null included.
void SetCMapResourceFolder(std::string folder) { g_resourceFolder = std::move(folder); }

std::shared_ptr<const CMap> LoadPredefinedCMap(std::string_view name, int depth) {
    if (name == "Identity-H") return CMap::Identity(false);
    if (name == "Identity-V") return CMap::Identity(true);
    if (!SafeResourceName(name) || depth > CMap::kMaxUseDepth) return nullptr;
    static std::mutex mutex;
    static std::map<std::string, std::shared_ptr<const CMap>, std::less<>> cache;
    {
        // The lock is released before parsing because a usecmap calls this function again and
        // std::mutex is not recursive. Two threads may therefore parse the same map at once;
        // emplace keeps the first result.
        std::lock_guard lock(mutex);
        if (auto it = cache.find(name); it != cache.end()) return it->second;
    }
    std::error_code ec;
    const std::filesystem::path root = std::filesystem::path(g_resourceFolder) / "cMap";
    std::shared_ptr<const CMap> map;
    // Looks for the name in each entry below cMap and takes the first file it can read. With ec, a
    // root that cannot be opened gives an empty loop instead of an exception.
    for (const auto& entry : std::filesystem::directory_iterator(root, ec)) {
        auto text = ReadSmallFile(entry.path() / std::string(name));
        if (!text) continue;
        map = CMap::Parse(*text, [](std::string_view base, int d) { return LoadPredefinedCMap(base, d); }, depth);
        break;
    }
    std::lock_guard lock(mutex);
    // A null map is stored too, so an unknown name does not scan the folders again.
    cache.emplace(std::string(name), map);
    return map;
}

std::shared_ptr<const std::vector<char32_t>> LoadCidToUnicode(std::string_view registry,
                                                              std::string_view ordering) {
    const std::string collection = std::string(registry) + "-" + std::string(ordering);
    if (!SafeResourceName(collection)) return nullptr;
    static std::mutex mutex;
    static std::map<std::string, std::shared_ptr<const std::vector<char32_t>>, std::less<>> cache;
    {
        std::lock_guard lock(mutex);
        if (auto it = cache.find(collection); it != cache.end()) return it->second;
    }
    std::shared_ptr<std::vector<char32_t>> table;
    if (auto text = ReadSmallFile(std::filesystem::path(g_resourceFolder) / "cidToUnicode" / collection)) {
        table = std::make_shared<std::vector<char32_t>>();
        std::istringstream in(*text);
        std::string line;
        // The line number is the CID, counted from 0, so each line read must add exactly one
        // entry.
        while (std::getline(in, line) && table->size() < kMaxCidToUnicodeEntries) {
            char32_t value = 0;
            for (char c : line) {
                const int v = Hex(c);
                if (v < 0) break;
                value = (value << 4) | static_cast<char32_t>(v);
                // Stopping here keeps the shift within 32 bits, however long the line is.
                if (value > 0x10FFFF) break;
            }
            // A blank or out-of-range line becomes 0, which holds its place in the table.
            table->push_back(value <= 0x10FFFF ? value : 0);
        }
    }
    std::lock_guard lock(mutex);
    cache.emplace(collection, table);
    return table;
}

}  // namespace pdfl
