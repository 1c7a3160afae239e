#include "pdfmodel/objects/PDFTextRun.h"
#include "pdfmodel/fonts/PDFFont.h"
#include "pdfmodel/fonts/TextWidthMemo.h"
#include "pdfmodel/objects/RunPageMapping.h"
#include "pdfmodel/objects/RunWidths.h"
#include "pdfmodel/objects/UnitConversions.h"

#include "../fonts/FontFixtureReader.h"
#include "writers/MSWordRecords.h"

#include <gtest/gtest.h>

#include <cstdint>

#include <array>
#include <memory>
#include <vector>

namespace {

// A horizontal run in twips: origin on the baseline, glyph box of the given width.
std::unique_ptr<PDFTextRun> MakeRun(std::u16string text, int x, int width, int baseline = 1000, int size = 240,
                                    int extra = 0) {
    auto run = std::make_unique<PDFTextRun>();
    run->text = std::move(text);
    run->originX = x;
    run->originY = baseline;
    run->size = size;
    run->extraSpacing = extra;
    run->spaceWidth = 60;
    run->quad = {TwipsPoint{x, baseline - size}, TwipsPoint{x + width, baseline - size},
                 TwipsPoint{x + width, baseline + size / 4}, TwipsPoint{x, baseline + size / 4}};
    run->UpdateBounds();
    return run;
}

// Chains the runs in order and returns them.
std::vector<std::unique_ptr<PDFTextRun>> Chain(std::vector<std::unique_ptr<PDFTextRun>> runs) {
    for (std::size_t i = 0; i + 1 < runs.size(); ++i) runs[i]->LinkNext(runs[i + 1].get());
    return runs;
}

std::vector<std::unique_ptr<PDFTextRun>> SingleCharRuns(const std::u16string& text, int gapAfterPrefix = 0) {
    std::vector<std::unique_ptr<PDFTextRun>> runs;
    int x = 0;
    for (char16_t c : text) {
        runs.push_back(MakeRun(std::u16string(1, c), x, 100));
        x += 100;
    }
    // Every run holds one character, as the content reader cuts them for spaced text.
    runs.push_back(MakeRun(u"T", x + gapAfterPrefix, 100));
    return Chain(std::move(runs));
}

}  // namespace

TEST(PDFTextRun, TransformRoundsSizeToWholeHalfPoints) {
    struct Case {
        double points;
        int size;
    };
    for (const Case& c : {Case{0.3, 10}, Case{11.96, 230}, Case{12.0, 240}}) {
        SCOPED_TRACE(c.points);
        PDFTextRun run;
        run.fontSize = static_cast<pdfl::ASFixed>(c.points * 65536);
        run.Transform(pdfl::ASFixedMatrix{pdfl::kASFixedOne, 0, 0, pdfl::kASFixedOne, 0, 0}, 1.0);
        EXPECT_EQ(run.size, c.size);
    }
    EXPECT_EQ(FixedToHalfPoints(12 << 16, 1.5), 36);
}

TEST(PDFTextRun, TransformMapsEveryPointAsTheGeneralTransformDoes) {
    // Upright page matrices take a scale-and-offset route; each point must land where the
    // full matrix transform and the twips conversion put it, at the extremes too.
    const pdfl::ASFixed one = pdfl::kASFixedOne;
    const pdfl::ASFixedMatrix matrices[] = {
        {one, 0, 0, -one, 0, 792 * one},                       // the usual flip
        {3 * one / 2, 0, 0, -3 * one / 2, -17 * one + 5, 0x7FFFFFF},
        {-one, 0, 0, one, INT32_MAX, INT32_MIN},               // mirrored, offsets at the ends
        {INT32_MAX, 0, 0, INT32_MIN, -1, 1},                    // factors at the ends
        {0, -one, one, 0, 10 * one, 20 * one},                  // turned: the general route
    };
    const pdfl::ASFixedPoint points[] = {
        {0, 0}, {one / 2, -one / 2}, {1, -1}, {0x8000, -0x8000}, {123456789, -987654},
        {INT32_MAX, INT32_MIN}, {INT32_MIN, INT32_MAX}, {-0x7FFF, 0x7FFF},
    };
    for (const double scale : {1.0, 0.75, 1.3333}) {
        for (const pdfl::ASFixedMatrix& m : matrices) {
            for (const pdfl::ASFixedPoint& p : points) {
                PDFTextRun run;
                run.originX = p.h;
                run.originY = p.v;
                const std::array<pdfl::ASFixedPoint, 4> glyphQuad{p, pdfl::ASFixedPoint{p.v, p.h},
                                                                  pdfl::ASFixedPoint{0, p.v},
                                                                  pdfl::ASFixedPoint{p.h, 0}};
                const std::array<pdfl::ASFixedPoint, 4> metricsQuad{pdfl::ASFixedPoint{p.h / 3, p.v}, p, p, p};
                run.SetPdfGlyphQuad(glyphQuad);
                run.SetPdfMetricsQuad(metricsQuad);
                EXPECT_EQ(run.hasMetricsQuad, 1);
                run.Transform(m, scale);
                const auto expected = [&](const pdfl::ASFixedPoint& q) {
                    const pdfl::ASFixedPoint t = pdfl::ASFixedMatrixTransform(m, q);
                    return FixedPointToTwips(t.h, t.v, scale);
                };
                SCOPED_TRACE(testing::Message() << scale << " " << m.a << " " << m.d << " " << p.h << " " << p.v);
                EXPECT_EQ((TwipsPoint{run.originX, run.originY}), expected(p));
                for (std::size_t i = 0; i < 4; ++i) {
                    EXPECT_EQ(run.quad[i], expected(glyphQuad[i]));
                    EXPECT_EQ(run.metricsQuad[i], expected(metricsQuad[i]));
                }
            }
        }
    }
}

TEST(PDFTextRun, TransformOfBoxesGivesEveryCornerAndBoundAsTheGeneralTransformDoes) {
    // The reader's boxes of upright text have their corners on two rows and two columns;
    // through an upright page matrix the transform maps two opposite corners only and takes
    // the bounds from them. Every corner, the bounds and the metrics box must be those of
    // mapping each corner on its own, at the extremes too; quads that are not boxes and
    // turned matrices take the general route.
    const pdfl::ASFixed one = pdfl::kASFixedOne;
    const pdfl::ASFixedMatrix matrices[] = {
        {one, 0, 0, -one, 0, 792 * one},                       // the usual flip
        {-one, 0, 0, one, INT32_MAX, INT32_MIN},               // mirrored, offsets at the ends
        {3 * one / 2, 0, 0, -3 * one / 2, -17 * one + 5, 0x7FFFFFF},
        {INT32_MAX, 0, 0, INT32_MIN, -1, 1},                    // factors at the ends
        {0, -one, one, 0, 10 * one, 20 * one},                  // turned: the general route
        {one, one / 4, 0, one, 0, 0},                           // skewed: the general route
    };
    struct Box {
        pdfl::ASFixed x0, y0, x1, y1;
    };
    const Box boxes[] = {
        {72 * one, 700 * one, 80 * one + 123, 690 * one - 7},   // a glyph: top row first
        {80 * one, 690 * one, 72 * one, 700 * one},             // mirrored corners
        {5 * one, 5 * one, 5 * one, 5 * one},                   // a point
        {0, -one / 2, one / 2, 0},
        {INT32_MIN, INT32_MAX, INT32_MAX, INT32_MIN},
        {-0x7FFF, 0x8000, 0x7FFF, -0x8000},
        {123456789, -987654, -987654, 123456789},
    };
    const auto corners = [](const Box& b) {
        return std::array<pdfl::ASFixedPoint, 4>{pdfl::ASFixedPoint{b.x0, b.y0}, pdfl::ASFixedPoint{b.x1, b.y0},
                                                 pdfl::ASFixedPoint{b.x1, b.y1}, pdfl::ASFixedPoint{b.x0, b.y1}};
    };
    for (const double scale : {1.0, 0.75, 1.3333}) {
        for (const pdfl::ASFixedMatrix& m : matrices) {
            for (const Box& glyph : boxes) {
                for (const Box& metrics : boxes) {
                    // The glyph quad a box; the metrics quad a box, then one corner moved off it.
                    for (const bool metricsBox : {true, false}) {
                        std::array<pdfl::ASFixedPoint, 4> metricsQuad = corners(metrics);
                        if (!metricsBox) {
                            metricsQuad[1].v ^= 1;
                        }
                        PDFTextRun run;
                        run.text = u"a";
                        run.fontSize = 10 * one;
                        run.originX = glyph.x0;
                        run.originY = glyph.y1;
                        run.SetPdfGlyphQuad(corners(glyph));
                        run.SetPdfMetricsQuad(metricsQuad);
                        run.Transform(m, scale);
                        const auto expected = [&](const pdfl::ASFixedPoint& q) {
                            const pdfl::ASFixedPoint t = pdfl::ASFixedMatrixTransform(m, q);
                            return FixedPointToTwips(t.h, t.v, scale);
                        };
                        SCOPED_TRACE(testing::Message() << scale << " " << m.a << " " << m.b << " " << m.d << " "
                                                        << glyph.x0 << " " << metrics.x0 << " " << metricsBox);
                        Quad glyphTwips{};
                        for (std::size_t i = 0; i < 4; ++i) {
                            glyphTwips[i] = expected(corners(glyph)[i]);
                            EXPECT_EQ(run.quad[i], glyphTwips[i]);
                            EXPECT_EQ(run.metricsQuad[i], expected(metricsQuad[i]));
                        }
                        EXPECT_EQ(run.bounds, GetQuadRect(glyphTwips));
                        // The metrics box runs along the quad's top edge.
                        run.PlaceMetricsBox(0.8, -0.2);
                        const std::int32_t width =
                            GetDistance(glyphTwips[0].x, glyphTwips[0].y, glyphTwips[1].x, glyphTwips[1].y);
                        EXPECT_EQ(run.metricsBox.x1 - run.metricsBox.x0, width);
                    }
                }
            }
        }
    }
}

TEST(PDFTextRun, TransformTakesTheReadersSpacingFromPointsToTwips) {
    // The reader leaves the space width and the trailing spacing in 16.16 points; the
    // transform turns them into twips (a blank's spacing is measured from its quad instead).
    const pdfl::ASFixed one = pdfl::kASFixedOne;
    struct Case {
        std::u16string text;
        pdfl::ASFixed spaceWidth;
        pdfl::ASFixed trailing;
        double scale;
        std::int32_t twipsSpace;
        std::int32_t twipsExtra;
    };
    for (const Case& c : {Case{u"a", 3 * one, one / 2, 1.0, 60, 10}, Case{u"a", 3 * one, -one, 2.0, 120, -40},
                          Case{u"a", 0, 0, 1.0, 0, 0}}) {
        SCOPED_TRACE(c.twipsSpace);
        PDFTextRun run;
        run.text = c.text;
        run.fontSize = 10 * one;
        run.spaceWidth = c.spaceWidth;
        run.extraSpacing = c.trailing;
        run.Transform(pdfl::ASFixedMatrix{one, 0, 0, one, 0, 0}, c.scale);
        EXPECT_EQ(run.spaceWidth, c.twipsSpace);
        EXPECT_EQ(run.extraSpacing, c.twipsExtra);
    }
    PDFTextRun blank;
    blank.text = u" ";
    blank.fontSize = 10 * one;
    blank.spaceWidth = 2 * one;
    blank.extraSpacing = 7 * one;
    blank.SetPdfGlyphQuad({pdfl::ASFixedPoint{0, 0}, pdfl::ASFixedPoint{5 * one, 0}, pdfl::ASFixedPoint{5 * one, one},
                           pdfl::ASFixedPoint{0, one}});
    blank.Transform(pdfl::ASFixedMatrix{one, 0, 0, one, 0, 0}, 1.0);
    EXPECT_EQ(blank.spaceWidth, 40);
    EXPECT_EQ(blank.extraSpacing, 100 - 40);
}

TEST(PDFTextRun, BlankNeedsWhiteSpaceAndMappedText) {
    EXPECT_FALSE(MakeRun(u"", 0, 0)->IsBlank(true));
    EXPECT_TRUE(MakeRun(u"  ", 0, 100)->IsBlank(false));
    auto unmapped = MakeRun(u" ", 0, 100);
    unmapped->unmapped = 1;
    EXPECT_FALSE(unmapped->IsBlank(false));
    EXPECT_TRUE(unmapped->IsBlank(true));
    EXPECT_TRUE(MakeRun(u",", 0, 10)->IsPunctuation());
    EXPECT_FALSE(MakeRun(u"+", 0, 10)->IsPunctuation());
    EXPECT_FALSE(MakeRun(u"7", 0, 10)->IsPunctuation());
    EXPECT_TRUE(MakeRun(u"a-b", 0, 10)->HasBreakChar());
    EXPECT_FALSE(MakeRun(u"abc", 0, 10)->HasBreakChar());
}

TEST(PDFTextRun, LeadersNeedFiveDotsOrDashes) {
    auto dots = Chain([] {
        std::vector<std::unique_ptr<PDFTextRun>> runs;
        runs.push_back(MakeRun(u"Chapter..", 0, 500));
        runs.push_back(MakeRun(u" ", 500, 60));
        runs.push_back(MakeRun(u"...", 560, 100));
        runs.push_back(MakeRun(u"7", 660, 50));
        return runs;
    }());
    bool dashes = true;
    EXPECT_TRUE(dots[0]->HasLeader(&dashes));
    EXPECT_FALSE(dashes);
    auto fewDots = Chain([] {
        std::vector<std::unique_ptr<PDFTextRun>> runs;
        runs.push_back(MakeRun(u"a..", 0, 100));
        runs.push_back(MakeRun(u"..b", 100, 100));
        return runs;
    }());
    EXPECT_FALSE(fewDots[0]->HasLeader(&dashes));
    auto hyphens = MakeRun(u"-----", 0, 300);
    EXPECT_TRUE(hyphens->HasLeader(&dashes));
    EXPECT_TRUE(dashes);
}

TEST(PDFTextRun, RecognisesNumberPrefixes) {
    struct Case {
        std::u16string prefix;
        int gap;
        bool expected;
    };
    const Case cases[] = {
        {u"1. ", 0, true},  {u"a. ", 0, true},  {u"(a)", 0, true},  {u"ab.", 0, false},
        {u".1", 0, false},  {u"12", 200, true}, {u"12", 20, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.prefix.begin(), c.prefix.end()));
        auto runs = SingleCharRuns(c.prefix);
        if (c.gap > 0) {
            // The gap after the last prefix character, as extra spacing.
            runs[c.prefix.size() - 1]->extraSpacing = c.gap;
        }
        PDFTextRun* body = nullptr;
        EXPECT_EQ(runs[0]->IsNumberPrefix(&body), c.expected);
        if (c.expected) {
            EXPECT_EQ(body, runs.back().get());
        }
    }
}

TEST(PDFTextRun, BulletPrefixFindsItsBody) {
    auto runs = Chain([] {
        std::vector<std::unique_ptr<PDFTextRun>> r;
        r.push_back(MakeRun(u"\u2022", 0, 100));
        r.push_back(MakeRun(u" ", 100, 60));
        r.push_back(MakeRun(u"Item", 300, 400));
        return r;
    }());
    PDFTextRun* body = nullptr;
    EXPECT_TRUE(runs[0]->IsBulletPrefix(&body));
    EXPECT_EQ(body, runs[2].get());
    EXPECT_FALSE(runs[2]->IsBulletPrefix(&body));
}

TEST(PDFTextRun, LineDescriptorGivesTheBoxFourTimesItsDescent) {
    auto run = MakeRun(u"Line", 100, 800, 1000, 240);
    run->quad = {TwipsPoint{100, 900}, TwipsPoint{900, 900}, TwipsPoint{900, 1050}, TwipsPoint{100, 1050}};
    FLOWING_LINE_DESC* desc = run->MakeLineDesc(false);
    ASSERT_NE(desc, nullptr);
    EXPECT_EQ(desc->top, 800);
    EXPECT_EQ(desc->bottom, 1050);
    EXPECT_EQ(desc->baseline, 1000);
    EXPECT_EQ(desc->left, 100);
    EXPECT_EQ(desc->right, 900);
    EXPECT_EQ(desc->textRight, 900);
    EXPECT_EQ(desc->head, run.get());
    EXPECT_EQ(desc->lineSpacing, -1);
    EXPECT_EQ(desc->startsParagraph, 1);
    auto vertical = MakeRun(u"V", 0, 100);
    vertical->direction = kTextTopToBottom;
    EXPECT_EQ(vertical->MakeLineDesc(false), nullptr);
}

TEST(PDFTextRun, DistributeGapFillsNegativeGapsThenBlanks) {
    auto runs = Chain([] {
        std::vector<std::unique_ptr<PDFTextRun>> r;
        r.push_back(MakeRun(u"ab", 0, 200, 1000, 240, -1));
        r.push_back(MakeRun(u" ", 200, 60, 1000, 240, 0));
        r.push_back(MakeRun(u"cd", 260, 200, 1000, 240, 5));
        return r;
    }());
    int amount = 3;
    runs[0]->DistributeGap(&amount);
    EXPECT_EQ(amount, 0);
    EXPECT_EQ(runs[0]->extraSpacing, 0);
    EXPECT_EQ(runs[1]->extraSpacing, 2);
    EXPECT_EQ(runs[2]->extraSpacing, 5);
    amount = -4;
    runs[0]->DistributeGap(&amount);
    EXPECT_EQ(runs[2]->extraSpacing, 3);  // positive gaps give back first
}

TEST(PDFTextRun, ChainBoundsAndBaselineFollowTheLargestRun) {
    auto runs = Chain([] {
        std::vector<std::unique_ptr<PDFTextRun>> r;
        r.push_back(MakeRun(u"small", 0, 300, 1000, 200));
        r.push_back(MakeRun(u"BIG", 300, 400, 1010, 400));
        return r;
    }());
    int y = 0, maxSize = 0;
    ASSERT_TRUE(runs[0]->GetChainBaseline(&y, &maxSize));
    EXPECT_EQ(y, 1010);
    EXPECT_EQ(maxSize, 400);
    int left, top, right, bottom;
    runs[0]->GetChainBounds(&left, &top, &right, &bottom, false);
    EXPECT_EQ(left, 0);
    EXPECT_EQ(right, 700);
    EXPECT_EQ(top, 610);
    EXPECT_EQ(bottom, 1110);
    EXPECT_EQ(runs[0]->CountChainChars(), 8);
}

TEST(PDFTextRun, MergeBlankRunsKeepsOneStretchedBlank) {
    auto runs = Chain([] {
        std::vector<std::unique_ptr<PDFTextRun>> r;
        r.push_back(MakeRun(u"a", 0, 100));
        r.push_back(MakeRun(u" ", 100, 60));
        r.push_back(MakeRun(u" ", 160, 60));
        r.push_back(MakeRun(u"b", 400, 100));
        return r;
    }());
    runs[0]->MergeBlankRuns();
    EXPECT_TRUE(runs[2]->IsDeleted());
    EXPECT_EQ(runs[1]->NextRun(), runs[3].get());
    EXPECT_EQ(runs[1]->quad[1].x, 400);
    EXPECT_EQ(runs[1]->extraSpacing, 300 - 60);
}

TEST(PDFTextRun, AppendSpaceLinksASyntheticBlank) {
    auto a = MakeRun(u"word", 0, 400);
    auto b = MakeRun(u"next", 600, 400);
    auto blank = a->AppendSpace(b.get());
    ASSERT_NE(blank, nullptr);
    EXPECT_EQ(blank->text, u" ");
    EXPECT_EQ(blank->synthetic, 1);
    EXPECT_EQ(a->NextRun(), blank.get());
    EXPECT_EQ(blank->NextRun(), b.get());
    EXPECT_EQ(blank->originX, 400);
    EXPECT_EQ(blank->quad[1].x, 460);
}

TEST(PDFTextRun, RangesOverlapNeedsFortyPercentOfEach) {
    EXPECT_TRUE(RangesOverlap(0, 99, 50, 20, 119, 50));
    EXPECT_FALSE(RangesOverlap(0, 99, 50, 70, 169, 120));
    EXPECT_FALSE(RangesOverlap(0, 99, 500, 0, 99, 500));
}

TEST(PDFTextRun, CharFormatAndMeasureFromTheInstalledFace) {
    FontFixtureReader reader("libreoffice-truetype.pdf");
    reader.ReadText();
    ASSERT_FALSE(reader.usedFonts.empty());
    auto run = MakeRun(u"abc", 0, 500, 1000, 240);
    run->font = reader.usedFonts[0];
    MSWordCharFormat format;
    run->GetCharFormat(&format, 1020);
    EXPECT_EQ(format.size, 24);
    EXPECT_EQ(format.FaceName(), "Liberation Serif");
    EXPECT_EQ(format.baselineShift, 2);
    EXPECT_FALSE(format.bold);
    EXPECT_EQ(format.horizontalScale, 0);
    double plain = 0;
    ASSERT_TRUE(run->MeasureText(&plain, &reader.Context()));
    EXPECT_NEAR(plain, (0.444 + 0.5 + 0.444) * 240, 2);
    run->smallCaps = 1;
    double small = 0;
    ASSERT_TRUE(run->MeasureText(&small, &reader.Context()));
    EXPECT_NEAR(small, (0.722 + 0.667 + 0.667) * 240 * 0.81, 2);
    auto longRun = MakeRun(std::u16string(64, u'x'), 0, 100);
    longRun->font = run->font;
    EXPECT_FALSE(longRun->MeasureText(&plain, nullptr));
}

TEST(PDFTextRun, KeptWidthsGiveWhatMeasuringGives) {
    FontFixtureReader reader("libreoffice-truetype.pdf");
    reader.ReadText();
    ASSERT_FALSE(reader.usedFonts.empty());
    // Enough runs that the kept table grows twice (it starts with room for 2048); every
    // fourth cannot be measured (no font, or 64 characters), and a subscript and a
    // small-caps run are scaled.
    std::vector<std::unique_ptr<PDFTextRun>> runs;
    for (int i = 0; i < 5000; ++i) {
        auto run = MakeRun(i % 4 == 3 ? std::u16string(64, u'x') : u"w" + std::u16string(1 + i % 7, u'a'), 0, 100,
                           1000, 120 + i % 50);
        run->font = i % 8 == 7 ? nullptr : reader.usedFonts[0];
        run->subscript = i % 5 == 1 ? 1 : 0;
        run->smallCaps = i % 6 == 2 ? 1 : 0;
        runs.push_back(std::move(run));
    }
    RunWidths kept;
    // Whether the run's face has its glyphs, asked through the kept widths: of every third
    // run before the table grows, of the others after; the answers survive the growing.
    const auto askGlyphs = [&](const PDFTextRun& run) {
        const bool face = run.font == nullptr || run.font->InstalledFaceHasGlyphs(run.text, run.IsBold(), run.IsItalic());
        double width = 0;
        bool complete = !face;
        run.MeasureText(&width, nullptr, &kept, &complete);
        EXPECT_EQ(complete, face);
    };
    for (int pass = 0; pass < 2; ++pass) {
        for (std::size_t i = 0; i < runs.size(); ++i) {
            const PDFTextRun& run = *runs[i];
            double plain = -1;
            double fromKept = -2;
            const bool measured = run.MeasureText(&plain, nullptr);
            EXPECT_EQ(run.MeasureText(&fromKept, nullptr, &kept), measured);
            EXPECT_EQ(fromKept, plain);
            if (pass == 0 && i % 3 == 0) {
                askGlyphs(run);
            }
        }
    }
    EXPECT_EQ(kept.Size(), runs.size());
    for (const auto& run : runs) {
        askGlyphs(*run);
        const RunWidths::Entry* e = kept.Find(run.get());
        ASSERT_NE(e, nullptr);
        double plain = -1;
        EXPECT_EQ(e->measured, run->MeasureText(&plain, nullptr));
        EXPECT_EQ(e->width, plain);
    }
    PDFTextRun other;
    EXPECT_EQ(kept.Find(&other), nullptr);
    // A chain measured through the kept widths sums the same widths and gaps.
    auto chain = Chain([&] {
        std::vector<std::unique_ptr<PDFTextRun>> r;
        r.push_back(MakeRun(u"one", 0, 300, 1000, 240, -5));
        r.push_back(MakeRun(u" ", 300, 60, 1000, 240, 40));
        r.push_back(MakeRun(u"two", 400, 300, 1000, 240));
        for (auto& run : r) run->font = reader.usedFonts[0];
        r[2]->horizontalScale = 90;
        return r;
    }());
    std::int32_t gap[2] = {}, negative[2] = {}, scaled[2] = {};
    const std::int32_t width = chain[0]->MeasureChain(&gap[0], &negative[0], nullptr, &scaled[0]);
    EXPECT_EQ(chain[0]->MeasureChain(&gap[1], &negative[1], nullptr, &scaled[1], &kept), width);
    EXPECT_EQ(chain[0]->MeasureChain(&gap[1], &negative[1], nullptr, &scaled[1], &kept), width);
    EXPECT_EQ(gap[1], gap[0]);
    EXPECT_EQ(negative[1], negative[0]);
    EXPECT_EQ(scaled[1], scaled[0]);
}

// The font keeps the measures of short texts, found again by what a run holds when it is
// measured. A measure for the statistics (with the document) is always made afresh: each
// run, measured through the memo, before and after any of its inputs changes, gives what
// the fresh measure gives.
TEST(PDFTextRun, KeptFontMeasuresGiveWhatMeasuringAfreshGives) {
    FontFixtureReader reader("libreoffice-truetype.pdf");
    reader.ReadText();
    ASSERT_GE(reader.usedFonts.size(), 1u);
    PDFFont* font = reader.usedFonts[0];
    ASSERT_NE(font->GetWidthMemo(), nullptr);
    PDFDocumentContext* doc = &reader.Context();
    const auto expectSame = [&](const PDFTextRun& run, const char* what) {
        SCOPED_TRACE(what);
        double fresh = -1;
        bool freshComplete = false;
        const bool measured = run.MeasureText(&fresh, doc, nullptr, &freshComplete);
        for (int pass = 0; pass < 2; ++pass) {
            double kept = -2;
            EXPECT_EQ(run.MeasureText(&kept, nullptr), measured);
            EXPECT_EQ(kept, fresh);
            bool complete = !freshComplete;
            kept = -2;
            EXPECT_EQ(run.MeasureText(&kept, nullptr, nullptr, &complete), measured);
            EXPECT_EQ(kept, fresh);
            EXPECT_EQ(complete, freshComplete);
        }
    };
    // One run changed in each input a width reads, one at a time, including changes that
    // keep the text's length and a text that is a prefix of the one before.
    auto run = MakeRun(u"word", 0, 100, 1000, 240);
    run->font = font;
    expectSame(*run, "plain");
    run->text = u"ward";
    expectSame(*run, "one character changed");
    run->text = u"war";
    expectSame(*run, "shorter");
    run->text = u"war一";
    expectSame(*run, "a character the face lacks");
    run->text = u"war";
    run->size = 250;
    expectSame(*run, "size");
    // The flags are bits: each is set through a setter of its own.
    using SetFlag = void (*)(PDFTextRun&, std::uint8_t);
    const SetFlag flags[] = {
        [](PDFTextRun& r, std::uint8_t v) { r.bold = v; },
        [](PDFTextRun& r, std::uint8_t v) { r.italic = v; },
        [](PDFTextRun& r, std::uint8_t v) { r.smallCaps = v; },
        [](PDFTextRun& r, std::uint8_t v) { r.subscript = v; },
        [](PDFTextRun& r, std::uint8_t v) { r.superscript = v; },
        [](PDFTextRun& r, std::uint8_t v) { r.unmapped = v; },
    };
    for (const SetFlag flag : flags) {
        flag(*run, 1);
        expectSame(*run, "flag set");
        flag(*run, 0);
        expectSame(*run, "flag cleared");
    }
    // A blank script run is measured unscaled, but unmapped text is never blank.
    run->text = u" ";
    run->superscript = 1;
    expectSame(*run, "blank superscript");
    run->unmapped = 1;
    expectSame(*run, "unmapped superscript");
    run->unmapped = 0;
    expectSame(*run, "blank superscript again");
    run->superscript = 0;
    run->text = u"wordsmith";
    expectSame(*run, "too long to keep");
    run->text = u"";
    expectSame(*run, "empty");
    run->text = u"word";
    run->font = reader.usedFonts.back();
    expectSame(*run, "another font");
    run->font = nullptr;
    expectSame(*run, "no font");
    // More texts, sizes and styles than the memo has slots, measured twice in another
    // order: slots are taken over and filled again.
    std::vector<std::unique_ptr<PDFTextRun>> runs;
    for (int i = 0; i < 1500; ++i) {
        auto r = MakeRun(std::u16string(1 + i % 7, static_cast<char16_t>(u'a' + i % 26)), 0, 100, 1000, 100 + 10 * (i % 23));
        r->font = font;
        r->bold = i % 3 == 0 ? 1 : 0;
        r->superscript = i % 11 == 4 ? 1 : 0;
        runs.push_back(std::move(r));
    }
    std::vector<double> fresh;
    for (const auto& r : runs) {
        double width = -1;
        r->MeasureText(&width, doc);
        fresh.push_back(width);
    }
    for (int pass = 0; pass < 2; ++pass) {
        for (std::size_t k = 0; k < runs.size(); ++k) {
            const std::size_t i = pass == 0 ? k : runs.size() - 1 - k;
            double width = -2;
            EXPECT_TRUE(runs[i]->MeasureText(&width, nullptr));
            EXPECT_EQ(width, fresh[i]) << "run " << i;
        }
    }
}

// A slot holds one text in one size and style, and none of its neighbours.
TEST(PDFTextRun, WidthMemoSlotHoldsItsKeyAlone) {
    TextWidthMemo memo;
    EXPECT_TRUE(TextWidthMemo::Keeps(u"seven!!"));
    EXPECT_FALSE(TextWidthMemo::Keeps(u"eight!!!"));
    TextWidthMemo::Entry& e = memo.Slot(u"ab", 240, 0);
    EXPECT_FALSE(e.Holds(u"ab", 240, 0));
    e.Take(u"ab", 240, 0);
    e.measured = 1;
    EXPECT_TRUE(e.Holds(u"ab", 240, 0));
    EXPECT_EQ(&memo.Slot(u"ab", 240, 0), &e);
    EXPECT_FALSE(e.Holds(u"a", 240, 0));
    EXPECT_FALSE(e.Holds(u"abc", 240, 0));
    EXPECT_FALSE(e.Holds(std::u16string(u"ab\0", 3), 240, 0));
    EXPECT_FALSE(e.Holds(u"ac", 240, 0));
    EXPECT_FALSE(e.Holds(u"ab", 250, 0));
    EXPECT_FALSE(e.Holds(u"ab", 240, TextWidthMemo::kStyleItalic));
}

// A font measured in a few letters keeps a small table; one measured in many grows its
// table to the bound, and what it held before growing it still holds.
TEST(PDFTextRun, WidthMemoGrowsWithTheLettersMeasuredUpToItsBound) {
    const auto measure = [](TextWidthMemo& memo, std::u16string_view text, std::int32_t size) {
        TextWidthMemo::Entry& e = memo.Slot(text, size, 0);
        if (!e.Holds(text, size, 0)) {
            e.Take(text, size, 0);
            e.width = size * 2.0 + text.front();
            e.measured = 1;
        }
        return e.width;
    };
    TextWidthMemo few;
    for (int round = 0; round < 100; ++round)
        for (char16_t c : std::u16string_view(u"abc"))
            EXPECT_EQ(measure(few, std::u16string_view(&c, 1), 240), 480.0 + c);
    EXPECT_EQ(few.SlotCount(), 16u);

    TextWidthMemo many;
    measure(many, u"x", 240);
    for (int size = 10; size < 2000; size += 10)
        for (char16_t c = u'a'; c <= u'z'; ++c)
            EXPECT_EQ(measure(many, std::u16string_view(&c, 1), size), size * 2.0 + c);
    EXPECT_EQ(many.SlotCount(), 256u);
    // Slots are taken over, never answered wrongly.
    for (int size = 10; size < 2000; size += 10)
        for (char16_t c = u'a'; c <= u'z'; ++c)
            EXPECT_EQ(measure(many, std::u16string_view(&c, 1), size), size * 2.0 + c);
}

TEST(PDFTextRun, LineDescriptorOfAListItemTakesItsBodyApart) {
    // A bullet, a blank and a body set larger: the line's left edge is the bullet's, its
    // body's left edge and baseline the body's; a line without a prefix is its own body.
    auto runs = Chain([] {
        std::vector<std::unique_ptr<PDFTextRun>> r;
        r.push_back(MakeRun(u"\u2022", 100, 100, 1000, 200));
        r.push_back(MakeRun(u" ", 200, 60, 1000, 200));
        r.push_back(MakeRun(u"Item", 400, 400, 1010, 260));
        return r;
    }());
    const FLOWING_LINE_DESC* item = runs[0]->MakeLineDesc(false);
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->left, 100);
    EXPECT_EQ(item->bodyLeft, 400);
    EXPECT_EQ(item->baseline, 1010);
    EXPECT_EQ(item->maxSize, 260);
    EXPECT_EQ(item->bodyMaxSize, 260);
    auto plain = MakeRun(u"Plain", 300, 500, 1000, 240);
    const FLOWING_LINE_DESC* line = plain->MakeLineDesc(false);
    ASSERT_NE(line, nullptr);
    EXPECT_EQ(line->left, 300);
    EXPECT_EQ(line->bodyLeft, 300);
    EXPECT_EQ(line->baseline, 1000);
    EXPECT_EQ(line->bodyMaxSize, 240);
}

// Measuring can answer in the same walk whether the installed face has a glyph of its own
// for every character (the line layout asks both of every run): the answer must be the
// face's own, and the width the plain measure's, with and without kept widths.
TEST(PDFTextRun, GlyphQuestionAnsweredWhileMeasuringIsTheFaceAnswer) {
    FontFixtureReader reader("libreoffice-truetype.pdf");
    reader.ReadText();
    ASSERT_FALSE(reader.usedFonts.empty());
    PDFFont* font = reader.usedFonts[0];
    ASSERT_TRUE(font->InstalledFaceHasGlyphs(u"word", false, false)) << "the pinned font set is missing";
    ASSERT_FALSE(font->InstalledFaceHasGlyphs(u"\u4E00", false, false)) << "the face has the character";
    struct Case {
        const char* name;
        std::u16string text;
        bool hasFont;
        bool smallCaps;
        bool subscript;
    };
    const Case cases[] = {
        {"plain", u"word", true, false, false},
        {"missing", u"\u4E00", true, false, false},
        {"missing after drawn", u"ab\u4E00", true, false, false},
        {"surrogate pair", u"a\U0001D400", true, false, false},
        {"lone surrogate", u"a\xD835", true, false, false},
        {"empty", u"", true, false, false},
        {"64 characters, one missing", std::u16string(63, u'x') + u"\u4E00", true, false, false},
        {"64 characters drawn", std::u16string(64, u'x'), true, false, false},
        {"small capitals, missing", u"a\u4E00", true, true, false},
        {"small capitals", u"word", true, true, false},
        {"subscript", u"word", true, false, true},
        {"no font", u"word", false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto run = MakeRun(c.text, 0, 100, 1000, 240);
        run->font = c.hasFont ? font : nullptr;
        run->smallCaps = c.smallCaps ? 1 : 0;
        run->subscript = c.subscript ? 1 : 0;
        const bool faceAnswer = run->font == nullptr || font->InstalledFaceHasGlyphs(run->text, run->IsBold(), run->IsItalic());
        double plain = -1;
        const bool measured = run->MeasureText(&plain, nullptr);
        double width = -2;
        bool complete = !faceAnswer;
        EXPECT_EQ(run->MeasureText(&width, nullptr, nullptr, &complete), measured);
        EXPECT_EQ(width, plain);
        EXPECT_EQ(complete, faceAnswer);
        // Through kept widths: asked when first measured, then from the kept entry; and
        // asked only after the run was kept without the question.
        RunWidths asked;
        RunWidths later;
        double ignored = 0;
        run->MeasureText(&ignored, nullptr, &later);
        for (RunWidths* kept : {&asked, &asked, &later, &later}) {
            width = -2;
            complete = !faceAnswer;
            EXPECT_EQ(run->MeasureText(&width, nullptr, kept, &complete), measured);
            EXPECT_EQ(width, plain);
            EXPECT_EQ(complete, faceAnswer);
        }
        // A chain with this run in the middle: asking for the face's own glyphs fails it
        // exactly when the run lacks one; otherwise the chain measures as without asking.
        auto chain = Chain([&] {
            std::vector<std::unique_ptr<PDFTextRun>> r;
            r.push_back(MakeRun(u"one", 0, 300, 1000, 240, 5));
            r.push_back(MakeRun(c.text, 300, 100, 1000, 240, -3));
            r.push_back(MakeRun(u"two", 400, 300, 1000, 240));
            for (auto& each : r) each->font = font;
            r[1]->font = run->font;
            r[1]->smallCaps = run->smallCaps;
            r[1]->subscript = run->subscript;
            return r;
        }());
        std::int32_t gap = 0, negative = 0;
        const std::int32_t natural = chain[0]->MeasureChain(&gap, &negative, nullptr, nullptr);
        const std::int32_t expected = faceAnswer ? natural : -1;
        EXPECT_EQ(chain[0]->MeasureChain(&gap, &negative, nullptr, nullptr, nullptr, true), expected);
        RunWidths kept;
        EXPECT_EQ(chain[0]->MeasureChain(&gap, &negative, nullptr, nullptr, &kept, true), expected);
        EXPECT_EQ(chain[0]->MeasureChain(&gap, &negative, nullptr, nullptr, &kept, true), expected);
        EXPECT_EQ(chain[0]->MeasureChain(&gap, &negative, nullptr, nullptr, &kept), natural);
    }
}

// The page emitter makes a line's format once for runs that share it: a run that shares
// another's format gets the same record, and a change of anything the record is made of
// is seen.
TEST(PDFTextRun, RunsSharingAFormatGetTheSameRecord) {
    FontFixtureReader reader("libreoffice-truetype.pdf");
    reader.ReadText();
    ASSERT_FALSE(reader.usedFonts.empty());
    static const char kLink[] = "http://example.com/";
    struct Case {
        const char* name;
        void (*change)(PDFTextRun&);
        bool readByFormat;
    };
    const Case cases[] = {
        {"other letter, place and box", [](PDFTextRun& r) { r.text = u"q"; r.originX += 300; r.quad[1].x += 40; }, false},
        {"no font", [](PDFTextRun& r) { r.font = nullptr; }, true},
        {"size", [](PDFTextRun& r) { r.size += 20; }, true},
        {"bold", [](PDFTextRun& r) { r.bold = 1; }, true},
        {"italic", [](PDFTextRun& r) { r.italic = 1; }, true},
        {"underline", [](PDFTextRun& r) { r.underline = 1; }, true},
        {"strike", [](PDFTextRun& r) { r.strikeOut = 1; }, true},
        {"small capitals", [](PDFTextRun& r) { r.smallCaps = 1; }, true},
        {"shadow", [](PDFTextRun& r) { r.shadow = 1; }, true},
        {"shadow colour", [](PDFTextRun& r) { r.shadowColor = 0x123456; }, true},
        {"shadow offset", [](PDFTextRun& r) { r.shadowOffsetX = 5; r.shadowOffsetY = 7; }, true},
        {"subscript", [](PDFTextRun& r) { r.subscript = 1; }, true},
        {"superscript", [](PDFTextRun& r) { r.superscript = 1; }, true},
        {"colour", [](PDFTextRun& r) { r.textColor = 0xFF; }, true},
        {"baseline", [](PDFTextRun& r) { r.originY -= 40; }, true},
        {"own shift", [](PDFTextRun& r) { r.hasBaselineShift = 1; r.baselineShift = 3; }, true},
        {"spacing", [](PDFTextRun& r) { r.extraSpacing = 30; }, true},
        {"scale", [](PDFTextRun& r) { r.horizontalScale = 80; }, true},
        {"scaling", [](PDFTextRun& r) { r.horizontalScaling = 90 << 16; }, true},
        {"link", [](PDFTextRun& r) { r.linkTarget = kLink; }, true},
    };
    auto base = MakeRun(u"a", 0, 100);
    base->font = reader.usedFonts[0];
    MSWordCharFormat baseFormat;
    base->GetCharFormat(&baseFormat, 1020);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto run = MakeRun(u"a", 0, 100);
        run->font = base->font;
        EXPECT_TRUE(run->SharesCharFormat(*base));
        c.change(*run);
        MSWordCharFormat format;
        run->GetCharFormat(&format, 1020);
        EXPECT_EQ(run->SharesCharFormat(*base), !c.readByFormat);
        EXPECT_EQ(base->SharesCharFormat(*run), !c.readByFormat);
        if (run->SharesCharFormat(*base)) {
            EXPECT_TRUE(format == baseFormat);
        }
    }
}

// The page transform asks a font's installed metrics once for a series of its runs
// through one mapping: every run, in any order of fonts (with none, and a vertical run
// between them), must come out with the quads each corner's mapping gives and the
// metrics box asking its own font gives.
TEST(PDFTextRun, PageTransformGivesEachRunTheMetricsBoxOfItsOwnFont) {
    FontFixtureReader serif("libreoffice-truetype.pdf");
    serif.ReadText();
    FontFixtureReader typewriter("pdftex-typewriter.pdf");
    typewriter.ReadText();
    ASSERT_FALSE(serif.usedFonts.empty());
    ASSERT_GE(typewriter.usedFonts.size(), 2u);
    const std::array<PDFFont*, 4> fonts = {serif.usedFonts[0], typewriter.usedFonts[0], nullptr,
                                           typewriter.usedFonts[1]};

    const auto fixed = [](double points) { return static_cast<pdfl::ASFixed>(points * pdfl::kASFixedOne); };
    const auto point = [&](double x, double y) { return pdfl::ASFixedPoint{fixed(x), fixed(y)}; };
    using FixedQuad = std::array<pdfl::ASFixedPoint, 4>;
    const FixedQuad quads[] = {
        {point(72, 297), point(78, 297), point(78, 309), point(72, 309)},        // upright glyph box
        {point(78, 309), point(72, 309), point(72, 297), point(78, 297)},        // mirrored corners
        {point(72, 297), point(72, 297), point(72, 297), point(72, 297)},        // a point
        {point(72, 297), point(78, 298), point(77, 310), point(71, 309)},        // rotated a little
        {point(72, 297), point(78, 297), point(78, 309), point(72, 308)},        // one corner off
        {point(-32000, 32000), point(32000, 32000), point(32000, -32000), point(-32000, -32000)},  // saturates
    };
    const struct {
        const char* name;
        pdfl::ASFixedMatrix matrix;
        double scale;
    } mappings[] = {
        {"flip", {pdfl::kASFixedOne, 0, 0, -pdfl::kASFixedOne, 0, fixed(792)}, 1.0},
        {"flip at a scale", {pdfl::kASFixedOne, 0, 0, -pdfl::kASFixedOne, 0, fixed(792)}, 0.75},
        {"mirrored and scaled", {-fixed(1.5), 0, 0, -fixed(1.5), fixed(-10.25), fixed(900)}, 1.0},
        {"rotated", {0, pdfl::kASFixedOne, pdfl::kASFixedOne, 0, fixed(3), fixed(-7)}, 1.25},
    };
    // Each font at a series of sizes: the mapping keeps the offsets of the last font and
    // size, and must work them out again when either changes.
    const double sizes[] = {12, 12, 7.5, 30.25, 12};
    int boxes = 0;
    for (const auto& m : mappings) {
        SCOPED_TRACE(m.name);
        const RunPageMapping mapping(m.matrix, m.scale);
        for (std::size_t q = 0; q < std::size(quads); ++q) {
            for (std::size_t k = 0; k < fonts.size() * std::size(sizes); ++k) {
                const std::size_t f = k / std::size(sizes);
                const double points = sizes[k % std::size(sizes)];
                SCOPED_TRACE(testing::Message() << "quad " << q << ", font " << f << ", size " << points);
                PDFTextRun run;
                run.text = u"A";
                run.font = fonts[f];
                run.direction = f == 3 && q == 3 ? kTextBottomToTop : kTextHorizontal;
                run.originX = quads[q][3].h;
                run.originY = quads[q][3].v;
                run.fontSize = fixed(points);
                run.SetPdfGlyphQuad(quads[q]);
                run.SetPdfMetricsQuad(quads[(q + 1) % std::size(quads)]);
                run.Transform(mapping);

                Quad corners{};
                Quad metricsCorners{};
                for (std::size_t i = 0; i < 4; ++i) {
                    corners[i] = mapping(quads[q][i]);
                    metricsCorners[i] = mapping(quads[(q + 1) % std::size(quads)][i]);
                }
                EXPECT_EQ(run.quad, corners);
                EXPECT_EQ(run.metricsQuad, metricsCorners);
                EXPECT_EQ(run.bounds, GetQuadRect(corners));

                auto asked = run.Clone();
                auto& fromFont = static_cast<PDFTextRun&>(*asked);
                fromFont.hasMetricsBox = 0;
                fromFont.metricsBox = {};
                fromFont.UpdateMetricsBox();
                EXPECT_EQ(run.hasMetricsBox, fromFont.hasMetricsBox);
                EXPECT_EQ(run.metricsBox.ToQuad(), fromFont.metricsBox.ToQuad());
                boxes += run.hasMetricsBox;
            }
        }
    }
    EXPECT_GT(boxes, 0);
}
