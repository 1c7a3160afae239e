#pragma once

// The records that cross the writer interface (MSWordWriter.h), and the white-space
// test that writers and the text passes share.
//
// Header-only on purpose: the page-object model fills MSWordCharFormat without linking
// the writers library. Records are plain values owned by the caller; a writer copies
// what it keeps. Lengths are twips (x right, y down from the page's top-left corner),
// colours 0x00BBGGRR with -1 for none, 16.16 values have 0x10000 = 1.0.

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string_view>

// Unicode-subset and code-page words of an installed font.
struct FontSignature {
    std::array<std::uint32_t, 4> unicodeSubset{};
    std::array<std::uint32_t, 2> codePages{};

    friend bool operator==(const FontSignature&, const FontSignature&) = default;
};

// Character format of the text that follows SetCharFormat. Filled by the text runs.
struct MSWordCharFormat {
    static constexpr std::int32_t kSizeNotSet = std::numeric_limits<std::int32_t>::min();
    static constexpr std::size_t kFaceNameCapacity = 128;  // bytes, terminator included

    std::int32_t size = kSizeNotSet;  // half-points; kSizeNotSet: the writer writes no size
    std::array<char, kFaceNameCapacity> faceName{};  // NUL-terminated, 8-bit
    std::array<std::uint8_t, 10> panose{};
    std::int32_t family = 0;  // 0 none, 1 roman, 2 swiss, 3 modern, 4 script, 5 decorative, 6 technical, 7 bidi
    FontSignature fontSignature{};
    bool bold = false;
    bool italic = false;
    std::int32_t underline = 0;  // 0 none, else a Word underline kind; 1 = single
    bool strike = false;
    bool smallCaps = false;
    bool allCaps = false;
    bool shadow = false;
    bool subscript = false;
    bool superscript = false;
    std::int32_t shadowColor = -1;
    std::int32_t shadowOffsetX = 0;  // EMU
    std::int32_t shadowOffsetY = 0;  // EMU
    std::int32_t baselineShift = 0;  // half-points; positive raises
    std::int32_t spacing = 0;        // extra space after each character, twips
    std::int32_t horizontalScale = 100;  // percent
    bool fixedPitch = false;
    std::int32_t color = 0;  // text colour
    // Link target of the run, not owned; null = none. "bkm://" + name points at a
    // bookmark of this document (the page bookmarks "bkmpage%d"), anything else is an address.
    const char* hyperlink = nullptr;
    std::int32_t spaceWidth = 0;  // width of one space at this size, twips

    // Field by field; links are equal when they are the same text object (links equal in
    // text only compare unequal, which costs a joined text, never a wrong one).
    friend bool operator==(const MSWordCharFormat&, const MSWordCharFormat&) = default;

    // The face name as text (up to the terminator).
    [[nodiscard]] std::string_view FaceName() const noexcept
    {
        // The terminator found by the library's word-wide search: the writers ask for the
        // name of every run they are given.
        const void* end = std::memchr(faceName.data(), '\0', faceName.size());
        return {faceName.data(), end == nullptr ? faceName.size()
                                                : static_cast<std::size_t>(static_cast<const char*>(end) - faceName.data())};
    }

    // Stores name, cut to the capacity; always NUL-terminated.
    void SetFaceName(std::string_view name) noexcept
    {
        faceName.fill('\0');
        const auto count = std::min(name.size(), kFaceNameCapacity - 1);
        std::copy_n(name.begin(), count, faceName.begin());
    }
};

// Paragraph placement and spacing, built by the page emitter from a line's layout.
struct MSWordParagraphFormat {
    std::int32_t left = 0;  // the line's frame on the page
    std::int32_t top = 0;
    std::int32_t right = 0;
    std::int32_t bottom = 0;
    std::int32_t firstLineIndent = 0;  // relative to leftIndent, may be negative
    std::int32_t leftIndent = 0;
    std::int32_t rightIndent = 0;
    std::int32_t spaceBefore = 0;
    std::int32_t spaceAfter = 0;
    std::int32_t lineSpacing = -1;  // line height; -1 when the layout set none
    // 0 or less: lineSpacing is exact; above 0: lines are lineSpacing / lineSpacingBase singles.
    std::int32_t lineSpacingBase = 0;
    // 0 lrtb, 1 tbrl (90 degrees), 2 btlr (270 degrees); anything else is refused.
    std::int32_t direction = 0;
    std::int32_t alignment = 0;  // 0 left, 1 centred, 2 right, 3 justified; other: unset
};

// A text box (framed domain) or the box around a table.
struct MSWordTextBox {
    std::int32_t left = 0;  // outer box
    std::int32_t top = 0;
    std::int32_t right = 0;
    std::int32_t bottom = 0;
    std::int32_t innerLeft = 0;  // inside the border (outer box inset by half the border)
    std::int32_t innerTop = 0;
    std::int32_t innerRight = 0;
    std::int32_t innerBottom = 0;
    std::int32_t insetLeft = 0;  // inner box to text
    std::int32_t insetTop = 0;
    std::int32_t insetRight = 0;
    std::int32_t insetBottom = 0;
    // Id returned by an earlier BeginTextBox for this same box; -1 = no shape yet.
    std::int32_t shapeId = -1;
    bool hasBorder = false;
    std::int32_t borderColor = -1;
    std::int32_t borderWidth = 0;
    bool hasFill = false;
    std::int32_t fillColor = -1;
    bool hasShadow = false;
    std::int32_t shadowColor = -1;
    std::int32_t shadowOffsetX = 0;  // twips
    std::int32_t shadowOffsetY = 0;
    std::int32_t alignment = 0;  // 0 left, 1 centred, 2 right; other values ignored
    bool fitToText = false;      // the box grows with its text
};

// An encoded picture placed on the page. The three fields at the end are written by
// the writer.
struct MSWordPicture {
    enum Encoding : std::int32_t { kDib = 0, kJpeg = 1, kPng = 2 };

    std::int32_t left = 0;  // placement on the page
    std::int32_t top = 0;
    std::int32_t right = 0;
    std::int32_t bottom = 0;
    std::int32_t pixelWidth = 0;
    std::int32_t pixelHeight = 0;
    // kDib: BITMAPINFOHEADER, palette and bits without a file header.
    std::int32_t encoding = kDib;
    const std::uint8_t* data = nullptr;  // the encoded image, not owned
    std::int32_t dataSize = 0;
    bool flipHorizontal = false;
    bool flipVertical = false;
    std::int32_t rotation = 0;  // 16.16 degrees
    std::int32_t transparentColor = -1;
    std::int32_t zOrder = 0;
    bool aboveText = false;  // taken out of the text flow: place in front of the text
    bool isInline = false;   // written by the writer: anchored in the text flow
    std::int32_t flowY = 0;  // written by the writer: y of the flow position it is anchored to
    bool behindText = false; // written by the writer
};

// One table cell as EndCell receives it; left and right are relative to BeginTable's x.
struct MSWordTableCell {
    enum Side : std::size_t { kLeft = 0, kTop = 1, kRight = 2, kBottom = 3 };

    std::int32_t left = 0;
    std::int32_t right = 0;
    std::int32_t shading = -1;
    std::array<bool, 4> hasBorder{};            // indexed by Side
    std::array<std::int32_t, 4> borderWidth{};  // twips
    std::array<std::int32_t, 4> borderColor{-1, -1, -1, -1};
    std::int32_t rowSpan = 1;     // above 1 in the first cell of a vertical merge
    std::int32_t columnSpan = 1;
    bool mergedContinuation = false;  // continues a vertical merge from the row above

    // A cell standing for a span of columns ends with the right border of the span's last.
    void TakeRightBorder(const MSWordTableCell& last) noexcept
    {
        hasBorder[kRight] = last.hasBorder[kRight];
        borderWidth[kRight] = last.borderWidth[kRight];
        borderColor[kRight] = last.borderColor[kRight];
    }
};

// True for the Unicode white-space characters the writers and text passes treat as
// blanks. U+200D (zero-width joiner) and U+FEFF are not blanks: they glue text.
[[nodiscard]] constexpr bool IsWhiteSpaceChar(char16_t c) noexcept
{
    return (c >= 0x0009 && c <= 0x000D) || c == 0x0020 || c == 0x0085 || c == 0x00A0 ||
           c == 0x1680 || c == 0x180E || (c >= 0x2000 && c <= 0x200C) || c == 0x2028 ||
           c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

