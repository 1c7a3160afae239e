#pragma once

// PDFTextRun (object kind 2): a piece of text drawn in one font, size, colour and
// direction. The content reader fills the PDF-space fields and the format flags, the page
// transform converts them to twips, and the layout passes chain runs into lines through
// the previous/next links of PDFObject, insert synthetic blanks and set the script,
// underline and strike-through flags.
//
// The base quad is the glyph box in twips, corners in the order start-top, end-top,
// end-bottom, start-bottom of the text's own orientation. A run owns its text and its
// line descriptor; the font and the anchored objects are not owned. Conversion thread only.

#include "pdfmodel/objects/AnchoredObjects.h"
#include "pdfmodel/objects/PDFObject.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class PDFFont;
class PDFTextRun;
class PDFDocumentContext;
class RunPageMapping;
class RunWidths;
struct MSWordCharFormat;

// Text directions of a run.
enum TextDirection : std::int32_t {
    kTextHorizontal = 0,   // left to right
    kTextTopToBottom = 1,  // turned 90 degrees clockwise
    kTextBottomToTop = 2,  // turned 270 degrees
    kTextOtherAngle = 3,   // any other angle: drawn as a text shape
};

// The line descriptor of a chain head, filled by the flowing-line, paragraph and line
// layout passes; all lengths in twips.
struct FLOWING_LINE_DESC {
    std::int32_t left = 0;
    std::int32_t bodyLeft = 0;
    std::int32_t right = 0;
    std::int32_t textRight = 0;
    std::int32_t top = 0;
    std::int32_t bottom = 0;
    std::int32_t spaceBefore = 0;
    std::int32_t spaceAfter = 0;
    std::int32_t lineSpacing = -1;
    std::int32_t fontExtent = 0;
    std::int32_t firstLineIndent = 0;
    std::int32_t leftIndent = 0;
    std::int32_t rightIndent = 0;
    std::int32_t baseline = 0;
    std::int32_t layoutBaseline = 0;
    std::int32_t referenceY = -1;
    std::int32_t innerTop = 0;
    std::int32_t innerBottom = 0;
    std::int32_t maxSize = 0;
    std::int32_t bodyMaxSize = 0;
    std::int32_t alignment = -1;
    std::uint8_t flag = 0;
    std::uint8_t join = 0;
    std::uint8_t endsWithPeriod = 0;
    std::uint8_t startsParagraph = 1;
    std::uint8_t endsParagraph = 1;
    PDFTextRun* head = nullptr;
};

// The linear part of a run's text matrix; its offset is the run's origin, kept there. A
// run holds it as a key of its page (TextScaleKeys).
struct TextMatrixScale {
    TextMatrixScale() = default;
    // From a full matrix, dropping the offset; implicit, so that the reader passes its
    // matrix as it is.
    TextMatrixScale(const pdfl::ASFixedMatrix& m) : a(m.a), b(m.b), c(m.c), d(m.d) {}

    pdfl::ASFixed a = pdfl::kASFixedOne;
    pdfl::ASFixed b = 0;
    pdfl::ASFixed c = 0;
    pdfl::ASFixed d = pdfl::kASFixedOne;
};

// An upright quad kept as its two x and two y values rather than four corners: the metrics
// box of a horizontal run is always one, and a page holds thousands of runs. The corners
// come back as they were given, in the order (x0, y0), (x1, y0), (x1, y1), (x0, y1).
struct UprightQuad {
    std::int32_t x0 = 0;
    std::int32_t y0 = 0;
    std::int32_t x1 = 0;
    std::int32_t y1 = 0;

    Quad ToQuad() const
    {
        return {TwipsPoint{x0, y0}, TwipsPoint{x1, y0}, TwipsPoint{x1, y1}, TwipsPoint{x0, y1}};
    }
};

class PDFTextRun : public PDFObject {
public:
    PDFTextRun();
    ~PDFTextRun() override;

    // Runs are made and freed by the thousand per page: they live in TextRunPool.
    static void* operator new(std::size_t size);
    static void operator delete(void* block, std::size_t size) noexcept;

    std::unique_ptr<PDFObject> Clone() const override;
    bool IsOpaque() const override;
    bool IsStroked() const override;
    bool IsFilled() const override;
    void Transform(const pdfl::ASFixedMatrix& pageMatrix, double scale) override;
    // The same through a mapping the caller set up once for all runs of its page.
    void Transform(const RunPageMapping& mapToTwips);

    std::int32_t GetLength() const { return static_cast<std::int32_t>(text.size()); }
    // Every character is white space; an empty run is not blank, and a run with unmapped
    // characters only counts with includeUnmapped.
    bool IsBlank(bool includeUnmapped = false) const
    {
        // Most runs start with a printable Latin character, and no white space lies in
        // that range: the passes ask this of every run, often several times over.
        if (!text.empty() && text.front() > u' ' && text.front() < u'\u0085') {
            return false;
        }
        return IsBlankText(includeUnmapped);
    }
    bool IsChainHead() const { return !IsDeleted() && prev == nullptr; }
    bool IsTextShape() const { return textShape != 0; }
    // The font's face is Wingdings or Webdings.
    bool IsSymbolFont() const;
    char16_t LastChar() const { return text.empty() ? u'\0' : text.back(); }
    PDFTextRun* NextRun() const
    {
        return next != nullptr && next->IsTextRun() ? static_cast<PDFTextRun*>(next) : nullptr;
    }
    PDFTextRun* PrevRun() const
    {
        return prev != nullptr && prev->IsTextRun() ? static_cast<PDFTextRun*>(prev) : nullptr;
    }
    PDFTextRun* GetChainTail();
    // The font-metrics quad's box when the run has one, else the glyph quad's.
    TwipsRect GetMetricsOrGlyphBounds() const { return GetQuadRect(hasMetricsQuad != 0 ? metricsQuad : quad); }

    // Links this -> new synthetic blank -> next across the gap between them; the caller
    // adds the blank (returned) to its domain. Null (chain unchanged) when the directions
    // differ or the blank cannot be made.
    std::unique_ptr<PDFTextRun> InsertSpaceBetween(PDFTextRun* nextRun);
    // Stretches the glyph box to the next run's origin; extra spacing = that distance less
    // one space width.
    void FitToNext();
    // Links this -> new synthetic blank -> nextObject for a horizontal run that is not
    // blank; a blank run is only linked. The caller adds the blank (returned) to its domain.
    std::unique_ptr<PDFTextRun> AppendSpace(PDFObject* nextObject);
    // Keeps the first run of each streak of blank runs, stretched to the run after it;
    // the others are marked deleted.
    void MergeBlankRuns();
    // The box from the matched installed face's ascent and descent (horizontal runs).
    void UpdateMetricsBox();
    // The same box from the face's ascent and descent (fractions of the size).
    void PlaceMetricsBox(double ascent, double descent);
    // The same box from the offsets of the descent and ascent from the baseline (twips,
    // TruncateToInt of the size times each).
    void PlaceMetricsBoxAt(std::int32_t descentOffset, std::int32_t ascentOffset);

    // Style.
    bool IsBold() const;
    bool IsItalic() const;
    std::int32_t GetHorizontalScale() const;
    // The writers' character format; baselineY is the line's baseline (0 when the shift
    // does not matter).
    void GetCharFormat(MSWordCharFormat* out, std::int32_t baselineY) const;
    // True when GetCharFormat at one baseline gives this run the record it gives other
    // (every field it reads is equal; the font is the same object).
    [[nodiscard]] bool SharesCharFormat(const PDFTextRun& other) const noexcept;

    // Characters.
    bool IsPunctuation() const;
    bool HasBreakChar() const;
    bool IsBlankHead() const { return prev == nullptr && IsBlank(false); }

    // Chain measurements, from this run along the next links.
    void GetChainBounds(std::int32_t* left, std::int32_t* top, std::int32_t* right, std::int32_t* bottom,
                        bool useMetricsQuad) const;
    // Both boxes of GetChainBounds (without and with the metrics quads) from one walk.
    void GetChainBoundsBoth(TwipsRect* glyph, TwipsRect* metrics) const;
    void GetChainGeometry(std::int32_t* length, std::int32_t* height, TwipsPoint* centre, bool useMetricsBox) const;
    bool GetChainBaseline(std::int32_t* y, std::int32_t* maxSize) const;
    std::int32_t CountChainChars() const;
    std::int32_t CountRtlChars() const;
    bool IsBlankChain(bool includeUnmapped) const;
    bool HasLeader(bool* dashes) const;
    // Width of the run's text in the installed face, in twips; false when it cannot be
    // measured (no font, 64 characters or more, a missing glyph). With kept widths, a run
    // measured before gives what it gave then (and counts into no statistics again).
    // With complete, also whether the installed face has a glyph of its own for every
    // character (PDFFont::InstalledFaceHasGlyphs with the run's style; true without a font),
    // found in the same walk over the text where it can be.
    bool MeasureText(double* width, PDFDocumentContext* doc, RunWidths* kept = nullptr, bool* complete = nullptr) const;
    // The chain's width (-1 when a run cannot be measured); with ownGlyphs, a run whose
    // installed face lacks a glyph of its text (PDFFont::InstalledFaceHasGlyphs) cannot
    // either.
    std::int32_t MeasureChain(std::int32_t* totalGap, std::int32_t* negativeGap, PDFDocumentContext* doc,
                              std::int32_t* scaledWidth, RunWidths* kept = nullptr, bool ownGlyphs = false) const;
    bool MeasureFirstWord(std::int32_t* width, RunWidths* kept = nullptr);
    std::int32_t GetShrinkLimit() const;
    std::int32_t GetExtraGap() const;
    void DistributeGap(std::int32_t* amount);
    bool GetChainFontExtent(std::int32_t* hi, std::int32_t* lo) const;

    // List prefixes and line descriptors.
    bool IsBulletPrefix(PDFTextRun** body) const;
    bool IsNumberPrefix(PDFTextRun** body) const;
    FLOWING_LINE_DESC* MakeLineDesc(bool withFontExtent);
    void SortArrayByOrder();

    // The content reader stores the PDF-space values (16.16 points) in the fields marked
    // "16.16 until Transform", which converts them to twips in place: a page holds
    // thousands of runs, and the PDF-space values are read by nothing after the transform.
    // The reader sets the quads through SetPdfGlyphQuad and SetPdfMetricsQuad.
    //
    // Fields are grouped by size so that a run carries no padding; the flags are bits at
    // the end.
    Quad metricsQuad{};  // 16.16 until Transform, then twips; valid with hasMetricsQuad
    UprightQuad metricsBox{};  // valid with hasMetricsBox
    std::u16string text;
    PDFFont* font = nullptr;
    std::unique_ptr<FLOWING_LINE_DESC> lineDesc;
    AnchoredObjects anchoredObjects;
    std::int32_t originX = 0;  // 16.16 until Transform, then twips
    std::int32_t originY = 0;  // for horizontal text the baseline
    pdfl::ASFixed fontSize = 0;
    pdfl::ASFixed horizontalFontSize = 0;
    pdfl::ASFixed horizontalScaling = 0;  // percent, 16.16
    pdfl::ASFixed rotation = 0;           // degrees clockwise, 16.16
    std::int32_t shadowColor = 0;
    std::int32_t shadowOffsetX = 0;  // EMU
    std::int32_t shadowOffsetY = 0;  // EMU
    std::int32_t textColor = 0;
    std::int32_t spaceWidth = 0;   // 16.16 until Transform, then twips
    std::int32_t size = 0;         // twips, a multiple of 10, at least 10
    std::int32_t sourceCode = -1;
    std::int32_t extraSpacing = 0;  // trailing spacing: 16.16 until Transform, then twips, may be negative
    std::int32_t horizontalScale = 0;
    std::int32_t baselineShift = 0;  // half-points
    // The linear part of the text matrix, as its key among the page's (TextScaleKeys;
    // 0 is the identity): the duplicate-text pass asks only whether two are equal.
    std::int32_t scaleKey = 0;
    std::uint8_t direction = kTextHorizontal;  // a TextDirection

    // The flags are 0 or 1, a bit each: a page holds thousands of runs, and every byte
    // spared brings a run nearer a smaller block of the run pool. Every writer stores 0 or
    // 1 (a flag of another run, a bool, or a constant).
    std::uint8_t hasMetricsQuad : 1 = 0;
    std::uint8_t unmapped : 1 = 0;
    std::uint8_t hasMetricsBox : 1 = 0;
    std::uint8_t hasBaselineShift : 1 = 0;

    // Format flags.
    std::uint8_t underline : 1 = 0;
    std::uint8_t strikeOut : 1 = 0;
    std::uint8_t shadow : 1 = 0;
    std::uint8_t subscript : 1 = 0;
    std::uint8_t superscript : 1 = 0;
    std::uint8_t filled : 1 = 0;
    std::uint8_t stroked : 1 = 0;
    std::uint8_t textShape : 1 = 0;
    std::uint8_t bold : 1 = 0;
    std::uint8_t italic : 1 = 0;
    std::uint8_t smallCaps : 1 = 0;

    // How the reader found the character: drawn filled and stroked in one colour (kept
    // as filled only), set on a sheared matrix with a level baseline (slanted), and
    // with its text changed by the font's normalisation.
    std::uint8_t fillEqualsStroke : 1 = 0;
    std::uint8_t sheared : 1 = 0;
    std::uint8_t normalised : 1 = 0;

    // The PDF text render mode, 0 to 7 (three bits beside the flags keep the run within
    // its pool block).
    std::uint8_t renderMode : 3 = 0;

    // The reader's quads in PDF space (16.16), before Transform: the glyph quad goes into
    // quad, the font-metrics quad into metricsQuad (and sets hasMetricsQuad). Inline: the
    // reader sets them for every character.
    void SetPdfGlyphQuad(const std::array<pdfl::ASFixedPoint, 4>& pdfQuad)
    {
        for (std::size_t i = 0; i < 4; ++i) {
            quad[i] = TwipsPoint{pdfQuad[i].h, pdfQuad[i].v};
        }
    }
    void SetPdfMetricsQuad(const std::array<pdfl::ASFixedPoint, 4>& pdfQuad)
    {
        for (std::size_t i = 0; i < 4; ++i) {
            metricsQuad[i] = TwipsPoint{pdfQuad[i].h, pdfQuad[i].v};
        }
        hasMetricsQuad = 1;
    }

private:
    // IsBlank's test character by character.
    bool IsBlankText(bool includeUnmapped) const;
    // MeasureText without kept widths or the font's memo: the text measured now.
    bool MeasureFresh(double* width, PDFDocumentContext* doc, bool* complete) const;
    // A new one-blank synthetic run with this run's z-order, direction and rotation; null
    // when memory runs out.
    std::unique_ptr<PDFTextRun> MakeSyntheticBlank() const;
};

// 16.16 points times a scale to half-points, truncated.
std::int32_t FixedToHalfPoints(pdfl::ASFixed v, double scale);

// Two ranges overlap by more than 39 % of each one's length, and p lies in [b1, b2] or q
// in [a1, a2].
bool RangesOverlap(std::int32_t a1, std::int32_t a2, std::int32_t p, std::int32_t b1, std::int32_t b2,
                   std::int32_t q);
