// Blocks stacked apart merge without rebuilding their lines. With the debug check on,
// every merge of real pages is rebuilt in full, and wherever the shortcut would have been
// taken the rebuilt block must equal the one it keeps: the same runs in the same order
// with the same links, positions, sizes, scripts and underlines, the same described lines,
// characters and content box. tools/merge-shortcut-check.py runs the same check over the
// whole developer corpus. Where only the lines near the joined block would have been built
// again, that rebuild runs on copies of the blocks and must equal the full one.
#include "engine/PDFDocument.h"
#include "engine/PdfLibrarySession.h"
#include "foundation/TextConversions.h"
#include "layout/domains/ColumnPasses.h"
#include "tests/engine/EngineTestSupport.h"
#include "tests/support/TestResources.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

namespace {

struct ShortcutCase {
    const char* file;
    int firstPage;
    int lastPage;  // 0: to the end
    bool nearRebuilds;  // some merges rebuild only the lines near the joined block
};

// One producer each: groff's stacked paragraphs, a LaTeX paper in two columns, a
// ReportLab guide whose pages carry rulings (boxes of code, rules under headings) and a
// cairo document of feature tables.
const ShortcutCase kCases[] = {
    {"prose/groff-gs.pdf", 1, 0, true},
    {"prose/latex-2col.pdf", 1, 0, true},
    {"fonts/std14-reportlab.pdf", 1, 12, false},
    {"prose/cairo-doc.pdf", 1, 0, false},
};

class MergeShortcutTest : public ::testing::TestWithParam<ShortcutCase> {
protected:
    void TearDown() override { layout::CheckMergeShortcut(false); }

    PdfLibrarySession m_session;
    ScopedTempFolder m_folder;
};

TEST_P(MergeShortcutTest, KeptLinesAreWhatTheFullRebuildMakes)
{
    const ShortcutCase& c = GetParam();
    const std::filesystem::path pdf = folvane::testing::CorpusDir() / c.file;
    if (!std::filesystem::exists(pdf))
        GTEST_SKIP() << "developer corpus not found";
    PDFDocument document;
    ASSERT_TRUE(document.Open(Utf8ToUtf16(pdf.string())));
    layout::CheckMergeShortcut(true);
    const layout::MergeShortcutCounts before = layout::GetMergeShortcutCounts();
    const std::vector<PDFDocument::PageRange> pages{{c.firstPage, c.lastPage}};
    ASSERT_TRUE(document.ExportEpub(Utf8ToUtf16((m_folder.Path() / "book.epub").string()), pages));
    const layout::MergeShortcutCounts after = layout::GetMergeShortcutCounts();
    const long compared = after.compared - before.compared;
    std::printf("%s: %ld merges, %ld would take the shortcut\n", c.file, after.merges - before.merges, compared);
    EXPECT_GT(compared, 0);
    EXPECT_EQ(after.differed - before.differed, 0);
    const long near = after.nearCompared - before.nearCompared;
    std::printf("%s: %ld near rebuilds compared\n", c.file, near);
    if (c.nearRebuilds) {
        EXPECT_GT(near, 0);
    }
    EXPECT_EQ(after.nearDiffered - before.nearDiffered, 0);
}

INSTANTIATE_TEST_SUITE_P(Corpus, MergeShortcutTest, ::testing::ValuesIn(kCases));

}  // namespace
