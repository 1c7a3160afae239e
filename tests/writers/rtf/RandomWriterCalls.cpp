/*
 * Drives a writer through 400 calls whose kinds and arguments come from one generator started with
 * the given seed. The formats, box and picture live across the whole loop, so a size or shape
 * number set in one step carries into later ones.
 */
#include "tests/writers/rtf/RandomWriterCalls.h"

#include <random>

namespace writertest {

void RandomCalls(MSWordWriter& w, unsigned seed)
{
    std::mt19937 random(seed);
    const auto pick = [&random](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
    MSWordTextBox box;
    box.right = 2000;
    box.bottom = 1000;
    MSWordParagraphFormat paragraph;
    paragraph.right = 5000;
    paragraph.bottom = 300;
    MSWordCharFormat format;
    MSWordTableCell cell;
    // The first byte is 40 and the other 47 are zero. The array must outlive the loop, since the
    // picture holds just a pointer to it.
    const std::uint8_t bytes[48] = {40};
    MSWordPicture picture;
    picture.data = bytes;
    picture.dataSize = sizeof bytes;
    int lastId = -1;
    for (int i = 0; i < 400; ++i) {
        switch (pick(20)) {
        case 0: w.BeginPage(12240, 15840, 1440, 1440, 1440, 1440); break;
        case 1: w.EndPage(pick(2) == 0); break;
        case 2: (void)w.BeginParagraph(paragraph); break;
        case 3: w.EndParagraph(pick(2) == 0); break;
        case 4: w.WriteText(pick(2) ? u"t{x}\u00E9" : u"\xD83D"); break;
        case 5: format.bold = pick(2); format.size = 20 + pick(10); w.SetCharFormat(format); break;
        // One draw in three passes the number the last BeginTextBox returned, which is still -1
        // before the first box.
        case 6: box.shapeId = pick(3) ? -1 : lastId; lastId = w.BeginTextBox(box); break;
        case 7: w.EndTextBox(); break;
        case 8: w.BeginTable(100, 100); break;
        case 9: w.BeginRow(); break;
        case 10: w.BeginCell(); break;
        case 11: w.EndCell(cell); break;
        case 12: w.EndRow(300, pick(2) == 0); break;
        case 13: w.EndTable(); break;
        case 14: w.BeginTextArea(0, 0, 5000, 5000); break;
        case 15: w.EndTextArea(); break;
        case 16: w.BeginPath(); w.MoveTo(pick(100), 0); w.CurveTo(1, 2, 3, 4, 5, 6); w.ClosePath(); break;
        case 17: w.EndPath(pick(2) == 0, pick(2) ? nullptr : "http://x/{}"); break;
        case 18: w.AddPicture(picture, nullptr); break;
        // Takes draws 18 and 19, so turned text comes up twice as often as any other step.
        default: w.AddRotatedText(0, 0, 500, 500, format, pick(2) * 90 * 0x10000, 1, u"r}", nullptr); break;
        }
    }
}

}  // namespace writertest
