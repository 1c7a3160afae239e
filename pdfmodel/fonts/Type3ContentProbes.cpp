/*
 * Decides whether a glyph procedure paints anything by scanning its bytes for operators, without
 * running it. Probe steps over comments, delimiters, numbers and names, and checks each remaining
 * token against the list of non-painting operators. The first one not listed ends the scan with
 * the content left as Other; only a scan that reaches the end gives Empty.
 */
#include "pdfmodel/fonts/Type3ContentProbes.h"

#include "platform/pdfl/PdflError.h"

#include <array>
#include <string>
#include <string_view>

namespace {

// Operators that set state or glyph metrics without painting anything.
constexpr std::array<std::string_view, 22> kNonPaintingOperators{
    "d0", "d1", "q", "Q", "cm", "w", "J", "j", "M", "d", "ri", "i", "gs",
    "g", "G", "rg", "RG", "k", "K", "cs", "CS", "n"};

bool IsDelimiter(char c) {
    return c == ' ' || c == '\n' || c == '\r' || c == '\t' || c == '\f' || c == '\0' || c == '(' || c == ')' ||
           c == '<' || c == '>' || c == '[' || c == ']' || c == '{' || c == '}' || c == '/' || c == '%';
}

}  // namespace

std::optional<Type3GlyphContent> BasicType3ContentProbes::Probe(const pdfl::CosObj& procedure, const pdfl::CosObj&) {
    std::string bytes;
    try {
        if (pdfl::CosObjGetType(procedure) != pdfl::CosStream) return std::nullopt;
        bytes = pdfl::CosStreamReadAll(procedure);
    } catch (const pdfl::PdflError&) {
        return std::nullopt;
    }
    // Glyph procedures are small; a huge one is not worth reading here.
    if (bytes.size() > (1u << 20)) return Type3GlyphContent{};
    // Kind Other without bounds is the default, so each early return below reports just that.
    Type3GlyphContent content;
    std::size_t at = 0;
    while (at < bytes.size()) {
        const char c = bytes[at];
        if (c == '%') {
            while (at < bytes.size() && bytes[at] != '\n' && bytes[at] != '\r') ++at;
            continue;
        }
        if (c == '(') return content;  // text strings belong to painting we cannot judge
        if (IsDelimiter(c)) {
            ++at;
            continue;
        }
        std::size_t end = at;
        while (end < bytes.size() && !IsDelimiter(bytes[end])) ++end;
        std::string_view token(bytes.data() + at, end - at);
        at = end;
        const bool isOperator = (token[0] >= 'A' && token[0] <= 'Z') || (token[0] >= 'a' && token[0] <= 'z') ||
                                token[0] == '\'' || token[0] == '"';
        // A token after a slash is a name: in "/GS0 gs" the scan stands at 4 after GS0, and 4 - 3
        // - 1 is the slash at 0. The size test keeps the index from wrapping for a token at the
        // very start.
        if (!isOperator || (at > token.size() && bytes[at - token.size() - 1] == '/')) continue;
        bool harmless = false;
        for (std::string_view known : kNonPaintingOperators)
            if (token == known) harmless = true;
        if (!harmless) return content;  // paints, or does something we cannot judge
    }
    // A procedure of no bytes ends here too. The zero box has no area, which stands for a glyph
    // that paints nothing.
    content.kind = ContentKind::Empty;
    content.bounds = pdfl::ASFixedRect{};
    return content;
}
