#include "engine/PDFDocument.h"

#include "engine/EngineStatistics.h"
#include "layout/domains/PDFObjectDomain.h"
#include "pdfmodel/fonts/PDFFont.h"
#include "pdfmodel/fonts/PDFFontCollection.h"
#include "pdfmodel/objects/PDFGraphicState.h"
#include "pdfmodel/objects/PDFTextRun.h"
#include "platform/pdfl/ASFixedUpright.h"
#include "platform/pdfl/PDEContent.h"
#include "platform/pdfl/PDFont.h"
#include "platform/pdfl/PdflError.h"

#include <array>
#include <cmath>
#include <numbers>

namespace {

using pdfl::ASFixed;
using pdfl::ASFixedMatrix;
using pdfl::ASFixedPoint;
using FixedQuad = std::array<ASFixedPoint, 4>;  // top left, top right, bottom right, bottom left

constexpr double kTwoPi = 2.0 * std::numbers::pi;
constexpr double kShearTolerance = 0.015;
constexpr double kDirectionTolerance = 0.02;
constexpr ASFixed kType3DefaultSize = 7 * pdfl::kASFixedOne;
constexpr ASFixed kType3SmallestSize = 3 * pdfl::kASFixedOne / 2;
constexpr char16_t kSquareRoot = u'\u221A';

// BoxThrough for a matrix that turns or skews: out of line, as it is rare.
[[gnu::noinline]] FixedQuad BoxThroughTurned(const ASFixedMatrix& m, ASFixed x0, ASFixed y0, ASFixed x1, ASFixed y1)
{
    return {pdfl::ASFixedMatrixTransform(m, {x0, y1}), pdfl::ASFixedMatrixTransform(m, {x1, y1}),
            pdfl::ASFixedMatrixTransform(m, {x1, y0}), pdfl::ASFixedMatrixTransform(m, {x0, y0})};
}

// The text-space box (x0, y0)-(x1, y1), in 16.16 em, through the matrix. In line: about
// half of all characters take their glyph box through it, nearly always upright.
[[gnu::always_inline]] inline FixedQuad BoxThrough(const ASFixedMatrix& m, ASFixed x0, ASFixed y0, ASFixed x1,
                                                   ASFixed y1)
{
    if (pdfl::ASFixedMatrixIsUpright(m)) {
        // Two distinct values per axis.
        const ASFixed left = pdfl::ASFixedScaleAndOffset(x0, m.a, m.h);
        const ASFixed right = pdfl::ASFixedScaleAndOffset(x1, m.a, m.h);
        const ASFixed top = pdfl::ASFixedScaleAndOffset(y1, m.d, m.v);
        const ASFixed bottom = pdfl::ASFixedScaleAndOffset(y0, m.d, m.v);
        return {ASFixedPoint{left, top}, ASFixedPoint{right, top}, ASFixedPoint{right, bottom},
                ASFixedPoint{left, bottom}};
    }
    return BoxThroughTurned(m, x0, y0, x1, y1);
}

// 1/1000 em to 16.16 em.
ASFixed MilliEmToFixed(int value)
{
    return static_cast<ASFixed>(static_cast<std::int64_t>(value) * pdfl::kASFixedOne / 1000);
}

bool IsBlankText(const std::u16string& text)
{
    return !text.empty() && text.back() == u' ';
}

// The letters, digits and punctuation of ASCII: text the font's normalisation keeps as
// it is.
bool KeptAsIs(const std::u16string& text)
{
    return text.size() == 1 && text[0] > u' ' && text[0] < 0x7F;
}

} // namespace

// What the characters of one library run share. A run has one text state and, nearly
// always, one text matrix apart from its offset, so the trigonometry of a character's
// direction, its rotation and its space width are worked out again only when their
// inputs change; the results are those of the full computation.
struct TextRunShared {
    TextRunShared(const pdfl::PDETextRunData& run, const PDFFont& font) :
        quadTop(MilliEmToFixed(run.ascent)), quadBottom(MilliEmToFixed(run.descent)), type3(font.IsType3()),
        embedded(font.IsEmbedded()), ascent(font.GetAscent(false)), descent(font.GetDescent(false)),
        metricsUsable(descent < ascent && descent < 1), fontSpaceWidth(font.GetSpaceWidth())
    {
    }

    // The library's quad runs from the run's descent to its ascent.
    ASFixed quadTop;
    ASFixed quadBottom;

    // What the characters ask of the font, fixed once it is read: asked once a run, not
    // once a character (the compiler must load them again after every call on the font).
    bool type3;
    bool embedded;
    int ascent;
    int descent;
    bool metricsUsable;
    int fontSpaceWidth;

    // The linear part (a, b, c, d) of the text matrix through the element's matrix, for
    // the last character matrix's linear part: a show moves its glyphs along the baseline
    // only, so its characters share it and only the offset is worked out for each.
    bool haveLinear = false;
    ASFixed linearKeyA = 0, linearKeyB = 0, linearKeyC = 0, linearKeyD = 0;
    bool uprightBoth = false;  // the character matrix and the element's both upright
    ASFixedMatrix linear{};
    // The linear part's key among the page's (TextScaleKeys). A character's text matrix
    // has this linear part whichever way its offset is worked out: a product's linear
    // part does not depend on the offsets.
    std::int32_t scaleKey = 0;

    // Direction of the last text matrix (its a, b, c, d); cleared when the linear part
    // above changes to other values.
    bool haveDirection = false;
    ASFixed a = 0, b = 0, c = 0, d = 0;
    bool shearedMatrix = false;
    double angle = 0;
    double widthScale = 0;
    double size = 0;

    // Rotation of the last angle.
    bool haveRotation = false;
    double rotationAngle = 0;
    ASFixed rotation = 0;

    // Space width of the last size.
    bool haveSpaceWidth = false;
    ASFixed spaceSize = 0;
    ASFixed spaceWidthPdf = 0;

    // Upright text through an upright element matrix (one per call of the reader): the
    // top and bottom of the library's quad depend on the character matrix's vertical
    // scale and offset only, the same for every character of a line.
    bool haveUprightRows = false;
    ASFixed rowsScale = 0, rowsOffset = 0;
    ASFixed uprightTop = 0, uprightBottom = 0;

    // Upright text matrices: the top and bottom of the box from the font's ascent and
    // descent depend on the matrix's vertical scale and offset only, as above.
    bool haveMetricsRows = false;
    ASFixed metricsRowsScale = 0, metricsRowsOffset = 0;
    int metricsAscent = 0, metricsDescent = 0;
    ASFixed metricsTop = 0, metricsBottom = 0;

    // The character made last of this run: its paint (state, opacities, stroke width) is
    // what the next character's would be worked out to, the run having one state, render
    // mode and matrix.
    const PDFTextRun* paintModel = nullptr;
};

bool PDFDocument::ReadTextRuns(PDFObjectDomain* target, const pdfl::PDEText& text, const ASFixedMatrix& matrix,
                               ASFixed fillFactor, ASFixed strokeFactor, PDFClipContainer* clip, bool opaqueContext,
                               bool asClip)
{
    if (!options.text || target == nullptr || !text)
        return false;
    const int runCount = pdfl::PDETextGetNumRuns(text);
    for (int runIndex = 0; runIndex < runCount; ++runIndex) {
        int charCount = 0;
        PDFFont* font = nullptr;
        PDFGraphicState state;
        try {
            charCount = pdfl::PDETextRunGetNumChars(text, runIndex);
            font = m_fonts->GetFont(pdfl::PDETextGetFontCosObj(text, pdfl::kPDETextRun, runIndex), this);
            if (font == nullptr)
                continue;
            font->SetPage(m_currentPage);
            if (!asClip) {
                const pdfl::PDETextRunData& libraryRun = text->runs[static_cast<std::size_t>(runIndex)];
                if (libraryRun.gstate)
                    state = m_graphicStates.Convert(libraryRun.gstate, GetColorTransforms());
                else
                    state.SetFromPDE(pdfl::PDETextGetGState(text, pdfl::kPDETextRun, runIndex), GetColorTransforms());
            }
        } catch (const pdfl::PdflError&) {
            GetStatistics().Increment(kStatTextRunFailed);
            continue;
        }
        const pdfl::PDETextRunData& textRun = text->runs[static_cast<std::size_t>(runIndex)];
        TextRunShared shared(textRun, *font);
        PDFTextRun* previous = nullptr;
        try {
            for (int k = 0; k < charCount; ++k) {
                shared.paintModel = previous;
                std::unique_ptr<PDFTextRun> run =
                    ReadTextElement(textRun, textRun.chars[static_cast<std::size_t>(k)], shared, matrix, font,
                                    &state, fillFactor, strokeFactor, clip, opaqueContext, asClip);
                const int sequence = m_sequence++;
                if (!run) {
                    previous = nullptr;
                    continue;
                }
                run->zOrder = sequence;
                PDFTextRun* added = run.get();
                if (!target->AddObject(std::move(run))) {
                    previous = nullptr;
                    continue;
                }
                if (previous != nullptr)
                    previous->LinkNext(added);
                previous = added;
            }
        } catch (const pdfl::PdflError&) {
            GetStatistics().Increment(kStatTextRunFailed);
        }
    }
    return true;
}

std::unique_ptr<PDFTextRun> PDFDocument::ReadTextElement(const pdfl::PDETextRunData& textRun,
                                                         const pdfl::PDETextChar& textChar, TextRunShared& shared,
                                                         const ASFixedMatrix& matrix, PDFFont* font,
                                                         const PDFGraphicState* state, ASFixed fillFactor,
                                                         ASFixed strokeFactor, PDFClipContainer* clip,
                                                         bool opaqueContext, bool asClip)
{
    ConversionStatistics& statistics = GetStatistics();
    auto drop = [&](int counter) {
        statistics.Increment(counter);
        return std::unique_ptr<PDFTextRun>();
    };

    // 1. The code.
    // (A character's code holds at most four bytes: the library stores its length in one.)
    const std::string_view bytes = std::string_view(textRun.bytes).substr(textChar.byteOffset, textChar.byteCount);
    int code = 0;
    if (bytes.size() == 1)
        code = static_cast<unsigned char>(bytes[0]);
    else if (bytes.size() == 2)
        code = static_cast<unsigned char>(bytes[0]) * 256 + static_cast<unsigned char>(bytes[1]);
    else
        return drop(kStatCharBadCode);

    // 2.-3. Unicode: the font's table, else the library's translation, else Latin-1.
    // Nearly every code is one mapped unit: it is taken without GetUnicode's string.
    bool unmapped = false;
    // The run is made here and its text built in place: one unit of text nearly always,
    // which a string of its own would make, move into the run and end for every character.
    auto run = std::make_unique<PDFTextRun>();
    std::u16string& chars = run->text;
    if (const std::optional<char16_t> unit = font->GetUnicodeUnit(code)) {
        chars.assign(1, *unit);
    } else if (std::optional<std::u16string> decoded = font->GetUnicode(code, &unmapped)) {
        chars = std::move(*decoded);
    } else {
        statistics.Increment(kStatCharNoUnicode);
        try {
            const pdfl::PDFont libraryFont = pdfl::PDFontFromCosObj(textRun.font);
            chars = pdfl::PDFontXlateToUnicode(
                libraryFont, std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
        } catch (const pdfl::PdflError&) {
            chars.clear();
        }
        if (chars.empty()) {
            chars = u" ";
            unmapped = true;
            if (bytes.size() == 1 && code > 0x20) {
                // A one-byte code keeps its byte as Latin-1.
                chars = std::u16string(1, static_cast<char16_t>(code));
                unmapped = false;
            }
        }
    }

    // 4. White space, hyphens and apostrophes in their plain form.
    bool smallCaps = false;
    bool normalised = false;
    if (!KeptAsIs(chars)) {
        std::u16string plain = font->NormalizeText(chars, &smallCaps);
        if (plain != chars) {
            chars = std::move(plain);
            normalised = true;
            statistics.Increment(kStatCharNormalized);
        }
    }

    // 5.-6. Only the Basic Multilingual Plane is kept.
    if (chars.size() == 2 && chars[0] >= 0xD800 && chars[0] <= 0xDBFF && chars[1] >= 0xDC00 && chars[1] <= 0xDFFF) {
        statistics.Increment(kStatCharSurrogate);
        chars = u" ";
        unmapped = true;
    } else if (chars.size() == 1 && chars[0] >= 0xD800 && chars[0] <= 0xDFFF) {
        chars = u" ";
        unmapped = true;
    }
    if (chars.empty())
        return drop(kStatCharEmpty);
    if (chars.size() > 1)
        statistics.Increment(kStatCharSeveral);

    // 7. Matrix and state.
    const ASFixedMatrix& charMatrix = textChar.textMatrix;
    const pdfl::PDETextState& textState = textRun.textState;

    // 8. Render mode.
    const int renderMode = asClip ? 0 : textState.renderMode;
    bool filled = false;
    bool stroked = false;
    // Invisible text is read as the text layer a scan may carry; the page decides once
    // it is read whether it stands for the scan's words or is dropped
    // (ResolveInvisibleText).
    bool invisible = false;
    switch (renderMode) {
    case 0:
    case 4: filled = true; break;
    case 1:
    case 5: stroked = true; break;
    case 2:
    case 6: filled = stroked = true; break;
    case 3: filled = invisible = true; break;
    default: return drop(kStatCharInvisible);
    }
    if (stroked)
        statistics.Increment(kStatCharStroked);

    // 9. Colours.
    std::int32_t fillColor = 0;
    std::int32_t strokeColor = 0;
    const bool plainText = documentKind == kDocumentText;
    // A text layer shown in place of its scan is written dark, as the scan shows it.
    if (!plainText && !asClip && state != nullptr && !invisible) {
        fillColor = state->fillRGB;
        strokeColor = state->strokeRGB;
        if (fillColor == -1)
            filled = false;
        if (strokeColor == -1)
            stroked = false;
    }
    if (!filled && !stroked)
        return drop(kStatCharNoColour);
    const std::int32_t shownColor = filled ? fillColor : strokeColor;
    bool fillEqualsStroke = false;
    if (filled && stroked && fillColor == strokeColor) {
        stroked = false;
        fillEqualsStroke = true;
    }
    bool textShape = !(filled && !stroked);

    // 10. Text matrix and advance: ASFixedMatrixConcatUpright(matrix, charMatrix), its
    // linear part kept while the character matrix's is the same.
    if (!shared.haveLinear || charMatrix.a != shared.linearKeyA || charMatrix.b != shared.linearKeyB ||
        charMatrix.c != shared.linearKeyC || charMatrix.d != shared.linearKeyD) {
        const ASFixedMatrix product = pdfl::ASFixedMatrixConcatUpright(matrix, charMatrix);
        shared.linear = {product.a, product.b, product.c, product.d, 0, 0};
        shared.scaleKey = m_textScales.KeyOf(product);
        // The direction follows the linear part: it is worked out again when that changed.
        if (product.a != shared.a || product.b != shared.b || product.c != shared.c || product.d != shared.d)
            shared.haveDirection = false;
        shared.uprightBoth = pdfl::ASFixedMatrixIsUpright(charMatrix) && pdfl::ASFixedMatrixIsUpright(matrix);
        shared.linearKeyA = charMatrix.a;
        shared.linearKeyB = charMatrix.b;
        shared.linearKeyC = charMatrix.c;
        shared.linearKeyD = charMatrix.d;
        shared.haveLinear = true;
    }
    ASFixedMatrix t = shared.linear;
    if (shared.uprightBoth) {
        t.h = pdfl::ASFixedScaleAndOffset(charMatrix.h, matrix.a, matrix.h);
        t.v = pdfl::ASFixedScaleAndOffset(charMatrix.v, matrix.d, matrix.v);
    } else {
        t = pdfl::ASFixedMatrixConcat(matrix, charMatrix);
    }
    const ASFixed advance = textChar.advance;

    // 11.-12. Metrics and the glyph's own box.
    const bool type3 = shared.type3;
    const int ascent = shared.ascent;
    const int descent = shared.descent;
    const bool metricsUsable = shared.metricsUsable;
    std::optional<FixedQuad> glyphQuad;
    GlyphBox glyphBox;
    const int glyphWidth = type3 ? 0 : font->GetGlyphWidth(code, &glyphBox);
    if (type3) {
        if (const Type3Glyph* glyph = font->GetType3Glyph(code)) {
            ASFixedMatrix fontMatrix;
            font->GetFontMatrix(fontMatrix);
            const ASFixedMatrix glyphToPage = pdfl::ASFixedMatrixConcat(t, fontMatrix);
            glyphQuad = BoxThrough(glyphToPage, std::min(glyph->box.left, glyph->advanceX), glyph->box.top,
                                   std::max(glyph->box.right, glyph->advanceX), glyph->box.bottom);
        }
    } else if (glyphBox.left != glyphBox.right && glyphBox.top != glyphBox.bottom) {
        glyphQuad = BoxThrough(t, MilliEmToFixed(glyphBox.left), MilliEmToFixed(glyphBox.bottom),
                               MilliEmToFixed(glyphBox.right), MilliEmToFixed(glyphBox.top));
    } else if (shared.embedded && metricsUsable) {
        const ASFixed width = glyphWidth > 0 ? MilliEmToFixed(glyphWidth) : advance;
        if (pdfl::ASFixedMatrixIsUpright(t)) {
            // BoxThrough's upright route: the left edge is 0 through the matrix, its
            // offset; the top and bottom are kept per row.
            if (!shared.haveMetricsRows || t.d != shared.metricsRowsScale || t.v != shared.metricsRowsOffset ||
                ascent != shared.metricsAscent || descent != shared.metricsDescent) {
                shared.metricsTop = pdfl::ASFixedScaleAndOffset(MilliEmToFixed(ascent), t.d, t.v);
                shared.metricsBottom = pdfl::ASFixedScaleAndOffset(MilliEmToFixed(descent), t.d, t.v);
                shared.metricsRowsScale = t.d;
                shared.metricsRowsOffset = t.v;
                shared.metricsAscent = ascent;
                shared.metricsDescent = descent;
                shared.haveMetricsRows = true;
            }
            const ASFixed left = t.h;
            const ASFixed right = pdfl::ASFixedScaleAndOffset(width, t.a, t.h);
            glyphQuad = FixedQuad{ASFixedPoint{left, shared.metricsTop}, ASFixedPoint{right, shared.metricsTop},
                                  ASFixedPoint{right, shared.metricsBottom}, ASFixedPoint{left, shared.metricsBottom}};
        } else {
            glyphQuad = BoxThrough(t, 0, MilliEmToFixed(descent), width, MilliEmToFixed(ascent));
        }
    }

    // 13. The quad: the library's, unless its advance disagrees with the glyph width.
    FixedQuad quad{};
    const ASFixed widthFixed = MilliEmToFixed(glyphWidth);
    const bool mistrusted = glyphWidth > 0 &&
        (std::abs(static_cast<std::int64_t>(widthFixed) - advance) > MilliEmToFixed(glyphWidth) / 3 ||
         advance < textState.wordSpacing || advance < textState.charSpacing ||
         (chars.size() == 1 && chars[0] == kSquareRoot) || advance == 0);
    if (mistrusted) {
        statistics.Increment(kStatCharQuadMistrusted);
        if (descent < ascent) {
            quad = BoxThrough(t, 0, MilliEmToFixed(descent), glyphWidth > 0 ? widthFixed : advance,
                              MilliEmToFixed(ascent));
        }
    }
    const bool libraryQuad = !mistrusted || !(descent < ascent);
    if (libraryQuad) {
        // The library's quad of the character (0 to its advance, the run's descent to its
        // ascent, through the text matrix), then through the element's matrix.
        if (shared.uprightBoth) {
            // Both upright: two distinct values per axis, each through both matrices. The
            // left edge is the origin through both, which the text matrix already holds
            // (ASFixedMatrixConcatUpright takes the same step).
            const ASFixed left = t.h;
            const ASFixed right = pdfl::ASFixedScaleAndOffset(
                pdfl::ASFixedScaleAndOffset(advance, charMatrix.a, charMatrix.h), matrix.a, matrix.h);
            if (!shared.haveUprightRows || charMatrix.d != shared.rowsScale || charMatrix.v != shared.rowsOffset) {
                shared.uprightTop = pdfl::ASFixedScaleAndOffset(
                    pdfl::ASFixedScaleAndOffset(shared.quadTop, charMatrix.d, charMatrix.v), matrix.d, matrix.v);
                shared.uprightBottom = pdfl::ASFixedScaleAndOffset(
                    pdfl::ASFixedScaleAndOffset(shared.quadBottom, charMatrix.d, charMatrix.v), matrix.d, matrix.v);
                shared.rowsScale = charMatrix.d;
                shared.rowsOffset = charMatrix.v;
                shared.haveUprightRows = true;
            }
            const ASFixed top = shared.uprightTop;
            const ASFixed bottom = shared.uprightBottom;
            quad = {ASFixedPoint{left, top}, ASFixedPoint{right, top}, ASFixedPoint{right, bottom},
                    ASFixedPoint{left, bottom}};
        } else {
            const ASFixedPoint tl = pdfl::ASFixedMatrixTransformUpright(charMatrix, {0, shared.quadTop});
            const ASFixedPoint tr = pdfl::ASFixedMatrixTransformUpright(charMatrix, {advance, shared.quadTop});
            const ASFixedPoint bl = pdfl::ASFixedMatrixTransformUpright(charMatrix, {0, shared.quadBottom});
            const ASFixedPoint br = pdfl::ASFixedMatrixTransformUpright(charMatrix, {advance, shared.quadBottom});
            quad = {pdfl::ASFixedMatrixTransformUpright(matrix, tl), pdfl::ASFixedMatrixTransformUpright(matrix, tr),
                    pdfl::ASFixedMatrixTransformUpright(matrix, br), pdfl::ASFixedMatrixTransformUpright(matrix, bl)};
        }
    }

    // 14. Size, width scale, direction and rotation.
    const double a = t.a, b = t.b, c = t.c, d = t.d;
    ASFixed size = 0;
    ASFixed widthScale = 0;
    int direction = kTextHorizontal;
    double angle = 0.0;
    bool sheared = false;
    if (!type3) {
        if (!shared.haveDirection) {
            const double baseAngle = std::atan(b / a);
            const double crossAngle = std::atan(-c / d);
            shared.shearedMatrix = std::abs(baseAngle - crossAngle) >= kShearTolerance;
            if (!shared.shearedMatrix) {
                double matrixAngle = std::atan2(b, a);
                if (matrixAngle < 0)
                    matrixAngle += kTwoPi;
                const double sine = std::sin(matrixAngle);
                const double cosine = std::cos(matrixAngle);
                double ws = sine + cosine != 0 ? (a + b) / (sine + cosine) : 0;
                if (ws == 0 && cosine != 0)
                    ws = a / cosine;
                if (ws == 0 && sine != 0)
                    ws = b / sine;
                double sz = cosine - sine != 0 ? (d + c) / (cosine - sine) : 0;
                if (sz == 0 && sine != 0)
                    sz = -c / sine;
                if (sz == 0 && cosine != 0)
                    sz = d / cosine;
                shared.angle = matrixAngle;
                shared.widthScale = ws;
                shared.size = sz;
            }
            shared.a = t.a;
            shared.b = t.b;
            shared.c = t.c;
            shared.d = t.d;
            shared.haveDirection = true;
        }
        if (shared.shearedMatrix) {
            const bool horizontal = quad[0].v == quad[1].v && quad[2].v == quad[3].v && t.b == 0;
            if (!horizontal)
                return drop(kStatCharSheared);
            statistics.Increment(kStatCharShearedKept);
            sheared = true;
            widthScale = t.a;
            size = t.d;
            if (widthScale < 1)
                return drop(kStatCharNarrow);
            if (size < 0) {
                size = -size;
                statistics.Increment(kStatCharNegativeSize);
            }
        } else {
            angle = shared.angle;
            widthScale = static_cast<ASFixed>(shared.widthScale);
            size = static_cast<ASFixed>(shared.size);
            if (widthScale < 1)
                return drop(kStatCharNarrow);
            if (size < 0) {
                size = -size;
                statistics.Increment(kStatCharNegativeSize);
            }
            auto near = [&](double target) { return std::abs(angle - target) < kDirectionTolerance; };
            if (near(0) || near(kTwoPi)) {
                direction = kTextHorizontal;
                angle = 0;
            } else if (near(std::numbers::pi / 2)) {
                direction = kTextBottomToTop;
                angle = std::numbers::pi / 2;
            } else if (near(3 * std::numbers::pi / 2)) {
                direction = kTextTopToBottom;
                angle = 3 * std::numbers::pi / 2;
            } else {
                direction = kTextOtherAngle;
                textShape = true;
            }
            if (direction != kTextHorizontal)
                statistics.Increment(kStatCharRotated);
        }
    }

    // 15. Type 3: the size is estimated from the glyphs of capitals and digits.
    bool glyphBoxIsQuad = false;
    if (type3) {
        int verticalScale = 0;
        GetQuadGeometry(&t, nullptr, nullptr, &verticalScale, nullptr);
        if (glyphQuad && chars.size() == 1 &&
            ((chars[0] >= u'A' && chars[0] <= u'Z') || (chars[0] >= u'0' && chars[0] <= u'9')) && verticalScale > 0) {
            const double side = std::hypot(static_cast<double>((*glyphQuad)[0].h) - (*glyphQuad)[3].h,
                                           static_cast<double>((*glyphQuad)[0].v) - (*glyphQuad)[3].v);
            font->AddWidthSample(side * 4.0 / 3.0 / verticalScale);
            statistics.Increment(kStatCharType3Sample);
        }
        double ratio = 0;
        if (font->GetAverageWidthRatio(&ratio)) {
            size = static_cast<ASFixed>(verticalScale * ratio);
        } else {
            size = kType3DefaultSize;
            statistics.Increment(kStatCharType3Guess);
        }
        if (size <= kType3SmallestSize) {
            size = kType3DefaultSize;
            statistics.Increment(kStatCharType3Guess);
        }
        widthScale = size;
        direction = kTextHorizontal;
        angle = 0;
        if (glyphQuad) {
            quad = *glyphQuad;
            glyphBoxIsQuad = true;
        }
    }

    // 16. Rotated and outlined text take their box from the font's metrics.
    if ((direction != kTextHorizontal || textShape) && !type3 && shared.embedded && metricsUsable) {
        const ASFixed width = glyphWidth > 0 ? widthFixed : advance;
        glyphQuad = BoxThrough(t, 0, MilliEmToFixed(descent), width, MilliEmToFixed(ascent));
    }

    // 17.-18. The run.
    run->sourceCode = code;
    run->font = font;
    run->matrix = matrix;
    run->scaleKey = shared.scaleKey;
    run->originX = t.h;
    run->originY = t.v;
    run->fontSize = size;
    run->horizontalFontSize = widthScale;
    run->horizontalScaling = 100 * pdfl::kASFixedOne;
    if (size > 0 && widthScale != size) {
        const double percent = static_cast<double>(widthScale) / size * 100.0;
        if (percent > 0)
            run->horizontalScaling = pdfl::ASFloatToFixed(percent);
    }
    run->direction = direction;
    if (!shared.haveRotation || angle != shared.rotationAngle) {
        shared.rotation = pdfl::ASFloatToFixed(std::fmod(kTwoPi - angle, kTwoPi) * 180.0 / std::numbers::pi);
        shared.rotationAngle = angle;
        shared.haveRotation = true;
    }
    run->rotation = shared.rotation;
    run->renderMode = renderMode;
    run->fillColor = fillColor;
    run->strokeColor = strokeColor;
    run->textColor = shownColor;
    run->filled = filled ? 1 : 0;
    run->stroked = stroked ? 1 : 0;
    run->textShape = textShape ? 1 : 0;
    run->smallCaps = smallCaps ? 1 : 0;
    run->unmapped = unmapped ? 1 : 0;
    if (!shared.haveSpaceWidth || size != shared.spaceSize) {
        shared.spaceWidthPdf = pdfl::ASFloatToFixed(shared.fontSpaceWidth * pdfl::ASFixedToFloat(size) * 0.001);
        shared.spaceSize = size;
        shared.haveSpaceWidth = true;
    }
    run->spaceWidth = shared.spaceWidthPdf;  // 16.16 until the page transform
    run->fillEqualsStroke = fillEqualsStroke ? 1 : 0;
    run->sheared = sheared ? 1 : 0;
    run->normalised = normalised ? 1 : 0;
    if (shared.paintModel != nullptr) {
        run->TakePaintOf(*shared.paintModel);
    } else {
        run->SetGraphicState(asClip ? nullptr : state, fillFactor, strokeFactor);
        run->UpdateStrokeWidth();
    }
    // A new run holds no container: without a clip there is nothing to set.
    if (clip != nullptr)
        run->SetClipContainer(clip);
    run->SetOpaqueContext(opaqueContext);
    if (unmapped)
        statistics.Increment(kStatCharUnmapped);

    // 19. Character and word spacing belong to the library's quad only.
    if (libraryQuad && !glyphBoxIsQuad && textState.fontSize != 0) {
        const ASFixed factor = direction != kTextHorizontal ? size : widthScale;
        // A spacing of 0 adds 0: most text sets none, and the two divisions are spared.
        auto scaled = [&](ASFixed spacing) {
            return spacing == 0 ? 0 : pdfl::ASFixedDiv(pdfl::ASFixedMul(spacing, factor), textState.fontSize);
        };
        ASFixed extra = scaled(textState.charSpacing);
        if (IsBlankText(run->text))
            extra += scaled(textState.wordSpacing);
        run->extraSpacing = extra;  // 16.16 until the page transform
    }

    // 20. The quad, and the glyph's own box beside it.
    run->SetPdfGlyphQuad(quad);
    if (glyphQuad) {
        run->SetPdfMetricsQuad(*glyphQuad);
        if (run->IsTextShape())
            run->SetPdfGlyphQuad(*glyphQuad);
    }
    return run;
}
