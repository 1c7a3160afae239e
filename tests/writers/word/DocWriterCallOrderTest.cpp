// The writer takes calls in any order and with any values without failing, and still
// writes a file that outside readers open.

#include "writers/word/DocWriter.h"

#include "tests/platform/olestorage/RunProgram.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>

namespace fs = std::filesystem;

namespace {

// The generator is the sole state: nothing remembers which Begin calls are open, so ends without a
// beginning, and beginnings inside each other, come up by themselves. Several arguments of one
// call may each draw, and C++ leaves their order to the compiler, so a seed replays exactly with
// the same build.
class CallOrder {
public:
    explicit CallOrder(unsigned seed) : m_random(seed) {}

    // Mostly page-sized values, sometimes extremes.
    int Value()
    {
        // Seven draws in ten give 0 to 19999; the extremes and the negative range get one in ten
        // each. The remainder is made an int before the minus sign, so a second draw of 123456
        // gives -23456 and not a huge unsigned number.
        switch (m_random() % 10) {
        case 0: return INT_MAX;
        case 1: return INT_MIN;
        case 2: return -static_cast<int>(m_random() % 100000);
        default: return static_cast<int>(m_random() % 20000);
        }
    }
    bool Flip() { return m_random() % 2 == 0; }
    // Gives 0 to n - 1, so n must not be 0.
    unsigned Pick(unsigned n) { return m_random() % n; }

    void RunOne(DocWriter& w)
    {
        // Static, so pointers passed to AddPicture and SetFillStyle stay valid after RunOne
        // returns.
        static const std::uint8_t kBytes[] = {1, 2, 3, 4, 5, 6, 7, 8};
        MSWordCharFormat format;
        format.SetFaceName(Flip() ? "Arial" : "Wingdings 2");
        // All the structures are filled before the call is picked, so a step uses up draws even
        // for values its call does not take.
        format.size = Flip() ? MSWordCharFormat::kSizeNotSet : Value();
        format.spacing = Value();
        format.color = Value();
        format.baselineShift = Value();
        format.horizontalScale = Value();
        // Half the links are null, a quarter name a page bookmark and a quarter hold double
        // quotes, the character that also encloses the target in a HYPERLINK field.
        format.hyperlink = Flip() ? nullptr : (Flip() ? "bkm://bkmpage1" : "http://x.y/\"q\"");
        MSWordParagraphFormat paragraph;
        paragraph.left = Value();
        paragraph.top = Value();
        paragraph.right = Value();
        paragraph.bottom = Value();
        paragraph.firstLineIndent = Value();
        paragraph.leftIndent = Value();
        paragraph.rightIndent = Value();
        paragraph.lineSpacing = Value();
        paragraph.lineSpacingBase = Flip() ? 0 : Value();
        // Draws 0 to 3, and 3 is a direction BeginParagraph refuses, so text and paragraph ends
        // also arrive after a refused paragraph.
        paragraph.direction = static_cast<int>(Pick(4));
        paragraph.alignment = static_cast<int>(Pick(5));
        MSWordTextBox box;
        box.left = Value();
        box.top = Value();
        box.right = Value();
        box.bottom = Value();
        box.insetLeft = Value();
        box.borderWidth = Value();
        box.hasBorder = Flip();
        box.borderColor = Value();
        // A number other than -1 need not belong to a shape the writer has made.
        box.shapeId = Flip() ? -1 : Value();
        MSWordTableCell cell;
        cell.left = Value();
        cell.right = Value();
        cell.rowSpan = Value();
        cell.shading = Value();
        cell.hasBorder = {Flip(), Flip(), Flip(), Flip()};
        cell.borderWidth = {Value(), Value(), Value(), Value()};
        MSWordPicture picture;
        picture.left = Value();
        picture.top = Value();
        picture.right = Value();
        picture.bottom = Value();
        picture.rotation = Value();
        // Pointer and size are drawn apart, so null data with a size and real data with size 0
        // both occur. The size stops at 8, the length of kBytes, so it never claims more bytes
        // than there are.
        picture.data = Flip() ? kBytes : nullptr;
        picture.dataSize = static_cast<int>(Pick(9));
        picture.encoding = static_cast<int>(Pick(4));

        switch (Pick(24)) {
        case 0: w.BeginPage(Value(), Value(), Value(), Value(), Value(), Value()); break;
        case 1: w.EndPage(Flip()); break;
        case 2: w.SetCharFormat(format); break;
        case 3: (void)w.BeginParagraph(paragraph); break;
        // The first text ends in a character that takes two UTF-16 units; the second is a lone
        // soft hyphen, which the writer turns into an optional hyphen.
        case 4: w.WriteText(Flip() ? u"text \U0001D11E" : u"\u00AD"); break;
        case 5: w.EndParagraph(Flip()); break;
        case 6: (void)w.BeginTextBox(box); break;
        case 7: w.EndTextBox(); break;
        case 8: w.BeginTextArea(Value(), Value(), Value(), Value()); break;
        case 9: w.EndTextArea(); break;
        case 10: w.BeginTable(Value(), Value()); break;
        case 11: w.EndTable(); break;
        case 12: w.BeginRow(); break;
        case 13: w.EndRow(Value(), Flip()); break;
        case 14: w.BeginCell(); break;
        case 15: w.EndCell(cell); break;
        case 16: w.AddPicture(picture, format.hyperlink); break;
        case 17: w.AddRotatedText(Value(), Value(), Value(), Value(), format, Value(), 0, u"turned", format.hyperlink); break;
        case 18: w.SetLineStyle(Value(), Value(), Value(), Value(), Value(), Flip(), Value(), Value()); break;
        case 19: w.SetFillStyle(Flip(), Value(), Value(), Value(), Value(), Value(), Flip() ? std::span<const std::uint8_t>(kBytes) : std::span<const std::uint8_t>()); break;
        case 20: w.BeginPath(); break;
        case 21: w.MoveTo(Value(), Value()); break;
        case 22: w.LineTo(Value(), Value()); break;
        // Draw 23 adds a curve and ends the path in one step, whether or not a BeginPath or MoveTo
        // came before.
        default: w.CurveTo(Value(), Value(), Value(), Value(), Value(), Value()); w.EndPath(Flip(), format.hyperlink); break;
        }
    }

private:
    std::mt19937 m_random;
};

}  // namespace

TEST(DocWriterCallOrder, AnyOrderOfCallsStillGivesAReadableFile)
{
    const fs::path dir = fs::temp_directory_path() / ("folvane-docorder-" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    constexpr unsigned kSeeds = 6;
    constexpr int kCalls = 3000;
    // The script is named here but written after the loop; it has to exist by the time RunProgram
    // starts Python. The documents follow it in seed order.
    std::vector<std::string> args = {"/usr/bin/python3", (dir / "open.py").string()};
    for (unsigned seed = 1; seed <= kSeeds; ++seed) {
        SCOPED_TRACE(seed);
        const fs::path target = dir / ("order" + std::to_string(seed) + ".doc");
        DocWriter w;
        ASSERT_TRUE(w.Open(target.u16string(), 0));
        CallOrder calls(seed);
        for (int i = 0; i < kCalls; ++i)
            calls.RunOne(w);
        EXPECT_TRUE(w.Close());
        args.push_back(target.string());
    }
    // The unnamed stream closes at the end of this statement, so the script is complete on disk
    // before it runs. For each document it finds the piece table, checks that its first byte is 2,
    // and reads at offset 9 where the first piece ends (1 type byte, 4 length bytes, 4 bytes of
    // first position). That end must cover the sum of the seven story lengths.
    std::ofstream(dir / "open.py") << R"(
import sys, struct, olefile
for path in sys.argv[1:]:
    ole = olefile.OleFileIO(path)
    fib = ole.openstream('WordDocument').read(1024)
    ccp = struct.unpack_from('<7I', fib, 76)
    fc, lcb = struct.unpack_from('<II', fib, 154 + 8 * 33)
    clx = ole.openstream('1Table').read()[fc:fc + lcb]
    total, = struct.unpack_from('<I', clx, 9)
    print('ok' if clx[0] == 2 and total >= sum(ccp) else 'bad %s' % path)
)";
    const auto result = testsupport::RunProgram(args);
    ASSERT_EQ(result.status, 0) << result.output;
    std::string expected;
    for (unsigned seed = 1; seed <= kSeeds; ++seed)
        expected += "ok\n";
    // Six seeds must give exactly six ok lines; a bad line names the document at issue.
    EXPECT_EQ(result.output, expected);
    const auto text = testsupport::RunProgram({"antiword", args.back()});
    EXPECT_EQ(text.status, 0) << text.output;
    // Set FOLVANE_KEEP_OUTPUT to look at the documents afterwards. A failed ASSERT above returns
    // early and leaves the folder too.
    if (std::getenv("FOLVANE_KEEP_OUTPUT") == nullptr)
        fs::remove_all(dir);
}
