/*
 * Builds small clip containers from shapes in device coordinates, runs Simplify against a page
 * rectangle and checks which members survive. A count of zero has two opposite meanings here, told
 * apart by IsEmptyArea: either nothing can show, or no clipping is needed. The later tests cover
 * reference counting, hashing, cloning and removal of members, then the placing, record sharing
 * and opacity of PDFImage. Containers and image records live on the stack, so reaching zero
 * references has to leave them readable.
 */
#include "pdfmodel/objects/PDFClipContainer.h"

#include "pdfmodel/objects/PDFDocumentContext.h"
#include "pdfmodel/objects/PDFImage.h"
#include "pdfmodel/objects/PDFShape.h"
#include "pdfmodel/objects/PDF_IMAGE_DATA.h"

#include <gtest/gtest.h>

namespace {

// A filled rectangle clip member in device points.
std::unique_ptr<PDFShape> RectClip(int left, int top, int right, int bottom, std::int32_t paintOp = kPaintFill,
                                   std::uint32_t hash = 0)
{
    // Corners run left-top, right-top, right-bottom, left-bottom, so devicePoints[0] is the corner
    // the nested-rectangle test later reads back as quad[0].
    auto shape = std::make_unique<PDFShape>();
    shape->paintOp = paintOp;
    shape->pathHash = hash;
    PATH_SEGMENT rect;
    rect.type = kSegRect;
    rect.pointCount = 4;
    rect.devicePoints[0] = {left, top};
    rect.devicePoints[1] = {right, top};
    rect.devicePoints[2] = {right, bottom};
    rect.devicePoints[3] = {left, bottom};
    EXPECT_TRUE(shape->AddSegment(rect, true));
    return shape;
}

// The page's x range and its larger y as top, as the engine passes it in device space.
constexpr TwipsRect kPage{0, 15840, 12240, 0};

}  // namespace

TEST(PDFClipContainer, EvenOddPairOfOneRectangleLeavesNothing)
{
    PDFDocumentContext document;
    PDFClipContainer clip(&document);
    auto member = RectClip(10, 10, 100, 100, kPaintEOFill);
    // Taken as a copy, so the segment handed to AddSegment does not depend on the list being
    // extended.
    PATH_SEGMENT again = member->Segments()[0];
    ASSERT_TRUE(member->AddSegment(again, true));
    ASSERT_TRUE(clip.Add(std::move(member)));
    // Under the even-odd rule a point inside both copies is enclosed twice, an even number, and so
    // counts as outside. The two equal rectangles therefore cancel over their whole area.
    clip.Simplify(kPage, true);
    EXPECT_TRUE(clip.IsEmptyArea());
    EXPECT_EQ(clip.GetCount(), 0);
    EXPECT_EQ(document.GetStatistics().Get(kStatEmptyClipArea), 1);
}

TEST(PDFClipContainer, NestedRectanglesKeepTheInnerOne)
{
    PDFClipContainer clip(nullptr);
    ASSERT_TRUE(clip.Add(RectClip(0, 0, 1000, 1000)));
    ASSERT_TRUE(clip.Add(RectClip(100, 100, 200, 200)));
    // The inner rectangle, 100 to 200, lies wholly within 0 to 1000, so the intersection is the
    // inner one unchanged and the outer member adds nothing.
    clip.Simplify(kPage, true);
    ASSERT_EQ(clip.GetCount(), 1);
    Quad quad;
    ASSERT_TRUE(static_cast<PDFShape*>(clip.GetAt(0))->GetRectangle(&quad, true));
    EXPECT_EQ(quad[0], (TwipsPoint{100, 100}));
}

TEST(PDFClipContainer, RectangleCoveringThePageIsDropped)
{
    PDFClipContainer clip(nullptr);
    // Reaches past the page, 0 to 12240 by 0 to 15840, on all four sides, so it cuts nothing that
    // could be seen.
    ASSERT_TRUE(clip.Add(RectClip(-10, -10, 13000, 16000)));
    clip.Simplify(kPage, true);
    EXPECT_EQ(clip.GetCount(), 0);
    // No members and a non-empty area together mean unclipped; treating this like the cancelled
    // pair above would hide the content.
    EXPECT_FALSE(clip.IsEmptyArea());
}

TEST(PDFClipContainer, OverlappingRectanglesBecomeTheirIntersection)
{
    PDFClipContainer clip(nullptr);
    ASSERT_TRUE(clip.Add(RectClip(0, 0, 100, 100)));
    ASSERT_TRUE(clip.Add(RectClip(50, 50, 150, 150)));
    clip.Simplify(kPage, true);
    ASSERT_EQ(clip.GetCount(), 1);
    TwipsRect box;
    ASSERT_TRUE(static_cast<PDFShape*>(clip.GetAt(0))->GetBounds(&box, true));
    // The larger of the lefts and tops, 50, and the smaller of the rights and bottoms, 100.
    EXPECT_EQ(box, (TwipsRect{50, 50, 100, 100}));
    EXPECT_FALSE(clip.IsEmptyArea());
}

TEST(PDFClipContainer, DisjointRectanglesLeaveNothing)
{
    PDFClipContainer clip(nullptr);
    ASSERT_TRUE(clip.Add(RectClip(0, 0, 100, 100)));
    ASSERT_TRUE(clip.Add(RectClip(200, 200, 300, 300)));
    clip.Simplify(kPage, true);
    EXPECT_TRUE(clip.IsEmptyArea());
    EXPECT_EQ(clip.GetCount(), 0);
}

TEST(PDFClipContainer, SameShapeTwiceKeepsOne)
{
    PDFClipContainer clip(nullptr);
    // A triangle cannot be reduced by rectangle intersection, so dropping the second one depends
    // on recognising equal shapes.
    auto triangle = [] {
        auto shape = std::make_unique<PDFShape>();
        shape->paintOp = kPaintFill;
        // Only the first entry spells out std::tuple; the list takes its element type from it and
        // the other entries convert.
        for (auto [type, x, y] : {std::tuple{kSegMoveTo, 0, 0}, {kSegLineTo, 100, 0}, {kSegLineTo, 50, 80}}) {
            PATH_SEGMENT seg;
            seg.type = type;
            seg.pointCount = 1;
            seg.devicePoints[0] = {x, y};
            EXPECT_TRUE(shape->AddSegment(seg, true));
        }
        return shape;
    };
    ASSERT_TRUE(clip.Add(triangle()));
    ASSERT_TRUE(clip.Add(triangle()));
    clip.Simplify(kPage, true);
    EXPECT_EQ(clip.GetCount(), 1);
    EXPECT_FALSE(clip.IsEmptyArea());
}

TEST(PDFClipContainer, SharedByObjectsUntilTheLastReleases)
{
    PDFClipContainer clip(nullptr);
    {
        // Declared in an inner block so that the shapes are destroyed, and give up their
        // references, while the container still exists.
        PDFShape a, b, c;
        a.SetClipContainer(&clip);
        b.SetClipContainer(&clip);
        c.SetClipContainer(&clip);
        EXPECT_EQ(clip.GetReferenceCount(), 3);
        // One of three holders leaves; a and c still hold the container, so it must not be marked
        // yet.
        b.SetClipContainer(nullptr);
        EXPECT_FALSE(clip.IsDeleted());
    }
    EXPECT_EQ(clip.GetReferenceCount(), 0);
    // Deletion is a mark here, not a release of memory, which is why the container can still be
    // asked.
    EXPECT_TRUE(clip.IsDeleted());
}

TEST(PDFClipContainer, HashAndEqualityFollowTheMembers)
{
    PDFClipContainer a(nullptr), b(nullptr);
    ASSERT_TRUE(a.Add(RectClip(0, 0, 10, 10, kPaintFill, 0x1234)));
    ASSERT_TRUE(b.Add(RectClip(0, 0, 10, 10, kPaintFill, 0x1234)));
    EXPECT_EQ(a.GetHash(), 0x1234u);
    EXPECT_TRUE(a.IsEqual(&b));
    ASSERT_TRUE(b.Add(RectClip(0, 0, 5, 5, kPaintFill, 0x0F00)));
    // Member hashes are combined by exclusive or: 0x1234 ^ 0x0F00 is 0x1D34.
    EXPECT_EQ(b.GetHash(), 0x1234u ^ 0x0F00u);
    EXPECT_FALSE(a.IsEqual(&b));
}

TEST(PDFClipContainer, CloneCopiesChainsOfMembers)
{
    PDFClipContainer clip(nullptr);
    auto first = RectClip(0, 0, 10, 10);
    auto second = RectClip(20, 0, 30, 10);
    // Linked through the raw pointer before ownership moves into the container; moving a
    // unique_ptr leaves the shape at its address, so the link stays valid.
    first->LinkNext(second.get());
    ASSERT_TRUE(clip.Add(std::move(first)));
    ASSERT_TRUE(clip.Add(std::move(second)));
    std::unique_ptr<PDFObject> copy = clip.Clone();
    ASSERT_NE(copy, nullptr);
    auto* cloned = static_cast<PDFClipContainer*>(copy.get());
    ASSERT_EQ(cloned->GetCount(), 2);
    // The link has to lead to the copy's own second member; one copied as it was would point into
    // the source container.
    EXPECT_EQ(cloned->GetAt(0)->next, cloned->GetAt(1));
    // Objects that hold the source do not hold the copy, so its count starts at zero.
    EXPECT_EQ(cloned->GetReferenceCount(), 0);
    EXPECT_TRUE(cloned->IsEqual(&clip));
}

TEST(PDFClipContainer, RemoveDeletedKeepsOrder)
{
    PDFClipContainer clip(nullptr);
    ASSERT_TRUE(clip.Add(RectClip(0, 0, 1, 1)));
    ASSERT_TRUE(clip.Add(RectClip(0, 0, 2, 2)));
    ASSERT_TRUE(clip.Add(RectClip(0, 0, 3, 3)));
    // SetDeleted only marks the member; RemoveDeleted then takes it out and closes the gap.
    clip.GetAt(1)->SetDeleted();
    clip.RemoveDeleted();
    ASSERT_EQ(clip.GetCount(), 2);
    EXPECT_EQ(clip.GetAt(1)->quad[2].x, 0);  // quads are set by Transform; order checked by bounds below
    TwipsRect box;
    ASSERT_TRUE(static_cast<PDFShape*>(clip.GetAt(1))->GetBounds(&box, true));
    EXPECT_EQ(box.right, 3);
    EXPECT_TRUE(clip.HasOnlyPolygons());
    // The members pass to the returned list, leaving the container empty.
    auto detached = clip.DetachAll();
    EXPECT_EQ(detached.size(), 2u);
    EXPECT_EQ(clip.GetCount(), 0);
}

TEST(PDFImage, SetMatrixMapsTheUnitSquare)
{
    PDFImage image;
    // The values are 16.16 fixed point: a square scaled to 100 by 50 and moved to (10, 20).
    // Corners follow (0,0), (1,0), (1,1), (0,1) of the unit square.
    image.SetMatrix({100 * 0x10000, 0, 0, 50 * 0x10000, 10 * 0x10000, 20 * 0x10000});
    const pdfl::ASFixedPoint expected[4] = {{10 * 0x10000, 20 * 0x10000},
                                            {110 * 0x10000, 20 * 0x10000},
                                            {110 * 0x10000, 70 * 0x10000},
                                            {10 * 0x10000, 70 * 0x10000}};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(image.corners[static_cast<size_t>(i)], expected[i]) << i;
    }
    // The matrix flips y as 792 - y, and quads are in twentieths of a point. Corner 0 at (10, 20)
    // gives 10 x 20 = 200 and (792 - 20) x 20 = 15440; corner 3 at y 70 gives 722 x 20 = 14440.
    image.Transform({0x10000, 0, 0, -0x10000, 0, 792 * 0x10000}, 1.0);
    EXPECT_EQ(image.quad[0], (TwipsPoint{200, 15440}));  // lower-left corner of the pixels
    EXPECT_EQ(image.quad[3], (TwipsPoint{200, 14440}));
    EXPECT_EQ(image.fillColor, kColorNone);
}

TEST(PDFImage, CloneSharesTheRecordOrFailsWithoutOne)
{
    PDFImage empty;
    EXPECT_EQ(empty.Clone(), nullptr);

    // Declared before the image so that it outlives the image's reference to it.
    PDF_IMAGE_DATA record;
    PDFImage image;
    image.SetImageData(&record);
    image.rendered = 1;
    {
        std::unique_ptr<PDFObject> copy = image.Clone();
        ASSERT_NE(copy, nullptr);
        // One use for the image and one for its clone; the clone's end gives its use back.
        EXPECT_EQ(record.useCount, 2);
        EXPECT_EQ(static_cast<PDFImage*>(copy.get())->rendered, 1);
    }
    EXPECT_EQ(record.useCount, 1);
}

TEST(PDFImage, TransparentRecordsAreNeverOpaque)
{
    PDF_IMAGE_DATA record;
    PDFImage image;
    image.SetImageData(&record);
    EXPECT_TRUE(image.IsOpaque());
    record.hasTransparency = 1;
    EXPECT_FALSE(image.IsOpaque());
    // Cleared again so that the next check fails on the context alone.
    record.hasTransparency = 0;
    image.SetOpaqueContext(false);
    EXPECT_FALSE(image.IsOpaque());
    EXPECT_FALSE(AddRefImageData(nullptr));
}
