// The content-stream interpreter: operators to elements.

#include "platform/pdfl/internal/ContentParser.h"

#include "platform/pdfl/internal/ContentLexer.h"
#include "platform/pdfl/internal/FloatToFixed.h"
#include "platform/pdfl/internal/IdentityAdvances.h"
#include "platform/pdfl/PDEFont.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <unordered_map>

namespace pdfl::detail {

namespace {

// Path data of one path element (words); longer paths are cut and counted as skipped.
constexpr size_t kMaxPathWords = size_t(16) << 20;
// Bytes of one text-showing operand that are read.
constexpr size_t kMaxShowBytes = size_t(1) << 20;
// Marked-content nesting.
constexpr int kMaxContainerDepth = 64;

// Matrices are kept and multiplied in double and turned into fixed point when an element or glyph
// stores them, so rounding errors do not build up over many cm operators or glyphs. The default is
// the identity.
struct Mat {
    double a = 1, b = 0, c = 0, d = 1, e = 0, f = 0;
};

// p * x then * y (x applied first).
Mat Mul(const Mat& x, const Mat& y)
{
    // The order matters. With x a move by (10, 0) and y a scale by 2, e is 10 * 2 + 0 * 0 + 0 =
    // 20: the move is itself scaled. With the two swapped, e would be 10.
    return Mat{x.a * y.a + x.b * y.c,       x.a * y.b + x.b * y.d,
               x.c * y.a + x.d * y.c,       x.c * y.b + x.d * y.d,
               x.e * y.a + x.f * y.c + y.e, x.e * y.b + x.f * y.d + y.f};
}

// A matrix whose turn and scale (a to d) are finite.
bool FiniteTurn(const Mat& m)
{
    return std::isfinite(m.a) && std::isfinite(m.b) && std::isfinite(m.c) && std::isfinite(m.d);
}

// m moved by (tx, ty) in its own space: Mul(Mat{1, 0, 0, 1, tx, ty}, m). The product's
// terms in 0 and 1 leave a finite turn as it is and add nothing to the offset but the sign
// of a zero, which no conversion to fixed point tells apart; a turn that is not finite
// takes the whole product, as 0 times infinity makes NaN of it.
void Translate(Mat& m, double tx, double ty, bool finiteTurn)
{
    if (!finiteTurn) {
        m = Mul(Mat{1, 0, 0, 1, tx, ty}, m);
        return;
    }
    m.e = tx * m.a + ty * m.c + m.e;
    m.f = tx * m.b + ty * m.d + m.f;
}

ASFixedMatrix ToFixed(const Mat& m)
{
    return ASFixedMatrix{ASFloatToFixed(m.a), ASFloatToFixed(m.b), ASFloatToFixed(m.c),
                         ASFloatToFixed(m.d), ASFloatToFixed(m.e), ASFloatToFixed(m.f)};
}

// Slots are reused from operator to operator, so fields that do not belong to the current kind
// hold old values. An array has kind Number with isArray set, which is why tests for a plain
// number must look at both.
struct Operand {
    TokenKind kind = TokenKind::Number;
    double num = 0;
    std::string text;       // names and strings; dictionaries: their raw text
    uint32_t arrayStart = 0;  // arrays: items in m_items
    uint32_t arrayCount = 0;
    bool isArray = false;
};

// tm moves with each glyph, while tlm stays at the start of the line so that the next line can be
// placed relative to it.
struct TextObject {
    Mat tm;
    Mat tlm;
};

// What q saves and Q restores. A copy is cheap because the graphic state, clip and font are shared
// pointers. The current path and the text matrices are not in here, so q and Q leave them alone.
struct State {
    Mat ctm;
    // Elements and runs hold this same object, so it may be written only through MutableGS.
    std::shared_ptr<PDEGraphicState> gs;  // shared until changed
    PDEClip clip;
    PDETextState ts;
    QPDFObjectHandle fontDict;
    std::shared_ptr<const RunFont> font;
    ASAtom fontName = ASAtomNull;
};

ASAtom Atom(std::string_view s) { return ASAtomFromString(s); }

}  // namespace

// What text showing needs of a font, read once per font dictionary.
struct RunFont {
    PDEFont font;            // null when the dictionary is unusable: 1-byte codes, no advance
    bool vertical = false;   // vertical writing (Identity-V and other -V CMaps, WMode 1)
    int32_t ascent = 800;    // 1/1000 em, for quads
    int32_t descent = -200;
    // A simple font's advance of each byte (PDFontSimpleAdvances), held by font.
    const std::array<double, 256>* advances = nullptr;
    // A composite font's advances by CID when its codes are the CIDs, held by font.
    std::optional<IdentityAdvances> identity;
};

namespace {

// The result is never null. For anything but a dictionary, or a font that raises a PdflError, it
// has a null font, and ShowText then treats each byte as a code without an advance.
std::shared_ptr<const RunFont> LoadRunFont(QPDFObjectHandle dict)
{
    auto rf = std::make_shared<RunFont>();
    if (!dict.isDictionary()) return rf;
    try {
        rf->font = PDEFontCreateFromCosObj(ToCos(dict));
        rf->advances = PDFontSimpleAdvances(PDEFontGetPDFont(rf->font));
        rf->identity = PDFontIdentityAdvances(PDEFontGetPDFont(rf->font));
        PDFontMetrics metrics;
        PDFontGetMetrics(PDEFontGetPDFont(rf->font), metrics);
        ASFixedMatrix fm;
        PDFontGetFontMatrix(PDEFontGetPDFont(rf->font), fm);
        // Type 3 metrics are in glyph space: the font matrix's vertical scale takes them
        // to text space (1000 units per em for every other font).
        const double scale = fm == ASFixedMatrix{} ? 1.0 : std::fabs(ASFixedToFloat(fm.d)) * 1000.0;
        // With a font matrix whose vertical scale is 1/64 the factor is 1000 / 64 = 15.625, so an
        // ascent of 48 glyph units becomes 750 thousandths of an em.
        double ascent = ASFixedToFloat(metrics.ascent) * scale, descent = ASFixedToFloat(metrics.descent) * scale;
        // Fonts that give no usable ascent and descent, for example 0 for both, are measured by
        // their bounding box instead.
        if (ascent <= descent) {
            ascent = ASFixedToFloat(metrics.fontBBox.top) * scale;
            descent = ASFixedToFloat(metrics.fontBBox.bottom) * scale;
        }
        // If these values are unusable too, the defaults 800 and -200 stay. The limits also keep
        // both casts within int32_t.
        if (ascent > descent && ascent - descent < 100000 && ascent > -100000 && descent < 100000) {
            rf->ascent = static_cast<int32_t>(ascent);
            rf->descent = static_cast<int32_t>(descent);
        }
        // A named encoding shows its writing direction by its suffix; an embedded CMap states it
        // in its own dictionary.
        QPDFObjectHandle enc = dict.getKey("/Encoding");
        if (enc.isName()) {
            rf->vertical = enc.getName().ends_with("-V");
        } else if (enc.isStream()) {
            QPDFObjectHandle wmode = enc.getDict().getKey("/WMode");
            rf->vertical = wmode.isInteger() && wmode.getIntValue() == 1;
        }
    } catch (const PdflError&) {
        // advances may already be set and point into a table that goes away with the font, so
        // ShowText looks at font before it uses either advance table.
        rf->font.reset();
    }
    return rf;
}

// Reads one content stream, once. Run takes tokens from the lexer, collects operands in m_stack
// and calls Execute at each operator, which changes m_st or builds an element. Painting operators
// append their element at once. Text is gathered in m_textElem across several shows and appended
// by FlushText when the matrix or clip changes, at ET and at the end. Append puts an element into
// the innermost open marked-content container, or into m_root.
class Parser {
public:
    explicit Parser(ParseRequest& req) : m_req(req), m_lexer(req.data) {}

    PDEContent Run();

private:
    // Operand access.
    size_t Count() const { return m_count; }
    const Operand& Op(size_t i) const { return m_stack[i]; }
    // Anything that is not a number reads as 0. SetColor depends on this, since it does not check
    // its operands with AllNums first.
    double Num(size_t i) const { return m_stack[i].kind == TokenKind::Number ? m_stack[i].num : 0.0; }
    // The isArray test is needed because an array operand also carries kind Number.
    bool IsNum(size_t i) const { return i < m_count && m_stack[i].kind == TokenKind::Number && !m_stack[i].isArray; }
    // Looks only at the last n operands, so surplus ones in front do no harm: "9 1 2 m" moves to
    // (1, 2).
    bool AllNums(size_t n) const
    {
        if (m_count < n) return false;
        for (size_t i = m_count - n; i < m_count; ++i) {
            if (!IsNum(i)) return false;
        }
        return true;
    }
    // The last n operands start here (call only after AllNums or a count check).
    size_t Base(size_t n) const { return m_count - n; }
    Operand& Push();

    void Execute(std::string_view op);
    // Run stores the count in the content's skipped field. Methods write "return Skip();" to leave
    // after a bad operand.
    void Skip() { ++m_skipped; }

    // Graphic state.
    PDEGraphicState& MutableGS();
    void SetColorSpace(bool fill, const Operand& name);
    void SetColor(bool fill, bool withPattern);
    void SetDeviceColor(bool fill, std::string_view family, size_t comps);
    void ApplyExtGState(const Operand& name);
    PDEColorSpace LookupColorSpace(std::string_view name);
    QPDFObjectHandle Resource(const char* category, std::string_view name);

    // Elements.
    bool Append(std::shared_ptr<PDEElementData> element);
    void FlushText();
    void PaintPath(int32_t paintOp, bool close);
    void PathOp(int32_t code, size_t nums);
    // reserve: the bytes the shows still to come into the same run hold, this one's among them.
    void ShowText(const std::string& bytes, size_t reserve = 0);
    void ShowTextArray(const Operand& array);
    void DoXObject(const Operand& name);
    void InlineImage();
    void Shading(const Operand& name);
    void BeginMarked(const Operand& tag, const Operand* props);
    void EndMarked();

    // Text.
    void SetFont(const Operand& name, double size);
    void NextLine(double tx, double ty);
    PDETextRunData& CurrentRun();
    // The current transformation matrix in fixed point, converted again only when it changes.
    const ASFixedMatrix& FixedCtm();

    // A reference, so the request must outlive the parser; ParseContent keeps it as its own
    // parameter.
    ParseRequest& m_req;
    ContentLexer m_lexer;
    // Only the first m_count entries are valid. The vector does not shrink between operators, so
    // that its slots and their string buffers are used again; m_items works the same way with
    // m_itemCount.
    std::vector<Operand> m_stack;
    size_t m_count = 0;
    std::vector<Operand> m_items;  // array items
    size_t m_itemCount = 0;
    int m_arrayDepth = 0;

    // One entry per open q. Entries left over at the end of the stream are simply dropped.
    std::vector<State> m_saved;
    State m_st;
    // Coordinates as written, before the transformation; PaintPath stores the matrix in force at
    // the painting operator beside them.
    std::vector<int32_t> m_path;
    bool m_hasCurrentPoint = false;
    int m_pendingClip = 0;  // 0 none, kPDEFill (W) or kPDEEoFill (W*)

    bool m_haveFixedCtm = false;
    Mat m_fixedCtmOf;
    ASFixedMatrix m_fixedCtm{};

    // Set by BT and cleared by ET. Text shown outside such a pair is ignored.
    bool m_inText = false;
    TextObject m_text;
    // The text element being filled. It is not in the tree until FlushText appends it.
    std::shared_ptr<PDETextData> m_textElem;
    // Collects glyphs shown in a clipping render mode. It is separate from m_textElem because it
    // has to last until ET, even if the visible text is split into several elements before that.
    std::shared_ptr<PDETextData> m_clipText;
    // Asks CurrentRun for a fresh run at the next show. Whatever changes the font or text state
    // must set it, because a run records both just once, when it is created.
    bool m_newRun = true;

    std::shared_ptr<PDEContentData> m_root;
    // The place where elements go while a marked-content sequence is open. An entry without a
    // container stands for a sequence that got no container of its own; its content is then the
    // one of the level around it.
    struct Open {
        std::shared_ptr<PDEContentData> content;
        std::shared_ptr<PDEContainerData> container;
    };
    std::vector<Open> m_open;  // marked-content containers being filled
    int32_t m_skipped = 0;
    // Set when the element budget is used up. Run then ends before the next token and Append
    // refuses anything further.
    bool m_stop = false;
    // Answers repeated cs and device colour operators of this stream without a resource search. It
    // must not outlive the stream, as another stream may give the same name to another space.
    std::unordered_map<std::string, PDEColorSpace> m_spaceByName;
    // By object number, so that a form drawn many times by this stream shares one reading state.
    std::unordered_map<int32_t, std::shared_ptr<const FormInternals>> m_formInternals;
    // Fonts of the resources met by Tf, by resource name: a stream sets its few fonts
    // again and again, and the resources do not change while it is read. Only fonts held
    // as objects of their own, which the tree's cache gives out as one shared font.
    struct NamedFont {
        QPDFObjectHandle dict;
        ASAtom name = ASAtomNull;
        std::shared_ptr<const RunFont> font;
    };
    std::unordered_map<std::string, NamedFont> m_fontByName;
};

// Returns a slot with old kind, number and text in it; the caller has to set what it uses. The
// reference holds only until the next Push, which may move the vector.
Operand& Parser::Push()
{
    if (m_count >= static_cast<size_t>(kPDEMaxOperands)) {
        // Too many operands: the oldest ones can no longer matter to any operator.
        Skip();
        // All collected operands go at once: the 4097th one becomes the first of a new list, and
        // one skip is counted for the whole batch.
        m_count = 0;
    }
    if (m_count == m_stack.size()) m_stack.emplace_back();
    Operand& o = m_stack[m_count++];
    o.isArray = false;
    return o;
}

// Copies the state before a change if anyone else holds it. In "1 w ... S 5 w ... S" the first
// path holds the state with width 1, so the second w writes to a copy; without this the first line
// would turn thick too. The new pointer also tells CurrentRun that the state has changed.
PDEGraphicState& Parser::MutableGS()
{
    if (m_st.gs.use_count() > 1) m_st.gs = std::make_shared<PDEGraphicState>(*m_st.gs);
    return *m_st.gs;
}

// Takes the name without its slash. The stream's own resources come first, then the fallbacks in
// order; a dictionary that lacks the category or the name does not end the search. The result is a
// null object when nothing matches.
QPDFObjectHandle Parser::Resource(const char* category, std::string_view name)
{
    std::string key = "/" + std::string(name);
    for (size_t i = 0; i <= m_req.fallbacks.size(); ++i) {
        QPDFObjectHandle res = i == 0 ? m_req.resources : m_req.fallbacks[i - 1];
        if (!res.isDictionary()) continue;
        QPDFObjectHandle dict = res.getKey(category);
        if (!dict.isDictionary()) continue;
        QPDFObjectHandle value = dict.getKey(key);
        if (!value.isNull()) return value;
    }
    return QPDFObjectHandle::newNull();
}

// Device names and Pattern are built directly, other names come from the resources. An unknown
// name raises, which Run counts as one skipped operator.
PDEColorSpace Parser::LookupColorSpace(std::string_view name)
{
    auto it = m_spaceByName.find(std::string(name));
    if (it != m_spaceByName.end()) return it->second;
    PDEColorSpace cs;
    if (name == "DeviceGray" || name == "DeviceRGB" || name == "DeviceCMYK" || name == "Pattern" ||
        name == "G" || name == "RGB" || name == "CMYK") {
        cs = PDEColorSpaceCreateFromCosObj(ToCos(QPDFObjectHandle::newName("/" + std::string(name))));
    } else {
        QPDFObjectHandle h = Resource("/ColorSpace", name);
        if (h.isNull()) ASRaise(kErrBadColor, "colour space " + std::string(name) + " not in the resources");
        auto& cache = m_req.context->colorSpaces;
        // The cache in the context is shared by the whole tree and keyed by object number and
        // generation, so only an indirect object can go into it. A direct one is kept by name for
        // this stream alone.
        const bool cacheable = h.isIndirect();
        if (cacheable) {
            auto c = cache.find({h.getObjectID(), h.getGeneration()});
            if (c != cache.end()) cs = c->second;
        }
        if (!cs) {
            cs = PDEColorSpaceCreateFromCosObj(ToCos(h));
            if (cacheable) cache[{h.getObjectID(), h.getGeneration()}] = cs;
        }
    }
    m_spaceByName.emplace(std::string(name), cs);
    return cs;
}

// Initial colour of a space: black-ish zeros, CMYK black, no pattern.
PDEColorValue InitialColor(const PDEColorSpace& cs)
{
    PDEColorValue v;
    // max keeps a negative component count from turning into a huge size. DeviceCMYK then becomes
    // 0 0 0 1, since four zeros would be white there.
    v.color.assign(static_cast<size_t>(std::max(0, cs->numComps)), 0);
    if (ASAtomGetString(cs->family) == "DeviceCMYK" && v.color.size() == 4) v.color[3] = kASFixedOne;
    if (ASAtomGetString(cs->family) == "Separation" || ASAtomGetString(cs->family) == "DeviceN") {
        std::fill(v.color.begin(), v.color.end(), kASFixedOne);  // tint 1.0
    }
    return v;
}

void Parser::SetColorSpace(bool fill, const Operand& name)
{
    if (name.kind != TokenKind::Name) return Skip();
    // The space is looked up before the graphic state is touched, so a name that raises leaves the
    // current colour as it was.
    PDEColorSpace cs = LookupColorSpace(name.text);
    PDEColorSpec& spec = fill ? MutableGS().fillColorSpec : MutableGS().strokeColorSpec;
    spec.space = cs;
    // Replaces the whole value, so components and pattern of the previous space are gone as well.
    spec.value = InitialColor(cs);
}

// Sets components in the current space without changing the space. Only scn and SCN pass
// withPattern and may end in a pattern name.
void Parser::SetColor(bool fill, bool withPattern)
{
    PDEColorSpec& spec = fill ? MutableGS().fillColorSpec : MutableGS().strokeColorSpec;
    const bool isPattern = spec.space && ASAtomGetString(spec.space->family) == "Pattern";
    size_t n = m_count;
    PDEPattern pattern;
    if (withPattern && n > 0 && Op(n - 1).kind == TokenKind::Name && !Op(n - 1).isArray) {
        if (isPattern) {
            QPDFObjectHandle h = Resource("/Pattern", Op(n - 1).text);
            if (h.isDictionary() || h.isStream()) {
                auto p = std::make_shared<PDEPatternData>();
                p->cosObj = ToCos(h);
                pattern = p;
            }
        }
        // The name is taken off the operands even if it was not found or the space is no Pattern
        // space, so that it is not read as a colour component.
        --n;
    }
    // In a Pattern space the numbers colour the pattern and belong to the base space. With base
    // DeviceRGB, "0.5 0 1 /P1 scn" has four operands; without the name n is 3, comps is 3 and the
    // colour is (0.5, 0, 1). Without a base there are no components.
    size_t comps = isPattern ? (spec.space->base ? static_cast<size_t>(spec.space->base->numComps) : 0)
                             : static_cast<size_t>(spec.space ? spec.space->numComps : 1);
    // Too few operands give a shorter colour instead of an index below 0; of too many, the last
    // ones are used.
    comps = std::min(comps, n);
    spec.value.color.resize(comps);
    for (size_t i = 0; i < comps; ++i) spec.value.color[i] = ASFloatToFixed(Num(n - comps + i));
    spec.value.pattern = pattern;
}

// Serves g, rg, k and their stroking forms, which set space and colour in one step. The space
// object is kept when its family already fits, so a run of such operators needs no lookup.
void Parser::SetDeviceColor(bool fill, std::string_view family, size_t comps)
{
    if (!AllNums(comps)) return Skip();
    PDEColorSpec& spec = fill ? MutableGS().fillColorSpec : MutableGS().strokeColorSpec;
    if (!spec.space || ASAtomGetString(spec.space->family) != family) spec.space = LookupColorSpace(family);
    // A pattern set earlier must go, or the plain colour would still come with it.
    spec.value.pattern.reset();
    spec.value.color.resize(comps);
    const size_t base = Base(comps);
    for (size_t i = 0; i < comps; ++i) spec.value.color[i] = ASFloatToFixed(Num(base + i));
}

void Parser::ApplyExtGState(const Operand& name)
{
    if (name.kind != TokenKind::Name) return Skip();
    QPDFObjectHandle gs = Resource("/ExtGState", name.text);
    if (!gs.isDictionary()) return Skip();
    PDEGraphicState& g = MutableGS();
    // The current extended state may be shared with elements already painted, so it is copied and
    // the copy is changed. Entries that this dictionary lacks thus keep the values of earlier gs
    // operators.
    auto ext = g.extGState ? std::make_shared<PDEExtGStateData>(*g.extGState) : std::make_shared<PDEExtGStateData>();
    ext->cosObj = ToCos(gs);
    // Remembers that "op" was given. "OP" alone sets both overprint flags, but it must not
    // overwrite an explicit "op": with OP true and op false, stroke ends up true and fill false.
    bool opFillSet = false;
    for (auto [key, v] : gs.getDictAsMap()) {
        if (key == "/LW" && v.isNumber()) g.lineWidth = ASFloatToFixed(v.getNumericValue());
        else if (key == "/LC" && v.isInteger()) g.lineCap = static_cast<int32_t>(std::clamp<long long>(v.getIntValue(), 0, 2));
        else if (key == "/LJ" && v.isInteger()) g.lineJoin = static_cast<int32_t>(std::clamp<long long>(v.getIntValue(), 0, 2));
        else if (key == "/ML" && v.isNumber()) g.miterLimit = ASFloatToFixed(v.getNumericValue());
        else if (key == "/FL" && v.isNumber()) g.flatness = ASFloatToFixed(v.getNumericValue());
        else if (key == "/RI" && v.isName()) g.renderingIntent = Atom(v.getName().substr(1));
        else if (key == "/D" && v.isArray() && v.getArrayNItems() == 2) {
            QPDFObjectHandle arr = v.getArrayItem(0);
            PDEDash dash;
            dash.phase = ASFloatToFixed(v.getArrayItem(1).isNumber() ? v.getArrayItem(1).getNumericValue() : 0);
            if (arr.isArray()) {
                // At most 64 dash lengths are kept, the same bound as for the d operator.
                const int n = std::min(arr.getArrayNItems(), 64);
                for (int i = 0; i < n; ++i) {
                    QPDFObjectHandle item = arr.getArrayItem(i);
                    if (item.isNumber()) dash.dashes.push_back(ASFloatToFixed(item.getNumericValue()));
                }
            }
            g.dash = std::move(dash);
        } else if (key == "/CA" && v.isNumber()) ext->opacityStroke = ASFloatToFixed(std::clamp(v.getNumericValue(), 0.0, 1.0));
        else if (key == "/ca" && v.isNumber()) ext->opacityFill = ASFloatToFixed(std::clamp(v.getNumericValue(), 0.0, 1.0));
        else if (key == "/OP" && v.isBool()) {
            ext->overprintStroke = v.getBoolValue();
            if (!opFillSet) ext->overprintFill = v.getBoolValue();
        } else if (key == "/op" && v.isBool()) {
            ext->overprintFill = v.getBoolValue();
            opFillSet = true;
        } else if (key == "/OPM" && v.isInteger()) ext->overprintMode = v.getIntValue() == 1 ? 1 : 0;
        else if (key == "/AIS" && v.isBool()) ext->alphaIsShape = v.getBoolValue();
        else if (key == "/BM") {
            // A list of blend modes is reduced to its first name.
            QPDFObjectHandle bm = v.isArray() && v.getArrayNItems() > 0 ? v.getArrayItem(0) : v;
            if (bm.isName()) ext->blendMode = Atom(bm.getName().substr(1));
        } else if (key == "/SMask") {
            // Anything but a dictionary, such as the name None, removes the soft mask that was in
            // force.
            ext->softMask = v.isDictionary() ? ToCos(v) : CosObj();
        } else if (key == "/Font" && v.isArray() && v.getArrayNItems() == 2) {
            QPDFObjectHandle f = v.getArrayItem(0);
            if (f.isDictionary()) {
                m_st.fontDict = f;
                m_st.font = LoadRunFont(f);
                // This font comes straight from the dictionary and not by a resource name, so
                // there is no name to record.
                m_st.fontName = ASAtomNull;
                m_st.ts.fontSize = ASFloatToFixed(v.getArrayItem(1).isNumber() ? v.getArrayItem(1).getNumericValue() : 0);
                m_newRun = true;
            }
        }
    }
    g.extGState = std::move(ext);
}

// Returns false when the element was dropped. BeginMarked needs to know, because a container that
// is not in the tree must not be filled.
bool Parser::Append(std::shared_ptr<PDEElementData> element)
{
    if (m_stop) return false;
    // The budget lives in the context and is shared by all contents of the tree, so nested forms
    // draw on the same allowance.
    if (--m_req.context->budget < 0 || m_root->elements.size() >= kPDEMaxElements) {
        m_stop = true;
        Skip();
        return false;
    }
    auto& target = m_open.empty() ? m_root->elements : m_open.back().content->elements;
    target.push_back(std::move(element));
    return true;
}

// Appends one segment: the operator code and its coordinates in fixed point. The coordinates are
// the last nums operands.
void Parser::PathOp(int32_t code, size_t nums)
{
    if (!AllNums(nums)) return Skip();
    if (m_path.size() + nums + 1 > kMaxPathWords) return Skip();
    if (code != kPDEMoveTo && code != kPDERect && !m_hasCurrentPoint) {
        // A segment without a current point starts a subpath there.
        if (code == kPDEClosePath) return;
        m_path.push_back(kPDEMoveTo);
        // The implied moveto goes to the segment's end point, which is its last coordinate pair
        // for lines and curves alike. "30 40 l" without a current point thus gives a moveto to
        // (30, 40) followed by a lineto to the same point.
        m_path.push_back(ASFloatToFixed(Num(Base(nums) + nums - 2)));
        m_path.push_back(ASFloatToFixed(Num(Base(nums) + nums - 1)));
    }
    m_path.push_back(code);
    const size_t base = Base(nums);
    for (size_t i = 0; i < nums; ++i) m_path.push_back(ASFloatToFixed(Num(base + i)));
    m_hasCurrentPoint = true;
}

// Ends the current path in a fixed order: close it, turn it into a clip if W or W* came before,
// paint it, then reset. The path is gone afterwards even if nothing was painted.
void Parser::PaintPath(int32_t paintOp, bool close)
{
    if (close && m_hasCurrentPoint) m_path.push_back(kPDEClosePath);
    if (!m_path.empty()) {
        // W takes effect only after the operator that paints the path, so the path itself is
        // stored with the clip from before.
        PDEClip clipBefore = m_st.clip;
        if (m_pendingClip != 0) {
            auto clipPath = std::make_shared<PDEPathData>();
            // A copy, since the same data may be moved into the painted path below.
            clipPath->data = m_path;
            clipPath->paintOp = m_pendingClip;
            clipPath->matrix = FixedCtm();
            auto clip = std::make_shared<PDEClipData>();
            if (m_st.clip) {
                // The new clip points to the previous one and adds a single element, so a long
                // chain of clips does not copy its elements each time.
                clip->outer = m_st.clip;
                clip->outerCount = PDEClipGetNumElems(m_st.clip);
            }
            clip->elements.push_back(std::move(clipPath));
            m_st.clip = std::move(clip);
        }
        // The operator n ends here: it leaves a clip behind if one was pending, but no element.
        if (paintOp != kPDEInvisible) {
            auto path = std::make_shared<PDEPathData>();
            path->data = std::move(m_path);
            path->paintOp = paintOp;
            path->matrix = FixedCtm();
            path->clip = std::move(clipBefore);
            path->gstate = m_st.gs;
            Append(std::move(path));
        }
    }
    // Runs for an empty path as well, so a W without a path does not carry over to the next one.
    // After the move above, clear also puts the vector back into a known state.
    m_path.clear();
    m_hasCurrentPoint = false;
    m_pendingClip = 0;
}

// Text without a single character is dropped. The element pointer is given up, so the next show
// starts a new element and, with it, a new run.
void Parser::FlushText()
{
    if (m_textElem && m_textElem->numChars > 0) Append(m_textElem);
    m_textElem.reset();
    m_newRun = true;
}

// The cache compares values and is not invalidated by those who write m_st.ctm, so cm and Q need
// not know about it. The reference shows a new matrix after a later call, so callers copy it into
// their element.
const ASFixedMatrix& Parser::FixedCtm()
{
    const Mat& ctm = m_st.ctm;
    const Mat& of = m_fixedCtmOf;
    // Equal values (+0 and -0 included) convert alike; NaN never compares equal.
    if (!m_haveFixedCtm || ctm.a != of.a || ctm.b != of.b || ctm.c != of.c || ctm.d != of.d || ctm.e != of.e ||
        ctm.f != of.f) {
        m_fixedCtm = ToFixed(ctm);
        m_fixedCtmOf = ctm;
        m_haveFixedCtm = true;
    }
    return m_fixedCtm;
}

// Returns the run that the next glyphs belong to. An element has one matrix and one clip, so a
// change of either closes it; a change of font, text state or graphic state only starts a new run
// within it. The reference holds until the next run is added.
PDETextRunData& Parser::CurrentRun()
{
    const ASFixedMatrix& ctm = FixedCtm();
    if (m_textElem && (m_textElem->matrix != ctm || m_textElem->clip != m_st.clip)) FlushText();
    if (!m_textElem) {
        m_textElem = std::make_shared<PDETextData>();
        m_textElem->matrix = ctm;
        m_textElem->clip = m_st.clip;
        // The element carries the state of its first show; later runs may differ and have their
        // own.
        m_textElem->gstate = m_st.gs;
        m_newRun = true;
    }
    // The graphic state is compared by pointer, which is enough because MutableGS makes a new
    // object once a run holds the old one.
    if (m_newRun || m_textElem->runs.empty() || m_textElem->runs.back().gstate != m_st.gs) {
        PDETextRunData run;
        run.font = ToCos(m_st.fontDict);
        run.fontResourceName = m_st.fontName;
        run.gstate = m_st.gs;
        run.textState = m_st.ts;
        if (m_st.font) {
            run.pdeFont = m_st.font->font;
            run.ascent = m_st.font->ascent;
            run.descent = m_st.font->descent;
            run.vertical = m_st.font->vertical;
        }
        // Taken before the run gets any character: if the runs so far hold 5 characters, this one
        // starts at 5.
        m_textElem->runFirstChar.push_back(m_textElem->numChars);
        m_textElem->runs.push_back(std::move(run));
        m_newRun = false;
    }
    return m_textElem->runs.back();
}

// Splits the bytes into character codes, stores a text matrix and an advance for each and moves
// the text matrix on, so that the next show continues where this one stops. Glyphs are kept in all
// render modes, invisible ones included.
void Parser::ShowText(const std::string& bytes, size_t reserve)
{
    if (!m_inText || bytes.empty()) return;
    if (!m_st.font) {
        // Text without a font cannot be measured; the characters are kept with no advance.
        m_st.font = LoadRunFont(QPDFObjectHandle::newNull());
    }
    PDETextRunData& run = CurrentRun();
    const double fs = ASFixedToFloat(m_st.ts.fontSize);
    const double th = ASFixedToFloat(m_st.ts.hScale);
    const double tc = ASFixedToFloat(m_st.ts.charSpacing);
    const double tw = ASFixedToFloat(m_st.ts.wordSpacing);
    const double rise = ASFixedToFloat(m_st.ts.textRise);
    // Takes a unit glyph space to text space: size 12 with horizontal scaling 0.5 gives 6 across
    // and 12 up, raised by the text rise.
    const Mat scale{fs * th, 0, 0, fs, 0, rise};
    const auto* p = reinterpret_cast<const uint8_t*>(bytes.data());
    // Longer operands are cut here, and the bytes beyond the limit leave no characters.
    const size_t n = std::min(bytes.size(), kMaxShowBytes);
    const bool vertical = m_st.font->vertical;
    const PDEFont& font = m_st.font->font;
    // Without a font both tables stay null and none of the branches below applies: each byte is
    // then one code of width 0.
    const std::array<double, 256>* advances = font ? m_st.font->advances : nullptr;
    const IdentityAdvances* identity = font && m_st.font->identity ? &*m_st.font->identity : nullptr;
    const int renderMode = m_st.ts.renderMode;
    Mat& tm = m_text.tm;
    // Glyphs move the text matrix along its baseline only (Translate). While its turn is
    // finite it stays as it is, and so does every glyph's: that is converted once, and a
    // glyph's offset is the product's (the rise through the turn plus the text offset, the
    // terms in 0 adding nothing but the sign of a zero). A turn that is not finite takes
    // the whole product per glyph.
    const bool finiteTurn = FiniteTurn(tm);
    ASFixedMatrix fixedMatrix{};
    if (finiteTurn) {
        const Mat turn = Mul(scale, tm);
        fixedMatrix.a = ASFloatToFixed(turn.a);
        fixedMatrix.b = ASFloatToFixed(turn.b);
        fixedMatrix.c = ASFloatToFixed(turn.c);
        fixedMatrix.d = ASFloatToFixed(turn.d);
    }
    // The offset of the full product is rise * c + e and rise * d + f. The rise part is the same
    // for all glyphs, so it is worked out once.
    const double riseE = rise * tm.c;
    const double riseF = rise * tm.d;
    if (run.chars.empty()) {
        // A run's first show: at most one glyph a byte, so its glyphs and codes take one
        // allocation each instead of a growing series, for the strings of a whole array.
        const size_t all = std::max(n, std::min(reserve, kMaxShowBytes));
        run.bytes.reserve(all);
        run.chars.reserve(all);
    }
    // The codes cover the bytes one after another, each within them.
    const size_t firstByte = run.bytes.size();
    run.bytes.append(bytes, 0, n);
    size_t pos = 0;
    while (pos < n) {
        CharCode code{p[pos], 1};
        double w0 = 0.0;
        if (advances != nullptr) {
            // A simple font: one byte a code, its advance from the font's table.
            w0 = (*advances)[p[pos]];
        } else if (identity != nullptr && n - pos >= 2) {
            // Identity codes: two bytes a code, the code its CID (PDEFontNextCharCode's split);
            // past the table the font answers as before.
            code = CharCode{static_cast<uint32_t>(p[pos]) << 8 | p[pos + 1], 2};
            // The bytes 01 02 make code 1 * 256 + 2 = 258, which selects a slot, and the slot
            // selects the advance. An odd byte left at the end of the string does not come here
            // but goes to the font's own splitting.
            w0 = code.value < identity->slots.size() ? identity->values[identity->slots[code.value]]
                                                     : PDEFontGetCharAdvance(font, code);
        } else if (font) {
            const std::span<const uint8_t> rest(p + pos, n - pos);
            code = PDEFontNextCharCode(font, rest);
            // A length of 0 would never end the loop, and one beyond the rest would read past the
            // string. Both become a single-byte code.
            if (code.length == 0 || code.length > rest.size()) code = CharCode{p[pos], 1};
            w0 = PDEFontGetCharAdvance(font, code);
        }
        // Vertical fonts advance one em downward (the default vertical metrics).
        if (vertical) w0 = 1.0;
        PDETextChar ch;
        ch.byteOffset = static_cast<uint32_t>(firstByte + pos);
        ch.byteCount = code.length;
        if (finiteTurn) {
            fixedMatrix.h = FloatToFixed(riseE + tm.e);
            fixedMatrix.v = FloatToFixed(riseF + tm.f);
        } else {
            fixedMatrix = ToFixed(Mul(scale, tm));
        }
        ch.textMatrix = fixedMatrix;
        double spacing = tc;
        // Word spacing belongs to the single-byte code 32 only; a two-byte code with the value 32
        // does not get it.
        if (code.length == 1 && p[pos] == 32) spacing += tw;
        // Spacing is in text units and has to be divided by the size to count in em. For width
        // 0.5, size 10 and character spacing 1 the advance is 0.5 + 1 / 10 = 0.6, and the matrix
        // moves by 0.5 * 10 + 1 = 6. A size of 0 leaves the plain width.
        ch.advance = FloatToFixed(fs != 0 ? w0 + spacing / fs : w0);
        run.chars.push_back(ch);
        ++m_textElem->numChars;
        if (vertical) {
            // Vertical text moves down its column, and horizontal scaling does not affect that
            // direction.
            Translate(tm, 0, -(w0 * fs + spacing), finiteTurn);
        } else {
            Translate(tm, (w0 * fs + spacing) * th, 0, finiteTurn);
        }
        pos += code.length;
    }
    if (renderMode >= 4) {
        // Clipping text: the glyphs join the clip at ET.
        if (!m_clipText) {
            m_clipText = std::make_shared<PDETextData>();
            // Takes over the matrix of the visible text, so the clip glyphs are placed in the same
            // space.
            m_clipText->matrix = m_textElem->matrix;
        }
        // Every show starts its own run here, so the run holds only this call's glyphs.
        m_clipText->runFirstChar.push_back(m_clipText->numChars);
        m_clipText->runs.push_back(run);
        m_clipText->numChars += static_cast<uint32_t>(run.chars.size());
        // The next show must not add to this run, as the run already copied into the clip would
        // then be copied again with the new glyphs behind it.
        m_newRun = true;
    }
}

// Shows the strings of a TJ array and moves the text position by the numbers between them. The
// numbers change only the text matrix, so the gap appears in the next glyph's matrix and not in
// any advance.
void Parser::ShowTextArray(const Operand& array)
{
    if (!m_inText) return;
    const double fs = ASFixedToFloat(m_st.ts.fontSize);
    const double th = ASFixedToFloat(m_st.ts.hScale);
    // Without a font yet this is false, which agrees with the font that ShowText will then load:
    // it is horizontal too.
    const bool vertical = m_st.font && m_st.font->vertical;
    // The array's strings go into one run (unless each starts its own, as clipping text
    // does), so its storage is sized for them all at once.
    size_t rest = 0;
    for (uint32_t i = 0; i < array.arrayCount; ++i) {
        const Operand& item = m_items[array.arrayStart + i];
        if (item.kind == TokenKind::String) {
            rest += std::min(item.text.size(), kMaxShowBytes);
        }
    }
    for (uint32_t i = 0; i < array.arrayCount; ++i) {
        const Operand& item = m_items[array.arrayStart + i];
        if (item.kind == TokenKind::String) {
            // Strings of clipping text each start a run of their own, so room for the whole array
            // would be reserved again and again; 0 asks for this string's bytes only.
            ShowText(item.text, m_st.ts.renderMode >= 4 ? 0 : rest);
            rest -= std::min(item.text.size(), kMaxShowBytes);
        } else if (item.kind == TokenKind::Number) {
            // Thousandths of an em, subtracted: 250 at size 12 gives -3, so the next glyph moves 3
            // units back towards the last one.
            const double adj = -item.num / 1000.0 * fs;
            if (vertical) {
                Translate(m_text.tm, 0, adj, FiniteTurn(m_text.tm));
            } else {
                Translate(m_text.tm, adj * th, 0, FiniteTurn(m_text.tm));
            }
        }
    }
}

// The size takes effect even if the font turns out to be missing, so the text after it is still
// placed at its proper scale.
void Parser::SetFont(const Operand& name, double size)
{
    m_st.ts.fontSize = ASFloatToFixed(size);
    m_newRun = true;
    if (name.kind != TokenKind::Name) return Skip();
    if (const auto known = m_fontByName.find(name.text); known != m_fontByName.end()) {
        m_st.fontName = known->second.name;
        m_st.fontDict = known->second.dict;
        m_st.font = known->second.font;
        return;
    }
    QPDFObjectHandle font = Resource("/Font", name.text);
    m_st.fontName = Atom(name.text);
    m_st.fontDict = font;
    if (!font.isDictionary()) {
        m_st.font = LoadRunFont(QPDFObjectHandle::newNull());
        return Skip();
    }
    auto& cache = m_req.context->fonts;
    if (font.isIndirect()) {
        auto key = std::make_pair(font.getObjectID(), font.getGeneration());
        auto it = cache.find(key);
        // All streams of the tree take the font from this cache, so a font used on a page and in
        // its forms is read once.
        if (it == cache.end()) it = cache.emplace(key, LoadRunFont(font)).first;
        m_st.font = it->second;
        m_fontByName.emplace(name.text, NamedFont{font, m_st.fontName, m_st.font});
    } else {
        // A font written directly into the resources has no object number to find it by again, so
        // each Tf reads it anew.
        m_st.font = LoadRunFont(font);
    }
}

// Starts from the line matrix and not from where the last glyph ended: "100 700 Td", some text,
// then "0 -14 Td" puts the next line at (100, 686), whatever the width of the text.
void Parser::NextLine(double tx, double ty)
{
    m_text.tlm = Mul(Mat{1, 0, 0, 1, tx, ty}, m_text.tlm);
    m_text.tm = m_text.tlm;
}

// Adds an image or form element for Do. A form's content is not read here; the element gets what
// is needed to read it later.
void Parser::DoXObject(const Operand& name)
{
    if (name.kind != TokenKind::Name) return Skip();
    QPDFObjectHandle x = Resource("/XObject", name.text);
    if (!x.isStream()) return Skip();
    QPDFObjectHandle dict = x.getDict();
    const std::string subtype = dict.getKey("/Subtype").isName() ? dict.getKey("/Subtype").getName() : "";
    if (subtype == "/Image") {
        std::shared_ptr<PDEImageData> image;
        try {
            image = MakeImage(dict, x, m_req.resources, m_req.context);
        } catch (const PdflError&) {
            return Skip();
        }
        image->matrix = FixedCtm();
        image->clip = m_st.clip;
        image->gstate = m_st.gs;
        Append(std::move(image));
    } else if (subtype == "/Form" || dict.getKey("/BBox").isArray()) {
        // A stream with a bounding box counts as a form even if its subtype is missing. Object
        // number 0 stands for a stream without a number, which the cycle test cannot recognise.
        const int32_t id = x.isIndirect() ? x.getObjectID() : 0;
        if (static_cast<int>(m_req.ancestry.size()) >= kPDEMaxNesting ||
            (id != 0 && std::find(m_req.ancestry.begin(), m_req.ancestry.end(), id) != m_req.ancestry.end())) {
            return Skip();  // a cycle, or nested too deeply
        }
        auto form = std::make_shared<PDEFormData>();
        form->cosObj = ToCos(x);
        form->parentResources = ToCos(m_req.resources.isDictionary() ? m_req.resources
                                      : m_req.fallbacks.empty() ? QPDFObjectHandle() : m_req.fallbacks.front());
        // operator[] makes a null entry at the first use, which the test below then fills.
        std::shared_ptr<const FormInternals>& internals = m_formInternals[id];
        if (!internals) {
            auto made = std::make_shared<FormInternals>();
            made->context = m_req.context;
            made->ancestry = m_req.ancestry;
            // The form adds itself to the list of forms around its content. If its content, at any
            // depth, draws the same form again, the test above finds the number and leaves that Do
            // out.
            if (id != 0) made->ancestry.push_back(id);
            // The nearest resources come first: those of this stream, then its own fallbacks, up
            // to the nesting limit.
            if (m_req.resources.isDictionary()) made->fallbacks.push_back(m_req.resources);
            for (const QPDFObjectHandle& r : m_req.fallbacks) {
                if (made->fallbacks.size() < static_cast<size_t>(kPDEMaxNesting)) made->fallbacks.push_back(r);
            }
            internals = std::move(made);
        }
        form->internals = internals;
        form->matrix = FixedCtm();
        form->clip = m_st.clip;
        form->gstate = m_st.gs;
        Append(std::move(form));
    } else {
        Skip();  // PostScript XObjects are not drawn
    }
}

// The element has no outline of its own. The area it covers is bounded by the clip, so the clip in
// force must be stored with it.
void Parser::Shading(const Operand& name)
{
    if (name.kind != TokenKind::Name) return Skip();
    QPDFObjectHandle sh = Resource("/Shading", name.text);
    if (!sh.isDictionary() && !sh.isStream()) return Skip();
    auto shading = std::make_shared<PDEShadingData>();
    shading->cosObj = ToCos(sh);
    shading->matrix = FixedCtm();
    shading->clip = m_st.clip;
    shading->gstate = m_st.gs;
    Append(std::move(shading));
}

// Full names for the abbreviations inline images may use.
std::string ExpandInlineKey(const std::string& key)
{
    // Keys and values need separate tables: "I" means Interpolate as a key but Indexed as a colour
    // space. A key that is not listed, a full name among them, is returned unchanged.
    static const std::pair<const char*, const char*> kKeys[] = {
        {"/BPC", "/BitsPerComponent"}, {"/CS", "/ColorSpace"}, {"/D", "/Decode"},
        {"/DP", "/DecodeParms"}, {"/F", "/Filter"}, {"/H", "/Height"}, {"/IM", "/ImageMask"},
        {"/I", "/Interpolate"}, {"/W", "/Width"}, {"/L", "/Length"}};
    for (const auto& [abbr, full] : kKeys) {
        if (key == abbr) return full;
    }
    return key;
}

// Arrays are expanded item by item, which covers filter lists as well as an indexed space such as
// [/I /RGB ...]. At most 64 items are kept. Values that are neither name nor array pass through
// unchanged.
QPDFObjectHandle ExpandInlineName(QPDFObjectHandle v)
{
    static const std::pair<const char*, const char*> kNames[] = {
        {"/G", "/DeviceGray"}, {"/RGB", "/DeviceRGB"}, {"/CMYK", "/DeviceCMYK"}, {"/I", "/Indexed"},
        {"/AHx", "/ASCIIHexDecode"}, {"/A85", "/ASCII85Decode"}, {"/LZW", "/LZWDecode"},
        {"/Fl", "/FlateDecode"}, {"/RL", "/RunLengthDecode"}, {"/CCF", "/CCITTFaxDecode"},
        {"/DCT", "/DCTDecode"}};
    if (v.isName()) {
        for (const auto& [abbr, full] : kNames) {
            if (v.getName() == abbr) return QPDFObjectHandle::newName(full);
        }
        return v;
    }
    if (v.isArray()) {
        QPDFObjectHandle out = QPDFObjectHandle::newArray();
        const int n = std::min(v.getArrayNItems(), 64);
        for (int i = 0; i < n; ++i) out.appendItem(ExpandInlineName(v.getArrayItem(i)));
        return out;
    }
    return v;
}

// Reads a whole inline image, from behind BI to behind EI, and leaves the lexer there. Tokens are
// used only to find ID; the dictionary text in front of it is then parsed as one object.
void Parser::InlineImage()
{
    // BI <key value pairs> ID <data> EI
    const size_t dictStart = m_lexer.Position();
    Token tok;
    size_t dictEnd = dictStart;
    for (;;) {
        // The position before each token is recorded, so at ID it marks the end of the dictionary
        // text without the operator itself.
        dictEnd = m_lexer.Position();
        m_lexer.Next(tok);
        if (tok.kind == TokenKind::End) return Skip();
        if (tok.kind == TokenKind::Operator && tok.text == "ID") break;
        // An EI or a second BI before ID means that there is no image data to find, so the image
        // is given up here.
        if (tok.kind == TokenKind::Operator && (tok.text == "EI" || tok.text == "BI")) return Skip();
    }
    QPDFObjectHandle raw;
    try {
        raw = QPDFObjectHandle::parse("<<" + std::string(m_lexer.Data().substr(dictStart, dictEnd - dictStart)) + ">>",
                                      "inline image");
    } catch (...) {
        // Goes on with an empty dictionary and does not return, because the image bytes still have
        // to be passed over. Left in place, they would be read as operators.
        raw = QPDFObjectHandle::newDictionary();
        Skip();
    }
    QPDFObjectHandle dict = QPDFObjectHandle::newDictionary();
    if (raw.isDictionary()) {
        for (auto [key, value] : raw.getDictAsMap()) {
            const std::string full = ExpandInlineKey(key);
            if (full == "/ColorSpace" && value.isName()) {
                // A colour space of that name in the resources wins over the abbreviation.
                QPDFObjectHandle named = Resource("/ColorSpace", value.getName().substr(1));
                dict.replaceKey(full, named.isNull() ? ExpandInlineName(value) : named);
            } else if (full == "/ColorSpace" || full == "/Filter") {
                dict.replaceKey(full, ExpandInlineName(value));
            } else {
                dict.replaceKey(full, value);
            }
        }
    }
    // Unfiltered data has a known length, which finds EI even when the data holds "EI".
    size_t expected = 0;
    if (dict.getKey("/Filter").isNull()) {
        const double w = dict.getKey("/Width").isNumber() ? dict.getKey("/Width").getNumericValue() : 0;
        const double h = dict.getKey("/Height").isNumber() ? dict.getKey("/Height").getNumericValue() : 0;
        double bpc = dict.getKey("/BitsPerComponent").isNumber() ? dict.getKey("/BitsPerComponent").getNumericValue() : 1;
        // A stencil mask has one bit per sample, whatever the dictionary says.
        if (dict.getKey("/ImageMask").isBool() && dict.getKey("/ImageMask").getBoolValue()) bpc = 1;
        double comps = 1;
        QPDFObjectHandle cs = dict.getKey("/ColorSpace");
        // Other spaces count as one component. A wrong guess does no damage: ReadInlineImageData
        // finds no EI at that place and searches for it instead.
        if (cs.isName() && cs.getName() == "/DeviceRGB") comps = 3;
        if (cs.isName() && cs.getName() == "/DeviceCMYK") comps = 4;
        // Rows are padded to whole bytes: 10 samples of 1 bit take ceil(10 / 8) = 2 bytes, so 5
        // rows take 10.
        const double bytes = std::ceil(w * comps * bpc / 8) * h;
        // The size is checked as a double before the cast, since width and height may be absurdly
        // large. Otherwise it stays 0, for unknown.
        if (bytes > 0 && bytes < static_cast<double>(m_lexer.Data().size())) expected = static_cast<size_t>(bytes);
    }
    // Comes before the image is built, so that the lexer is already behind EI if building fails.
    std::string_view data = m_lexer.ReadInlineImageData(expected);
    std::shared_ptr<PDEImageData> image;
    try {
        image = MakeImage(dict, QPDFObjectHandle(), m_req.resources, m_req.context);
    } catch (const PdflError&) {
        return Skip();
    }
    image->inlineData.assign(data);
    image->matrix = FixedCtm();
    image->clip = m_st.clip;
    image->gstate = m_st.gs;
    Append(std::move(image));
}

// Opens a container for BMC or BDC; props is null for BMC. Each call adds exactly one entry to
// m_open, even when it makes no container, because EndMarked removes one per EMC.
void Parser::BeginMarked(const Operand& tag, const Operand* props)
{
    if (static_cast<int>(m_open.size()) >= kMaxContainerDepth) {
        m_open.push_back(Open{});  // keeps EMC balanced; elements go to the outer level
        m_open.back().content = m_open[m_open.size() - 2].content;
        return Skip();
    }
    auto container = std::make_shared<PDEContainerData>();
    container->tag = tag.kind == TokenKind::Name ? Atom(tag.text) : ASAtomNull;
    if (props != nullptr) {
        try {
            if (props->kind == TokenKind::Name) {
                QPDFObjectHandle p = Resource("/Properties", props->text);
                if (p.isDictionary()) container->dict = ToCos(p);
            } else if (props->kind == TokenKind::DictOpen) {
                // The lexer passed the dictionary on as raw text; here it becomes an object.
                QPDFObjectHandle p = QPDFObjectHandle::parse(props->text, "marked content");
                if (p.isDictionary()) container->dict = ToCos(p);
            }
        } catch (...) {
            // Damaged properties cost only the dictionary. The container itself is still made, so
            // its content stays grouped.
            Skip();
        }
    }
    auto content = std::make_shared<PDEContentData>();
    content->resources = m_root->resources;
    // The container and m_open share this content, so elements painted later appear in a container
    // that is already in the tree.
    container->content = content;
    // Must come before the push below: Append uses the innermost open level, which at this point
    // is still the one around the container.
    if (Append(container)) {
        m_open.push_back(Open{content, container});
    } else {
        m_open.push_back(Open{});
        m_open.back().content = m_open.size() > 1 ? m_open[m_open.size() - 2].content : m_root;
    }
}

// A container is in the tree from its start, so one that is never closed loses nothing. An EMC
// without a beginning is counted and ignored.
void Parser::EndMarked()
{
    if (m_open.empty()) return Skip();
    m_open.pop_back();
}

// A two-character operator as one switchable key.
constexpr unsigned Op2(char first, char second)
{
    // "Tj" gives 0x54 * 256 + 0x6A = 0x546A. The casts to unsigned char keep a byte above 0x7F
    // from being extended with its sign and spoiling the upper half.
    return static_cast<unsigned>(static_cast<unsigned char>(first)) << 8 | static_cast<unsigned char>(second);
}

// Chooses by the operator's length first, then by its letters. Operands are read from the end of
// the stack and left there; Run clears them afterwards. Whatever a resource or operand raises is
// caught by Run, so nothing here needs to clean up.
void Parser::Execute(std::string_view op)
{
    const size_t n = m_count;
    switch (op.size()) {
    case 1:
        switch (op[0]) {
        case 'q':
            if (m_saved.size() >= static_cast<size_t>(kPDEMaxSaveDepth)) return Skip();
            m_saved.push_back(m_st);
            return;
        case 'Q':
            if (m_saved.empty()) return Skip();
            // Matrix, clip and graphic state need no further action, since CurrentRun compares
            // them at the next show. Font and text state are not compared, so the new run has to
            // be asked for.
            m_st = std::move(m_saved.back());
            m_saved.pop_back();
            m_newRun = true;
            return;
        case 'w':
            if (!AllNums(1)) return Skip();
            MutableGS().lineWidth = ASFloatToFixed(Num(n - 1));
            return;
        case 'J':
            if (!AllNums(1)) return Skip();
            MutableGS().lineCap = static_cast<int32_t>(std::clamp(Num(n - 1), 0.0, 2.0));
            return;
        case 'j':
            if (!AllNums(1)) return Skip();
            MutableGS().lineJoin = static_cast<int32_t>(std::clamp(Num(n - 1), 0.0, 2.0));
            return;
        case 'M':
            if (!AllNums(1)) return Skip();
            MutableGS().miterLimit = ASFloatToFixed(Num(n - 1));
            return;
        case 'i':
            if (!AllNums(1)) return Skip();
            MutableGS().flatness = ASFloatToFixed(Num(n - 1));
            return;
        case 'd': {
            // The array comes before the phase, so it is the last operand but one.
            if (n < 2 || !m_stack[n - 2].isArray || !IsNum(n - 1)) return Skip();
            PDEDash dash;
            dash.phase = ASFloatToFixed(Num(n - 1));
            const Operand& arr = m_stack[n - 2];
            for (uint32_t i = 0; i < arr.arrayCount && i < 64; ++i) {
                const Operand& item = m_items[arr.arrayStart + i];
                if (item.kind == TokenKind::Number) dash.dashes.push_back(ASFloatToFixed(item.num));
            }
            MutableGS().dash = std::move(dash);
            return;
        }
        case 'g': return SetDeviceColor(true, "DeviceGray", 1);
        case 'G': return SetDeviceColor(false, "DeviceGray", 1);
        case 'k': return SetDeviceColor(true, "DeviceCMYK", 4);
        case 'K': return SetDeviceColor(false, "DeviceCMYK", 4);
        case 'm':
            if (!AllNums(2)) return Skip();
            if (m_path.size() + 3 > kMaxPathWords) return Skip();
            // Consecutive movetos: only the last one matters.
            m_path.push_back(kPDEMoveTo);
            m_path.push_back(ASFloatToFixed(Num(n - 2)));
            m_path.push_back(ASFloatToFixed(Num(n - 1)));
            m_hasCurrentPoint = true;
            return;
        case 'l': return PathOp(kPDELineTo, 2);
        case 'c': return PathOp(kPDECurveTo, 6);
        case 'v': return PathOp(kPDECurveToV, 4);
        case 'y': return PathOp(kPDECurveToY, 4);
        case 'h':
            if (m_hasCurrentPoint && m_path.size() < kMaxPathWords) m_path.push_back(kPDEClosePath);
            return;
        case 'S': return PaintPath(kPDEStroke, false);
        case 's': return PaintPath(kPDEStroke, true);
        case 'f':
        case 'F': return PaintPath(kPDEFill, false);
        case 'B': return PaintPath(kPDEFill | kPDEStroke, false);
        case 'b': return PaintPath(kPDEFill | kPDEStroke, true);
        case 'n': return PaintPath(kPDEInvisible, false);
        // Only noted here. The clip is made by the operator that ends the path, once the path is
        // complete.
        case 'W': m_pendingClip = kPDEFill; return;
        case '\'':
            if (n < 1 || m_stack[n - 1].kind != TokenKind::String) return Skip();
            // A show on the next line starts its own run, as Tj and " do: appended to the
            // run above, its first word would join that line's last one with no blank.
            m_newRun = true;
            NextLine(0, -ASFixedToFloat(m_st.ts.leading));
            return ShowText(m_stack[n - 1].text);
        case '"':
            if (n < 3 || m_stack[n - 1].kind != TokenKind::String || !IsNum(n - 3) || !IsNum(n - 2)) return Skip();
            // The operands are word spacing, character spacing and string, in that order. Both
            // spacings stay in force for later text.
            m_st.ts.wordSpacing = ASFloatToFixed(Num(n - 3));
            m_st.ts.charSpacing = ASFloatToFixed(Num(n - 2));
            m_newRun = true;
            NextLine(0, -ASFixedToFloat(m_st.ts.leading));
            return ShowText(m_stack[n - 1].text);
        default: return;
        }
    case 2:
        switch (Op2(op[0], op[1])) {
        case Op2('c', 'm'): {
            if (!AllNums(6)) return Skip();
            const size_t b = Base(6);
            // The new matrix is applied before the old one. After "2 0 0 2 0 0 cm", "1 0 0 1 10 0
            // cm" moves the origin to 10 * 2 = 20.
            m_st.ctm = Mul(Mat{Num(b), Num(b + 1), Num(b + 2), Num(b + 3), Num(b + 4), Num(b + 5)}, m_st.ctm);
            return;
        }
        case Op2('r', 'e'): {
            if (!AllNums(4)) return Skip();
            if (m_path.size() + 5 > kMaxPathWords) return Skip();
            m_path.push_back(kPDERect);
            for (size_t i = Base(4); i < n; ++i) m_path.push_back(ASFloatToFixed(Num(i)));
            m_hasCurrentPoint = true;
            return;
        }
        case Op2('T', 'j'): {
            if (n < 1 || m_stack[n - 1].kind != TokenKind::String || m_stack[n - 1].isArray) return Skip();
            m_newRun = true;
            return ShowText(m_stack[n - 1].text);
        }
        case Op2('T', 'J'): {
            if (n < 1 || !m_stack[n - 1].isArray) return Skip();
            // Set once for the whole array, so its strings form a single run unless they are
            // clipping text.
            m_newRun = true;
            return ShowTextArray(m_stack[n - 1]);
        }
        case Op2('T', 'd'): {
            if (!AllNums(2)) return Skip();
            return NextLine(Num(n - 2), Num(n - 1));
        }
        case Op2('T', 'D'): {
            if (!AllNums(2)) return Skip();
            // "0 -14 TD" sets the leading to 14, so that a following T* moves down by the same
            // distance.
            m_st.ts.leading = ASFloatToFixed(-Num(n - 1));
            return NextLine(Num(n - 2), Num(n - 1));
        }
        case Op2('T', 'm'): {
            if (!AllNums(6)) return Skip();
            const size_t b = Base(6);
            // Replaces both matrices and does not build on the old ones, unlike Td.
            m_text.tlm = Mat{Num(b), Num(b + 1), Num(b + 2), Num(b + 3), Num(b + 4), Num(b + 5)};
            m_text.tm = m_text.tlm;
            return;
        }
        case Op2('T', '*'): return NextLine(0, -ASFixedToFloat(m_st.ts.leading));
        case Op2('T', 'f'): {
            if (n < 2 || !IsNum(n - 1)) return Skip();
            return SetFont(m_stack[n - 2], Num(n - 1));
        }
        case Op2('T', 'c'):
        case Op2('T', 'w'):
        case Op2('T', 'z'):
        case Op2('T', 'L'):
        case Op2('T', 's'):
        case Op2('T', 'r'): {
            if (!AllNums(1)) return Skip();
            const double v = Num(n - 1);
            PDETextState& ts = m_st.ts;
            switch (op[1]) {
            case 'c': ts.charSpacing = ASFloatToFixed(v); break;
            case 'w': ts.wordSpacing = ASFloatToFixed(v); break;
            // The operand is a percentage: 50 is stored as 0.5.
            case 'z': ts.hScale = ASFloatToFixed(v / 100.0); break;
            case 'L': ts.leading = ASFloatToFixed(v); break;
            case 's': ts.textRise = ASFloatToFixed(v); break;
            default: ts.renderMode = static_cast<int32_t>(std::clamp(v, 0.0, 7.0)); break;
            }
            // Runs already collected keep the text state they were made with.
            m_newRun = true;
            return;
        }
        case Op2('B', 'T'): {
            m_inText = true;
            m_text = TextObject{};
            return;
        }
        case Op2('E', 'T'): {
            // The text goes out first. Its clip was fixed when it was shown, so the glyph clip
            // made below applies only to what follows ET.
            FlushText();
            if (m_clipText && m_clipText->numChars > 0) {
                auto clip = std::make_shared<PDEClipData>();
                if (m_st.clip) {
                    clip->outer = m_st.clip;
                    clip->outerCount = PDEClipGetNumElems(m_st.clip);
                }
                clip->elements.push_back(std::move(m_clipText));
                m_st.clip = std::move(clip);
            }
            m_clipText.reset();
            m_inText = false;
            return;
        }
        case Op2('r', 'g'): return SetDeviceColor(true, "DeviceRGB", 3);
        case Op2('R', 'G'): return SetDeviceColor(false, "DeviceRGB", 3);
        case Op2('c', 's'): return n >= 1 ? SetColorSpace(true, m_stack[n - 1]) : Skip();
        case Op2('C', 'S'): return n >= 1 ? SetColorSpace(false, m_stack[n - 1]) : Skip();
        case Op2('s', 'c'): return SetColor(true, false);
        case Op2('S', 'C'): return SetColor(false, false);
        case Op2('g', 's'): return n >= 1 ? ApplyExtGState(m_stack[n - 1]) : Skip();
        case Op2('r', 'i'): {
            if (n >= 1 && m_stack[n - 1].kind == TokenKind::Name) MutableGS().renderingIntent = Atom(m_stack[n - 1].text);
            return;
        }
        case Op2('f', '*'): return PaintPath(kPDEEoFill, false);
        case Op2('B', '*'): return PaintPath(kPDEEoFill | kPDEStroke, false);
        case Op2('b', '*'): return PaintPath(kPDEEoFill | kPDEStroke, true);
        case Op2('W', '*'): {
            m_pendingClip = kPDEEoFill;
            return;
        }
        case Op2('D', 'o'): return n >= 1 ? DoXObject(m_stack[n - 1]) : Skip();
        case Op2('s', 'h'): return n >= 1 ? Shading(m_stack[n - 1]) : Skip();
        case Op2('B', 'I'): return InlineImage();
        // These operators have no effect on painting and leave no element. They are listed so that
        // they are seen to be ignored on purpose, and they are not counted as skipped.
        case Op2('M', 'P'):
        case Op2('D', 'P'):
        case Op2('B', 'X'):
        case Op2('E', 'X'): return;
        case Op2('d', '0'):
        case Op2('d', '1'): {
            const size_t need = op[1] == '0' ? 2 : 6;
            if (!AllNums(need)) return Skip();
            // Stored at the root and not in an open container, because the metrics belong to the
            // whole glyph procedure.
            m_root->glyphMetricsCount = static_cast<int32_t>(need);
            for (size_t i = 0; i < need; ++i) m_root->glyphMetrics[i] = ASFloatToFixed(Num(Base(need) + i));
            return;
        }
        default: return;  // unknown operators are ignored
        }
    case 3:
        if (op == "scn") return SetColor(true, true);
        if (op == "SCN") return SetColor(false, true);
        if (op == "BMC") return n >= 1 ? BeginMarked(m_stack[n - 1], nullptr) : Skip();
        if (op == "BDC") return n >= 2 ? BeginMarked(m_stack[n - 2], &m_stack[n - 1]) : Skip();
        if (op == "EMC") return EndMarked();
        return;
    default: return;
    }
}

// The main loop. Each round handles one token: operands go to the stack or, inside brackets, to
// m_items; an operator is executed and the operands are cleared. It ends with the data or when the
// element budget is used up, and in both cases returns what was read so far.
PDEContent Parser::Run()
{
    m_root = std::make_shared<PDEContentData>();
    m_root->resources = ToCos(m_req.resources.isDictionary() || m_req.fallbacks.empty() ? m_req.resources : m_req.fallbacks.front());
    m_st.gs = std::make_shared<PDEGraphicState>(PDEDefaultGState());
    Token tok;
    for (;;) {
        if (m_stop) break;
        m_lexer.Next(tok);
        switch (tok.kind) {
        case TokenKind::End: goto done;
        case TokenKind::Number: {
            Operand& o = m_arrayDepth > 0 ? (m_itemCount == m_items.size() ? m_items.emplace_back() : m_items[m_itemCount]) : Push();
            if (m_arrayDepth > 0) ++m_itemCount;
            o.kind = TokenKind::Number;
            o.num = tok.number;
            o.isArray = false;
            break;
        }
        case TokenKind::Name:
        case TokenKind::String: {
            if (m_arrayDepth > 0 && m_itemCount >= static_cast<size_t>(kPDEMaxOperands) * 16) {
                Skip();
                break;
            }
            Operand& o = m_arrayDepth > 0 ? (m_itemCount == m_items.size() ? m_items.emplace_back() : m_items[m_itemCount]) : Push();
            if (m_arrayDepth > 0) ++m_itemCount;
            o.kind = tok.kind;
            // Swapping hands the text over without a copy and gives the token the slot's old
            // buffer to fill next.
            o.text.swap(tok.text);
            o.isArray = false;
            break;
        }
        case TokenKind::ArrayOpen:
            // Only an outermost bracket starts the items afresh. Inner brackets just count the
            // depth, so "[1 [2 3] 4]" is stored as four items in a row.
            if (m_arrayDepth++ == 0) m_itemCount = 0;
            break;
        case TokenKind::ArrayClose:
            if (m_arrayDepth == 0) {
                Skip();
                break;
            }
            // The closed array takes one place on the stack and refers to its items by start and
            // count.
            if (--m_arrayDepth == 0) {
                Operand& o = Push();
                o.kind = TokenKind::Number;
                o.isArray = true;
                o.arrayStart = 0;
                o.arrayCount = static_cast<uint32_t>(m_itemCount);
            }
            break;
        case TokenKind::DictOpen: {
            Operand& o = Push();
            o.kind = TokenKind::DictOpen;
            o.text.assign(tok.raw);
            break;
        }
        case TokenKind::Operator:
            if (m_arrayDepth > 0) {
                // An operator inside an array: the array was never closed.
                m_arrayDepth = 0;
                Skip();
            }
            // (The first letter spares most operators the three comparisons.)
            if ((tok.text[0] == 't' || tok.text[0] == 'f' || tok.text[0] == 'n') &&
                (tok.text == "true" || tok.text == "false" || tok.text == "null")) {
                // These three words look like operators but are values. Pushing them keeps the
                // operands already collected, which executing them would clear.
                Operand& o = Push();
                o.kind = TokenKind::Operator;
                o.num = tok.text == "true" ? 1 : 0;
                break;
            }
            try {
                Execute(tok.text);
            } catch (const std::bad_alloc&) {
                // Running out of memory says nothing about the stream, so it must end the reading
                // and not count as one damaged operator.
                throw;
            } catch (...) {
                // A damaged operand or resource: this operator is left out.
                Skip();
            }
            // Also after a failed or unknown operator, so that its operands do not slip into the
            // next one.
            m_count = 0;
            break;
        case TokenKind::DictClose:
        case TokenKind::Bad:
            Skip();
            break;
        }
    }
done:
    // Text still being collected when the stream stops without ET is added here. If the budget is
    // used up, Append refuses it.
    FlushText();
    m_root->skipped = m_skipped;
    return m_root;
}

}  // namespace

// Reads one content. A request without a context is the root of a new tree and gets a fresh one;
// nested contents bring the context of their tree and so share its budget and its caches of fonts
// and colour spaces.
PDEContent ParseContent(ParseRequest request)
{
    const bool root = !request.context;
    if (root) request.context = std::make_shared<ParseContext>();
    Parser parser(request);
    PDEContent content = parser.Run();
    // The root of a tree keeps the tree's reading state alive for its forms.
    if (root) std::const_pointer_cast<PDEContentData>(content)->readingState = request.context;
    return content;
}

// Joins the page's streams into one text, since together they form a single content. Entries that
// are no streams are passed over, and without any stream the result is empty.
std::string ReadPageContents(QPDFObjectHandle contents)
{
    std::string out;
    auto append = [&](QPDFObjectHandle stream) {
        if (!stream.isStream()) return;
        std::string part;
        try {
            // Each stream may use only what is left of the total limit. The min keeps the unsigned
            // subtraction from wrapping round once the text has grown past the limit.
            ReadStreamData(stream, cosOpenFiltered, kMaxDecodedStreamBytes - std::min(out.size(), kMaxDecodedStreamBytes), part);
        } catch (const PdflError& e) {
            if (e.Code() == kErrNoMemory) throw;
            return;  // a damaged stream among several: the others are still read
        }
        out += part;
        // Separates the streams, so that a "1" at the end of one and a "0" at the start of the
        // next do not become 10.
        out += '\n';
    };
    if (contents.isArray()) {
        const int n = contents.getArrayNItems();
        for (int i = 0; i < n; ++i) append(contents.getArrayItem(i));
    } else {
        append(contents);
    }
    return out;
}

}  // namespace pdfl::detail
