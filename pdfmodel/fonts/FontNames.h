#pragma once

// Name services of the font layer: font-name normalisation and style parsing shared by
// PDFFont and CFontEnumerator, and glyph-name to Unicode conversion. Pure functions over
// strings and constant tables; safe on any thread.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// Glyph-name value meaning "no character" (also the initial value of the code table).
inline constexpr int kNoCharacter = -2;

// PANOSE bytes 0 (family kind) and 3 (proportion): a Latin text face of proportion 9 is
// monospaced, whatever its program's other flags say.
inline constexpr bool PanoseSaysMonospaced(std::uint8_t familyKind, std::uint8_t proportion) {
    return familyKind == 2 && proportion == 9;
}

// Style attributes gathered from the words of a font name.
struct FontNameStyle {
    int weight = 0;      // 100..1000, 0 unknown
    int widthClass = 0;  // 1..9, 0 unknown
    bool italic = false;
    bool script = false;
    bool smallCaps = false;
};

// Everything that AnalyzeFontName learns from a PDF font name.
struct FontNameAnalysis {
    std::string normalizedName;
    std::string familyName;
    FontNameStyle style;
    bool bold = false;
    bool serif = false;
    bool sansSerif = false;
    bool fixedPitch = false;
};

// Removes subset tags, vendor prefixes, CMap suffixes and (with stripMtPs) a trailing
// "MT"/"PS" from a PDF font name, in place.
void NormalizeFontName(std::string& name, bool stripMtPs);

// Removes style words from a style text and reports them; outputs are only ever set.
void StripStyleKeywords(std::string& styleText, FontNameStyle& style);

// Removes trailing "+", ",", "-" and "_" characters.
void TrimNameTail(std::string& name);

// Splits a raw PDF font name into its family and style (PDFFont::AnalyzeFontName).
FontNameAnalysis AnalyzeFontName(std::string_view rawName);

// Unicode value of a glyph name without any font program: a UTF-16 unit, or one of the
// special negative values (-1 blank, -10 "Th", -11 "fj", -12 "ft"); kNoCharacter when
// the name says nothing.
int GlyphNameToUnicode(std::string_view glyphName);

// First code point of the glyph-list row of the name, -1 when absent.
int FindGlyphListCode(std::string_view name);

// Name of the first glyph-list row (table order) listing the code point; null when none.
const char* FindGlyphListName(char32_t codePoint);

// The name is a glyph of the PDF Latin character set.
bool IsLatinGlyphName(std::string_view name);

// Name of the first Latin glyph whose WinAnsiEncoding code is the code; null when none.
const char* GetWinAnsiGlyphName(int code);

// Name of the Latin glyph at a code of a base encoding kind (0 Standard, 1 MacRoman,
// 2 WinAnsi, 3 PDFDoc); null when none.
const char* GetLatinGlyphName(int encodingKind, int code);

// For an "afii" name with one code point, the first glyph-list name of that code point
// that does not begin with "afii"; otherwise the name itself.
std::string_view AfiiAlias(std::string_view name);

// The WinAnsiEncoding code whose glyph has that UTF-16 value, -1 when none.
int WinAnsiCodeOf(char16_t unit);

// The Cyrillic letter that a MacRoman Latin value stands for in the old Cyrillic fonts,
// or the value unchanged.
int RepairCyrillicValue(int value);

// Case-insensitive ASCII helpers shared by the font layer.
bool StartsWithNoCase(std::string_view text, std::string_view prefix);
bool EqualsNoCase(std::string_view a, std::string_view b);
std::string ToLowerAscii(std::string_view text);
