/*
 * Checks the behaviour that page objects share, using small filled or stroked shapes as the
 * examples. The tests cover removal off the page, the opacities and stroke width that follow from
 * a graphics state, the quad and distance helpers, linking into chains, and the counted reference
 * to a clip container. A state has to be set before the stroke width is worked out, and the matrix
 * as well, since the width is mapped through it. The last test holds the shortcut TakePaintOf to
 * the results of that full sequence.
 */
#include "pdfmodel/objects/PDFObject.h"

#include "pdfmodel/objects/PDFClipContainer.h"
#include "pdfmodel/objects/PDFShape.h"

#include <gtest/gtest.h>

namespace {

// Coordinates are in twips. The quad is filled in directly, so the shape has bounds but no path
// segments, and no transform has to run first.
std::unique_ptr<PDFShape> ShapeWithBounds(std::int32_t left, std::int32_t top, std::int32_t right,
                                          std::int32_t bottom, std::int32_t paintOp = kPaintFill)
{
    auto shape = std::make_unique<PDFShape>();
    shape->paintOp = paintOp;
    shape->quad = QuadFromRect({left, top, right, bottom});
    return shape;
}

}  // namespace

TEST(PDFObject, RemoveIfOffPageKeepsAnEighthOfThePageAround)
{
    // Each divisor is an eighth of the page side plus one: 12240 / 8 + 1 = 1531 and 15840 / 8 + 1
    // = 1981. Integer division cuts toward zero, so a right edge of -1530 still gives 0 and the
    // shape stays, while -1531 gives -1 and it goes. On the far side a quotient of 8 is the first
    // to delete.
    struct Case {
        TwipsRect box;
        bool deleted;
    } const cases[] = {
        {{12248, 100, 12300, 200}, true},   // 12248 / 1531 = 8
        {{12247, 100, 12300, 200}, false},
        {{-3000, 100, -1530, 200}, false},  // right / 1531 = 0
        {{-3000, 100, -1531, 200}, true},
        {{100, 15848, 200, 16000}, true},   // top / 1981 = 8
        {{100, -4000, 200, -1981}, true},
        {{100, -4000, 200, -1980}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.box.left);
        auto shape = ShapeWithBounds(c.box.left, c.box.top, c.box.right, c.box.bottom);
        shape->RemoveIfOffPage(12240, 15840);
        EXPECT_EQ(shape->IsDeleted(), c.deleted);
    }
}

TEST(PDFObject, MultiplyBlendHalvesTheFillOpacityOfFilledShapes)
{
    PDFGraphicState state;
    state.isDefault = 0;
    state.blendMode = PDFGraphicState::LookupBlendMode("Multiply");
    state.fillOpacity = 0x8000;
    auto shape = ShapeWithBounds(0, 0, 10, 10, kPaintFill);
    // The fill gets 0.5 from the state, times a factor of 1.0, times one half for the blend mode:
    // 0x8000 becomes 0x4000. The stroke opacity is left at 0x10000.
    shape->SetGraphicState(&state, 0x10000, 0x10000);
    EXPECT_EQ(shape->GetFillOpacity(), 0x4000);
    EXPECT_EQ(shape->GetStrokeOpacity(), 0x10000);
    EXPECT_EQ(shape->opaque, 0);
    ASSERT_NE(shape->GetGraphicState(), nullptr);
}

TEST(PDFObject, NoStateWithAFormFactorIsDefaultButNotOpaque)
{
    auto shape = ShapeWithBounds(0, 0, 10, 10);
    // With no state the factor alone becomes the opacity, and the state pointer stays null. A fill
    // factor below 0x10000 is enough to clear the opaque flag.
    shape->SetGraphicState(nullptr, 0x8000, 0x10000);
    EXPECT_EQ(shape->GetGraphicState(), nullptr);
    EXPECT_EQ(shape->GetFillOpacity(), 0x8000);
    EXPECT_EQ(shape->opaque, 0);
    EXPECT_FALSE(shape->IsOpaque());

    // A second call on the same shape works the flag out afresh: the fill factor is full again, so
    // it returns to 1.
    shape->SetGraphicState(nullptr, 0x10000, 0x8000);
    EXPECT_EQ(shape->opaque, 1);  // the stroke opacity never clears the flag
    EXPECT_TRUE(shape->IsOpaque());
}

TEST(PDFObject, UpdateStrokeWidthMapsTheLineWidthThroughTheMatrix)
{
    auto shape = ShapeWithBounds(0, 0, 10, 10, kPaintStroke);
    PDFGraphicState state;
    state.isDefault = 0;
    state.lineWidth = 0x20000;  // 2 points
    shape->SetGraphicState(&state, 0x10000, 0x10000);
    shape->matrix = {0x18000, 0, 0, 0x18000, 0, 0};  // scale 1.5
    // Needs both the state and the matrix in place. The result is in EMU, 12700 to a point: 2
    // points times 1.5 are 3 points, or 38100.
    shape->UpdateStrokeWidth();
    EXPECT_EQ(shape->strokeWidth, 3 * 12700);
}

TEST(PDFObject, IsPointInQuadTreatsEdgesAsOutsideUnlessWidened)
{
    const Quad quad = QuadFromRect({0, 0, 100, 50});
    // The point lies exactly on the right edge, x = 100. A widening of 1 takes it in, but does not
    // reach x = 150.
    EXPECT_FALSE(IsPointInQuad(quad, {100, 20}, 0));
    EXPECT_TRUE(IsPointInQuad(quad, {100, 20}, 1));
    EXPECT_TRUE(IsPointInQuad(quad, {50, 20}, 0));
    EXPECT_FALSE(IsPointInQuad(quad, {150, 20}, 1));
}

TEST(PDFObject, GetQuadRectTakesEachExtremeFromWhicheverCornerHoldsIt)
{
    // A turned quad puts the extremes at other corners than an upright one.
    const Quad turned{TwipsPoint{50, -10}, TwipsPoint{120, 40}, TwipsPoint{70, 110}, TwipsPoint{0, 60}};
    EXPECT_EQ(GetQuadRect(turned), (TwipsRect{0, -10, 120, 110}));
    // Coordinates at the limits of the type must come through unchanged, so the extremes have to
    // be found by comparing, not by subtracting in 32 bits.
    const Quad extremes{TwipsPoint{INT32_MAX, 0}, TwipsPoint{0, INT32_MIN}, TwipsPoint{INT32_MIN, 0},
                        TwipsPoint{0, INT32_MAX}};
    EXPECT_EQ(GetQuadRect(extremes), (TwipsRect{INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX}));
}

TEST(PDFObject, GetDistanceAlongAnAxisIsTheDifferenceAsTheRootGivesIt)
{
    // Distances along an axis skip the root: each must be what the root of the square
    // gives, up to the largest differences and their saturation.
    struct Case {
        std::int32_t x1, y1, x2, y2, expected;
    };
    // The difference needs more than 32 bits: from INT32_MIN to INT32_MAX it is 4294967295, which
    // is then held to INT32_MAX. Off the axes the root is cut, not rounded up, so (1, 1) gives 1
    // from 1.41.
    const Case cases[] = {
        {0, 0, 0, 0, 0},
        {100, 7, 40, 7, 60},
        {7, -100, 7, 40, 140},
        {INT32_MIN, 5, INT32_MAX, 5, INT32_MAX},  // 2^32 - 1 saturates
        {-1073741824, 0, 1073741823, 0, 2147483647},
        {0, 94906267, 0, 0, 94906267},  // its square is no longer a double exactly
        {0, 0, 3, 4, 5},
        {0, 0, 1, 1, 1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(GetDistance(c.x1, c.y1, c.x2, c.y2), c.expected) << c.x1 << "," << c.y1 << " " << c.x2 << "," << c.y2;
    }
}

TEST(PDFObject, HasSameQuadAllowsSevenTwips)
{
    auto a = ShapeWithBounds(0, 0, 100, 100);
    // Every coordinate is off by exactly 7, some up and some down, and still counts as the same.
    // In the next shape a single coordinate off by 8 is enough to differ.
    auto b = ShapeWithBounds(7, -7, 107, 93);
    auto c = ShapeWithBounds(8, 0, 100, 100);
    EXPECT_TRUE(a->HasSameQuad(b.get()));
    EXPECT_FALSE(a->HasSameQuad(c.get()));
}

TEST(PDFObject, ChainLinksSplitAroundAnUnlinkedObject)
{
    auto a = ShapeWithBounds(0, 0, 1, 1);
    auto b = ShapeWithBounds(0, 0, 1, 1);
    auto c = ShapeWithBounds(0, 0, 1, 1);
    // LinkNext returns the object just linked, which lets the calls be strung together into a, b,
    // c.
    a->LinkNext(b.get())->LinkNext(c.get());
    // Unlink hands back the former successor but does not join the neighbours. A caller that wants
    // the chain whole must link them again, as is done below.
    EXPECT_EQ(b->Unlink(), c.get());
    EXPECT_EQ(a->next, nullptr);
    EXPECT_EQ(c->prev, nullptr);
    a->LinkNext(c.get());
    // Deleting an object also takes it out of its chain, so its predecessor no longer points at
    // it.
    c->SetDeleted();
    EXPECT_TRUE(c->IsDeleted());
    EXPECT_EQ(a->next, nullptr);
}

TEST(PDFObject, CopyToSharesTheClipContainer)
{
    // Declared before the shapes so that it outlives them: they hold a pointer to it and give up
    // their reference when destroyed. Being on the stack, it can still be asked about its deleted
    // mark after the last reference is gone.
    PDFClipContainer clip(nullptr);
    auto original = ShapeWithBounds(0, 0, 1, 1);
    original->SetClipContainer(&clip);
    EXPECT_EQ(clip.GetReferenceCount(), 1);
    {
        std::unique_ptr<PDFObject> copy = original->Clone();
        ASSERT_NE(copy, nullptr);
        EXPECT_EQ(copy->GetClipContainer(), &clip);
        EXPECT_EQ(clip.GetReferenceCount(), 2);
    }
    EXPECT_EQ(clip.GetReferenceCount(), 1);
    EXPECT_FALSE(clip.IsDeleted());
    original.reset();
    EXPECT_TRUE(clip.IsDeleted());
}

TEST(PDFObject, IsEqualComparesStatesOnlyWhenBothAreSet)
{
    auto a = ShapeWithBounds(0, 0, 1, 1);
    auto b = ShapeWithBounds(0, 0, 1, 1);
    EXPECT_TRUE(a->IsEqual(b.get()));
    PDFGraphicState state;
    state.isDefault = 0;
    b->SetGraphicState(&state, 0x10000, 0x10000);
    // A state on one side only makes the shapes unequal, even though their quads and paint are the
    // same.
    EXPECT_FALSE(a->IsEqual(b.get()));
    a->SetGraphicState(&state, 0x10000, 0x10000);
    EXPECT_TRUE(a->IsEqual(b.get()));
    // Changing the local state does not reach the shape b, which was given it earlier. Only a
    // takes the new line join, so the two now differ.
    state.lineJoin = 2;
    a->SetGraphicState(&state, 0x10000, 0x10000);
    EXPECT_FALSE(a->IsEqual(b.get()));
}

// The glyphs of a text run after its first take the first's paint instead of working it
// out again: what they take must be what SetGraphicState and UpdateStrokeWidth give an
// object with the same state, factors, fill, stroke and matrix.
TEST(PDFObject, TakenPaintIsWhatTheStateGives)
{
    PDFGraphicState translucent;
    translucent.isDefault = 0;
    translucent.fillOpacity = 0x8000;
    translucent.strokeOpacity = 0xC000;
    PDFGraphicState multiply;
    multiply.isDefault = 0;
    multiply.blendMode = PDFGraphicState::LookupBlendMode("Multiply");
    PDFGraphicState wideLine;
    wideLine.isDefault = 0;
    wideLine.lineWidth = 3 * 0x10000;
    wideLine.overprintFill = 1;
    struct Case {
        const char* name;
        const PDFGraphicState* state;
        pdfl::ASFixed fillFactor;
        pdfl::ASFixed strokeFactor;
        std::int32_t paintOp;
    } const cases[] = {
        {"no state", nullptr, 0x10000, 0x10000, kPaintFill},
        {"no state, form opacity", nullptr, 0x8000, 0x4000, kPaintFill},
        {"translucent", &translucent, 0x10000, 0x10000, kPaintFill},
        {"multiply, filled", &multiply, 0x10000, 0x10000, kPaintFill},
        {"multiply, stroked", &multiply, 0x10000, 0x8000, kPaintStroke},
        {"wide line, stroked", &wideLine, 0x10000, 0x10000, kPaintStroke},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto first = ShapeWithBounds(0, 0, 10, 10, c.paintOp);
        // Scales by 2 and flips y, so the stroke width has to come out positive from a matrix with
        // a negative entry. The matrix is set before UpdateStrokeWidth reads it.
        first->matrix = {2 * 0x10000, 0, 0, -2 * 0x10000, 0, 0};
        first->SetGraphicState(c.state, c.fillFactor, c.strokeFactor);
        first->UpdateStrokeWidth();
        auto worked = ShapeWithBounds(20, 0, 30, 10, c.paintOp);
        worked->matrix = first->matrix;
        worked->SetGraphicState(c.state, c.fillFactor, c.strokeFactor);
        worked->UpdateStrokeWidth();
        auto taken = ShapeWithBounds(20, 0, 30, 10, c.paintOp);
        taken->matrix = first->matrix;
        // Taking the paint does not replace the matrix assignment above: equal matrices are a
        // condition for the stroke widths to agree.
        taken->TakePaintOf(*first);
        // The state is shared with the first object, so the same pointer is expected here. The
        // other values are compared with those of the shape that worked them out itself.
        EXPECT_EQ(taken->GetGraphicState(), first->GetGraphicState());
        EXPECT_EQ(taken->GetFillOpacity(), worked->GetFillOpacity());
        EXPECT_EQ(taken->GetStrokeOpacity(), worked->GetStrokeOpacity());
        EXPECT_EQ(taken->opaque, worked->opaque);
        EXPECT_EQ(taken->strokeWidth, worked->strokeWidth);
        EXPECT_EQ(taken->IsOpaque(), worked->IsOpaque());
    }
}
