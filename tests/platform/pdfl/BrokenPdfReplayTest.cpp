// Replays the damaged fixtures (and the field corpus's broken files) through opening and
// a full content walk. Run under the sanitizers, a pass means: no crash, no hang, no
// unbounded memory, and every failure a PdflError.

#include "platform/pdfl/PDEContent.h"

#include "platform/pdfl/PDFont.h"
#include "platform/pdfl/PdflError.h"
#include "tests/platform/pdfl/PdflTestSupport.h"

#include <chrono>

namespace pdfl::testing {
namespace {

struct WalkCounts {
    long elements = 0;
    long errors = 0;
};

// Recurses into forms and containers and, for images and text, calls the getters only to make
// their decoding run; the results are dropped. The counts are shared by the whole recursion, so
// they add up over every level below the first call.
void Walk(const PDEContent& content, WalkCounts& counts, int depth)
{
    // The depth test is a second stop beside the library's own nesting limit: should a cycle come
    // back as content, the walk ends two levels past kPDEMaxNesting instead of using up the stack.
    if (!content || depth > kPDEMaxNesting + 2) return;
    for (const PDEElement& e : content->elements) {
        ++counts.elements;
        // The try is inside the loop so that one bad element adds one error and its siblings are
        // still visited. A nested Walk catches its own elements' errors, so they are not counted
        // again here.
        try {
            switch (PDEObjectGetType(e)) {
            case kPDEForm: Walk(PDEFormGetContent(PDEElementAsForm(e)), counts, depth + 1); break;
            case kPDEContainer: Walk(PDEContainerGetContent(PDEElementAsContainer(e)), counts, depth + 1); break;
            case kPDEImage: PDEImageGetData(PDEElementAsImage(e)); break;
            case kPDEText: {
                const PDEText t = PDEElementAsText(e);
                for (int32_t i = 0; i < PDETextGetNumChars(t); ++i) PDETextGetQuad(t, kPDETextChar, i);
                break;
            }
            default: break;
            }
        } catch (const PdflError&) {
            ++counts.errors;
        }
    }
}

// Opens and walks a file; returns the open error code (kErrNone when it opened).
ASErrorCode Replay(const std::filesystem::path& file, WalkCounts& counts)
{
    try {
        PDDoc doc = PDDocOpenEx(file);
        for (int32_t i = 0; i < PDDocGetNumPages(doc); ++i) {
            // A page whose content cannot be built costs one error, and the next page is still
            // tried.
            try {
                Walk(ContentOf(doc, i), counts, 0);
            } catch (const PdflError&) {
                ++counts.errors;
            }
        }
        PDDocEnumFonts(doc, 0, -1, [](const CosObj& font, int32_t) {
            // The callback catches for itself, because an error leaving it would end the
            // enumeration and Replay would report it as the result for the file. It returns true
            // after a failure as well, and does not count it.
            try {
                PDFontFromCosObj(font);
            } catch (const PdflError&) {
            }
            return true;
        });
    } catch (const PdflError& e) {
        // Reached by a failed open, and also by a PdflError from the page count or the font
        // enumeration itself. Other exception types are not caught, so they fail the calling test.
        return e.Code();
    }
    return kErrNone;
}

class BrokenPdfReplay : public PdflTest {};

TEST_F(BrokenPdfReplay, EveryDamagedFixtureEndsCleanly)
{
    struct Case {
        const char* file;
        ASErrorCode open;   // expected result of opening
    };
    // Only two fixtures are expected to be refused at opening. The others must open, so their
    // damage has to be survived either there or in the walk.
    const Case cases[] = {
        {"truncated.pdf", kErrNone},       {"not-pdf.pdf", kErrBadPDF},
        {"page-tree-cycle.pdf", kErrBadPDF}, {"bad-startxref.pdf", kErrNone},
        {"no-xref.pdf", kErrNone},         {"bad-flate.pdf", kErrNone},
        {"form-cycle.pdf", kErrNone},      {"form-fanout.pdf", kErrNone},
        {"image-bad-size.pdf", kErrNone},  {"content-junk.pdf", kErrNone},
        {"font-junk.pdf", kErrNone},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        WalkCounts counts;
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(Replay(PdfFixture(std::string("broken/") + c.file), counts), c.open);
        // The count is summed over all pages of one file, since Replay passes the same WalkCounts
        // to each Walk.
        EXPECT_LE(counts.elements, static_cast<long>(kPDEMaxElements) + 64);
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(60));
    }
}

TEST_F(BrokenPdfReplay, CyclesAndFanOutAreCut)
{
    // Opened outside any try, unlike in Replay: here a fixture that fails to open is itself a test
    // failure.
    PDDoc cycle = PDDocOpenEx(PdfFixture("broken/form-cycle.pdf"));
    const PDEContent content = ContentOf(cycle);
    WalkCounts counts;
    Walk(content, counts, 0);
    EXPECT_LT(counts.elements, 40);  // each form is entered once per chain, never again inside itself

    PDDoc fanout = PDDocOpenEx(PdfFixture("broken/form-fanout.pdf"));
    WalkCounts many;
    Walk(ContentOf(fanout), many, 0);
    EXPECT_LE(many.elements, static_cast<long>(kPDEMaxElements) + 64);  // 16^8 without the budget
}

TEST_F(BrokenPdfReplay, DamagedContentKeepsWhatCanBeRead)
{
    PDDoc flate = PDDocOpenEx(PdfFixture("broken/bad-flate.pdf"));
    EXPECT_EQ(PDEContentGetNumElems(ContentOf(flate)), 1);  // the good stream of the two
    PDDoc junk = PDDocOpenEx(PdfFixture("broken/content-junk.pdf"));
    const PDEContent content = ContentOf(junk);
    EXPECT_GE(PDEContentGetNumElems(content), 1);
    // Junk must leave a trace in the skipped count as well as leaving at least one readable
    // element.
    EXPECT_GT(content->skipped, 0);
}

TEST_F(BrokenPdfReplay, CorpusBrokenFilesEndCleanly)
{
    const std::filesystem::path corpus = CorpusDir();
    // The loop below needs a real corpus path: with an empty one, corpus / "broken" would be a
    // relative path under the working directory.
    if (corpus.empty()) FOLVANE_SKIP_UNLESS_REQUIRED("no developer corpus beside the source tree");
    for (const auto& entry : std::filesystem::directory_iterator(corpus / "broken")) {
        if (entry.path().extension() != ".pdf") continue;
        SCOPED_TRACE(entry.path().string());
        WalkCounts counts;
        const ASErrorCode code = Replay(entry.path(), counts);
        // Field files have no expected result of their own, so opening and refusal both pass,
        // while any other error code fails.
        EXPECT_TRUE(code == kErrNone || code == kErrBadPDF);
    }
}

}  // namespace
}  // namespace pdfl::testing
