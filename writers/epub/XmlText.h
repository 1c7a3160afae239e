#pragma once

// Text escaping shared by the e-book writers (EPUB and MOBI). Everything they write is
// 7-bit: every character from 128 up becomes a decimal character reference, so the
// files are valid in any reader whatever encoding it assumes.

#include <optional>
#include <string>
#include <string_view>

namespace xmltext {

// UTF-16 text as escaped 7-bit XML text: '"', '&', '<', '>' as entities; control
// characters (0-32), unpaired surrogates, U+FFFE and U+FFFF as one blank; every other
// character from 128 up as "&#N;". A surrogate pair becomes one reference of its code
// point, since a reference to a surrogate is not a character in XML.
[[nodiscard]] std::string EscapeXmlText(std::u16string_view text);

// Book metadata (title, author, subject) escaped; text that is only blanks counts as absent.
[[nodiscard]] std::optional<std::string> EscapedMetadata(std::u16string_view text);

// A link target from the document, made safe for an href attribute: escaped for XML,
// blanks, controls and non-ASCII bytes percent-encoded. Nothing for a target a book
// must not carry (script and local-file schemes) or cannot resolve (a relative name:
// the book holds no such file); a bare "www." address gains "http://".
[[nodiscard]] std::optional<std::string> MakeLinkHref(std::string_view target);

// Upper- or lower-cases the ASCII letters of escaped text, leaving its entity and
// character references ("&amp;", "&#233;") as they are.
void ChangeCase(std::string& escaped, bool upper);

// A colour 0x00BBGGRR as "#rrggbb".
[[nodiscard]] std::string HexColor(std::int32_t color);

// An 8-bit (UTF-8 where valid) name as a quoted 7-bit CSS string.
[[nodiscard]] std::string CssString(std::string_view name);

// Puts back together a character beyond the basic plane that arrives as two texts,
// one surrogate each (the engine writes a run one code unit at a time).
class SurrogateJoiner {
public:
    // The text to write now: a trailing high surrogate is held back for the next text
    // and a held one is put in front (alone it becomes a blank when escaped).
    [[nodiscard]] std::u16string Join(std::u16string_view text);
    // False when Join would give the text as it is (no half held, none at its end).
    [[nodiscard]] bool Joins(std::u16string_view text) const
    {
        return m_pending != 0 || (!text.empty() && text.back() >= 0xD800 && text.back() <= 0xDBFF);
    }
    void Reset() { m_pending = 0; }
    // A high surrogate is held for the next text.
    [[nodiscard]] bool HoldsHalf() const { return m_pending != 0; }

private:
    char16_t m_pending = 0;  // 0: none
};

}  // namespace xmltext
