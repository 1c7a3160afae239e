// Each glyph's text matrix and advance, bit for bit, against a walk of the same content
// that takes the whole matrix product for every glyph and every move.

#include "platform/pdfl/PDEContent.h"

#include "platform/pdfl/PDFont.h"
#include "tests/platform/pdfl/PdflTestSupport.h"

#include <cctype>

namespace pdfl::testing {
namespace {

// Runs small page contents through the library's parser and through a second interpreter written
// here, then compares the two lists of glyph records index by index. The parser's result is
// flattened first, into the records and two parallel lists of font and writing direction. The
// reference walk then looks its fonts up by the number of glyphs it has recorded so far, so
// parsing has to come before walking. Running matrices stay in double, and are turned into fixed
// point only when a glyph is recorded.
struct Mat {
    double a = 1, b = 0, c = 0, d = 1, e = 0, f = 0;
};

// Row-vector order: x acts first, then y. A move by (5, 0) times a scale of 2 gives e = 5 * 2 =
// 10, while the swapped product leaves e at 5.
Mat Mul(const Mat& x, const Mat& y)
{
    // Every term is computed even when a factor is zero. Zero times infinity gives NaN, and the
    // cases with infinite operands depend on that; skipping zero or identity terms would change
    // the expected values.
    return Mat{x.a * y.a + x.b * y.c,       x.a * y.b + x.b * y.d,
               x.c * y.a + x.d * y.c,       x.c * y.b + x.d * y.d,
               x.e * y.a + x.f * y.c + y.e, x.e * y.b + x.f * y.d + y.f};
}

ASFixedMatrix ToFixed(const Mat& m)
{
    return ASFixedMatrix{ASFloatToFixed(m.a), ASFloatToFixed(m.b), ASFloatToFixed(m.c),
                         ASFloatToFixed(m.d), ASFloatToFixed(m.e), ASFloatToFixed(m.f)};
}

struct Glyph {
    ASFixedMatrix elementMatrix;
    ASFixedMatrix textMatrix;
    // In units of the font size, spacing included but horizontal scaling left out: a width of 1.0
    // with character spacing 1 at size 10 is 1.0 + 1 / 10 = 1.1.
    ASFixed advance = 0;
    int byteCount = 0;
};

// The parser's glyphs in the order shown.
std::vector<Glyph> ParsedGlyphs(const PDEContent& content, std::vector<PDEFont>& fonts, std::vector<bool>& vertical)
{
    // The three lists grow in step, one entry per character, so an index names the same glyph in
    // each. The two output lists are appended to, not cleared, so the caller passes them empty.
    std::vector<Glyph> out;
    for (const PDEElement& e : ElementsOfType(content, kPDEText)) {
        const PDEText t = PDEElementAsText(e);
        for (size_t r = 0; r < t->runs.size(); ++r) {
            for (const PDETextChar& ch : t->runs[r].chars) {
                out.push_back({t->matrix, ch.textMatrix, ch.advance, ch.byteCount});
                fonts.push_back(t->runs[r].pdeFont);
                vertical.push_back(t->runs[r].vertical);
            }
        }
    }
    return out;
}

// The content walked again with the whole product at every step. It reads the operators
// of the cases below only: numbers, names, literal strings without escapes, hexadecimal
// strings and arrays of them. Each shown code takes its font and writing direction from
// the parsed glyph at the same place, its advance from the font.
class ReferenceWalk {
public:
    ReferenceWalk(const std::vector<PDEFont>& fonts, const std::vector<bool>& vertical) :
        m_fonts(fonts), m_vertical(vertical)
    {
    }

    // Operands pile up until a word that is neither a name nor a number arrives; that word is the
    // operator. State is not reset on entry, so each content needs a new walk.
    std::vector<Glyph> Walk(std::string_view content)
    {
        size_t pos = 0;
        while (pos < content.size()) {
            const char c = content[pos];
            if (std::isspace(static_cast<unsigned char>(c))) {
                ++pos;
            } else if (c == '(') {
                // The string ends at the first closing parenthesis, which has to be there; nested
                // ones would cut it short.
                const size_t end = content.find(')', pos);
                Push(Operand{0, std::string(content.substr(pos + 1, end - pos - 1)), true});
                pos = end + 1;
            } else if (c == '<') {
                const size_t end = content.find('>', pos);
                std::string bytes;
                // Two digits make a byte, with no white space allowed between them. An odd last
                // digit is dropped.
                for (size_t i = pos + 1; i + 1 < end; i += 2)
                    bytes.push_back(static_cast<char>(std::stoi(std::string(content.substr(i, 2)), nullptr, 16)));
                Push(Operand{0, bytes, true});
                pos = end + 1;
            } else if (c == '[') {
                m_inArray = true;
                ++pos;
            } else if (c == ']') {
                m_inArray = false;
                ++pos;
            } else {
                size_t end = pos;
                while (end < content.size() && !std::isspace(static_cast<unsigned char>(content[end])) &&
                       content[end] != '(' && content[end] != '<' && content[end] != '[' && content[end] != ']')
                    ++end;
                const std::string word(content.substr(pos, end - pos));
                pos = end;
                if (word[0] == '/') {
                    // The name only takes up its place among the operands; Tf reads the size after
                    // it and nothing looks at the text.
                    Push(Operand{0, word, false});
                } else if (std::isdigit(static_cast<unsigned char>(word[0])) || word[0] == '-' || word[0] == '.') {
                    Push(Operand{Number(word), {}, false});
                } else {
                    Execute(word);
                    // Cleared after unknown operators too, so that counting back from the end
                    // reaches only the next operator's own operands.
                    m_stack.clear();
                    m_array.clear();
                }
            }
        }
        return m_glyphs;
    }

private:
    struct Operand {
        double num = 0;
        std::string text;
        bool isString = false;
    };

    // As the content lexer reads a number: digits, then a fraction, no exponent.
    static double Number(const std::string& word)
    {
        const bool negative = word[0] == '-';
        double whole = 0, fraction = 0, scale = 0.1;
        size_t i = negative ? 1 : 0;
        // Too many digits overflow to infinity instead of failing, which is how the 309 nines
        // become an infinite operand.
        for (; i < word.size() && std::isdigit(static_cast<unsigned char>(word[i])); ++i)
            whole = whole * 10 + (word[i] - '0');
        if (i < word.size() && word[i] == '.') {
            for (++i; i < word.size(); ++i, scale *= 0.1) fraction += (word[i] - '0') * scale;
        }
        // The sign is applied last, so "-0" yields a negative zero rather than a plain one.
        return negative ? -(whole + fraction) : whole + fraction;
    }

    void Push(Operand o) { (m_inArray ? m_array : m_stack).push_back(std::move(o)); }
    // Counts from 1 at the last operand, so Num(6) is the first of six. The operator must have
    // been given that many.
    double Num(size_t fromEnd) const { return m_stack[m_stack.size() - fromEnd].num; }

    // Operators not listed, ET among them, change nothing.
    void Execute(const std::string& op)
    {
        if (op == "q") {
            // Only the transformation is saved. That is enough because the case using q sets its
            // font size again after Q; one relying on restored text state would need more kept
            // here.
            m_saved.push_back(m_ctm);
        } else if (op == "Q") {
            m_ctm = m_saved.back();
            m_saved.pop_back();
        } else if (op == "cm") {
            m_ctm = Mul(Mat{Num(6), Num(5), Num(4), Num(3), Num(2), Num(1)}, m_ctm);
        } else if (op == "BT") {
            // Only the matrices start afresh; size, spacing, scaling, rise and leading carry over
            // from one text object to the next.
            m_tm = m_tlm = Mat{};
        } else if (op == "Tf") {
            // Text state scalars go to fixed point and back, so they carry its rounding, while the
            // operands of cm, Td and Tm keep full double precision.
            m_fs = ASFixedToFloat(ASFloatToFixed(Num(1)));
        } else if (op == "Tc") {
            m_tc = ASFixedToFloat(ASFloatToFixed(Num(1)));
        } else if (op == "Tw") {
            m_tw = ASFixedToFloat(ASFloatToFixed(Num(1)));
        } else if (op == "Tz") {
            // The percentage is divided before rounding: 150 becomes the factor 1.5.
            m_th = ASFixedToFloat(ASFloatToFixed(Num(1) / 100.0));
        } else if (op == "Ts") {
            m_rise = ASFixedToFloat(ASFloatToFixed(Num(1)));
        } else if (op == "TL") {
            m_leading = ASFixedToFloat(ASFloatToFixed(Num(1)));
        } else if (op == "Td") {
            NextLine(Num(2), Num(1));
        } else if (op == "Tm") {
            m_tm = m_tlm = Mat{Num(6), Num(5), Num(4), Num(3), Num(2), Num(1)};
        } else if (op == "T*") {
            NextLine(0, -m_leading);
        } else if (op == "Tj") {
            Show(m_stack.back().text);
        } else if (op == "'") {
            NextLine(0, -m_leading);
            Show(m_stack.back().text);
        } else if (op == "\"") {
            // Operands are word spacing, character spacing, string: 1 2 (th ree) sets m_tw to 1
            // and m_tc to 2. Both must be set before the string is shown.
            m_tw = ASFixedToFloat(ASFloatToFixed(Num(3)));
            m_tc = ASFixedToFloat(ASFloatToFixed(Num(2)));
            NextLine(0, -m_leading);
            Show(m_stack.back().text);
        } else if (op == "TJ") {
            for (const Operand& item : m_array) {
                if (item.isString) {
                    Show(item.text);
                    continue;
                }
                // Positive numbers move back against the writing direction. At size 12, -250 gives
                // 3 units forward, and 150 percent scaling makes that 4.5 across.
                const double adj = -item.num / 1000.0 * m_fs;
                // A number has no glyph of its own, so the direction is that of the last glyph
                // shown, or horizontal when there is none yet.
                const bool down = !m_glyphs.empty() && m_vertical[m_glyphs.size() - 1];
                m_tm = Mul(down ? Mat{1, 0, 0, 1, 0, adj} : Mat{1, 0, 0, 1, adj * m_th, 0}, m_tm);
            }
        }
    }

    void NextLine(double tx, double ty)
    {
        // The move starts from the line matrix, not the text matrix, so glyph advances on the old
        // line are discarded. After 72 700 Td and a leading of 12, the next line starts at 72 688
        // however long the first was.
        m_tlm = Mul(Mat{1, 0, 0, 1, tx, ty}, m_tlm);
        m_tm = m_tlm;
    }

    void Show(const std::string& bytes)
    {
        // Size, scaling and rise enter each glyph's matrix but never m_tm. Size 12, 150 percent
        // and rise 4 give 18 0 0 12 0 4.
        const Mat scale{m_fs * m_th, 0, 0, m_fs, 0, m_rise};
        std::span<const uint8_t> rest(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
        while (!rest.empty()) {
            const size_t index = m_glyphs.size();
            // Protects both parallel lists. On failure it leaves only this function; the walk goes
            // on and the failure stays recorded.
            ASSERT_LT(index, m_fonts.size());
            const PDEFont& font = m_fonts[index];
            // Without a font, the code is one byte of zero width.
            CharCode code{rest[0], 1};
            double w0 = 0;
            if (font) {
                const PDFont pdFont = PDEFontGetPDFont(font);
                code = PDFontNextCharCode(pdFont, rest);
                w0 = PDFontGetCharAdvance(pdFont, code);
            }
            // Downwards, each glyph advances one whole em, whatever width the font gave.
            if (m_vertical[index]) w0 = 1.0;
            double spacing = m_tc;
            // Word spacing belongs to the single-byte code 32 only; the two-byte code 0020 gets
            // none.
            if (code.length == 1 && rest[0] == 32) spacing += m_tw;
            // Recorded before m_tm moves, so the matrix is the glyph's own origin. At size zero
            // the spacing cannot be divided, and the bare width is stored.
            m_glyphs.push_back({ToFixed(m_ctm), ToFixed(Mul(scale, m_tm)),
                                ASFloatToFixed(m_fs != 0 ? w0 + spacing / m_fs : w0), code.length});
            if (m_vertical[index]) {
                // Horizontal scaling plays no part downwards: at size 10 with spacing 1 the move
                // is -(1.0 * 10 + 1) = -11.
                m_tm = Mul(Mat{1, 0, 0, 1, 0, -(w0 * m_fs + spacing)}, m_tm);
            } else {
                m_tm = Mul(Mat{1, 0, 0, 1, (w0 * m_fs + spacing) * m_th, 0}, m_tm);
            }
            rest = rest.subspan(code.length);
        }
    }

    // References to the caller's lists, which must outlive the walk.
    const std::vector<PDEFont>& m_fonts;
    const std::vector<bool>& m_vertical;
    std::vector<Operand> m_stack;
    std::vector<Operand> m_array;
    bool m_inArray = false;
    Mat m_ctm, m_tm, m_tlm;
    std::vector<Mat> m_saved;
    double m_fs = 0, m_th = 1, m_tc = 0, m_tw = 0, m_rise = 0, m_leading = 0;
    std::vector<Glyph> m_glyphs;
};

class PDEContentTextMatrixTest : public PdflTest {};

TEST_F(PDEContentTextMatrixTest, EveryGlyphEqualsTheWholeProductWalk)
{
    const std::string huge(309, '9');   // about 1e309: infinite
    const std::string large = "1" + std::string(307, '0');  // 1e307: finite, its products are not
    const std::string resources = "<< /Font << /F1 5 0 R /F2 6 0 R /F3 7 0 R /F4 9 0 R >> >>";
    // Widths are 500 for CID 1, 600 for CID 2 and 250 for CID 3; others fall back to 1000.
    const std::string cidFont = "<< /Type /Font /Subtype /CIDFontType2 /BaseFont /Cid /CIDSystemInfo << /Registry "
                                "(Adobe) /Ordering (Identity) /Supplement 0 >> /W [1 [500 600] 3 3 250] /DW 1000 >>";
    // Order matters: the entries stand for objects 5 to 10, which the resources, the descendant
    // fonts and the Type 3 glyph procedure refer to by number.
    const std::vector<std::string> fonts = {
        "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
        "<< /Type /Font /Subtype /Type0 /BaseFont /Cid /Encoding /Identity-H /DescendantFonts [8 0 R] >>",
        "<< /Type /Font /Subtype /Type0 /BaseFont /Cid /Encoding /Identity-V /DescendantFonts [8 0 R] >>",
        cidFont,
        "<< /Type /Font /Subtype /Type3 /FontBBox [0 0 1000 1000] /FontMatrix [0.002 0 0 0.002 0 0] /CharProcs "
        "<< /a 10 0 R >> /Encoding << /Differences [97 /a /b] >> /FirstChar 97 /LastChar 98 /Widths [500 250] >>",
        Stream("", "500 0 d0 0 0 500 500 re f"),
    };
    // New cases must stay within the syntax and operators the walk handles, and must show at least
    // one glyph.
    const std::vector<std::string> cases = {
        // Upright text, spacing, scaling and rise.
        "BT /F1 10 Tf 72 700 Td (Hello world) Tj ET",
        "BT /F1 12 Tf 2 Tc 3 Tw 150 Tz 4 Ts 10 20 Td (a b  c) Tj [(AV) -250 (A) 1000.5 ( W)] TJ ET",
        "BT /F1 10 Tf 12 TL 72 700 Td (one) Tj (two) ' 1 2 (th ree) \" T* (four) Tj ET",
        // Turned, sheared and mirrored matrices, and zeros of either sign.
        "BT /F1 10 Tf 0.8 0.6 -0.6 0.8 100 100 Tm 1.5 Ts (ABCD) Tj [(E) -300 (F)] TJ ET",
        "BT /F1 9 Tf 1 0.25 0 -1 50 60 Tm (shear) Tj ET",
        "BT /F1 10 Tf -1 -0 -0 -1 -0 -0 Tm (xy z) Tj 0 -0 Td -2 Ts (q) Tj ET",
        "BT /F1 10 Tf -0 1 -1 -0 0 0 Tm -0 Tc (up) Tj [(w) -0 (v)] TJ ET",
        // No size, no scaling.
        "BT /F1 0 Tf (ab) Tj /F1 10 Tf 0 Tz 1 Tc (cd) Tj [(e) -100 (f)] TJ ET",
        // Beyond fixed point, offsets that overflow, turns that are not finite.
        "BT /F1 10 Tf 40000 0 0 1 0 0 Tm (ab) Tj ET",
        "BT /F1 10 Tf " + large + " 0 0 1 5 5 Tm (abc) Tj [(d) 100000 (e)] TJ ET",
        "BT /F1 10 Tf " + huge + " 0 0 1 5 5 Tm (ab) Tj [(c) -100 (d)] TJ ET",
        "BT /F1 10 Tf 1 0 " + huge + " 1 5 5 Tm 2 Ts (ab) Tj ET",
        "BT /F1 10 Tf 1 0 0 1 " + large + " -" + large + " Tm (ab) Tj ET",
        // Two-byte codes, across and down; Type 3 advances through the font matrix.
        "BT /F2 10 Tf 5 5 Td 1 Tc <000100020003> Tj [<0001> -500 <0003>] TJ ET",
        // CIDs past the font's table of advances, and a lone last byte.
        "BT /F2 10 Tf 5 5 Td <00000004FFFF0003> Tj <0020000102> Tj [<0100> -10 <03>] TJ ET",
        "BT /F3 10 Tf 100 180 Td 1 Tc 2 Ts <00010002> Tj [<0003> 200 <0001>] TJ ET",
        "BT /F3 10 Tf 0.8 0.6 -0.6 0.8 100 100 Tm 1 Tc <00010002> Tj [<0003> 200 <0001>] TJ ET",
        "BT /F4 20 Tf 80 Tz 0.5 -0.5 0.5 0.5 10 10 Tm (abab) Tj [(b) -50 (a)] TJ ET",
        // Element matrices: the transformation as each show found it.
        "q 2 0 0 2 0 0 cm BT /F1 10 Tf (a) Tj ET Q BT /F1 10 Tf (b) Tj ET 0.5 0 0 0.5 3 -0 cm BT /F1 8 Tf (c) Tj ET",
    };
    for (const std::string& content : cases) {
        SCOPED_TRACE(content.size() > 200 ? content.substr(0, 200) : content);
        const PDDoc doc = PDDocOpenFromMemory(OnePagePdf(content, resources, fonts));
        const PDEContent parsed = ContentOf(doc);
        std::vector<PDEFont> glyphFonts;
        std::vector<bool> vertical;
        const std::vector<Glyph> glyphs = ParsedGlyphs(parsed, glyphFonts, vertical);
        // Two empty lists would otherwise match with nothing compared.
        ASSERT_FALSE(glyphs.empty());
        ReferenceWalk walk(glyphFonts, vertical);
        const std::vector<Glyph> expected = walk.Walk(content);
        // The loop indexes both lists by one counter, so their lengths must agree; a mismatch ends
        // the whole test, later cases included.
        ASSERT_EQ(glyphs.size(), expected.size());
        for (size_t i = 0; i < glyphs.size(); ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(glyphs[i].textMatrix, expected[i].textMatrix);
            EXPECT_EQ(glyphs[i].advance, expected[i].advance);
            EXPECT_EQ(glyphs[i].elementMatrix, expected[i].elementMatrix);
            EXPECT_EQ(glyphs[i].byteCount, expected[i].byteCount);
        }
    }
}

}  // namespace
}  // namespace pdfl::testing
