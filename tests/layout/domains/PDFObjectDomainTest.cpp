#include "layout/domains/PDFObjectDomain.h"

#include "tests/layout/LayoutTestPages.h"
#include "tests/layout/MeasuredText.h"

#include "foundation/TextConversions.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

using namespace layouttest;

TEST(PDFObjectDomain, CompactKeepsLiveObjectsAndFramedEmptyDomainsInOrder)
{
    TestPage page;
    PDFTextRun* a = page.Add(RunSpec{u"A", 100, 1000, 100});
    PDFTextRun* dead = page.Add(RunSpec{u"dead", 300, 1000, 100});
    page.Add(std::make_unique<PDFObjectDomain>());
    auto framed = std::make_unique<PDFObjectDomain>();
    framed->SetFrame(false, -1, 0, false, -1, false, -1, 0, 0);
    PDFObjectDomain* framedRaw = page.Add(std::move(framed));
    PDFTextRun* b = page.Add(RunSpec{u"B", 500, 1000, 100});
    (void)page.root.ReleaseObject(1).release();  // leaves a null entry; the run is freed below
    std::unique_ptr<PDFTextRun> owned(dead);
    owned->SetDeleted();
    ASSERT_TRUE(page.root.AddObject(std::move(owned)));

    EXPECT_EQ(page.root.Compact(), 6);
    ASSERT_EQ(page.root.GetCount(), 3);
    EXPECT_EQ(page.root.GetObject(0), a);
    EXPECT_EQ(page.root.GetObject(1), framedRaw);
    EXPECT_EQ(page.root.GetObject(2), b);
}

// A deleted run, with the page compacted after its deletion: what the next Compact must
// see is the run joining a list, not the deletion.
std::unique_ptr<PDFTextRun> DeadRun(TestPage& page)
{
    auto dead = MakeRun(RunSpec{u"dead", 100, 3000, 100});
    dead->SetDeleted();
    page.root.Compact();
    return dead;
}

// A list compacted once is not walked again until a change that can give it something to
// drop: each way such a change is made must be seen by the next Compact, which then drops
// what a plain walk over the list would drop.
TEST(PDFObjectDomain, CompactSeesEveryChangeThatLeavesSomethingToDrop)
{
    struct Case {
        const char* name;
        // Changes the page (run, sub-domain with one run, framed empty sub-domain) after
        // the first Compact.
        void (*change)(TestPage& page, PDFTextRun* run, PDFObjectDomain* sub, PDFObjectDomain* framed);
    };
    const Case cases[] = {
        {"nothing changes", [](TestPage&, PDFTextRun*, PDFObjectDomain*, PDFObjectDomain*) {}},
        {"a run is deleted", [](TestPage&, PDFTextRun* run, PDFObjectDomain*, PDFObjectDomain*) { run->SetDeleted(); }},
        {"an entry is released",
         [](TestPage& page, PDFTextRun*, PDFObjectDomain*, PDFObjectDomain*) {
             EXPECT_TRUE(page.root.AddObject(page.root.ReleaseObject(0)));
         }},
        {"an entry is emptied",
         [](TestPage& page, PDFTextRun*, PDFObjectDomain*, PDFObjectDomain*) { page.root.SetObject(0, nullptr); }},
        {"an entry is replaced by a deleted run",
         [](TestPage& page, PDFTextRun*, PDFObjectDomain*, PDFObjectDomain*) {
             auto dead = DeadRun(page);
             page.root.SetObject(0, std::move(dead));
         }},
        {"a deleted run is added",
         [](TestPage& page, PDFTextRun*, PDFObjectDomain*, PDFObjectDomain*) {
             auto dead = DeadRun(page);
             EXPECT_TRUE(page.root.AddObject(std::move(dead)));
         }},
        {"a run copied from a deleted one is added",
         [](TestPage& page, PDFTextRun*, PDFObjectDomain*, PDFObjectDomain*) {
             auto dead = DeadRun(page);
             EXPECT_TRUE(page.root.AddObject(dead->Clone()));
         }},
        {"an empty domain is added",
         [](TestPage& page, PDFTextRun*, PDFObjectDomain*, PDFObjectDomain*) {
             EXPECT_TRUE(page.root.AddObject(std::make_unique<PDFObjectDomain>()));
         }},
        {"a list with a deleted run is put back",
         [](TestPage& page, PDFTextRun* run, PDFObjectDomain*, PDFObjectDomain*) {
             std::vector<std::unique_ptr<PDFObject>> list = page.root.TakeObjects();
             run->SetDeleted();
             page.root.Compact();  // an empty list, found so after the deletion
             page.root.PutObjects(std::move(list));
         }},
        {"a deleted run is put after the list",
         [](TestPage& page, PDFTextRun*, PDFObjectDomain*, PDFObjectDomain*) {
             std::vector<std::unique_ptr<PDFObject>> more;
             more.push_back(DeadRun(page));
             page.root.PutObjects(std::move(more));
         }},
        {"the sub-domain's run is deleted and the sub-domain compacted",
         [](TestPage& page, PDFTextRun*, PDFObjectDomain* sub, PDFObjectDomain*) {
             sub->GetObject(0)->SetDeleted();
             page.root.Compact();  // the sub-domain still holds an entry
             sub->Compact();
         }},
        {"the sub-domain's list is taken",
         [](TestPage& page, PDFTextRun*, PDFObjectDomain* sub, PDFObjectDomain*) {
             for (auto& o : sub->TakeObjects()) {
                 EXPECT_TRUE(page.root.AddObject(std::move(o)));
             }
         }},
        {"the sub-domain is emptied",
         [](TestPage&, PDFTextRun*, PDFObjectDomain* sub, PDFObjectDomain*) { sub->DeleteAll(); }},
        {"the sub-domain's empty entry is cleared",
         [](TestPage& page, PDFTextRun*, PDFObjectDomain* sub, PDFObjectDomain*) {
             EXPECT_TRUE(page.root.AddObject(sub->ReleaseObject(0)));
             page.root.Compact();  // the sub-domain still holds an entry
             sub->DeleteAll();
         }},
        {"the sub-domain's run moves out",
         [](TestPage& page, PDFTextRun*, PDFObjectDomain* sub, PDFObjectDomain*) {
             sub->MoveObjectsTo(&page.root, -1);
         }},
        {"the framed domain becomes a copy of an unframed one",
         [](TestPage&, PDFTextRun*, PDFObjectDomain*, PDFObjectDomain* framed) {
             const PDFObjectDomain plain;
             framed->Copy(&plain);
         }},
    };
    // Objects are moved rather than destroyed in the changes: destroying one may itself
    // count as a change and hide the one under test.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestPage page;
        PDFTextRun* run = page.Add(RunSpec{u"run", 100, 1000, 100});
        auto sub = std::make_unique<PDFObjectDomain>();
        ASSERT_TRUE(sub->AddObject(MakeRun(RunSpec{u"inner", 100, 2000, 100})));
        PDFObjectDomain* subRaw = page.Add(std::move(sub));
        auto framed = std::make_unique<PDFObjectDomain>();
        framed->SetFrame(false, -1, 0, false, -1, false, -1, 0, 0);
        PDFObjectDomain* framedRaw = page.Add(std::move(framed));
        page.Add(RunSpec{u"last", 100, 4000, 100});
        page.root.Compact();
        ASSERT_EQ(page.root.GetCount(), 4);

        c.change(page, run, subRaw, framedRaw);
        // What a walk over the list keeps, in order.
        std::vector<const PDFObject*> kept;
        for (int i = 0; i < page.root.GetCount(); ++i) {
            const PDFObject* o = page.root.GetObject(i);
            if (o != nullptr && !PDFObjectDomain::IsDropped(*o)) {
                kept.push_back(o);
            }
        }
        const int before = page.root.GetCount();
        EXPECT_EQ(page.root.Compact(), before);
        std::vector<const PDFObject*> after;
        for (int i = 0; i < page.root.GetCount(); ++i) {
            after.push_back(page.root.GetObject(i));
        }
        EXPECT_EQ(after, kept);
        if (std::string_view(c.name) != "nothing changes") {
            EXPECT_LT(after.size(), static_cast<std::size_t>(before));
        }
    }
}

TEST(PDFObjectDomain, AddObjectDoublesTheCapacity)
{
    PDFObjectDomain domain;
    const int expected[] = {1, 2, 4, 4, 8};
    for (int i = 0; i < 5; ++i) {
        SCOPED_TRACE(i);
        ASSERT_TRUE(domain.AddObject(MakeRun(RunSpec{u"x", 100 * i, 1000, 50})));
        EXPECT_EQ(domain.GetCapacity(), expected[i]);
        EXPECT_EQ(domain.GetObject(i)->parent, &domain);
    }
    EXPECT_EQ(domain.GetObject(5), nullptr);
    EXPECT_EQ(domain.GetObject(-1), nullptr);
}

TEST(PDFObjectDomain, CloneCopiesChainsButNotDeletedObjectsOrLinks)
{
    TestPage page;
    PDFTextRun* c = page.Add(RunSpec{u"C", 300, 1000, 100, 240, 60, 0, 3});
    PDFTextRun* a = page.Add(RunSpec{u"A", 100, 1000, 100, 240, 60, 0, 1});
    PDFTextRun* gone = page.Add(RunSpec{u"gone", 900, 1000, 100});
    PDFTextRun* b = page.Add(RunSpec{u"B", 200, 1000, 100, 240, 60, 0, 2});
    a->LinkNext(b);
    b->LinkNext(c);
    gone->SetDeleted();
    page.root.textBoxShapeId = 7;
    tLink link{0, 0, 100, 100, "https://example.org/"};
    page.root.AddLink(std::move(link));

    std::unique_ptr<PDFObjectDomain> copy = page.root.CloneDomain();
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->GetLinkCount(), 0);
    EXPECT_EQ(copy->textBoxShapeId, -1);
    EXPECT_TRUE(copy->IsPageRoot());
    EXPECT_EQ(copy->GetRoot(), copy.get());
    ASSERT_EQ(copy->GetCount(), 3);
    const auto* head = static_cast<const PDFTextRun*>(copy->GetObject(0));
    EXPECT_NE(head, a);
    EXPECT_EQ(ChainText(head), u"A|B|C");
    EXPECT_EQ(head->parent, copy.get());
}

TEST(PDFObjectDomain, TakeAsCopyGivesWhatCloneGivesAndEmptiesTheSource)
{
    // Chains out of list order, a deleted run, a run chained off a deleted head, a nested
    // domain with a chain of its own, and root fields set by earlier passes.
    auto build = [](TestPage& page) {
        PDFTextRun* c = page.Add(RunSpec{u"C", 300, 1000, 100, 240, 60, 0, 3});
        PDFTextRun* a = page.Add(RunSpec{u"A", 100, 1000, 100, 240, 60, 0, 1});
        PDFTextRun* gone = page.Add(RunSpec{u"gone", 900, 1000, 100});
        PDFTextRun* b = page.Add(RunSpec{u"B", 200, 1000, 100, 240, 60, 0, 2});
        PDFTextRun* after = page.Add(RunSpec{u"after", 1000, 1000, 100});
        a->LinkNext(b);
        b->LinkNext(c);
        gone->LinkNext(after);
        gone->SetDeleted();
        auto box = std::make_unique<PDFObjectDomain>();
        auto x = MakeRun(RunSpec{u"x", 100, 3000, 100});
        auto y = MakeRun(RunSpec{u"y", 200, 3000, 100});
        x->LinkNext(y.get());
        ASSERT_TRUE(box->AddObject(std::move(y)));
        ASSERT_TRUE(box->AddObject(std::move(x)));
        page.Add(std::move(box));
        page.Add(MakeShape(kPaintFill, {RectSegment({1000, 3000, 2000, 3100})}, 0));
        page.root.SetPadding(1, 2, 3, 4);
        page.root.bounds = TwipsRect{5, 6, 7, 8};
    };
    auto describe = [](const PDFObjectDomain& domain) {
        std::vector<std::string> lines;
        auto walk = [&](auto& self, const PDFObjectDomain& d, const std::string& indent) -> void {
            for (int i = 0; i < d.GetCount(); ++i) {
                const PDFObject* o = d.GetObject(i);
                std::string line = indent + std::to_string(o->GetType()) + " " + std::to_string(o->bounds.left) +
                                   (o->prev != nullptr ? " prev" : "") + (o->next != nullptr ? " next" : "");
                if (o->GetType() == kPDFTextRun)
                    line += " " + Utf16ToUtf8(static_cast<const PDFTextRun*>(o)->text);
                EXPECT_EQ(o->parent, &d);
                lines.push_back(line);
                if (IsDomainKind(o))
                    self(self, *static_cast<const PDFObjectDomain*>(o), indent + "  ");
            }
        };
        walk(walk, domain, "");
        return lines;
    };

    TestPage cloned;
    build(cloned);
    const std::unique_ptr<PDFObjectDomain> clone = cloned.root.CloneDomain();
    TestPage taken;
    build(taken);
    const std::unique_ptr<PDFObjectDomain> copy = taken.root.TakeAsCopy();
    ASSERT_NE(clone, nullptr);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(describe(*copy), describe(*clone));
    ASSERT_EQ(copy->GetCount(), 6);
    EXPECT_EQ(ChainText(static_cast<const PDFTextRun*>(copy->GetObject(0))), u"A|B|C");
    EXPECT_EQ(ChainText(static_cast<const PDFTextRun*>(copy->GetObject(3))), u"after");
    EXPECT_EQ(copy->GetCapacity(), clone->GetCapacity());
    EXPECT_EQ(copy->paddingBottom, 4);
    EXPECT_EQ(copy->bounds.left, 5);
    EXPECT_TRUE(copy->IsPageRoot());
    EXPECT_EQ(copy->GetRoot(), copy.get());
    EXPECT_EQ(taken.root.GetCount(), 0);

    // The copy's own fields may come from another domain (the page as it stood earlier).
    TestPage again;
    build(again);
    PDFObjectDomain fields;
    fields.SetPadding(9, 9, 9, 9);
    const std::unique_ptr<PDFObjectDomain> withFields = again.root.TakeAsCopy(&fields);
    ASSERT_NE(withFields, nullptr);
    EXPECT_EQ(withFields->paddingLeft, 9);
    EXPECT_EQ(describe(*withFields), describe(*clone));
}

TEST(PDFObjectDomain, MoveObjectsIntoTakesTextAtHalfAndOtherObjectsAtNearlyAll)
{
    struct Case {
        bool wholeOnly;
        bool runMoves;
        bool shapeMoves;
    };
    for (const Case& c : {Case{false, true, false}, Case{true, false, false}}) {
        SCOPED_TRACE(c.wholeOnly);
        TestPage page;
        // Run box 1000..2000 x 820..1060; the area takes 60 % of its width.
        PDFTextRun* run = page.Add(RunSpec{u"run", 1000, 1000, 1000});
        // Shape box 1000..2000 x 3000..3100; the area takes 98 % of it.
        page.Add(MakeShape(kPaintFill, {RectSegment({1000, 3000, 2000, 3100})}, 0));
        PDFObjectDomain target;
        MoveRequest request;
        request.wholeOnly = c.wholeOnly;
        ASSERT_TRUE(page.root.MoveObjectsInto(&target, TwipsRect{0, 0, 1600, 2000}, &request));
        MoveRequest request2;
        request2.wholeOnly = c.wholeOnly;
        ASSERT_TRUE(page.root.MoveObjectsInto(&target, TwipsRect{1020, 2000, 3000, 4000}, &request2));
        const bool runMoved = run->parent == &target;
        EXPECT_EQ(runMoved, c.runMoves);
        EXPECT_EQ(request2.shapes, c.shapeMoves ? 1 : 0);
        page.root.Compact();
    }
}

// A box wholly inside the area, its edges on the area's included, has all of its share
// inside; a twip out on any side and it has less, which a whole-only move refuses.
TEST(PDFObjectDomain, MoveObjectsIntoCountsBoxesWhollyInsideToTheTwip)
{
    struct Case {
        const char* name;
        TwipsRect area;
        bool wholeOnly;
        int moved;
        int whollyInside;
    };
    // The run's box is 1000..2000 x 820..1060.
    const Case cases[] = {
        {"the box itself", TwipsRect{1000, 820, 2000, 1060}, true, 1, 1},
        {"far around it", TwipsRect{0, 0, 5000, 5000}, true, 1, 1},
        {"a twip short on the left", TwipsRect{1001, 820, 2000, 1060}, true, 0, 0},
        {"a twip short on the bottom", TwipsRect{1000, 820, 2000, 1059}, true, 0, 0},
        {"a twip short, half taken", TwipsRect{1000, 821, 2000, 1060}, false, 1, 0},
        {"an inverted area", TwipsRect{2000, 1060, 1000, 820}, false, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestPage page;
        PDFTextRun* run = page.Add(RunSpec{u"run", 1000, 1000, 1000});
        ASSERT_EQ(GetQuadRect(run->hasMetricsQuad != 0 ? run->metricsQuad : run->quad),
                  (TwipsRect{1000, 820, 2000, 1060}));
        PDFObjectDomain target;
        MoveRequest request;
        request.wholeOnly = c.wholeOnly;
        ASSERT_TRUE(page.root.MoveObjectsInto(&target, c.area, &request));
        EXPECT_EQ(request.moved, c.moved);
        EXPECT_EQ(request.whollyInside, c.whollyInside);
        EXPECT_EQ(run->parent == &target, c.moved == 1);
        page.root.Compact();
    }
}

// Only the candidates are looked at. The region split files every run's box once and may
// hand the boxes to the move, which then measures each candidate by the box given instead
// of taking it from the quads again.
TEST(PDFObjectDomain, MoveObjectsIntoLooksOnlyAtTheCandidatesWhenGiven)
{
    struct Case {
        const char* name;
        std::optional<TwipsRect> given;  // the right run's box as handed to the move
        bool moves;
    };
    const Case cases[] = {
        {"no boxes given", std::nullopt, true},
        {"its own box", TwipsRect{3000, 820, 4000, 1060}, true},
        {"a box outside the area", TwipsRect{6000, 820, 7000, 1060}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestPage page;
        PDFTextRun* left = page.Add(RunSpec{u"left", 1000, 1000, 1000});   // box 1000..2000
        PDFTextRun* right = page.Add(RunSpec{u"right", 3000, 1000, 1000});  // box 3000..4000
        PDFObjectDomain target;
        MoveRequest request;
        request.textOnly = true;
        request.onlyCandidates = true;
        const int candidates[] = {1};
        request.candidates = candidates;
        const TwipsRect boxes[] = {TwipsRect::Empty(), c.given.value_or(TwipsRect::Empty())};
        if (c.given) {
            request.candidateBoxes = boxes;
        }
        ASSERT_TRUE(page.root.MoveObjectsInto(&target, TwipsRect{0, 0, 5000, 2000}, &request));
        EXPECT_EQ(request.considered, c.moves ? 1 : 0);
        EXPECT_EQ(right->parent == &target, c.moves);
        EXPECT_EQ(left->parent, &page.root);
        page.root.Compact();
    }
}

// A text-only move over candidates whose boxes are given (the region split's) takes the
// runs into the target by a way of its own: it decides, counts and leaves every list as
// the move that measures each candidate itself.
TEST(PDFObjectDomain, MoveObjectsIntoWithGivenBoxesMovesAsWithoutThem)
{
    // Each run is 1000 wide on the baseline 1000: its box is x..x+1000 x 820..1060.
    struct Case {
        const char* name;
        TwipsRect area;
        bool heldObjects;  // the target holds a run and a sub-domain already
        bool secondArea;   // a second move takes from the same list after the first
        bool wholeOnly = false;
    };
    const Case cases[] = {
        {"a wide area", TwipsRect{0, 0, 9000, 2000}, false, false},
        {"cutting runs at and past half", TwipsRect{1500, 0, 4600, 2000}, false, false},
        {"a twip under half of a run", TwipsRect{0, 0, 1499, 2000}, false, false},
        {"a degenerate area on a run's edge", TwipsRect{2000, 820, 2000, 1060}, false, false},
        {"an inverted area", TwipsRect{9000, 2000, 0, 0}, false, false},
        {"an area meeting nothing", TwipsRect{0, 5000, 9000, 6000}, false, false},
        {"a target with objects of its own", TwipsRect{0, 0, 3400, 2000}, true, false},
        {"two areas one after the other", TwipsRect{0, 0, 3400, 2000}, false, true},
        {"whole runs only", TwipsRect{1500, 0, 4600, 2000}, false, false, true},
    };
    // Runs A..I with one of every kind a move passes over; A-B and C-D chained.
    const auto build = [](TestPage& page) {
        PDFTextRun* a = page.Add(RunSpec{u"A", 1000, 1000, 1000, 240, 60, kTextHorizontal, 1});
        PDFTextRun* b = page.Add(RunSpec{u"B", 2000, 1000, 1000, 240, 60, kTextHorizontal, 2});
        PDFTextRun* c = page.Add(RunSpec{u"C", 3000, 1000, 1000, 240, 60, kTextHorizontal, 3});
        PDFTextRun* d = page.Add(RunSpec{u"D", 4000, 1000, 1000, 240, 60, kTextHorizontal, 4});
        a->LinkNext(b);
        c->LinkNext(d);
        page.Add(RunSpec{u"E", 1200, 1000, 1000, 240, 60, kTextTopToBottom, 5});
        page.Add(RunSpec{u"F", 1400, 1000, 1000, 240, 60, kTextHorizontal, 6})->textShape = 1;
        page.Add(RunSpec{u"G", 1600, 1000, 1000, 240, 60, kTextHorizontal, 7})->SetDeleted();
        page.Add(RunSpec{u"H", 1800, 1000, 1000, 240, 60, kTextHorizontal, -1});
        page.Add(MakeShape(kPaintFill, {RectSegment({1000, 900, 2000, 1000})}, 0, 0, 8));
        page.Add(RunSpec{u"I", 5000, 1000, 1000, 240, 60, kTextHorizontal, 9});
        page.Add(RunSpec{u"J", 6000, 1000, 1000, 240, 60, kTextHorizontal, 10});
        (void)page.root.ReleaseObject(page.root.GetCount() - 1);  // an empty entry
    };
    // What a move left: the target's list with each object's owner and chain, then which
    // entries of the page are empty.
    const auto describe = [](const PDFObjectDomain& root, const PDFObjectDomain& target) {
        std::string out;
        for (int i = 0; i < target.GetCount(); ++i) {
            const PDFObject* o = target.GetObject(i);
            out += o->GetType() == kPDFTextRun ? Utf16ToUtf8(static_cast<const PDFTextRun*>(o)->text) : "*";
            out += o->parent == &target ? "" : "!";
            out += o->prev != nullptr ? "<" : "";
            out += o->next != nullptr ? ">" : "";
            if (o->GetType() == kPDFObjectDomain) {
                const auto* sub = static_cast<const PDFObjectDomain*>(o);
                out += sub->GetObject(0)->parent == sub ? "(owned)" : "(astray)";
            }
            out += ' ';
        }
        out += "| ";
        for (int i = 0; i < root.GetCount(); ++i) {
            out += root.GetObject(i) == nullptr ? '_' : 'o';
        }
        out += target.IsPageRoot() ? " root" : " region";
        out += target.IsShapeJoining() ? " joining" : "";
        const TwipsRect box = GetQuadRect(target.quad);
        out += " " + std::to_string(box.left) + "," + std::to_string(box.right);
        return out;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string results[2];
        for (const bool given : {false, true}) {
            TestPage page;
            build(page);
            std::vector<int> candidates;
            std::vector<TwipsRect> boxes(static_cast<std::size_t>(page.root.GetCount()));
            for (int i = 0; i < page.root.GetCount(); ++i) {
                const PDFObject* o = page.root.GetObject(i);
                if (o != nullptr) {
                    candidates.push_back(i);
                    const auto* run = o->GetType() == kPDFTextRun ? static_cast<const PDFTextRun*>(o) : nullptr;
                    boxes[static_cast<std::size_t>(i)] =
                        GetQuadRect(run != nullptr && run->hasMetricsQuad != 0 ? run->metricsQuad : o->quad);
                }
            }
            PDFObjectDomain target;
            PDFObjectDomain stray;  // an owner the held objects are not in
            if (c.heldObjects) {
                ASSERT_TRUE(target.AddObject(MakeRun(RunSpec{u"K", 100, 1000, 100})));
                auto sub = std::make_unique<PDFObjectDomain>();
                ASSERT_TRUE(sub->AddObject(MakeRun(RunSpec{u"L", 100, 2000, 100})));
                sub->GetObject(0)->parent = &stray;
                ASSERT_TRUE(target.AddObject(std::move(sub)));
                target.GetObject(0)->parent = &stray;
            }
            std::string& result = results[given ? 1 : 0];
            const auto move = [&](PDFObjectDomain& into, const TwipsRect& area) {
                MoveRequest request;
                request.textOnly = true;
                request.wholeOnly = c.wholeOnly;
                request.onlyCandidates = true;
                request.candidates = candidates;
                if (given) {
                    request.candidateBoxes = boxes;
                }
                ASSERT_TRUE(page.root.MoveObjectsInto(&into, area, &request));
                result += describe(page.root, into);
                for (const int count : {request.moved, request.whollyInside, request.considered, request.characters,
                                        request.shapes}) {
                    result += " " + std::to_string(count);
                }
                result += "; ";
            };
            move(target, c.area);
            if (c.secondArea) {
                PDFObjectDomain second;
                move(second, TwipsRect{0, 0, 9000, 2000});
            }
            page.root.Compact();
        }
        EXPECT_EQ(results[1], results[0]);
    }
}

TEST(PDFObjectDomain, ApplyLinksGivesTheLastLinkCoveringHalf)
{
    TestPage page;
    PDFTextRun* both = page.Add(RunSpec{u"both", 1000, 1000, 1000});       // box 1000..2000 x 820..1060
    PDFTextRun* little = page.Add(RunSpec{u"little", 5000, 1000, 1000});   // box 5000..6000
    page.root.AddLink(tLink{1500, 0, 3000, 2000, "first"});
    page.root.AddLink(tLink{900, 0, 2100, 2000, "second"});
    page.root.AddLink(tLink{5600, 0, 7000, 2000, "forty"});
    page.root.ApplyLinks();
    ASSERT_NE(both->linkTarget, nullptr);
    EXPECT_STREQ(both->linkTarget, "second");
    EXPECT_EQ(little->linkTarget, nullptr);
    EXPECT_EQ(page.root.GetLink(3), nullptr);
}

TEST(PDFObjectDomain, ApplyLinksReachesATallBoxWhoseTopLiesFarAboveTheArea)
{
    TestPage page;
    PDFTextRun* tall = page.Add(RunSpec{u"turned", 1000, 1000, 4000, 240, 60, kTextTopToBottom});
    PDFTextRun* word = page.Add(RunSpec{u"word", 1000, 9000, 600});
    const TwipsRect box = GetQuadRect(tall->quad);
    ASSERT_GT(box.Height(), 3000);
    ASSERT_LT(box.right, 2000);
    // The area holds the lower 60 % of the turned run and the word below it.
    const std::int32_t from = box.top + box.Height() * 2 / 5;
    page.root.AddLink(tLink{box.left - 10, from, 2000, 9500, "lower"});
    // A later area over the upper 40 % only: too little of the run to take it.
    page.root.AddLink(tLink{box.left - 10, box.top - 10, box.right + 10, from, "upper"});
    page.root.ApplyLinks();
    ASSERT_NE(tall->linkTarget, nullptr);
    EXPECT_STREQ(tall->linkTarget, "lower");
    ASSERT_NE(word->linkTarget, nullptr);
    EXPECT_STREQ(word->linkTarget, "lower");
}

TEST(PDFObjectDomain, SetPageBoxBeyondThePageMarksTheDomainDeleted)
{
    PDFObjectDomain inside;
    inside.SetPageBox(TwipsRect{100, 100, 200, 200}, kPageWidth, kPageHeight, 1.0);
    EXPECT_FALSE(inside.IsDeleted());
    PDFObjectDomain beyond;
    beyond.SetPageBox(TwipsRect{kPageWidth * 3, 100, kPageWidth * 4, 200}, kPageWidth, kPageHeight, 1.0);
    EXPECT_TRUE(beyond.IsDeleted());
}

TEST(PDFObjectDomain, RemoveObjectsOutsideKeepsOnlyWhollyInsideObjects)
{
    TestPage page;
    page.Add(RunSpec{u"in", 1000, 1000, 500});
    page.Add(RunSpec{u"out", 1900, 1000, 500});
    EXPECT_EQ(page.root.RemoveObjectsOutside(0, 0, 2000, 2000), 2);
    ASSERT_EQ(page.root.GetCount(), 1);
    EXPECT_EQ(static_cast<PDFTextRun*>(page.root.GetObject(0))->text, u"in");
}

// The content bounds take the chain heads' line boxes when every head has one, and else
// every run's quad, also those before the first head without a line box; sub-domains
// count either way.
TEST(PDFObjectDomain, ContentBoundsTakeLineBoxesOnlyWhenEveryHeadHasOne)
{
    struct Case {
        const char* name;
        bool lastHeadHasLine;
        TwipsRect expected;
    };
    // Runs (240 high, 3/4 above the baseline): head at (1000, 2000) width 500 with a follower
    // at (1600, 2000) width 900; a second head at (1000, 3000) width 400. Line boxes: the
    // first {900, 1700, 2000, 2100}, the second {950, 2800, 1500, 3100}. A sub-domain holds
    // a run at (5000, 6000) width 300.
    const Case cases[] = {
        {"every head has a line box", true, {900, 1700, 5300, 6060}},
        {"the last head has none", false, {1000, 1820, 5300, 6060}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestPage page;
        PDFTextRun* head = page.Add(RunSpec{u"a", 1000, 2000, 500});
        PDFTextRun* follower = page.Add(RunSpec{u"b", 1600, 2000, 900});
        head->LinkNext(follower);
        head->lineDesc = std::make_unique<FLOWING_LINE_DESC>();
        head->lineDesc->left = 900;
        head->lineDesc->top = 1700;
        head->lineDesc->right = 2000;
        head->lineDesc->bottom = 2100;
        auto sub = std::make_unique<PDFObjectDomain>();
        ASSERT_TRUE(sub->AddObject(MakeRun(RunSpec{u"c", 5000, 6000, 300})));
        page.Add(std::move(sub));
        PDFTextRun* second = page.Add(RunSpec{u"d", 1000, 3000, 400});
        if (c.lastHeadHasLine) {
            second->lineDesc = std::make_unique<FLOWING_LINE_DESC>();
            second->lineDesc->left = 950;
            second->lineDesc->top = 2800;
            second->lineDesc->right = 1500;
            second->lineDesc->bottom = 3100;
        }
        TwipsRect box = TwipsRect::Empty();
        page.root.GetContentBounds(true, &box, false);
        EXPECT_EQ(box, c.expected);
    }
}

TEST(PDFObjectDomain, ContentBoundsWithoutLinesTakeBothQuadsOfEveryLiveRun)
{
    // A head without a line box (the second) makes no line box count, not even the first
    // head's: every live run's glyph quad and metrics quad widen the box, whether before or
    // after that head in the list, and a deleted run counts for nothing.
    struct Case {
        const char* name;
        bool metricsQuad;
        bool deleteFarRun;
        TwipsRect expected;
    };
    const Case cases[] = {
        {"glyph quads only", false, true, {800, 1820, 2500, 6060}},
        {"a metrics quad reaches further", true, true, {700, 1500, 2500, 6060}},
        {"a live far run counts", false, false, {800, 1820, 9400, 9060}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestPage page;
        PDFTextRun* lined = page.Add(RunSpec{u"c", 2000, 3000, 500});
        lined->lineDesc = std::make_unique<FLOWING_LINE_DESC>();
        lined->lineDesc->left = 100;
        lined->lineDesc->top = 100;
        lined->lineDesc->right = 200;
        lined->lineDesc->bottom = 200;
        PDFTextRun* early = page.Add(RunSpec{u"a", 800, 2000, 300});
        early->LinkNext(page.Add(RunSpec{u"b", 1200, 2000, 300}));
        if (c.metricsQuad) {
            early->metricsQuad = QuadFromRect(TwipsRect{700, 1500, 1000, 2100});
            early->hasMetricsQuad = 1;
        }
        PDFTextRun* far = page.Add(RunSpec{u"f", 9000, 9000, 400});
        if (c.deleteFarRun) {
            far->SetDeleted();
        }
        auto sub = std::make_unique<PDFObjectDomain>();
        ASSERT_TRUE(sub->AddObject(MakeRun(RunSpec{u"d", 1500, 6000, 300})));
        page.Add(std::move(sub));
        TwipsRect box = TwipsRect::Empty();
        page.root.GetContentBounds(true, &box, false);
        EXPECT_EQ(box, c.expected);
    }
}

TEST(PDFObjectDomain, TransformObjectsTakesRunsToTwipsAndDropsThoseOffThePage)
{
    TestPage page;
    const auto fixed = [](std::int32_t points) { return points * pdfl::kASFixedOne; };
    // A run of the reading: origin and glyph quad in PDF points (16.16), y up.
    const auto addPdfRun = [&](std::int32_t x, std::int32_t y) {
        auto run = std::make_unique<PDFTextRun>();
        run->text = u"A";
        run->originX = fixed(x);
        run->originY = fixed(y);
        run->fontSize = fixed(12);
        run->SetPdfGlyphQuad({pdfl::ASFixedPoint{fixed(x), fixed(y - 3)}, pdfl::ASFixedPoint{fixed(x + 6), fixed(y - 3)},
                              pdfl::ASFixedPoint{fixed(x + 6), fixed(y + 9)}, pdfl::ASFixedPoint{fixed(x), fixed(y + 9)}});
        return page.Add(std::move(run));
    };
    PDFTextRun* kept = addPdfRun(72, 720);
    addPdfRun(1000, 720);  // 20,000 twips right: past the eighth of the page kept beside it

    const pdfl::ASFixedMatrix flip{pdfl::kASFixedOne, 0, 0, -pdfl::kASFixedOne, 0, fixed(792)};
    page.root.TransformObjects(&flip);

    ASSERT_EQ(page.root.GetCount(), 1);
    EXPECT_EQ(page.root.GetObject(0), kept);
    EXPECT_EQ(kept->originX, 1440);
    EXPECT_EQ(kept->originY, 1440);
    EXPECT_EQ(kept->size, 240);
    EXPECT_EQ(kept->bounds, (TwipsRect{1440, 1260, 1560, 1500}));
}

// The page transform sets up one mapping for all of a page's runs: each run must come out
// as the run's own transform through the same matrix and scale makes it, on the short
// routes (the page's flip at scale 1, upright) and on the general one.
TEST(PDFObjectDomain, TransformObjectsMapsEveryRunAsItsOwnTransformDoes)
{
    const auto fixed = [](double points) { return static_cast<pdfl::ASFixed>(points * pdfl::kASFixedOne); };
    struct Case {
        const char* name;
        pdfl::ASFixedMatrix matrix;
        double scale;
    };
    const Case cases[] = {
        {"flip", {pdfl::kASFixedOne, 0, 0, -pdfl::kASFixedOne, 0, fixed(792)}, 1.0},
        {"flip at a scale", {pdfl::kASFixedOne, 0, 0, -pdfl::kASFixedOne, 0, fixed(792)}, 0.75},
        {"upright scaled", {fixed(1.5), 0, 0, -fixed(1.5), fixed(-10.25), fixed(900)}, 1.0},
        {"rotated", {0, pdfl::kASFixedOne, pdfl::kASFixedOne, 0, fixed(3), fixed(-7)}, 1.25},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestPage page;
        page.root.SetPageBox(TwipsRect{0, 0, kPageWidth, kPageHeight}, kPageWidth, kPageHeight, c.scale);
        std::vector<PDFTextRun*> runs;
        std::vector<std::unique_ptr<PDFObject>> copies;
        for (int i = 0; i < 3; ++i) {
            auto run = std::make_unique<PDFTextRun>();
            run->text = i == 1 ? u" " : u"A";
            const double x = 72 + 9.5 * i;
            run->originX = fixed(x);
            run->originY = fixed(300.5);
            run->fontSize = fixed(12);
            run->spaceWidth = fixed(3);
            run->extraSpacing = fixed(0.5);
            run->SetPdfGlyphQuad({pdfl::ASFixedPoint{fixed(x), fixed(297)}, pdfl::ASFixedPoint{fixed(x + 6), fixed(297)},
                                  pdfl::ASFixedPoint{fixed(x + 6), fixed(309)}, pdfl::ASFixedPoint{fixed(x), fixed(309)}});
            if (i != 2) {
                run->SetPdfMetricsQuad({pdfl::ASFixedPoint{fixed(x), fixed(298)}, pdfl::ASFixedPoint{fixed(x + 5), fixed(298)},
                                        pdfl::ASFixedPoint{fixed(x + 5), fixed(308)}, pdfl::ASFixedPoint{fixed(x), fixed(308)}});
            }
            copies.push_back(run->Clone());
            runs.push_back(page.Add(std::move(run)));
        }
        page.root.TransformObjects(&c.matrix);
        for (std::size_t i = 0; i < runs.size(); ++i) {
            SCOPED_TRACE(i);
            auto& own = static_cast<PDFTextRun&>(*copies[i]);
            own.Transform(c.matrix, c.scale);
            const PDFTextRun& mapped = *runs[i];
            EXPECT_EQ(mapped.originX, own.originX);
            EXPECT_EQ(mapped.originY, own.originY);
            EXPECT_EQ(mapped.size, own.size);
            EXPECT_EQ(mapped.spaceWidth, own.spaceWidth);
            EXPECT_EQ(mapped.extraSpacing, own.extraSpacing);
            EXPECT_EQ(mapped.quad, own.quad);
            EXPECT_EQ(mapped.metricsQuad, own.metricsQuad);
            EXPECT_EQ(mapped.bounds, own.bounds);
        }
    }
}

// Objects at or below the z-order limit stay; a limit of -1 holds nothing back, the page
// picture painted far below every other object included.
TEST(PDFObjectDomain, MoveObjectsIntoHoldsBackOnlyBelowARealZOrderLimit)
{
    struct Case {
        const char* name;
        std::int32_t runZ;
        std::int32_t limit;
        bool moves;
    };
    const Case cases[] = {
        {"no limit, z-order 0", 0, -1, true},
        {"no limit, z-order -1", -1, -1, true},
        {"no limit, the lowest z-order", INT32_MIN, -1, true},
        {"limit 5, z-order 5", 5, 5, false},
        {"limit 5, z-order 6", 6, 5, true},
        {"limit -2, z-order -2", -2, -2, false},
    };
    for (const Case& c : cases) {
        // Every object, text only, and text only over the candidates with their boxes given.
        for (const char* mode : {"all", "text", "candidates"}) {
            SCOPED_TRACE(std::string(c.name) + ", " + mode);
            TestPage page;
            RunSpec spec{u"run", 1000, 1000, 1000};
            spec.z = c.runZ;
            PDFTextRun* run = page.Add(spec);
            PDFObjectDomain target;
            MoveRequest request;
            request.textOnly = std::string_view(mode) != "all";
            request.zOrderLimit = c.limit;
            const int candidates[] = {0};
            const TwipsRect boxes[] = {TwipsRect{1000, 820, 2000, 1060}};
            if (std::string_view(mode) == "candidates") {
                request.onlyCandidates = true;
                request.candidates = candidates;
                request.candidateBoxes = boxes;
            }
            ASSERT_TRUE(page.root.MoveObjectsInto(&target, TwipsRect{0, 0, 5000, 5000}, &request));
            EXPECT_EQ(run->parent == &target, c.moves);
            page.root.Compact();
        }
    }
}

// In a worksheet a line reaches as far as its measured width and gaps with a twentieth to
// spare, counted from its left edge: the sheet sets the text in its own fonts.
TEST(PDFObjectDomain, ExcelContentBoundsGiveEachLineItsMeasuredWidthWithRoomToSpare)
{
    MeasuredFont font;
    ASSERT_NE(font.Get(), nullptr);
    const std::u16string text = u"Quarterly totals by region and month";
    const std::int32_t natural = NaturalWidth(font, text);
    ASSERT_GT(natural, 2000);
    struct Case {
        std::int32_t kind;
        bool excel;
        std::int32_t right;
    };
    for (const Case c : {Case{kDocumentExcel, true, 1440 + natural * 105 / 100}, Case{kDocumentDoc, false, 9000}}) {
        SCOPED_TRACE(c.excel);
        TestPage page;
        page.document.documentKind = c.kind;
        PDFTextRun* head = AddMeasuredLine(page.root, font, text, 1440, 2000);
        auto desc = std::make_unique<FLOWING_LINE_DESC>();
        desc->left = 1440;
        desc->top = 1800;
        desc->right = 9000;
        desc->bottom = 2100;
        head->lineDesc = std::move(desc);
        TwipsRect box = TwipsRect::Empty();
        page.root.GetContentBounds(true, &box, c.excel);
        EXPECT_NEAR(box.right, c.right, 3);
        EXPECT_LE(box.left, 1440);
    }
}
