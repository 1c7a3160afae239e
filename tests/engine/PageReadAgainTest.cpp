// A page read a second time, for the one-column reading, gives the copy the page would
// have given before its region split: object for object, with the first reading's links,
// and without touching the analysed page, its pictures or the document's statistics.

#include "engine/PDFDocument.h"
#include "engine/PageCopyFingerprint.h"
#include "engine/PageGeometry.h"

#include "engine/PdfLibrarySession.h"
#include "foundation/TextConversions.h"
#include "layout/domains/PDFObjectDomain.h"
#include "pdfmodel/objects/PDFTextRun.h"
#include "tests/engine/EngineTestSupport.h"
#include "tests/support/TestResources.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace {

// Every object of the domain and of the domains in it, one line each.
std::vector<std::string> Describe(const PDFObjectDomain& domain)
{
    std::vector<std::string> lines;
    // The lambda receives itself as its first argument because it cannot name itself, and it
    // states its return type because that must be known where the body makes the recursive call.
    auto walk = [&](auto& self, const PDFObjectDomain& d, const std::string& indent) -> void {
        for (int i = 0; i < d.GetCount(); ++i) {
            const PDFObject* o = d.GetObject(i);
            if (o == nullptr) {
                // An empty slot still gets a line, so two domains that differ only in where a null
                // stands do not compare equal.
                lines.push_back(indent + "null");
                continue;
            }
            std::string line = indent + std::to_string(o->GetType()) + (o->IsDeleted() ? " deleted" : "");
            for (const TwipsPoint& corner : o->quad)
                line += " " + std::to_string(corner.x) + "," + std::to_string(corner.y);
            // For the neighbours only their presence is written, not their addresses, so separate
            // copies of the same chain can still give equal lines.
            line += " z" + std::to_string(o->zOrder) + (o->prev != nullptr ? " prev" : "") +
                    (o->next != nullptr ? " next" : "");
            // A domain's own colour is only an outline colour handed out in turn.
            if (!IsDomainKind(o))
                line += " c" + std::to_string(o->fillColor);
            // The pointer itself: both copies must point into the analysed page's links.
            if (o->linkTarget != nullptr)
                line += " link@" + std::to_string(reinterpret_cast<std::uintptr_t>(o->linkTarget)) + "=" +
                        o->linkTarget;
            if (o->GetClipContainer() != nullptr)
                line += " clipped";
            if (o->GetType() == kPDFTextRun) {
                const auto* run = static_cast<const PDFTextRun*>(o);
                // The font goes in by address, so equal lines mean that both runs use the very
                // same font object, not just one that looks alike.
                line += " " + Utf16ToUtf8(run->text) + " font@" +
                        std::to_string(reinterpret_cast<std::uintptr_t>(run->font)) + " size" +
                        std::to_string(run->size);
            }
            lines.push_back(line);
            // The deeper indent makes nesting part of the text: an object that moves into or out
            // of an inner domain changes its line even if all its values stay the same.
            if (IsDomainKind(o))
                self(self, *static_cast<const PDFObjectDomain*>(o), indent + "  ");
        }
    };
    walk(walk, domain, "");
    return lines;
}

// Copies the counter values out, so that a snapshot stays as it was while the document goes on
// counting.
std::vector<std::int32_t> Counters(PDFDocument& document)
{
    std::vector<std::int32_t> counters;
    for (int i = 0; i < kStatisticsCounterCount; ++i)
        counters.push_back(document.GetStatistics().Get(i));
    return counters;
}

// GoogleTest builds a new fixture for each test, so the session is open before the test body
// starts and closes only after the documents local to that body are destroyed.
class PageReadAgainTest : public ::testing::Test {
protected:
    PdfLibrarySession m_session;
};

TEST_F(PageReadAgainTest, GivesTheCopyOfThePageBeforeItsSplit)
{
    const std::filesystem::path corpus = folvane::testing::CorpusDir();
    struct Case {
        std::filesystem::path file;
        int page;
        bool needsCorpus;
    };
    // The three engine fixtures must be present. The corpus files may be missing, and their cases
    // are then skipped.
    const Case cases[] = {
        {EngineFixture("links.pdf"), 0, false},               // link areas taken by runs
        {EngineFixture("clips/clip-text.pdf"), 0, false},     // clips, applied before the split
        {EngineFixture("clips/clip-vector.pdf"), 0, false},
        {corpus / "prose/fedreg-3col.pdf", 0, true},          // clips and links, 6,000 objects
        {corpus / "prose/xetex-faq.pdf", 2, true},            // one that takes the one column
    };
    int compared = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file.string());
        if (c.needsCorpus && !std::filesystem::exists(c.file))
            continue;
        PDFDocument document;
        ASSERT_TRUE(document.Open(ToU16(c.file)));
        document.documentKind = kDocumentDoc;
        PDFObjectDomain& page = document.GetPageDomain();
        page.SetDocument(&document);
        int width = 0;
        int height = 0;
        ASSERT_TRUE(document.ReadPage(c.page, pdfl::kASFixedIdentity, width, height));
        const PageMargins defaults{};
        const TwipsRect defaultRect{defaults.left, defaults.top, defaults.right, defaults.bottom};
        // A copy of its own, because PrepareReadPage gets it by pointer and may change it while
        // defaultRect has to stay as given.
        TwipsRect marginRect = defaultRect;
        document.PrepareReadPage(width, height, defaultRect, &marginRect, true);
        ASSERT_TRUE(document.CanReadPageAgain());

        // All three are taken before SplitIntoRegions changes the page. The clone is the expected
        // result; the fields and the fingerprint are handed to ReadPageAgain, which has to arrive
        // at the same page from them.
        const std::unique_ptr<PDFObjectDomain> clone = page.CloneDomain();
        const std::unique_ptr<PDFObjectDomain> fields = page.CloneFields();
        const std::uint64_t fingerprint = PageCopyFingerprint(page);
        const int links = page.GetLinkCount();
        // The analysed page moves on before the copy is asked for, and may draw a picture.
        page.SplitIntoRegions(width, height);
        auto drawn = std::make_unique<PDF_IMAGE_DATA>();
        drawn->objectKey = 424242;
        // The document takes over the picture, so only the returned pointer is kept. Finding the
        // same pointer under this key at the end shows that the second reading neither dropped nor
        // replaced the record.
        const PDF_IMAGE_DATA* record = document.AddImageData(std::move(drawn));
        // Both snapshots are taken after the split and the added picture, so a difference found
        // later can only come from ReadPageAgain.
        const std::vector<std::string> split = Describe(page);
        const std::vector<std::int32_t> counters = Counters(document);

        const std::unique_ptr<PDFObjectDomain> copy =
            document.ReadPageAgain(c.page, pdfl::kASFixedIdentity, defaults, *fields, fingerprint);
        ASSERT_NE(copy, nullptr);
        EXPECT_EQ(Describe(*copy), Describe(*clone));
        EXPECT_EQ(copy->GetCount(), clone->GetCount());
        // The copy holds no links itself, yet its objects' link pointers must equal the clone's by
        // address. The strings therefore belong to something else and must live as long as the
        // copy is used.
        EXPECT_EQ(copy->GetLinkCount(), 0);
        EXPECT_EQ(Describe(page), split);
        EXPECT_EQ(page.GetLinkCount(), links);
        EXPECT_EQ(Counters(document), counters);
        EXPECT_EQ(document.FindImageData(424242), record);
        ++compared;
    }
    // The fixtures alone bring the count to three, so the test cannot pass by having skipped its
    // cases.
    EXPECT_GE(compared, 3);
}

// ReadPageAgain must return null when the page it reads does not match the fingerprint it was
// given. The two calls reach that from opposite sides: first the fingerprint is wrong and the
// reading right, then the reverse.
TEST_F(PageReadAgainTest, AReadingThatComesOutOtherwiseGivesNoCopy)
{
    PDFDocument document;
    ASSERT_TRUE(document.Open(ToU16(EngineFixture("links.pdf"))));
    document.documentKind = kDocumentDoc;
    PDFObjectDomain& page = document.GetPageDomain();
    page.SetDocument(&document);
    int width = 0;
    int height = 0;
    ASSERT_TRUE(document.ReadPage(0, pdfl::kASFixedIdentity, width, height));
    const PageMargins defaults{};
    const TwipsRect defaultRect{defaults.left, defaults.top, defaults.right, defaults.bottom};
    TwipsRect marginRect = defaultRect;
    document.PrepareReadPage(width, height, defaultRect, &marginRect, true);
    // The page is not split in this test, so a fingerprint computed further down still describes
    // it as it was prepared.
    const std::unique_ptr<PDFObjectDomain> fields = page.CloneFields();
    const std::vector<std::string> before = Describe(page);
    const std::vector<std::int32_t> counters = Counters(document);

    // Apart from the added 1, the arguments are those of a reading that would match, so the
    // fingerprint alone decides the result.
    EXPECT_EQ(document.ReadPageAgain(0, pdfl::kASFixedIdentity, defaults, *fields, PageCopyFingerprint(page) + 1),
              nullptr);
    // Turned a quarter, the page reads otherwise.
    EXPECT_EQ(document.ReadPageAgain(0, QuarterTurn(1), defaults, *fields, PageCopyFingerprint(page)), nullptr);
    // A refused reading has to leave the page and the counters as untouched as a successful one.
    EXPECT_EQ(Describe(page), before);
    EXPECT_EQ(Counters(document), counters);
}

}  // namespace
