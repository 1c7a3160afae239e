/*
 * Parses page content into elements and checks the paths, text runs, images, forms, shadings and
 * containers that come out, with the graphics state and clip they carry. The first tests open
 * pages made by Ghostscript, cairo and LibreOffice, while the later ones feed short hand-written
 * streams through the fixture's Read. Small helpers turn fixed-point values into doubles and
 * characters into page positions, so that expectations can be written in points. Where parsed data
 * is meant to be shared, the tests compare the handles themselves, not just the values.
 */
#include "platform/pdfl/PDEContent.h"

#include "platform/pdfl/PDFont.h"
#include "platform/pdfl/PdflError.h"
#include "tests/platform/pdfl/PdflTestSupport.h"

namespace pdfl::testing {
namespace {

class PDEContentTest : public PdflTest {
protected:
    // Wraps the stream in a one-page document. The strings in extra become objects numbered from
    // 5, so the first is 5 0 R in the resources and the second 6 0 R; the tests check these
    // numbers. The document stays in m_doc, which a second call in the same test replaces.
    PDEContent Read(std::string_view content, std::string_view resources = "<< >>",
                    const std::vector<std::string>& extra = {})
    {
        m_doc = PDDocOpenFromMemory(OnePagePdf(content, resources, extra));
        return ContentOf(m_doc);
    }
    PDDoc m_doc;
};

// One of the standard fonts, given without widths, so the advances expected below are the
// well-known Helvetica ones, such as 667/1000 em for A.
const std::string kHelvetica = "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>";

std::vector<double> Colour(const PDEColorSpec& spec)
{
    std::vector<double> out;
    for (ASFixed v : spec.value.color) out.push_back(Fx(v));
    return out;
}

std::string Family(const PDEColorSpec& spec) { return std::string(ASAtomGetString(spec.space->family)); }

// Where character i of a text element starts on the page.
ASFixedPoint CharOrigin(const PDEText& text, int32_t i)
{
    // A character's matrix is relative to its text element, so the element's own matrix has to be
    // joined to it to reach the page. The offsets h and v of the result are where the origin
    // lands.
    const ASFixedMatrix t = ASFixedMatrixConcat(PDEElementGetMatrix(text), PDETextGetTextMatrix(text, kPDETextChar, i));
    return {t.h, t.v};
}

// Turns a run's character codes into Unicode through the run's own font. A run without a font
// gives an empty string, so a search simply passes over it.
std::u16string Unicode(const PDEText& text, int32_t run)
{
    const PDEFont font = PDETextGetFont(text, kPDETextRun, run);
    if (!font) return {};
    const std::string bytes = PDETextGetText(text, kPDETextRun, run);
    return PDFontXlateToUnicode(PDEFontGetPDFont(font),
                                std::span(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()));
}

// Returns the first text element in which a single run holds the wanted string. Words split over
// two runs are not found, and callers must test for null.
PDEText FindText(const PDEContent& content, std::u16string_view wanted)
{
    for (const PDEElement& e : ElementsOfType(content, kPDEText)) {
        PDEText t = PDEElementAsText(e);
        for (int32_t r = 0; r < PDETextGetNumRuns(t); ++r) {
            if (Unicode(t, r).find(wanted) != std::u16string::npos) return t;
        }
    }
    return nullptr;
}

// The numbers are given as left, bottom, right, top, which is not the member order of ASFixedRect.
// The tolerance of 0.05 point absorbs the rounding of the producers.
void ExpectNear(const ASFixedRect& r, double left, double bottom, double right, double top)
{
    EXPECT_NEAR(Fx(r.left), left, 0.05);
    EXPECT_NEAR(Fx(r.bottom), bottom, 0.05);
    EXPECT_NEAR(Fx(r.right), right, 0.05);
    EXPECT_NEAR(Fx(r.top), top, 0.05);
}

// Pixel (x, y) of an 8-bit RGB image, top row first, as 0xRRGGBB.
uint32_t Pixel(const PDEImage& image, int x, int y)
{
    const auto data = PDEImageGetData(image);
    // Rows of 8-bit RGB need no padding, so a row is width times 3 bytes. In a 16-pixel-wide
    // image, pixel (7, 15) starts at (15 * 16 + 7) * 3 = 741.
    const size_t at = (static_cast<size_t>(y) * PDEImageGetAttrs(image).width + x) * 3;
    return uint32_t(data[at]) << 16 | uint32_t(data[at + 1]) << 8 | data[at + 2];
}

TEST_F(PDEContentTest, GhostscriptPageGivesWhatThePostScriptDrew)
{
    PDDoc doc = PDDocOpenEx(PdfFixture("content-gs.pdf"));
    const PDEContent content = ContentOf(doc);

    const auto paths = ElementsOfType(content, kPDEPath);
    // Fatal, because paths 0 to 2 are indexed below.
    ASSERT_GE(paths.size(), 3u);
    const PDEPath red = PDEElementAsPath(paths[0]);
    EXPECT_EQ(PDEPathGetPaintOp(red), kPDEFill);
    EXPECT_EQ(PDEPathGetData(red)[0], kPDERect);
    ExpectNear(PDEElementGetBBox(red), 10, 10, 60, 40);
    PDEGraphicState gs;
    ASSERT_TRUE(PDEElementHasGState(red, &gs));
    EXPECT_EQ(Family(gs.fillColorSpec), "DeviceRGB");
    EXPECT_EQ(Colour(gs.fillColorSpec), (std::vector<double>{1, 0, 0}));

    const PDEPath line = PDEElementAsPath(paths[1]);
    EXPECT_EQ(PDEPathGetPaintOp(line), kPDEStroke);
    ASSERT_TRUE(PDEElementHasGState(line, &gs));
    EXPECT_EQ(Colour(gs.strokeColorSpec), (std::vector<double>{0, 0, 1}));
    // Ghostscript writes in tenths of a point: 2 pt width and a [4 2] dash.
    EXPECT_NEAR(Fx(gs.lineWidth) * Fx(PDEElementGetMatrix(line).a), 2.0, 0.01);
    // Width and dash stay in the units of the path's own space and the scale stays in the
    // element's matrix, so both checks multiply by it: a dash of 40 at 0.1 is 4 points.
    ASSERT_EQ(gs.dash.dashes.size(), 2u);
    EXPECT_NEAR(Fx(gs.dash.dashes[0]) * Fx(PDEElementGetMatrix(line).a), 4.0, 0.01);

    const PDEText hello = FindText(content, u"Hello PDF");
    ASSERT_TRUE(hello);
    EXPECT_EQ(PDETextGetNumChars(hello), 9);
    EXPECT_EQ(PDETextGetText(hello, kPDETextChar, 1), "e");
    EXPECT_EQ(CharOrigin(hello, 0), (ASFixedPoint{20 * kASFixedOne, 150 * kASFixedOne}));
    EXPECT_EQ(PDETextGetTextMatrix(hello, kPDETextChar, 0).d, 12 * kASFixedOne);
    EXPECT_NEAR(Fx(PDETextGetAdvanceWidth(hello, kPDETextChar, 0)), 0.722, 0.001);  // "H" of Helvetica
    // Advances are in ems, so they need the font size: 0.722 * 12 puts the second character 8.664
    // points further on.
    EXPECT_NEAR(Fx(CharOrigin(hello, 1).h), 20 + 0.722 * 12, 0.01);
    EXPECT_EQ(Fx(PDETextGetState(hello, kPDETextChar, 0).fontSize), 12);
    const PDEText cmyk = FindText(content, u"Cmyk");
    ASSERT_TRUE(cmyk);
    // Text keeps its graphic state for each run, so the colour is asked of a run and not of the
    // element.
    const PDEGraphicState cmykState = PDETextGetGState(cmyk, kPDETextRun, 0);
    EXPECT_EQ(Family(cmykState.fillColorSpec), "DeviceCMYK");
    EXPECT_EQ(Colour(cmykState.fillColorSpec), (std::vector<double>{0, 1, 0, 0}));

    const auto images = ElementsOfType(content, kPDEImage);
    ASSERT_EQ(images.size(), 2u);
    const PDEImage rgb = PDEElementAsImage(images[0]);
    EXPECT_TRUE(PDEImageIsInline(rgb));  // small images are written inline, Flate with a predictor
    EXPECT_EQ(PDEImageGetAttrs(rgb).width, 16);
    // The length is that of the decoded samples, 768 bytes, not of the compressed data in the
    // stream.
    EXPECT_EQ(PDEImageGetDataLen(rgb), 16u * 16 * 3);
    EXPECT_EQ(Pixel(rgb, 0, 0), 0xFF0000u);
    EXPECT_EQ(Pixel(rgb, 15, 0), 0x0000FFu);
    EXPECT_EQ(Pixel(rgb, 7, 15), 0xFF0000u);
    ExpectNear(PDEElementGetBBox(rgb), 100, 10, 132, 42);
    const PDEImage mask = PDEElementAsImage(images[1]);
    const PDEImageAttrs maskAttrs = PDEImageGetAttrs(mask);
    EXPECT_TRUE(maskAttrs.flags & kPDEImageIsMask);
    EXPECT_TRUE(maskAttrs.flags & kPDEImageHaveDecode);
    // A Decode that starts with 1 reverses a stencil mask: the 1 bits are the painted ones.
    EXPECT_EQ(maskAttrs.decode[0], kASFixedOne);
    // Eight pixels to a byte: 0xAA is 10101010 and 0x55 is 01010101, so the two bytes alternate in
    // opposite phase.
    EXPECT_EQ(PDEImageGetData(mask)[0], 0xAA);
    EXPECT_EQ(PDEImageGetData(mask)[1], 0x55);
    // A stencil mask has no colour of its own; it is painted in the current fill colour.
    EXPECT_EQ(PDEImageGetColorSpace(mask), nullptr);

    // The green fill is clipped by the 40 x 40 square.
    const PDEPath green = PDEElementAsPath(paths[2]);
    ASSERT_TRUE(PDEElementHasGState(green, &gs));
    EXPECT_EQ(Colour(gs.fillColorSpec), (std::vector<double>{0, 0.5, 0}));
    const PDEClip clip = PDEElementGetClip(green);
    ASSERT_TRUE(clip);
    ASSERT_EQ(PDEClipGetNumElems(clip), 1);
    const PDEPath clipPath = PDEElementAsPath(PDEClipGetElem(clip, 0));
    ASSERT_TRUE(clipPath);
    EXPECT_EQ(PDEPathGetPaintOp(clipPath), kPDEFill);
    ExpectNear(PDEElementGetBBox(clipPath), 120, 120, 160, 160);
    // The clip applies only to what is drawn while it is in force, so the first path has none.
    EXPECT_FALSE(PDEElementGetClip(red));
}

TEST_F(PDEContentTest, GhostscriptFormsShareOneParsedContent)
{
    PDDoc doc = PDDocOpenEx(PdfFixture("content-gs.pdf"));
    const PDEContent content = ContentOf(doc);
    std::vector<PDEForm> forms;
    for (const PDEElement& e : content->elements) {
        if (PDEForm f = PDEElementAsForm(e)) forms.push_back(f);
    }
    ASSERT_EQ(forms.size(), 2u);
    // Both placements name one form object; what differs is the element's matrix, 30 points higher
    // for the second.
    EXPECT_TRUE(CosObjEqual(PDEFormGetCosObj(forms[0]), PDEFormGetCosObj(forms[1])));
    EXPECT_EQ(PDEElementGetMatrix(forms[0]).h, 150 * kASFixedOne);
    EXPECT_EQ(PDEElementGetMatrix(forms[0]).v, 40 * kASFixedOne);
    EXPECT_EQ(PDEElementGetMatrix(forms[1]).v, 70 * kASFixedOne);
    const PDEContent inner = PDEFormGetContent(forms[0]);
    // Compares the handles: the form's stream is parsed once and the second placement gets the
    // same content, so a change made through one would show in the other.
    EXPECT_EQ(inner, PDEFormGetContent(forms[1]));
    ASSERT_EQ(PDEContentGetNumElems(inner), 1);
    PDEGraphicState gs;
    ASSERT_TRUE(PDEElementHasGState(PDEContentGetElem(inner, 0), &gs));
    EXPECT_EQ(Colour(gs.fillColorSpec), (std::vector<double>{1, 0.5, 0}));
    // The form's box is carried through the placing matrix, so it is reported where it lands on
    // the page.
    ExpectNear(PDEElementGetBBox(forms[0]), 150, 40, 170, 60);
}

TEST_F(PDEContentTest, CairoAndLibreOfficePagesReadTheSame)
{
    PDDoc cairo = PDDocOpenEx(PdfFixture("content-cairo.pdf"));
    const PDEContent c = ContentOf(cairo);
    EXPECT_TRUE(FindText(c, u"Hello PDF"));
    const auto paths = ElementsOfType(c, kPDEPath);
    ASSERT_FALSE(paths.empty());
    PDEGraphicState gs;
    ASSERT_TRUE(PDEElementHasGState(paths[0], &gs));
    EXPECT_EQ(Colour(gs.fillColorSpec), (std::vector<double>{1, 0, 0}));
    // The same rectangle as in the Ghostscript page, so the result must not depend on how the
    // producer wrote it.
    ExpectNear(PDEElementGetBBox(paths[0]), 10, 10, 60, 40);
    const auto images = ElementsOfType(c, kPDEImage);
    ASSERT_EQ(images.size(), 2u);
    EXPECT_EQ(Pixel(PDEElementAsImage(images[0]), 0, 0), 0xFF0000u);
    EXPECT_EQ(Pixel(PDEElementAsImage(images[0]), 15, 0), 0x0000FFu);
    EXPECT_TRUE(PDEImageGetAttrs(PDEElementAsImage(images[1])).flags & kPDEImageIsMask);

    PDDoc lo = PDDocOpenEx(PdfFixture("content-libreoffice.pdf"));
    const PDEContent l = ContentOf(lo);
    EXPECT_TRUE(FindText(l, u"Hello LibreOffice"));
    const auto picture = ElementsOfType(l, kPDEImage);
    ASSERT_EQ(picture.size(), 1u);
    const PDEImage png = PDEElementAsImage(picture[0]);
    // This producer stores the picture as an image object, so the samples come by another road
    // than the inline ones above.
    EXPECT_FALSE(PDEImageIsInline(png));
    EXPECT_EQ(Pixel(png, 0, 0), 0xFF0000u);
    EXPECT_EQ(Pixel(png, 1, 0), 0x00FF00u);
    EXPECT_EQ(Pixel(png, 0, 1), 0x0000FFu);
    EXPECT_EQ(Pixel(png, 1, 1), 0xFFFFFFu);
}

TEST_F(PDEContentTest, PathOperatorsBecomeOperatorAndCoordinateWords)
{
    // One painting operator ends the path, so all the segments belong to one element. B* both
    // fills by the even-odd rule and strokes, which gives the two flags.
    const PDEContent c = Read("10 20 m 30 40 l 1 2 3 4 5 6 c 7 8 9 10 v 11 12 13 14 y h 0 0 5 5 re B*");
    ASSERT_EQ(PDEContentGetNumElems(c), 1);
    const PDEPath path = PDEElementAsPath(PDEContentGetElem(c, 0));
    EXPECT_EQ(PDEPathGetPaintOp(path), kPDEEoFill | kPDEStroke);
    const auto F = [](int v) { return v * kASFixedOne; };
    // Each segment is its operator word followed by its coordinates. v and y have 4 numbers
    // instead of 6, because one control point coincides with an end point, and they keep operators
    // of their own instead of being widened to a full curve.
    const std::vector<int32_t> expected = {kPDEMoveTo, F(10), F(20), kPDELineTo, F(30), F(40),
                                           kPDECurveTo, F(1), F(2), F(3), F(4), F(5), F(6),
                                           kPDECurveToV, F(7), F(8), F(9), F(10),
                                           kPDECurveToY, F(11), F(12), F(13), F(14),
                                           kPDEClosePath, kPDERect, 0, 0, F(5), F(5)};
    const auto data = PDEPathGetData(path);
    EXPECT_EQ(std::vector<int32_t>(data.begin(), data.end()), expected);
    int32_t buffer[4] = {};
    // The return value is the full size in bytes even when the buffer is too small. The path has
    // 29 words, so 116 bytes are reported while only 16 fit, and a caller can use this to size its
    // buffer.
    EXPECT_EQ(PDEPathGetData(path, buffer, sizeof buffer), expected.size() * 4);
    EXPECT_EQ(buffer[1], F(10));
}

TEST_F(PDEContentTest, ClipsAreSharedWhileTheyDoNotChange)
{
    const PDEContent c = Read("q 0 0 100 100 re W n 0 0 10 10 re f 5 5 10 10 re S "
                              "20 20 50 50 re W* n 1 1 2 2 re f Q 30 30 5 5 re f");
    // The paths ended by n paint nothing and only set clips, so four painted rectangles remain.
    ASSERT_EQ(PDEContentGetNumElems(c), 4);
    const PDEClip first = PDEElementGetClip(PDEContentGetElem(c, 0));
    ASSERT_TRUE(first);
    // The same handle, not an equal copy: no W came between the two elements.
    EXPECT_EQ(first, PDEElementGetClip(PDEContentGetElem(c, 1)));
    const PDEClip narrowed = PDEElementGetClip(PDEContentGetElem(c, 2));
    ASSERT_EQ(PDEClipGetNumElems(narrowed), 2);  // the intersection of both
    // The outer clip comes first and the newer one after it. W* shows as the even-odd operation on
    // the clip path.
    EXPECT_EQ(PDEPathGetPaintOp(PDEElementAsPath(PDEClipGetElem(narrowed, 1))), kPDEEoFill);
    EXPECT_FALSE(PDEElementGetClip(PDEContentGetElem(c, 3)));  // Q restored no clip
}

TEST_F(PDEContentTest, ThousandsOfNestedClipsShareTheirOuterClips)
{
    // Each "W n" narrows the clip in force: the last path lies under all 20000 clips,
    // which the clips share rather than copy (the content stays small).
    std::string text = "q ";
    // The x of each clip cycles through 0 to 6, so a clip found at the wrong depth can be told
    // from its neighbours.
    for (int i = 0; i < 20000; ++i)
        text += std::to_string(i % 7) + " 0 400 400 re W n 0 0 1 1 re f\n";
    text += "Q";
    const PDEContent c = Read(text);
    ASSERT_EQ(PDEContentGetNumElems(c), 20000);
    const PDEClip last = PDEElementGetClip(PDEContentGetElem(c, 19999));
    ASSERT_EQ(PDEClipGetNumElems(last), 20000);
    const auto F = [](int v) { return v * kASFixedOne; };
    EXPECT_EQ(PDEPathGetData(PDEElementAsPath(PDEClipGetElem(last, 0)))[1], F(0));
    // Word 0 is the operator and word 1 the x. 19998 % 7 is 6, whereas the clip after it has 0, so
    // an index off by one would show.
    EXPECT_EQ(PDEPathGetData(PDEElementAsPath(PDEClipGetElem(last, 19998)))[1], F(19998 % 7));
    EXPECT_EQ(PDEClipGetElems(last).size(), 20000u);
    // Valid indexes end at 19999; the count itself is refused.
    EXPECT_THROW(PDEClipGetElem(last, 20000), PdflError);
}

TEST_F(PDEContentTest, GraphicStateCarriesExtGStateValues)
{
    // The dictionary sets only what it names, here line width and transparency, and the operators
    // after gs fill in the cap, join, miter limit and intent.
    const PDEContent c = Read("/GS1 gs 2 J 1 j 7 M /Perceptual ri 0 0 10 10 re f",
                              "<< /ExtGState << /GS1 << /ca 0.5 /CA 0.25 /BM [/Multiply /Normal] /op true "
                              "/OPM 1 /LW 3 >> >> >>");
    PDEGraphicState gs;
    ASSERT_TRUE(PDEElementHasGState(PDEContentGetElem(c, 0), &gs));
    EXPECT_EQ(PDEExtGStateGetOpacityFill(gs.extGState), kASFixedHalf);
    EXPECT_EQ(PDEExtGStateGetOpacityStroke(gs.extGState), kASFixedOne / 4);
    // /BM is a list here, and its first usable name is the one kept.
    EXPECT_EQ(PDEExtGStateGetBlendMode(gs.extGState), ASAtomFromString("Multiply"));
    EXPECT_TRUE(PDEExtGStateGetOPFill(gs.extGState));
    // /op alone concerns filling only, so stroking keeps its default of false.
    EXPECT_FALSE(PDEExtGStateGetOPStroke(gs.extGState));
    EXPECT_EQ(PDEExtGStateGetOPM(gs.extGState), 1);
    EXPECT_EQ(gs.lineWidth, 3 * kASFixedOne);
    EXPECT_EQ(gs.lineCap, 2);
    EXPECT_EQ(gs.lineJoin, 1);
    EXPECT_EQ(gs.miterLimit, 7 * kASFixedOne);
    EXPECT_EQ(gs.renderingIntent, ASAtomFromString("Perceptual"));
    // Without any gs: the defaults.
    EXPECT_EQ(PDEExtGStateGetBlendMode(nullptr), ASAtomFromString("Normal"));
    EXPECT_EQ(PDEExtGStateGetOpacityFill(nullptr), kASFixedOne);
}

TEST_F(PDEContentTest, ColourOperatorsReadSpacesFromTheResources)
{
    // Five painted rectangles, each looked at right after one colour change. The first is painted
    // before any scn, so it shows the colour that cs itself sets.
    const PDEContent c = Read(
        "/Sep cs 0 0 1 1 re f 0.3 scn 0 0 1 1 re f /Pat cs /P1 scn 0 0 1 1 re f "
        "/Idx CS 3 SC 0 0 1 1 re S 0.1 0.2 0.3 0.4 k 0 0 1 1 re f",
        "<< /ColorSpace << /Sep [/Separation /Spot /DeviceCMYK 6 0 R] /Pat /Pattern "
        "/Idx [/Indexed /DeviceRGB 3 <000000ff000000ff000000ff>] >> /Pattern << /P1 5 0 R >> >>",
        {"<< /PatternType 2 /Shading << /ShadingType 2 /ColorSpace /DeviceRGB /Coords [0 0 1 0] "
         "/Function << /FunctionType 2 /Domain [0 1] /N 1 >> >> >>",
         "<< /FunctionType 2 /Domain [0 1] /C0 [0 0 0 0] /C1 [0 0 0 1] /N 1 >>"});
    ASSERT_EQ(PDEContentGetNumElems(c), 5);
    PDEGraphicState gs;
    PDEElementHasGState(PDEContentGetElem(c, 0), &gs);
    EXPECT_EQ(Family(gs.fillColorSpec), "Separation");
    EXPECT_EQ(Colour(gs.fillColorSpec), (std::vector<double>{1}));  // initial tint is full
    PDEElementHasGState(PDEContentGetElem(c, 1), &gs);
    // 0.3 has no exact 16.16 form, so it is compared with a tolerance.
    EXPECT_NEAR(Colour(gs.fillColorSpec)[0], 0.3, 1e-4);
    PDEElementHasGState(PDEContentGetElem(c, 2), &gs);
    EXPECT_EQ(Family(gs.fillColorSpec), "Pattern");
    ASSERT_TRUE(gs.fillColorSpec.value.pattern);
    // Object 5 is the pattern dictionary, so the name /P1 was resolved through the resources and
    // not just stored.
    EXPECT_EQ(CosObjGetID(PDEPatternGetCosObj(gs.fillColorSpec.value.pattern)), 5);
    PDEElementHasGState(PDEContentGetElem(c, 3), &gs);
    EXPECT_EQ(Family(gs.strokeColorSpec), "Indexed");
    EXPECT_EQ(PDEColorSpaceGetHiVal(gs.strokeColorSpec.space), 3);
    // The raw index is kept and is not looked up in the table.
    EXPECT_EQ(Colour(gs.strokeColorSpec), (std::vector<double>{3}));
    PDEElementHasGState(PDEContentGetElem(c, 4), &gs);
    EXPECT_EQ(Family(gs.fillColorSpec), "DeviceCMYK");
    EXPECT_EQ(PDEDeviceNColorsGetColorValue(gs.fillColorSpec.value, 3), ASFloatToFixed(0.4));
    // CMYK has only components 0 to 3; asking for one beyond them gives 0 instead of an error.
    EXPECT_EQ(PDEDeviceNColorsGetColorValue(gs.fillColorSpec.value, 9), 0);
}

TEST_F(PDEContentTest, EveryGlyphOfATurnedShowCarriesTheWholeMatrix)
{
    // Turned, scaled text: each glyph's matrix holds the size and the turn, its offset
    // moves along the turned baseline. The glyphs after the first reuse the converted
    // turn, so each must still carry all of it; the second show, at another size, its own.
    const PDEContent c = Read("BT /F1 10 Tf 0.8 0.6 -0.6 0.8 100 100 Tm (ABCD) Tj /F1 20 Tf (EF) Tj ET",
                              "<< /Font << /F1 5 0 R >> >>", {kHelvetica});
    const PDEText t = PDEElementAsText(PDEContentGetElem(c, 0));
    ASSERT_EQ(PDETextGetNumChars(t), 6);
    // Follows the pen independently of the parser, starting at the Tm offset.
    double x = 100;
    double y = 100;
    for (int32_t i = 0; i < 6; ++i) {
        SCOPED_TRACE(i);
        const double size = i < 4 ? 10 : 20;
        const ASFixedMatrix m = PDETextGetTextMatrix(t, kPDETextChar, i);
        // (0.8, 0.6) has length 1, so the matrix only turns and the font size is the whole scale:
        // a is 8 and b is 6 for the first four glyphs, then 16 and 12.
        EXPECT_EQ(m.a, ASFloatToFixed(size * 0.8));
        EXPECT_EQ(m.b, ASFloatToFixed(size * 0.6));
        EXPECT_EQ(m.c, ASFloatToFixed(size * -0.6));
        EXPECT_EQ(m.d, ASFloatToFixed(size * 0.8));
        EXPECT_NEAR(Fx(m.h), x, 2e-3);
        EXPECT_NEAR(Fx(m.v), y, 2e-3);
        // The advance is in ems along the baseline. For A it is 0.667 * 10 = 6.67 points, which
        // the turn splits into 5.336 across and 4.002 up. A glyph's rounding carries on to the
        // next ones, hence the looser tolerance for the offsets.
        const double advance = Fx(PDETextGetAdvanceWidth(t, kPDETextChar, i)) * size;
        x += advance * 0.8;
        y += advance * 0.6;
    }
}

TEST_F(PDEContentTest, TextCharactersCarryMatrixAdvanceAndQuad)
{
    // The first show has character spacing 2, scaling of 150 percent and a rise of 3. The second
    // starts 20 points lower and puts spacing and scaling back, but keeps the rise.
    const PDEContent c = Read("BT /F1 10 Tf 2 Tc 150 Tz 3 Ts 100 50 Td (AB) Tj 0 -20 Td 5 Tw 0 Tc 100 Tz [(A) -1000 ( A)] TJ ET",
                              "<< /Font << /F1 5 0 R >> >>", {kHelvetica});
    ASSERT_EQ(PDEContentGetNumElems(c), 1);
    const PDEText t = PDEElementAsText(PDEContentGetElem(c, 0));
    // The two strings of the TJ array form one run, as the number between them moves the pen
    // without starting another.
    ASSERT_EQ(PDETextGetNumRuns(t), 2);
    EXPECT_EQ(PDETextGetNumChars(t), 5);
    EXPECT_EQ(PDETextRunGetCharOffset(t, 1), 2);
    EXPECT_EQ(PDETextRunGetNumChars(t, 1), 3);
    // Characters are counted over the whole element: 0 and 1 belong to run 0, so 3, the space, is
    // in run 1.
    EXPECT_EQ(PDETextGetRunForChar(t, 3), 1);
    // Font size, horizontal scaling and rise are in the character's text matrix.
    EXPECT_EQ(PDETextGetTextMatrix(t, kPDETextChar, 0),
              (ASFixedMatrix{15 * kASFixedOne, 0, 0, 10 * kASFixedOne, 100 * kASFixedOne, 53 * kASFixedOne}));
    // A is 667/1000 em in Helvetica; character spacing 2 at size 10 adds 0.2 em.
    EXPECT_NEAR(Fx(PDETextGetAdvanceWidth(t, kPDETextChar, 0)), 0.867, 1e-4);
    // The scaling stretches glyph and spacing alike: 8.67 * 1.5 places the second character at
    // 113.005.
    EXPECT_NEAR(Fx(PDETextGetTextMatrix(t, kPDETextChar, 1).h), 100 + (6.67 + 2) * 1.5, 1e-3);
    // TJ: -1000 moves one em right; word spacing applies to the space byte only.
    EXPECT_NEAR(Fx(PDETextGetTextMatrix(t, kPDETextChar, 3).h), 100 + 6.67 + 10, 1e-3);
    // The space is 0.278 em wide, and word spacing 5 at size 10 adds half an em.
    EXPECT_NEAR(Fx(PDETextGetAdvanceWidth(t, kPDETextChar, 3)), 0.278 + 0.5, 1e-4);
    EXPECT_EQ(Fx(PDETextGetState(t, kPDETextChar, 3).wordSpacing), 5);
    EXPECT_EQ(PDETextGetNumBytes(t, kPDETextRun, 1), 3);
    EXPECT_EQ(CosObjGetID(PDETextGetFontCosObj(t, kPDETextRun, 0)), 5);
    const ASFixedQuad q = PDETextGetQuad(t, kPDETextChar, 0);
    EXPECT_EQ(q.bl.h, 100 * kASFixedOne);
    // The quad is as wide as the advance, spacing and scaling included: 0.867 * 15 = 13.005.
    EXPECT_NEAR(Fx(q.br.h), 100 + 0.867 * 15, 1e-3);
    // The baseline is at 53, the Td offset of 50 plus the rise. The quad reaches above and below
    // it to take in ascenders and descenders.
    EXPECT_GT(q.tl.v, 53 * kASFixedOne);
    EXPECT_LT(q.bl.v, 53 * kASFixedOne);
    // The element has five characters, so 4 is the last valid index.
    EXPECT_THROW(PDETextGetText(t, kPDETextChar, 5), PdflError);
}

TEST_F(PDEContentTest, EveryShowOperatorStartsItsOwnRun)
{
    // Ghostscript writes ragged lines as Tj, then ' for each next line (and " sets the
    // spacings too). Each show is a run of its own: a ' appended to the run above would
    // put its first word against that line's last one with nothing between them.
    const PDEContent c = Read("BT /F1 10 Tf 12 TL 72 700 Td (stays a) Tj (line) ' 0 0 (more) \" T* (end) Tj ET",
                              "<< /Font << /F1 5 0 R >> >>", {kHelvetica});
    ASSERT_EQ(PDEContentGetNumElems(c), 1);
    const PDEText t = PDEElementAsText(PDEContentGetElem(c, 0));
    // One run for each of Tj, ', \" and the final Tj.
    ASSERT_EQ(PDETextGetNumRuns(t), 4);
    // "stays a" has 7 characters and "line" has 4, so the runs start at 0, 7, 11 and 15.
    EXPECT_EQ(PDETextRunGetCharOffset(t, 1), 7);
    EXPECT_EQ(PDETextRunGetNumChars(t, 1), 4);
    // The ' operator returns to the x where the line began, not to where the previous show ended.
    // Each new line then lies one leading of 12 lower: 688, 676, 664.
    EXPECT_NEAR(Fx(PDETextGetTextMatrix(t, kPDETextChar, 7).h), 72, 1e-3);
    EXPECT_NEAR(Fx(PDETextGetTextMatrix(t, kPDETextChar, 7).v), 688, 1e-3);
    EXPECT_NEAR(Fx(PDETextGetTextMatrix(t, kPDETextChar, 11).v), 676, 1e-3);
    EXPECT_NEAR(Fx(PDETextGetTextMatrix(t, kPDETextChar, 15).v), 664, 1e-3);
}

TEST_F(PDEContentTest, FontsSetAgainByNameKeepTheirOwnResources)
{
    // A stream names its fonts again and again; each Tf must give the font its name stands
    // for in the resources of the stream being read (a form's own /F1 is not the page's),
    // and a name without a font gives characters without one, every time.
    const std::string times = "<< /Type /Font /Subtype /Type1 /BaseFont /Times-Roman >>";
    const PDEContent c =
        Read("BT /F1 10 Tf (a) Tj /F2 12 Tf (b) Tj /F1 10 Tf (c) Tj /Gone 9 Tf (d) Tj /F2 12 Tf (e) Tj "
             "/Gone 9 Tf (f) Tj /F1 10 Tf (g) Tj ET /X1 Do BT /F1 10 Tf (h) Tj ET",
             "<< /Font << /F1 5 0 R /F2 6 0 R >> /XObject << /X1 7 0 R >> >>",
             {kHelvetica, times,
              Stream("/Type /XObject /Subtype /Form /BBox [0 0 50 50] /Resources << /Font << /F1 6 0 R >> >>",
                     "BT /F1 10 Tf (i) Tj /F1 11 Tf (j) Tj ET")});
    const auto texts = ElementsOfType(c, kPDEText);
    // Two text objects on the page and, between them, the one inside the form, which the helper
    // also collects in reading order.
    ASSERT_EQ(texts.size(), 3u);
    struct Expected {
        int element;
        int run;
        int fontId;  // 0: no font
        const char* name;
    };
    // Object 5 is Helvetica and 6 is Times. /F1 means 6 inside the form and 5 again after it, so a
    // font remembered by name alone would fail in element 1 or 2.
    const Expected expected[] = {{0, 0, 5, "F1"}, {0, 1, 6, "F2"}, {0, 2, 5, "F1"}, {0, 3, 0, "Gone"},
                                 {0, 4, 6, "F2"}, {0, 5, 0, "Gone"}, {0, 6, 5, "F1"}, {1, 0, 6, "F1"},
                                 {1, 1, 6, "F1"}, {2, 0, 5, "F1"}};
    // Counts the table's rows for each element, so the last loop can show that no run went
    // unlisted.
    std::vector<int> runsSeen(texts.size(), 0);
    for (const Expected& e : expected) {
        SCOPED_TRACE(::testing::Message() << e.element << " " << e.run);
        const PDEText t = PDEElementAsText(texts[static_cast<size_t>(e.element)]);
        ASSERT_LT(e.run, PDETextGetNumRuns(t));
        ++runsSeen[static_cast<size_t>(e.element)];
        const CosObj font = PDETextGetFontCosObj(t, kPDETextRun, e.run);
        // Even without a font the run keeps the name it asked for, which is checked below for both
        // cases.
        if (e.fontId == 0) {
            EXPECT_FALSE(PDETextGetFont(t, kPDETextRun, e.run));
        } else {
            EXPECT_EQ(CosObjGetID(font), e.fontId);
        }
        EXPECT_EQ(ASAtomGetString(t->runs[static_cast<size_t>(e.run)].fontResourceName), e.name);
    }
    for (size_t i = 0; i < texts.size(); ++i) {
        EXPECT_EQ(PDETextGetNumRuns(PDEElementAsText(texts[i])), runsSeen[i]);
    }
}

TEST_F(PDEContentTest, ClippingTextJoinsTheClipAtEndOfText)
{
    // Render mode 7 paints nothing and adds the glyphs to the clip, and this takes effect only at
    // ET.
    const PDEContent c = Read("BT 7 Tr /F1 10 Tf 10 10 Td (Clip) Tj ET 0 0 100 100 re f",
                              "<< /Font << /F1 5 0 R >> >>", {kHelvetica});
    ASSERT_EQ(PDEContentGetNumElems(c), 2);
    const PDEText text = PDEElementAsText(PDEContentGetElem(c, 0));
    EXPECT_EQ(PDETextGetState(text, kPDETextRun, 0).renderMode, 7);
    // The text does not clip itself; only the rectangle drawn after ET is under it.
    EXPECT_FALSE(PDEElementGetClip(text));
    const PDEClip clip = PDEElementGetClip(PDEContentGetElem(c, 1));
    ASSERT_TRUE(clip);
    ASSERT_EQ(PDEClipGetNumElems(clip), 1);
    // The clip holds the text as a text element, not as outlines, so code that walks clip elements
    // must not expect paths alone.
    const PDEText clipText = PDEElementAsText(PDEClipGetElem(clip, 0));
    ASSERT_TRUE(clipText);
    EXPECT_EQ(PDETextGetNumChars(clipText), 4);
}

TEST_F(PDEContentTest, MarkedContentBecomesContainers)
{
    // /Artifact closes before /Span opens, so they are neighbours, while /Tag opens inside /Span
    // and becomes its child. The last two of the three closing EMC find only one container still
    // open.
    const PDEContent c = Read("/Artifact BMC 0 0 1 1 re f EMC /Span << /MCID 3 /ActualText <FEFF0041>>> BDC /Tag /P1 BDC 1 1 1 1 re f EMC EMC EMC",
                              "<< /Properties << /P1 << /Name (layer) >> >> >>");
    ASSERT_EQ(PDEContentGetNumElems(c), 2);
    const PDEContainer artifact = PDEElementAsContainer(PDEContentGetElem(c, 0));
    ASSERT_TRUE(artifact);
    EXPECT_EQ(PDEContainerGetMCTag(artifact), ASAtomFromString("Artifact"));
    EXPECT_EQ(PDEContentGetNumElems(PDEContainerGetContent(artifact)), 1);
    const PDEContainer span = PDEElementAsContainer(PDEContentGetElem(c, 1));
    EXPECT_EQ(CosIntegerValue(CosDictGetKeyString(PDEContainerGetDict(span), "MCID")), 3);
    // A hex string right before the closing ">>" belongs to the dictionary.
    EXPECT_EQ(CosStringValue(CosDictGetKeyString(PDEContainerGetDict(span), "ActualText")), std::string("\xFE\xFF\0A", 4));
    const PDEContainer tag = PDEElementAsContainer(PDEContentGetElem(PDEContainerGetContent(span), 0));
    ASSERT_TRUE(tag);
    // /Tag was given the name /P1 instead of a dictionary, so the entry must come from the
    // Properties resource.
    EXPECT_EQ(CosStringValue(CosDictGetKeyString(PDEContainerGetDict(tag), "Name")), "layer");
    EXPECT_GT(c->skipped, 0);  // the unmatched EMC
}

TEST_F(PDEContentTest, InlineImagesExpandAbbreviationsAndDecode)
{
    // Three images in a row. If the end of one were found in the wrong place, those after it would
    // be lost or damaged too, so the count below checks all the boundaries.
    const std::string raw = std::string("BI /W 4 /H 1 /CS /G /BPC 8 ID ") + "E\x01I\x02" + " EI "
                            "BI /W 2 /H 1 /CS /RGB /BPC 8 /F /AHx /D [1 0 1 0 1 0] ID 10203040506> EI "
                            "BI /W 2 /H 2 /CS /CS0 /BPC 4 ID \x01\x23 EI";
    const PDEContent c = Read(raw, "<< /ColorSpace << /CS0 [/Indexed /DeviceRGB 3 <000000ffffff00ff0000ff00>] >> >>");
    ASSERT_EQ(PDEContentGetNumElems(c), 3);
    const PDEImage gray = PDEElementAsImage(PDEContentGetElem(c, 0));
    const auto g = PDEImageGetData(gray);
    EXPECT_EQ(std::string(g.begin(), g.end()), "E\x01I\x02");  // "EI" inside the data is no end
    // The short keys and values are replaced by the full ones in the dictionary, so readers need
    // to know only one form.
    EXPECT_EQ(CosNameBytes(CosDictGetKeyString(PDEImageGetDict(gray), "ColorSpace")), "DeviceGray");
    const PDEImage hex = PDEElementAsImage(PDEContentGetElem(c, 1));
    EXPECT_EQ(CosNameBytes(CosDictGetKeyString(PDEImageGetDict(hex), "Filter")), "ASCIIHexDecode");
    const auto h = PDEImageGetData(hex);
    // The data has 11 hex digits. An odd last digit is completed with a zero, so the final 6
    // becomes 0x60 and the image gets its full 2 * 3 bytes.
    EXPECT_EQ(std::vector<uint8_t>(h.begin(), h.end()), (std::vector<uint8_t>{0x10, 0x20, 0x30, 0x40, 0x50, 0x60}));
    EXPECT_TRUE(PDEImageGetAttrs(hex).flags & kPDEImageHaveDecode);
    const PDEImage indexed = PDEElementAsImage(PDEContentGetElem(c, 2));
    EXPECT_TRUE(PDEImageGetAttrs(indexed).flags & kPDEImageIsIndexed);
    // Two 4-bit pixels fill one byte, so two rows take 2 bytes. /CS0 is no abbreviation and had to
    // be found in the resources.
    EXPECT_EQ(PDEImageGetDataLen(indexed), 2u);
}

TEST_F(PDEContentTest, FormsUseTheirOwnResourcesAndFallBackToTheParents)
{
    // The page places form 5, which places form 6, which uses a font that only the page's
    // resources name.
    const PDEContent c = Read("q 2 0 0 2 10 10 cm /X1 Do Q",
                              "<< /XObject << /X1 5 0 R >> /Font << /F1 7 0 R >> >>",
                              {Stream("/Type /XObject /Subtype /Form /BBox [0 0 50 50] /Matrix [1 0 0 1 5 5] "
                                      "/Resources << /XObject << /X2 6 0 R >> >>",
                                      "1 0 0 1 3 3 cm /X2 Do"),
                               Stream("/Type /XObject /Subtype /Form /BBox [0 0 10 10]",
                                      "BT /F1 10 Tf (A) Tj ET"),
                               kHelvetica});
    const PDEForm outer = PDEElementAsForm(PDEContentGetElem(c, 0));
    ASSERT_TRUE(outer);
    EXPECT_EQ(PDEElementGetMatrix(outer), (ASFixedMatrix{2 * kASFixedOne, 0, 0, 2 * kASFixedOne, 10 * kASFixedOne, 10 * kASFixedOne}));
    // The form's own /Matrix is kept apart from the matrix that placed it, so whoever needs page
    // positions has to join the two.
    EXPECT_EQ(PDEFormGetMatrix(outer).h, 5 * kASFixedOne);
    const PDEContent outerContent = PDEFormGetContent(outer);
    const PDEForm inner = PDEElementAsForm(PDEContentGetElem(outerContent, 0));
    ASSERT_TRUE(inner);
    // Matrices inside a form start from the form's own space.
    EXPECT_EQ(PDEElementGetMatrix(inner).h, 3 * kASFixedOne);
    const PDEContent innerContent = PDEFormGetContent(inner);
    ASSERT_EQ(PDEContentGetNumElems(innerContent), 1);
    // /F1 is found in the page's resources, the inner forms having none of their own.
    const PDEText text = PDEElementAsText(PDEContentGetElem(innerContent, 0));
    ASSERT_TRUE(text);
    // The number is the page's font object, so the lookup went up through both forms.
    EXPECT_EQ(CosObjGetID(PDETextGetFontCosObj(text, kPDETextRun, 0)), 7);
}

TEST_F(PDEContentTest, ShadingsAndGlyphProceduresRead)
{
    const PDEContent c = Read("q 1 0 0 1 5 5 cm /Sh0 sh Q", "<< /Shading << /Sh0 5 0 R >> >>",
                              {"<< /ShadingType 2 /ColorSpace /DeviceRGB /Coords [0 0 1 0] "
                               "/Function << /FunctionType 2 /Domain [0 1] /C0 [0 0 0] /C1 [1 1 1] /N 1 >> >>",
                               Stream("", "500 0 0 0 450 600 d1 0 0 450 600 re f")});
    const PDEShading sh = PDEElementAsShading(PDEContentGetElem(c, 0));
    ASSERT_TRUE(sh);
    EXPECT_EQ(CosObjGetID(PDEShadingGetCosObj(sh)), 5);
    // The cm before sh is carried in the element's matrix; the shading object itself is left as it
    // is.
    EXPECT_EQ(PDEElementGetMatrix(sh).h, 5 * kASFixedOne);
    const PDEShading made = PDEShadingCreateFromCosObj(PDEShadingGetCosObj(sh), kASFixedIdentity);
    EXPECT_EQ(PDEObjectGetType(made), kPDEShading);

    const CosObj glyph = CosDictGetKeyString(PDDocGetCatalog(m_doc), "Pages");  // any non-stream
    EXPECT_THROW(PDEContentCreateFromCosObj(glyph, CosObj()), PdflError);
    PDDoc doc = PDDocOpenFromMemory(OnePagePdf("", "<< >>", {Stream("", "500 0 0 0 450 600 d1 0 0 450 600 re f")}, "",
                                               "/G 5 0 R"));
    const PDEContent proc = PDEContentCreateFromCosObj(CosDictGetKeyString(PDDocGetCatalog(doc), "G"), CosObj());
    // The operands of d1 in order: the advance in x and y, then the corners of the glyph's box.
    // Index 0 is thus the width and index 5 the top.
    ASSERT_EQ(proc->glyphMetricsCount, 6);
    EXPECT_EQ(proc->glyphMetrics[0], 500 * kASFixedOne);
    EXPECT_EQ(proc->glyphMetrics[5], 600 * kASFixedOne);
    // d1 describes the glyph and paints nothing, so the rectangle is the only element.
    EXPECT_EQ(PDEContentGetNumElems(proc), 1);
}

TEST_F(PDEContentTest, DamagedOperatorsAreSkippedAndTheRestKept)
{
    // Far more operands than an operator can take. re must use the last four, and the surplus must
    // not cost the rectangle.
    std::string flood;
    for (int i = 0; i < 10000; ++i) flood += "1 ";
    const PDEContent c = Read(flood + "0 0 10 10 re f (unclosed l 5 5 m /Name Tf 1 2 3 Tj BT ET q Q Q Q "
                              "[ 1 2 ] 0 d 0 0 1 1 re S 1e999 0 0 1 0 0 cm 2 2 2 2 re f");
    ASSERT_EQ(PDEContentGetNumElems(c), 1);  // the unclosed string swallows the rest
    // The same flood without the open string. Tf lacks its size, Tj gets numbers in place of a
    // string and both Q have nothing to restore; each is passed over, and the two painted
    // rectangles remain.
    const PDEContent d = Read(flood + "0 0 10 10 re f 5 5 m /Name Tf 1 2 3 Tj Q Q [1 2] 0 d 0 0 1 1 re S");
    EXPECT_EQ(PDEContentGetNumElems(d), 2);
    // Skipped operators are counted, so a caller can tell damaged content from sound content even
    // though nothing was thrown.
    EXPECT_GT(d->skipped, 0);
}

}  // namespace
}  // namespace pdfl::testing
