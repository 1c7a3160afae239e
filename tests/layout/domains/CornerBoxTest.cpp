#include "layout/domains/CornerBox.h"

#include <gtest/gtest.h>

#include <climits>
#include <vector>

// The lane-wise box must be the box TwipsRect::Include gives corner by corner, from any
// start, for corners in any order and at the ends of the range.
TEST(CornerBox, HoldsEveryCornerAsIncludeDoes)
{
    struct Case {
        const char* name;
        TwipsRect start;
        std::vector<Quad> quads;
    };
    const Quad turned{{{500, -20}, {-300, 40}, {700, 900}, {-100, -700}}};
    const Quad extreme{{{INT32_MIN, INT32_MAX}, {INT32_MAX, INT32_MIN}, {0, 0}, {-1, 1}}};
    const Quad flat{{{10, 10}, {10, 10}, {10, 10}, {10, 10}}};
    const Case cases[] = {
        {"nothing added", TwipsRect::Empty(), {}},
        {"one upright quad", TwipsRect::Empty(), {Quad{{{100, 200}, {400, 200}, {400, 350}, {100, 350}}}}},
        {"corners out of order", TwipsRect::Empty(), {turned}},
        {"the ends of the range", TwipsRect::Empty(), {flat, extreme}},
        {"a start wider than the quads", TwipsRect{-5000, -5000, 5000, 5000}, {turned, flat}},
        {"a start the quads widen", TwipsRect{0, 0, 20, 20}, {turned}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        layout::CornerBox box(c.start);
        TwipsRect expected = c.start;
        for (const Quad& q : c.quads) {
            box.Add(q);
            for (const TwipsPoint& p : q) {
                expected.Include(p);
            }
        }
        EXPECT_EQ(box.Get(), expected);
    }
}

// An upright quad added by its two x and two y values gives the box its four corners give,
// in either order of the values and at the ends of the range.
TEST(CornerBox, UprightQuadAsItsFourCorners)
{
    struct Case {
        const char* name;
        TwipsRect start;
        std::int32_t x0, y0, x1, y1;
    };
    const Case cases[] = {
        {"plain box", TwipsRect::Empty(), 100, 200, 400, 350},
        {"values reversed", TwipsRect::Empty(), 400, 350, 100, 200},
        {"x reversed only", TwipsRect{0, 0, 20, 20}, 300, -40, -60, 90},
        {"flat", TwipsRect{-5000, -5000, 5000, 5000}, 10, 10, 10, 10},
        {"the ends of the range", TwipsRect::Empty(), INT32_MIN, INT32_MAX, INT32_MAX, INT32_MIN},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        layout::CornerBox upright(c.start);
        upright.AddUpright(c.x0, c.y0, c.x1, c.y1);
        layout::CornerBox corners(c.start);
        corners.Add(Quad{{{c.x0, c.y0}, {c.x1, c.y0}, {c.x1, c.y1}, {c.x0, c.y1}}});
        EXPECT_EQ(upright.Get(), corners.Get());
    }
}
