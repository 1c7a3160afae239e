/*
 * Turns text, link targets, colours and names into 7-bit strings for XML markup and CSS. UTF-16
 * text goes through EscapeXmlText, which can pair only surrogates that stand in the same call, so
 * text arriving in pieces has to pass SurrogateJoiner first. ChangeCase runs after the escaping
 * and relies on it, since it finds references by their '&' and ';'. Link targets and CSS names are
 * 8-bit and take their own paths, with percent-encoding and CSS escapes. Only the joiner keeps
 * state between calls.
 */
#include "writers/epub/XmlText.h"

#include <array>
#include <cstdio>
#include <utility>

namespace xmltext {
namespace {

bool IsHighSurrogate(char16_t c) { return c >= 0xD800 && c <= 0xDBFF; }
bool IsLowSurrogate(char16_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

void AppendReference(std::string& out, char32_t codePoint)
{
    out += "&#";
    out += std::to_string(static_cast<unsigned long>(codePoint));
    out += ';';
}

char AsciiLower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// Decodes one UTF-8 sequence at text[at]; a malformed one gives its first byte as a
// Latin-1 character. Advances at.
char32_t NextCodePoint(std::string_view text, std::size_t& at)
{
    const auto lead = static_cast<unsigned char>(text[at]);
    // The top bits of the lead byte give the length. 0 marks a stray continuation byte or an
    // impossible lead; like plain ASCII, it drops through to the single-byte return at the end.
    const int length = lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xE ? 3 : (lead >> 3) == 0x1E ? 4 : 0;
    if (length > 1 && at + length <= text.size()) {
        // Strips the length bits, leaving 5, 4 or 3 payload bits for lengths 2 to 4. E2 82 AC runs
        // through 0x2 and 0x82 to 0x20AC.
        char32_t value = lead & (0x7F >> length);
        bool valid = true;
        for (int i = 1; i < length; ++i) {
            const auto next = static_cast<unsigned char>(text[at + i]);
            valid = valid && (next & 0xC0) == 0x80;
            value = (value << 6) | (next & 0x3F);
        }
        // The smallest value that needs each length, so overlong forms are refused: C0 80 decodes
        // to 0, below 0x80, and comes out as U+00C0 with only one byte consumed.
        constexpr std::array<char32_t, 5> kSmallest{0, 0, 0x80, 0x800, 0x10000};
        if (valid && value >= kSmallest[length] && value <= 0x10FFFF && !(value >= 0xD800 && value <= 0xDFFF)) {
            at += length;
            return value;
        }
    }
    ++at;
    return lead;
}

}  // namespace

std::optional<std::string> EscapedMetadata(std::u16string_view text)
{
    std::string escaped = EscapeXmlText(text);
    // Tested after escaping, when tabs and line breaks have already become blanks, so text made
    // only of those is absent too, as is empty text.
    if (escaped.find_first_not_of(' ') == std::string::npos)
        return std::nullopt;
    return escaped;
}

std::string EscapeXmlText(std::u16string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char16_t c = text[i];
        // D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600, written as "&#128512;".
        if (IsHighSurrogate(c) && i + 1 < text.size() && IsLowSurrogate(text[i + 1])) {
            AppendReference(out, 0x10000 + ((char32_t{c} - 0xD800) << 10) + (char32_t{text[i + 1]} - 0xDC00));
            ++i;
            continue;
        }
        switch (c) {
        case u'"': out += "&quot;"; break;
        case u'&': out += "&amp;"; break;
        case u'<': out += "&lt;"; break;
        case u'>': out += "&gt;"; break;
        default:
            // This test has to come before the one for 128, or a lone surrogate or U+FFFE would
            // get a reference that XML does not allow.
            if (c <= 32 || IsHighSurrogate(c) || IsLowSurrogate(c) || c == 0xFFFE || c == 0xFFFF)
                out += ' ';
            else if (c >= 128)
                AppendReference(out, c);
            else
                out += static_cast<char>(c);
        }
    }
    return out;
}

std::optional<std::string> MakeLinkHref(std::string_view target)
{
    while (!target.empty() && static_cast<unsigned char>(target.front()) <= 32)
        target.remove_prefix(1);
    while (!target.empty() && static_cast<unsigned char>(target.back()) <= 32)
        target.remove_suffix(1);
    if (target.empty())
        return std::nullopt;

    // The scheme: letters, digits, '+', '-', '.' before the first ':', starting with a letter.
    std::string scheme;
    const auto colon = target.find(':');
    if (colon != std::string_view::npos && colon > 0) {
        bool valid = (target[0] >= 'A' && target[0] <= 'Z') || (target[0] >= 'a' && target[0] <= 'z');
        for (std::size_t i = 0; i < colon && valid; ++i) {
            const char c = target[i];
            valid = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' ||
                    c == '-' || c == '.';
            // Lower-cased only for the comparisons below, so "JavaScript:" is refused too; the
            // href is built from target and keeps its spelling.
            scheme += AsciiLower(c);
        }
        if (!valid)
            scheme.clear();
    }
    std::string prefix;
    if (scheme.empty()) {
        std::string start;
        for (std::size_t i = 0; i < target.size() && i < 4; ++i)
            start += AsciiLower(target[i]);
        if (start != "www.")
            return std::nullopt;
        prefix = "http://";
    } else if (scheme == "javascript" || scheme == "vbscript" || scheme == "data" || scheme == "file") {
        return std::nullopt;
    }

    std::string out = prefix;
    for (const char c : target) {
        const auto byte = static_cast<unsigned char>(c);
        switch (c) {
        case '&': out += "&amp;"; break;
        case '"': out += "%22"; break;
        case '<': out += "%3C"; break;
        case '>': out += "%3E"; break;
        case '\\': out += "%5C"; break;
        default:
            // '%' passes through unchanged, so a target that already holds "%20" is not encoded
            // twice. An é in UTF-8, bytes C3 A9, becomes "%C3%A9".
            if (byte <= 32 || byte >= 127) {
                char hex[4];
                std::snprintf(hex, sizeof hex, "%%%02X", byte);
                out += hex;
            } else {
                out += c;
            }
        }
    }
    return out;
}

// Needs text that is already escaped: a bare '&' would keep everything up to the next ';' from
// changing. Upper-casing "a&#233;b" gives "A&#233;B", so letters written as references keep their
// case.
void ChangeCase(std::string& escaped, bool upper)
{
    bool inReference = false;
    for (char& c : escaped) {
        if (c == '&')
            inReference = true;
        else if (inReference && c == ';')
            inReference = false;
        else if (!inReference) {
            if (upper && c >= 'a' && c <= 'z')
                c = static_cast<char>(c - 'a' + 'A');
            else if (!upper)
                c = AsciiLower(c);
        }
    }
}

std::string HexColor(std::int32_t color)
{
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string text = "#";
    // 0x00FF8000 gives "#0080ff". The top byte is ignored.
    for (int shift = 0; shift < 24; shift += 8) {  // 0x00BBGGRR: red first
        const int byte = (color >> shift) & 0xFF;
        text += kDigits[byte >> 4];
        text += kDigits[byte & 0xF];
    }
    return text;
}

std::string CssString(std::string_view name)
{
    std::string out = "\"";
    for (std::size_t at = 0; at < name.size();) {
        const char32_t c = NextCodePoint(name, at);
        if (c == '"' || c == '\\' || c < 32 || c >= 127) {
            // Room for the longest escape: a backslash, "10FFFF", the blank and the closing null
            // make 9.
            char escape[12];
            // A trailing blank ends the hexadecimal escape.
            std::snprintf(escape, sizeof escape, "\\%X ", static_cast<unsigned>(c));
            out += escape;
        } else {
            out += static_cast<char>(c);
        }
    }
    out += '"';
    return out;
}

// At most one unit is held. After a held high surrogate, an empty text leaves it held, and a
// second high surrogate releases the first alone and takes its place. A text that is just a high
// surrogate returns empty.
std::u16string SurrogateJoiner::Join(std::u16string_view text)
{
    std::u16string joined;
    if (m_pending != 0)
        joined += std::exchange(m_pending, char16_t{0});
    joined += text;
    if (!joined.empty() && IsHighSurrogate(joined.back())) {
        m_pending = joined.back();
        joined.pop_back();
    }
    return joined;
}

}  // namespace xmltext
