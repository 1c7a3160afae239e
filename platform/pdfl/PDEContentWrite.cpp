/*
 * Turns a tree of page elements back into PDF content stream text plus the resource dictionary
 * that text refers to, and offers the functions that build and edit such trees. Callers create
 * contents, paths, text, images, clips and containers, then hand the root to PDEContentToCosObj or
 * PDPageSetPDEContent. There a ContentWriter walks the tree, appends operators to one string and
 * gives each font, image, colour space or state a name on first use. Stream and resources belong
 * together, because the names in one resolve only in the other. Positions are worked out in
 * doubles and written through Num.
 */
#include "platform/pdfl/PDEContentWrite.h"

#include "platform/pdfl/internal/WriteState.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <map>
#include <tuple>
#include <zlib.h>

namespace pdfl {

using detail::Guarded;
using detail::Qpdf;
using detail::ToCos;

namespace {

// Handles point to const data, so each change goes through here: a null handle raises
// kErrBadParameter, otherwise constness is cast away. Nothing is cloned, so a change shows through
// every other handle to the same object. Use PDEElementCopy first where that is not wanted.
template <class T>
std::shared_ptr<T> Edit(const std::shared_ptr<const T>& handle, const char* what)
{
    if (!handle) ASRaise(kErrBadParameter, what);
    return std::const_pointer_cast<T>(handle);
}

PDEElementData& EditElement(const PDEElement& e) { return *Edit(e, "no element"); }

// Inserts behind the given index, so in a list of three, after = 0 places the item at index 1,
// while 2, 7 or kPDEAfterLast append it. An index past the end is therefore accepted and not an
// error.
template <class V, class T>
void InsertAfter(std::vector<V>& list, int32_t after, T&& item)
{
    if (after == kPDEAfterLast || after >= static_cast<int32_t>(list.size()) - 1) {
        list.push_back(std::forward<T>(item));
    } else if (after < kPDEBeforeFirst || (after == kPDEBeforeFirst && false)) {
        ASRaise(kErrRange, "element position");
    } else {
        list.insert(list.begin() + (after + 1), std::forward<T>(item));
    }
}

// ---- matrices in doubles --------------------------------------------------------------

struct Mat {
    // The defaults form the identity, which code below relies on when it declares a Mat without
    // values. A point maps as x' = a*x + c*y + e and y' = b*x + d*y + f, the PDF convention.
    double a = 1, b = 0, c = 0, d = 1, e = 0, f = 0;
};

Mat ToMat(const ASFixedMatrix& m)
{
    return {ASFixedToFloat(m.a), ASFixedToFloat(m.b), ASFixedToFloat(m.c),
            ASFixedToFloat(m.d), ASFixedToFloat(m.h), ASFixedToFloat(m.v)};
}

// first applied, then second.
Mat Then(const Mat& first, const Mat& second)
{
    // Order matters: a scale by 2 followed by a shift of 5 maps x to 2x + 5, whereas the shift
    // followed by the scale gives 2x + 10.
    return {first.a * second.a + first.b * second.c, first.a * second.b + first.b * second.d,
            first.c * second.a + first.d * second.c, first.c * second.b + first.d * second.d,
            first.e * second.a + first.f * second.c + second.e, first.e * second.b + first.f * second.d + second.f};
}

// Returns false for a matrix that collapses the plane, such as the one from a zero font size, and
// then leaves out untouched. The two arguments must be different objects, since out is filled
// while m is still being read.
bool Invert(const Mat& m, Mat& out)
{
    const double det = m.a * m.d - m.b * m.c;
    if (std::fabs(det) < 1e-12) return false;
    out.a = m.d / det;
    out.b = -m.b / det;
    out.c = -m.c / det;
    out.d = m.a / det;
    // The inverse translation uses the already inverted linear part, so these two lines have to
    // stay below the four above.
    out.e = -(m.e * out.a + m.f * out.c);
    out.f = -(m.e * out.b + m.f * out.d);
    return true;
}

// Compares exactly. A matrix that is merely close to the identity counts as different and is
// written out in full, which costs a few bytes but changes nothing on the page.
bool IsIdentity(const Mat& m)
{
    return m.a == 1 && m.b == 0 && m.c == 0 && m.d == 1 && m.e == 0 && m.f == 0;
}

// ---- output ---------------------------------------------------------------------------

void Num(std::string& out, double v)
{
    // PDF has no notation for infinity or NaN, so such a value becomes 0 instead of breaking the
    // syntax of the stream.
    if (!std::isfinite(v)) v = 0;
    const double r = std::round(v);
    // Values within half of the last written decimal of a whole number are printed as integers:
    // 2.000004 gives 2, and -0.000004 gives 0 with no sign.
    if (std::fabs(v - r) < 5e-6) {
        out += std::to_string(static_cast<long long>(r));
        return;
    }
    char buf[48];
    // Fixed notation is required because PDF numbers may not carry an exponent.
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, 5);
    if (ec != std::errc()) {
        out += '0';
        return;
    }
    // Trailing zeros go first and then a bare point, so 1.50000 becomes 1.5. Stripping stops at
    // the point, so zeros of the integer part are kept.
    std::string_view s(buf, static_cast<size_t>(end - buf));
    while (!s.empty() && s.back() == '0') s.remove_suffix(1);
    if (!s.empty() && s.back() == '.') s.remove_suffix(1);
    out += s == "-0" ? std::string_view("0") : s;
}

void NumF(std::string& out, ASFixed v) { Num(out, ASFixedToFloat(v)); }

// Separates an operand from whatever precedes it without doubling white space, which lets helpers
// be called at the start of a line or in the middle of one.
void Space(std::string& out)
{
    if (!out.empty() && out.back() != ' ' && out.back() != '\n') out += ' ';
}

void Matrix(std::string& out, const Mat& m)
{
    // Each number is followed by a space, so the caller can append the operator name directly.
    for (double v : {m.a, m.b, m.c, m.d, m.e, m.f}) {
        Num(out, v);
        out += ' ';
    }
}

// Strings are written in hexadecimal, so parentheses, backslashes and binary character codes need
// no escaping.
void Hex(std::string& out, std::string_view bytes)
{
    static const char* digits = "0123456789ABCDEF";
    out += '<';
    for (unsigned char c : bytes) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    out += '>';
}

void Name(std::string& out, std::string_view name)
{
    out += '/';
    for (unsigned char c : name) {
        // Bytes that are not printable, delimiters and the number sign itself are written as # and
        // two hex digits, so the name A B comes out as /A#20B. Without this a space or slash in a
        // name would end it early.
        if (c < 0x21 || c > 0x7E || std::string_view("#()<>[]{}/%").find(static_cast<char>(c)) != std::string_view::npos) {
            static const char* digits = "0123456789ABCDEF";
            out += '#';
            out += digits[c >> 4];
            out += digits[c & 15];
        } else {
            out += static_cast<char>(c);
        }
    }
}

// Bounds the recursion through containers, groups, edited forms and clip containers. Depths 0 to
// 32 are written; anything nested deeper is left out silently, with no error raised.
constexpr int kMaxWriteDepth = 32;

// ---- the writer -----------------------------------------------------------------------

class ContentWriter {
public:
    ContentWriter(detail::DocImpl& impl) : m_impl(impl), m_q(*impl.qpdf), m_resources(QPDFObjectHandle::newDictionary()) {}

    // Writes the elements in list order and keeps at most one clip open at this level. Neighbours
    // that share the same clip object share one q ... Q pair. Clips are compared by pointer, so
    // equal but separate clip objects are each written.
    void Content(const PDEContent& content, int depth)
    {
        if (!content || depth > kMaxWriteDepth) return;
        const PDEClipData* clip = nullptr;
        for (const PDEElement& e : content->elements) {
            if (!e) continue;
            // These kinds hold further elements, so an open clip is closed before them and the
            // nested Content call opens its own. That keeps each q and Q on the same side of a
            // container's BMC or BDC and EMC.
            const bool scoped = e->Type() == kPDEContainer || e->Type() == kPDEContent || e->Type() == kPDEGroup;
            const PDEClipData* wanted = scoped ? nullptr : e->clip.get();
            if (wanted != clip) {
                // A clip can only be shrunk within a graphics state, so going to another one means
                // restoring the state saved before the old clip and starting again from there.
                if (clip) m_out += "Q\n";
                if (wanted) {
                    m_out += "q\n";
                    Clip(*wanted, depth);
                }
                clip = wanted;
            }
            Element(e, depth);
        }
        if (clip) m_out += "Q\n";
    }

    std::string& Out() { return m_out; }
    QPDFObjectHandle Resources() const { return m_resources; }

private:
    // ---- resources ----
    std::string Resource(const char* category, const char* prefix, QPDFObjectHandle object)
    {
        // A direct object (a colour space array shared by many elements) is named by its
        // text, so it becomes one resource however often it is used.
        std::string text;
        if (!object.isIndirect()) {
            text = object.unparse();
            auto& direct = m_direct[category];
            if (auto found = direct.find(text); found != direct.end()) return found->second;
        }
        // The object is brought into this document and made indirect if it is not yet, because Add
        // recognises a repeated resource by its object number and generation.
        QPDFObjectHandle local = detail::ImportObject(m_impl, object);
        if (!local.isIndirect()) local = m_q.makeIndirectObject(local);
        const QPDFObjGen key = local.getObjGen();
        if (!text.empty()) m_direct[category][text] = Add(category, prefix, local, key);
        return text.empty() ? Add(category, prefix, local, key) : m_direct[category][text];
    }

    // Returns the name already given to this object in the category, or assigns the next one: the
    // first font becomes F1, the second F2. Numbering counts per category, and entries are not
    // removed, so names do not collide.
    std::string Add(const char* category, const char* prefix, QPDFObjectHandle local, QPDFObjGen key)
    {
        auto& names = m_names[category];
        auto found = names.find(key);
        if (found != names.end()) return found->second;
        // The category's subdictionary is created on first use, so categories without entries do
        // not show up in the resources.
        QPDFObjectHandle dict = m_resources.getKey(category);
        if (!dict.isDictionary()) {
            dict = QPDFObjectHandle::newDictionary();
            m_resources.replaceKey(category, dict);
        }
        std::string name = prefix + std::to_string(names.size() + 1);
        dict.replaceKey("/" + name, local);
        names.emplace(key, name);
        return name;
    }

    // Writes the resource name as an operand and leaves the operator to the caller. Resource may
    // add to the dictionary as a side effect.
    void Use(const char* category, const char* prefix, QPDFObjectHandle object)
    {
        Space(m_out);
        Name(m_out, Resource(category, prefix, object));
    }

    // ---- graphic state ----
    void ColorSpace(const PDEColorSpec& spec, bool stroke)
    {
        const PDEColorSpace& space = spec.space;
        const std::string_view family = space ? ASAtomGetString(space->family) : std::string_view("DeviceGray");
        const std::vector<ASFixed>& value = spec.value.color;
        auto components = [&](size_t count) {
            for (size_t i = 0; i < count; ++i) {
                Space(m_out);
                NumF(m_out, i < value.size() ? value[i] : 0);
            }
        };
        QPDFObjectHandle object = space ? Qpdf(space->object) : QPDFObjectHandle();
        // A space with no object, or one that is just a name, needs no resource entry. The three
        // device families then get their short operators, which select space and colour in one
        // step.
        const bool device = !object.isInitialized() || object.isNull() || object.isName();
        if (device && family == "DeviceGray") {
            components(1);
            m_out += stroke ? " G\n" : " g\n";
            return;
        }
        if (device && family == "DeviceRGB") {
            components(3);
            m_out += stroke ? " RG\n" : " rg\n";
            return;
        }
        if (device && family == "DeviceCMYK") {
            components(4);
            m_out += stroke ? " K\n" : " k\n";
            return;
        }
        if (device) {
            Space(m_out);
            Name(m_out, family);
        } else {
            Use("/ColorSpace", "CS", object);
        }
        m_out += stroke ? " CS" : " cs";
        if (family == "Pattern") {
            // An uncoloured tiling pattern takes its colour from the base space, so those
            // components go before the pattern name. Without a base the count is 0 and just the
            // name follows.
            const int count = space && space->base ? space->base->numComps : 0;
            components(static_cast<size_t>(count));
            if (spec.value.pattern && !CosObjIsNull(spec.value.pattern->cosObj)) {
                Use("/Pattern", "P", Qpdf(spec.value.pattern->cosObj));
                m_out += stroke ? " SCN\n" : " scn\n";
            } else {
                // With no pattern to name, the space alone is selected and no scn is written,
                // since that operator would lack its operand.
                m_out += '\n';
            }
            return;
        }
        // At least one component is written even when the space reports none, so the operator does
        // not end up without operands.
        components(static_cast<size_t>(std::max(1, space ? space->numComps : 1)));
        m_out += stroke ? " SCN\n" : " scn\n";
    }

    void ExtGState(const PDEExtGState& gs)
    {
        if (!gs) return;
        // A state in which each field has its PDF default needs no gs operator and no resource. A
        // missing blend mode counts as Normal.
        const bool plain = gs->opacityFill == kASFixedOne && gs->opacityStroke == kASFixedOne && !gs->overprintFill &&
                           !gs->overprintStroke && gs->overprintMode == 0 &&
                           (gs->blendMode == ASAtomNull || ASAtomGetString(gs->blendMode) == "Normal") &&
                           CosObjIsNull(gs->softMask) && !gs->alphaIsShape;
        if (plain) return;
        // The key is built from the field values, not from the pointer, so separately created
        // states with equal settings end up as one resource. A field added to the dictionary below
        // must also join this key, or differing states would share a name.
        auto key = std::make_tuple(gs->opacityFill, gs->opacityStroke, gs->overprintFill, gs->overprintStroke,
                                   gs->overprintMode, gs->blendMode, CosObjGetID(gs->softMask), gs->alphaIsShape);
        auto found = m_extGStates.find(key);
        std::string name;
        if (found != m_extGStates.end()) {
            name = found->second;
        } else {
            QPDFObjectHandle dict = QPDFObjectHandle::newDictionary();
            dict.replaceKey("/Type", QPDFObjectHandle::newName("/ExtGState"));
            dict.replaceKey("/ca", QPDFObjectHandle::newReal(ASFixedToFloat(gs->opacityFill), 4, true));
            dict.replaceKey("/CA", QPDFObjectHandle::newReal(ASFixedToFloat(gs->opacityStroke), 4, true));
            dict.replaceKey("/op", QPDFObjectHandle::newBool(gs->overprintFill));
            dict.replaceKey("/OP", QPDFObjectHandle::newBool(gs->overprintStroke));
            dict.replaceKey("/OPM", QPDFObjectHandle::newInteger(gs->overprintMode));
            dict.replaceKey("/BM", QPDFObjectHandle::newName(
                                       "/" + std::string(gs->blendMode == ASAtomNull ? "Normal" : ASAtomGetString(gs->blendMode))));
            dict.replaceKey("/AIS", QPDFObjectHandle::newBool(gs->alphaIsShape));
            if (!CosObjIsNull(gs->softMask)) dict.replaceKey("/SMask", detail::ImportObject(m_impl, Qpdf(gs->softMask)));
            name = Resource("/ExtGState", "GS", dict);
            m_extGStates.emplace(key, name);
        }
        Space(m_out);
        Name(m_out, name);
        m_out += " gs\n";
    }

    // Writes the parts of a graphics state that the element kind needs; rendering intent and
    // extended state are considered whenever a state is present. The fill colour goes before the
    // stroke colour.
    void GState(const PDEGraphicState* gs, bool colours, bool lines)
    {
        if (!gs) return;
        if (colours) {
            ColorSpace(gs->fillColorSpec, false);
            ColorSpace(gs->strokeColorSpec, true);
        }
        if (lines) {
            NumF(m_out, gs->lineWidth);
            m_out += " w ";
            // Cap and join styles have the values 0 to 2 in PDF, and a miter limit must be at
            // least 1, so values outside those ranges are pulled in instead of being written as
            // they are.
            m_out += std::to_string(std::clamp(gs->lineCap, 0, 2)) + " J ";
            m_out += std::to_string(std::clamp(gs->lineJoin, 0, 2)) + " j ";
            NumF(m_out, std::max(gs->miterLimit, kASFixedOne));
            m_out += " M [";
            for (ASFixed dash : gs->dash.dashes) {
                NumF(m_out, dash);
                m_out += ' ';
            }
            m_out += "] ";
            NumF(m_out, gs->dash.phase);
            m_out += " d\n";
            // Zero flatness means the device default, so the operator is left out for it.
            if (gs->flatness > 0) {
                NumF(m_out, gs->flatness);
                m_out += " i\n";
            }
        }
        if (gs->renderingIntent != ASAtomNull) {
            Name(m_out, ASAtomGetString(gs->renderingIntent));
            m_out += " ri\n";
        }
        ExtGState(gs->extGState);
    }

    // ---- paths ----
    void PathData(std::span<const int32_t> data, const Mat* through)
    {
        auto point = [&](size_t at) {
            double x = ASFixedToFloat(data[at]), y = ASFixedToFloat(data[at + 1]);
            if (through) {
                const double tx = through->a * x + through->c * y + through->e;
                y = through->b * x + through->d * y + through->f;
                x = tx;
            }
            Num(m_out, x);
            m_out += ' ';
            Num(m_out, y);
            m_out += ' ';
        };
        size_t i = 0;
        while (i < data.size()) {
            const int32_t op = data[i];
            // Operand counts are indexed by operator code, so the order must match the kPDE
            // constants. PDEPathAddSegment has the same table, and the two must change together.
            static constexpr size_t kOperands[] = {2, 2, 6, 4, 4, 4, 0};
            // An unknown code or a truncated segment ends the path here; the segments before it
            // stay written. The range of op is tested first because it indexes the table.
            if (op < 0 || op > kPDEClosePath || i + 1 + kOperands[op] > data.size()) break;
            const size_t at = i + 1;
            switch (op) {
            case kPDEMoveTo: point(at); m_out += "m\n"; break;
            case kPDELineTo: point(at); m_out += "l\n"; break;
            case kPDECurveTo: point(at); point(at + 2); point(at + 4); m_out += "c\n"; break;
            case kPDECurveToV: point(at); point(at + 2); m_out += "v\n"; break;
            case kPDECurveToY: point(at); point(at + 2); m_out += "y\n"; break;
            case kPDERect:
                // The re operator can describe only rectangles parallel to the axes. For example,
                // 0 0 10 20 through a scale by 2 is written as the corners (0,0), (20,0), (20,40)
                // and (0,40), then closed.
                if (through && !IsIdentity(*through)) {
                    // A rectangle through a general matrix is a closed polygon.
                    const double x = ASFixedToFloat(data[at]), y = ASFixedToFloat(data[at + 1]);
                    const double w = ASFixedToFloat(data[at + 2]), h = ASFixedToFloat(data[at + 3]);
                    const double xs[] = {x, x + w, x + w, x}, ys[] = {y, y, y + h, y + h};
                    for (int k = 0; k < 4; ++k) {
                        Num(m_out, through->a * xs[k] + through->c * ys[k] + through->e);
                        m_out += ' ';
                        Num(m_out, through->b * xs[k] + through->d * ys[k] + through->f);
                        m_out += k == 0 ? " m\n" : " l\n";
                    }
                    m_out += "h\n";
                } else {
                    for (int k = 0; k < 4; ++k) {
                        NumF(m_out, data[at + k]);
                        m_out += ' ';
                    }
                    m_out += "re\n";
                }
                break;
            case kPDEClosePath: m_out += "h\n"; break;
            }
            i = at + kOperands[op];
        }
    }

    static const char* PaintOperator(int32_t op)
    {
        // The paint operation is a set of bits. Even-odd filling wins if both fill bits are set,
        // and with neither fill nor stroke the path is ended by n without painting.
        const bool stroke = op & kPDEStroke;
        if (op & kPDEEoFill) return stroke ? "B*" : "f*";
        if (op & kPDEFill) return stroke ? "B" : "f";
        return stroke ? "S" : "n";
    }

    // ---- text ----
    void TextRuns(const PDETextData& text, const Mat& outer, int forcedRenderMode)
    {
        m_out += "BT\n";
        for (const PDETextRunData& run : text.runs) {
            if (run.chars.empty()) continue;
            if (forcedRenderMode < 0) GState(run.gstate.get(), true, true);
            QPDFObjectHandle font = Qpdf(run.font);
            if (!font.isDictionary()) continue;
            Use("/Font", "F", font);
            const PDETextState& ts = run.textState;
            const double size = ASFixedToFloat(ts.fontSize);
            const double hScale = ASFixedToFloat(ts.hScale);
            m_out += ' ';
            Num(m_out, size);
            m_out += " Tf ";
            NumF(m_out, ts.charSpacing);
            m_out += " Tc ";
            NumF(m_out, ts.wordSpacing);
            m_out += " Tw ";
            // PDF gives horizontal scaling in percent, while hScale is a factor: 1 is written as
            // 100.
            Num(m_out, hScale * 100);
            m_out += " Tz ";
            NumF(m_out, ts.textRise);
            m_out += " Ts ";
            m_out += std::to_string(forcedRenderMode >= 0 ? forcedRenderMode : std::clamp(ts.renderMode, 0, 7));
            m_out += " Tr\n";
            // Maps one unit of character space to text space through font size, horizontal scale
            // and rise. Character matrices already contain this factor, and the PDF viewer applies
            // it again, so it must be taken out of the Tm below.
            const Mat scale{size * hScale, 0, 0, size, 0, ASFixedToFloat(ts.textRise)};
            Mat unscale;
            const bool scalable = Invert(scale, unscale);
            bool open = false;
            Mat pen;  // character matrix where the next code lands when nothing is added
            for (size_t k = 0; k < run.chars.size(); ++k) {
                const PDETextChar& ch = run.chars[k];
                const Mat actual = Then(ToMat(ch.textMatrix), outer);
                bool continues = false;
                double adjust = 0;
                // Vertical runs skip this test and so get a Tm for each character, since the pen
                // below moves along x only.
                if (open && !run.vertical) {
                    Mat inverse;
                    // A TJ number can shift the pen but cannot turn or scale it, so a character
                    // continues the array only when its linear part matches the pen's.
                    const bool sameAxes = std::fabs(actual.a - pen.a) < 1e-4 && std::fabs(actual.b - pen.b) < 1e-4 &&
                                          std::fabs(actual.c - pen.c) < 1e-4 && std::fabs(actual.d - pen.d) < 1e-4;
                    if (sameAxes && Invert(pen, inverse)) {
                        // Expresses the character's origin in the pen's own coordinates, where one
                        // unit is the font size along the baseline. px is the gap along the line
                        // and py the offset across it.
                        const double px = actual.e * inverse.a + actual.f * inverse.c + inverse.e;
                        const double py = actual.e * inverse.b + actual.f * inverse.d + inverse.f;
                        // A shift across the baseline cannot be expressed in TJ, and a very large
                        // one along it is better started afresh, so both fall back to a new Tm.
                        if (std::fabs(py) < 1e-3 && std::fabs(px) < 100) {
                            continues = true;
                            // TJ numbers are thousandths of a unit and are subtracted from the
                            // position, hence the sign: a gap of 0.25 is written as -250, and the
                            // pen below then moves by 0.25.
                            adjust = -px * 1000;
                        }
                    }
                }
                if (!continues) {
                    if (open) m_out += "] TJ\n";
                    // Since the character matrix is scale followed by Tm, applying the inverse of
                    // scale first leaves Tm. With size 12, full horizontal scale and no rise, a
                    // character matrix with a = 24 gives a Tm with a = 2. If scale has no inverse,
                    // the character matrix itself is written.
                    Matrix(m_out, scalable ? Then(unscale, actual) : actual);
                    m_out += "Tm [";
                    open = true;
                    // Tracking restarts from the exact matrix, so rounding from the previous array
                    // does not carry over.
                    pen = actual;
                } else if (std::fabs(adjust) >= 0.01) {
                    Num(m_out, std::round(adjust * 100) / 100);
                    pen = Then(Mat{1, 0, 0, 1, -adjust / 1000, 0}, pen);
                }
                // Offset and count are cut to the run's bytes, so a character record that points
                // beyond them yields a shorter or empty string.
                const size_t begin = std::min<size_t>(ch.byteOffset, run.bytes.size());
                const size_t count = std::min<size_t>(ch.byteCount, run.bytes.size() - begin);
                Hex(m_out, std::string_view(run.bytes).substr(begin, count));
                // The stored advance includes character and word spacing, as computed in
                // PDETextAdd, and is in the same units as px. The next character needs no
                // adjustment if it lies exactly there.
                pen = Then(Mat{1, 0, 0, 1, ASFixedToFloat(ch.advance), 0}, pen);
            }
            if (open) m_out += "] TJ\n";
        }
        m_out += "ET\n";
    }

    // ---- clips ----
    void Clip(const PDEClipData& clip, int depth)
    {
        std::vector<const PDEClipData*> chain;
        for (const PDEClipData* data = &clip; data != nullptr; data = data->outer.get()) chain.push_back(data);
        for (auto it = chain.rbegin(); it != chain.rend(); ++it)
            for (const PDEElement& member : (*it)->elements) ClipMember(member, kASFixedIdentity, depth);
    }

    void ClipMember(const PDEElement& e, const ASFixedMatrix& outer, int depth)
    {
        if (!e || depth > kMaxWriteDepth) return;
        // The member's matrix is multiplied into the coordinates instead of being set with cm.
        // Wrapping the member in q and Q to undo a cm would also undo the clip it has just made.
        const Mat m = Then(ToMat(e->matrix), ToMat(outer));
        if (auto path = PDEElementAsPath(e)) {
            PathData(path->data, &m);
            // W only marks the path as a clip; n then ends it without painting and makes the clip
            // take effect.
            m_out += (path->paintOp & kPDEEoFill) ? "W* n\n" : "W n\n";
        } else if (auto text = PDEElementAsText(e)) {
            // Render mode 7 adds the glyph outlines to the clip without painting them. The clip
            // takes hold at ET, so the runs of this element work as one combined shape.
            TextRuns(*text, m, 7);
        } else if (auto container = PDEElementAsContainer(e)) {
            if (container->content)
                for (const PDEElement& member : container->content->elements)
                    ClipMember(member, ASFixedMatrixConcat(outer, e->matrix), depth + 1);
        }
    }

    // ---- images and forms ----
    QPDFObjectHandle ImageStream(const PDEImageData& image)
    {
        // An image that already has a stream is used unchanged. The rest handles inline images,
        // for which each call creates a new stream object.
        if (!CosObjIsNull(image.cosObj)) return Qpdf(image.cosObj);
        // An inline image becomes an image XObject with the same data.
        QPDFObjectHandle dict = QPDFObjectHandle::newDictionary();
        QPDFObjectHandle source = Qpdf(image.dict);
        // The short filter names are valid only inside inline images; in an XObject a reader would
        // not know them. Names that are not in this table, including the full ones, pass through
        // as they are.
        static const std::map<std::string, std::string> kFilters{
            {"/AHx", "/ASCIIHexDecode"}, {"/A85", "/ASCII85Decode"}, {"/LZW", "/LZWDecode"},
            {"/Fl", "/FlateDecode"},     {"/RL", "/RunLengthDecode"}, {"/CCF", "/CCITTFaxDecode"},
            {"/DCT", "/DCTDecode"}};
        auto fullFilter = [&](QPDFObjectHandle f) {
            if (f.isName()) {
                auto it = kFilters.find(f.getName());
                return it == kFilters.end() ? f : QPDFObjectHandle::newName(it->second);
            }
            return f;
        };
        if (source.isDictionary()) {
            for (auto& [key, value] : source.ditems()) {
                // The length belongs to the new stream, and the colour space is written further
                // down from the image's own space. Other keys are copied under the names they
                // have, with just the filter names expanded.
                if (key == "/ColorSpace" || key == "/Length") continue;
                if (key == "/Filter" && value.isArray()) {
                    QPDFObjectHandle filters = QPDFObjectHandle::newArray();
                    for (QPDFObjectHandle f : value.aitems()) filters.appendItem(fullFilter(f));
                    dict.replaceKey(key, filters);
                } else if (key == "/Filter") {
                    dict.replaceKey(key, fullFilter(value));
                } else {
                    dict.replaceKey(key, detail::ImportObject(m_impl, value));
                }
            }
        }
        dict.replaceKey("/Type", QPDFObjectHandle::newName("/XObject"));
        dict.replaceKey("/Subtype", QPDFObjectHandle::newName("/Image"));
        // A stencil mask has no colour space of its own, since it is painted with the current fill
        // colour, and PDF forbids the entry there.
        if (image.colorSpace && !(image.attrs.flags & kPDEImageIsMask)) {
            QPDFObjectHandle space = Qpdf(image.colorSpace->object);
            dict.replaceKey("/ColorSpace", space.isInitialized() && !space.isNull()
                                               ? detail::ImportObject(m_impl, space)
                                               : QPDFObjectHandle::newName("/" + std::string(ASAtomGetString(image.colorSpace->family))));
        }
        // The inline data goes in still encoded, so the filters copied above must stay with it.
        QPDFObjectHandle stream = m_q.newStream(image.inlineData);
        for (auto& [key, value] : dict.ditems()) stream.getDict().replaceKey(key, value);
        return stream;
    }

    QPDFObjectHandle FormStream(const PDEFormData& form, int depth)
    {
        // A form that was not edited keeps its stream, and with it its own resources.
        if (!form.editedContent) return Qpdf(form.cosObj);
        // A changed copy: its content becomes a new form XObject with its own resources.
        ContentWriter inner(m_impl);
        // A separate writer gives the form its own output and resource names, so F1 inside it is
        // unrelated to F1 on the page. Passing the depth on keeps the nesting limit in force
        // across forms.
        inner.Content(form.editedContent, depth + 1);
        QPDFObjectHandle stream = m_q.newStream(inner.Out());
        QPDFObjectHandle dict = stream.getDict();
        QPDFObjectHandle original = Qpdf(form.cosObj);
        if (original.isStream()) {
            for (auto& [key, value] : original.getDict().ditems()) {
                // These entries describe the old data or its resources and would be wrong for the
                // new stream. The remaining ones, such as the bounding box and the form matrix,
                // carry over.
                if (key == "/Length" || key == "/Filter" || key == "/DecodeParms" || key == "/Resources") continue;
                dict.replaceKey(key, detail::ImportObject(m_impl, value));
            }
        }
        dict.replaceKey("/Type", QPDFObjectHandle::newName("/XObject"));
        dict.replaceKey("/Subtype", QPDFObjectHandle::newName("/Form"));
        dict.replaceKey("/Resources", inner.Resources());
        return stream;
    }

    // ---- elements ----
    void Begin(const PDEElementData& e)
    {
        m_out += "q ";
        const Mat m = ToMat(e.matrix);
        if (!IsIdentity(m)) {
            Matrix(m_out, m);
            m_out += "cm\n";
        }
    }

    void Element(const PDEElement& e, int depth)
    {
        switch (e->Type()) {
        case kPDEPath: {
            const auto& path = static_cast<const PDEPathData&>(*e);
            // State operators have to precede the path: PDF allows nothing between the first path
            // segment and the painting operator except further segments and clipping.
            Begin(path);
            GState(path.gstate.get(), true, true);
            PathData(path.data, nullptr);
            m_out += PaintOperator(path.paintOp);
            m_out += "\nQ\n";
            break;
        }
        case kPDEText: {
            const auto& text = static_cast<const PDETextData&>(*e);
            Begin(text);
            TextRuns(text, Mat{}, -1);
            m_out += "Q\n";
            break;
        }
        case kPDEImage: {
            const auto& image = static_cast<const PDEImageData&>(*e);
            Begin(image);
            // Only a stencil mask is painted with the current colour, so other images go without
            // colour operators. Line settings have no effect on images.
            GState(image.gstate.get(), (image.attrs.flags & kPDEImageIsMask) != 0, false);
            if (image.gstate) ExtGState(image.gstate->extGState);
            Use("/XObject", "Im", ImageStream(image));
            m_out += " Do\nQ\n";
            break;
        }
        case kPDEForm: {
            const auto& form = static_cast<const PDEFormData&>(*e);
            Begin(form);
            GState(form.gstate.get(), true, true);
            Use("/XObject", "Fm", FormStream(form, depth));
            m_out += " Do\nQ\n";
            break;
        }
        case kPDEShading: {
            const auto& shading = static_cast<const PDEShadingData&>(*e);
            Begin(shading);
            // The sh operator takes its colours from the shading itself, so only opacity, blending
            // and the like are needed from the state.
            if (shading.gstate) ExtGState(shading.gstate->extGState);
            Use("/Shading", "Sh", Qpdf(shading.cosObj));
            m_out += " sh\nQ\n";
            break;
        }
        case kPDEContainer: {
            const auto& container = static_cast<const PDEContainerData&>(*e);
            // A container without a tag is written as Span. With a dictionary it becomes BDC and
            // refers to the dictionary through the Properties resources, otherwise BMC; either way
            // one EMC closes it.
            Name(m_out, container.tag == ASAtomNull ? "Span" : ASAtomGetString(container.tag));
            QPDFObjectHandle dict = Qpdf(container.dict);
            if (dict.isDictionary()) {
                Use("/Properties", "MC", dict);
                m_out += " BDC\n";
            } else {
                m_out += " BMC\n";
            }
            Content(container.content, depth + 1);
            m_out += "EMC\n";
            break;
        }
        // A group has no operators of its own; its members are written as if they stood here, one
        // nesting level deeper.
        case kPDEGroup: Content(static_cast<const PDEGroupData&>(*e).content, depth + 1); break;
        default: break;
        }
    }

    // A reference, so the writer must not outlive the document it writes into.
    detail::DocImpl& m_impl;
    QPDF& m_q;
    QPDFObjectHandle m_resources;
    std::string m_out;
    // Category, then object number and generation, to the name given. The size of an inner map
    // also supplies the next number, so entries must not be erased.
    std::map<std::string, std::map<QPDFObjGen, std::string>> m_names;
    // Category, then the unparsed text of a direct object, to its name. This spares a second
    // indirect copy of an equal object.
    std::map<std::string, std::map<std::string, std::string>> m_direct;
    std::map<std::tuple<ASFixed, ASFixed, bool, bool, int32_t, ASAtom, int32_t, bool>, std::string> m_extGStates;
};

std::string Deflate(std::string_view data)
{
    // compressBound gives the largest possible result, so the buffer suffices in a single pass.
    // compress2 then stores the true size in the same variable, and the string is cut to it.
    uLongf size = compressBound(static_cast<uLong>(data.size()));
    std::string out(size, '\0');
    if (compress2(reinterpret_cast<Bytef*>(out.data()), &size, reinterpret_cast<const Bytef*>(data.data()),
                  static_cast<uLong>(data.size()), 6) != Z_OK) {
        ASRaise(kErrNoMemory, "compressing a stream");
    }
    out.resize(size);
    return out;
}

QPDFObjectHandle FlateStream(QPDF& q, std::string_view data)
{
    QPDFObjectHandle stream = q.newStream(Deflate(data));
    stream.getDict().replaceKey("/Filter", QPDFObjectHandle::newName("/FlateDecode"));
    return stream;
}

std::string ColorSpaceName(const PDEColorSpace& space)
{
    return space ? std::string(ASAtomGetString(space->family)) : std::string("DeviceGray");
}

// Completes the dictionary of a stream that already holds the image data, then wraps it as an
// image element. Any Filter entry must be set by the caller, and the attributes are taken as
// already checked by CheckImageAttrs.
PDEImage MakeImage(const PDDoc& doc, const PDEImageAttrs& attrs, const ASFixedMatrix& matrix,
                   const PDEColorSpace& space, QPDFObjectHandle stream)
{
    QPDF& q = detail::QpdfOf(doc);
    (void)q;
    QPDFObjectHandle dict = stream.getDict();
    dict.replaceKey("/Type", QPDFObjectHandle::newName("/XObject"));
    dict.replaceKey("/Subtype", QPDFObjectHandle::newName("/Image"));
    dict.replaceKey("/Width", QPDFObjectHandle::newInteger(attrs.width));
    dict.replaceKey("/Height", QPDFObjectHandle::newInteger(attrs.height));
    const bool mask = attrs.flags & kPDEImageIsMask;
    // A mask has one bit per sample by definition, whatever the attributes say.
    dict.replaceKey("/BitsPerComponent", QPDFObjectHandle::newInteger(mask ? 1 : attrs.bitsPerComponent));
    if (mask) {
        dict.replaceKey("/ImageMask", QPDFObjectHandle::newBool(true));
    } else {
        QPDFObjectHandle object = space ? Qpdf(space->object) : QPDFObjectHandle();
        dict.replaceKey("/ColorSpace", object.isInitialized() && !object.isNull() && !object.isName()
                                           ? detail::ImportObject(detail::ImplOf(doc), object)
                                           : QPDFObjectHandle::newName("/" + ColorSpaceName(space)));
    }
    if (attrs.flags & kPDEImageInterpolate) dict.replaceKey("/Interpolate", QPDFObjectHandle::newBool(true));
    const int comps = mask ? 1 : std::max(1, space ? space->numComps : 1);
    if (attrs.flags & kPDEImageHaveDecode) {
        QPDFObjectHandle decode = QPDFObjectHandle::newArray();
        // Decode holds a minimum and a maximum per component, so an RGB image writes 6 numbers.
        // The list stops at 32, which covers 16 components.
        for (int i = 0; i < 2 * comps && i < 32; ++i)
            decode.appendItem(QPDFObjectHandle::newReal(ASFixedToFloat(attrs.decode[i]), 4, true));
        dict.replaceKey("/Decode", decode);
    }
    auto image = std::make_shared<PDEImageData>();
    image->attrs = attrs;
    // Marks the image as backed by a stream object of its own.
    image->attrs.flags |= kPDEImageExternal;
    image->matrix = matrix;
    image->colorSpace = mask ? nullptr : space;
    image->cosObj = ToCos(stream);
    image->dict = ToCos(dict);
    return image;
}

// Raises kErrBadImage for dimensions or depths that cannot be used. A byte count of SIZE_MAX means
// the length is unknown, as for encoded data; the size comparison is then skipped but the other
// limits still apply.
void CheckImageAttrs(const PDEImageAttrs& attrs, const PDEColorSpace& space, size_t bytes)
{
    const bool mask = attrs.flags & kPDEImageIsMask;
    const int bpc = mask ? 1 : attrs.bitsPerComponent;
    if (attrs.width <= 0 || attrs.height <= 0 || attrs.width > (1 << 20) || attrs.height > (1 << 20) ||
        (bpc != 1 && bpc != 2 && bpc != 4 && bpc != 8 && bpc != 16))
        ASRaise(kErrBadImage, "image attributes");
    const int comps = mask ? 1 : std::max(1, space ? space->numComps : 1);
    // Rows are padded to whole bytes: 10 pixels of 1 bit take 2 bytes, 10 RGB pixels of 8 bits
    // take 30. The 64-bit type is needed because four 16-bit components at the largest width and
    // height come to 2 to the power of 43 bytes.
    const uint64_t row = (uint64_t(attrs.width) * uint64_t(comps) * uint64_t(bpc) + 7) / 8;
    if (bytes != SIZE_MAX && row * uint64_t(attrs.height) != bytes) ASRaise(kErrBadImage, "image data size");
    if (row * uint64_t(attrs.height) > kMaxImageBytes) ASRaise(kErrBadImage, "image too large");
}

}  // namespace

PDEContent PDEContentCreate() { return std::make_shared<PDEContentData>(); }

// The element itself is stored, not a copy, so later changes to it show in the content, and adding
// it to two contents shares it between them.
void PDEContentAddElem(const PDEContent& content, int32_t addAfterIndex, const PDEElement& element)
{
    if (!element) ASRaise(kErrBadParameter, "no element");
    auto c = Edit(content, "no content");
    if (c->elements.size() >= kPDEMaxElements) ASRaise(kErrNoMemory, "too many elements");
    InsertAfter(c->elements, addAfterIndex, element);
}

void PDEContentRemoveElem(const PDEContent& content, int32_t index)
{
    auto c = Edit(content, "no content");
    if (index < 0 || index >= static_cast<int32_t>(c->elements.size())) ASRaise(kErrRange, "element index");
    c->elements.erase(c->elements.begin() + index);
}

// Makes a new element that can be moved or restyled without touching the original. For containers
// and groups the member list is new as well, but the members in it are shared, so each must be
// copied before it is changed. State and clip pointers are shared too.
PDEElement PDEElementCopy(const PDEElement& element)
{
    if (!element) ASRaise(kErrBadParameter, "no element");
    switch (element->Type()) {
    case kPDEPath: return std::make_shared<PDEPathData>(static_cast<const PDEPathData&>(*element));
    case kPDEText: return std::make_shared<PDETextData>(static_cast<const PDETextData&>(*element));
    case kPDEImage: return std::make_shared<PDEImageData>(static_cast<const PDEImageData&>(*element));
    case kPDEForm: return std::make_shared<PDEFormData>(static_cast<const PDEFormData&>(*element));
    case kPDEShading: return std::make_shared<PDEShadingData>(static_cast<const PDEShadingData&>(*element));
    case kPDEContainer: {
        auto copy = std::make_shared<PDEContainerData>(static_cast<const PDEContainerData&>(*element));
        if (copy->content) copy->content = std::make_shared<PDEContentData>(*copy->content);
        return copy;
    }
    case kPDEGroup: {
        auto copy = std::make_shared<PDEGroupData>(static_cast<const PDEGroupData&>(*element));
        if (copy->content) copy->content = std::make_shared<PDEContentData>(*copy->content);
        return copy;
    }
    default: ASRaise(kErrUnsupported, "element kind cannot be copied");
    }
}

void PDEElementSetMatrix(const PDEElement& element, const ASFixedMatrix& matrix) { EditElement(element).matrix = matrix; }

void PDEElementSetGState(const PDEElement& element, const PDEGraphicState& state)
{
    // A fresh state object replaces the pointer, so copies of the element that still hold the old
    // one are not affected.
    EditElement(element).gstate = std::make_shared<const PDEGraphicState>(state);
}

// Give neighbouring elements the same clip object, not equal copies, to have them written under a
// single q ... Q pair.
void PDEElementSetClip(const PDEElement& element, const PDEClip& clip) { EditElement(element).clip = clip; }

PDEClip PDEClipCreate() { return std::make_shared<PDEClipData>(); }

void PDEClipAddElem(const PDEClip& clip, int32_t addAfterIndex, const PDEElement& element)
{
    if (!element) ASRaise(kErrBadParameter, "no element");
    auto data = Edit(clip, "no clip");
    if (data->outer) {
        // Edited clips hold their elements themselves.
        data->elements = PDEClipGetElems(clip);
        data->outer.reset();
        data->outerCount = 0;
    }
    InsertAfter(data->elements, addAfterIndex, element);
}

PDEPath PDEPathCreate() { return std::make_shared<PDEPathData>(); }

void PDEPathSetData(const PDEPath& path, std::span<const int32_t> data)
{
    // The data replaces the path unchecked; PathData stops at the first malformed segment when it
    // is written.
    Edit(path, "no path")->data.assign(data.begin(), data.end());
}

void PDEPathAddSegment(const PDEPath& path, int32_t op, ASFixed x1, ASFixed y1, ASFixed x2, ASFixed y2, ASFixed x3,
                       ASFixed y3)
{
    static constexpr int kOperands[] = {2, 2, 6, 4, 4, 4, 0};
    if (op < kPDEMoveTo || op > kPDEClosePath) ASRaise(kErrBadParameter, "path operator");
    auto p = Edit(path, "no path");
    const ASFixed values[] = {x1, y1, x2, y2, x3, y3};
    p->data.push_back(op);
    // Takes as many of the six values as the operator needs and ignores the rest. A rectangle uses
    // x1, y1 as its corner and x2, y2 as width and height; closing the path uses none.
    p->data.insert(p->data.end(), values, values + kOperands[op]);
}

void PDEPathSetPaintOp(const PDEPath& path, int32_t paintOp) { Edit(path, "no path")->paintOp = paintOp; }

PDEText PDETextCreate() { return std::make_shared<PDETextData>(); }

// Adds one run and works out a matrix and an advance for each character, by the same rules a PDF
// viewer applies when showing the string. TextRuns later rebuilds the operators from these values.
void PDETextAdd(const PDEText& text, int32_t flags, int32_t index, std::span<const uint8_t> bytes, const PDEFont& font,
                const PDEGraphicState& state, const PDETextState& textState, const ASFixedMatrix& textMatrix)
{
    if (flags != kPDETextRun) ASRaise(kErrBadParameter, "text runs are added whole");
    if (!font) ASRaise(kErrBadParameter, "no font");
    auto t = Edit(text, "no text");
    PDETextRunData run;
    run.pdeFont = font;
    run.font = PDEFontGetCosObj(font);
    run.gstate = std::make_shared<const PDEGraphicState>(state);
    run.textState = textState;
    run.bytes.assign(bytes.begin(), bytes.end());
    const double size = ASFixedToFloat(textState.fontSize);
    const double hScale = ASFixedToFloat(textState.hScale);
    const Mat scale{size * hScale, 0, 0, size, 0, ASFixedToFloat(textState.textRise)};
    Mat tm = ToMat(textMatrix);
    // Character codes may be one or more bytes long, so the font decides where each ends. Counting
    // at least one byte per step makes sure the loop finishes even if the font reports a length of
    // zero.
    for (size_t at = 0; at < run.bytes.size();) {
        std::span<const uint8_t> rest(reinterpret_cast<const uint8_t*>(run.bytes.data()) + at, run.bytes.size() - at);
        const CharCode code = PDEFontNextCharCode(font, rest);
        const uint8_t length = std::max<uint8_t>(1, code.length);
        const double width = PDEFontGetCharAdvance(font, code);
        const double spacing = ASFixedToFloat(textState.charSpacing) +
                               (PDEFontIsWordSpace(code) ? ASFixedToFloat(textState.wordSpacing) : 0);
        // With a width of 0.5, size 12, character spacing 1 and full horizontal scale, tx is 0.5 *
        // 12 + 1 = 7. Word spacing joins in only for codes the font treats as a word space.
        const double tx = (width * size + spacing) * hScale;
        PDETextChar ch;
        ch.byteOffset = static_cast<uint32_t>(at);
        ch.byteCount = length;
        // The character matrix contains size, scale and rise, while tm carries just the text
        // position and moves on by tx after each character.
        const Mat charMatrix = Then(scale, tm);
        ch.textMatrix = {ASFloatToFixed(charMatrix.a), ASFloatToFixed(charMatrix.b), ASFloatToFixed(charMatrix.c),
                         ASFloatToFixed(charMatrix.d), ASFloatToFixed(charMatrix.e), ASFloatToFixed(charMatrix.f)};
        // The advance is stored relative to the scaled font size, the unit TextRuns measures in: 7
        // at size 12 becomes about 0.583. A zero size or scale would divide by zero, so the
        // advance is then 0.
        ch.advance = size * hScale != 0 ? ASFloatToFixed(tx / (size * hScale)) : 0;
        run.chars.push_back(ch);
        tm = Then(Mat{1, 0, 0, 1, tx, 0}, tm);
        at += length;
    }
    // Has to come before the run is moved into the list, since it reads the font and bytes from
    // it.
    detail::NoteGlyphsUsed(run.font, run.bytes);
    // Character numbering across the element.
    InsertAfter(t->runs, index, std::move(run));
    // An insertion in the middle shifts the numbers of later characters, so the first index of
    // each run and the total are recomputed from scratch. For runs of 3, 5 and 2 characters the
    // first indices are 0, 3 and 8.
    t->runFirstChar.clear();
    t->numChars = 0;
    for (const PDETextRunData& r : t->runs) {
        t->runFirstChar.push_back(t->numChars);
        t->numChars += static_cast<uint32_t>(r.chars.size());
    }
    // An element without a state takes that of its first run, which need not be the run just
    // added.
    if (!t->gstate) t->gstate = t->runs.front().gstate;
}

void PDETextRemove(const PDEText& text, int32_t flags, int32_t index, int32_t count)
{
    if (flags != kPDETextRun) ASRaise(kErrBadParameter, "text runs are removed whole");
    auto t = Edit(text, "no text");
    if (index < 0 || count < 0 || index + count > static_cast<int32_t>(t->runs.size())) ASRaise(kErrRange, "text runs");
    // A count of 0 removes nothing and is allowed. Character numbers are rebuilt below as in
    // PDETextAdd, while the element's own state stays, even when no run is left.
    t->runs.erase(t->runs.begin() + index, t->runs.begin() + index + count);
    t->runFirstChar.clear();
    t->numChars = 0;
    for (const PDETextRunData& r : t->runs) {
        t->runFirstChar.push_back(t->numChars);
        t->numChars += static_cast<uint32_t>(r.chars.size());
    }
}

PDEExtGState PDEExtGStateCreateNew() { return std::make_shared<PDEExtGStateData>(); }

void PDEExtGStateSetOpacityFill(const PDEExtGState& gs, ASFixed opacity)
{
    // Limited to the range 0 to 1 in fixed point. Full opacity is then exactly kASFixedOne, which
    // the writer compares against to decide whether the state can be left out.
    Edit(gs, "no graphic state")->opacityFill = std::clamp(opacity, 0, kASFixedOne);
}

void PDEExtGStateSetOpacityStroke(const PDEExtGState& gs, ASFixed opacity)
{
    Edit(gs, "no graphic state")->opacityStroke = std::clamp(opacity, 0, kASFixedOne);
}

void PDEExtGStateSetBlendMode(const PDEExtGState& gs, ASAtom mode) { Edit(gs, "no graphic state")->blendMode = mode; }

PDEImage PDEImageCreate(const PDDoc& doc, const PDEImageAttrs& attrs, const ASFixedMatrix& matrix,
                        const PDEColorSpace& space, std::span<const uint8_t> samples)
{
    QPDF& q = detail::QpdfOf(doc);
    // The samples are raw, so their length must match the attributes exactly, row padding
    // included; a mismatch raises an error before a stream is created.
    CheckImageAttrs(attrs, space, samples.size());
    return Guarded(kErrBadImage, "PDEImageCreate", [&] {
        QPDFObjectHandle stream =
            FlateStream(q, std::string_view(reinterpret_cast<const char*>(samples.data()), samples.size()));
        return MakeImage(doc, attrs, matrix, space, stream);
    });
}

PDEImage PDEImageCreateEncoded(const PDDoc& doc, const PDEImageAttrs& attrs, const ASFixedMatrix& matrix,
                               const PDEColorSpace& space, std::string encoded, ASAtom filter)
{
    QPDF& q = detail::QpdfOf(doc);
    // The data is already encoded, so its length says nothing about the image size and only the
    // attributes are checked. The filter is written as given and must be the full name, or
    // ASAtomNull for none.
    CheckImageAttrs(attrs, space, SIZE_MAX);
    return Guarded(kErrBadImage, "PDEImageCreateEncoded", [&] {
        QPDFObjectHandle stream = q.newStream(std::move(encoded));
        if (filter != ASAtomNull)
            stream.getDict().replaceKey("/Filter", QPDFObjectHandle::newName("/" + std::string(ASAtomGetString(filter))));
        return MakeImage(doc, attrs, matrix, space, stream);
    });
}

void PDEImageSetSMask(const PDEImage& image, const PDEImage& mask)
{
    auto i = Edit(image, "no image");
    // Both images need a stream object. An inline image has none and is refused, as there is no
    // dictionary to hold the entry.
    if (!mask || CosObjIsNull(mask->cosObj) || CosObjIsNull(i->cosObj)) ASRaise(kErrBadParameter, "soft mask");
    // Changes the image's stream in place, so the mask applies wherever that stream is drawn. The
    // mask is referenced without being imported, so both images have to belong to the same
    // document.
    Guarded(kErrBadImage, "PDEImageSetSMask", [&] { Qpdf(i->cosObj).getDict().replaceKey("/SMask", Qpdf(mask->cosObj)); });
    i->attrs.flags |= kPDEImageHasSMask;
}

PDEForm PDEFormClone(const PDEForm& form)
{
    if (!form) ASRaise(kErrBadParameter, "no form");
    PDEContent content = PDEFormGetContent(form);
    auto copy = std::make_shared<PDEFormData>(*form);
    auto edited = std::make_shared<PDEContentData>();
    // The clone has its own list, so elements can be added or removed without affecting the source
    // form, but the elements in it are shared. Copy one with PDEElementCopy before changing it.
    edited->elements = content ? content->elements : std::vector<PDEElement>{};
    edited->resources = content ? content->resources : CosObj();
    // Having editedContent set is what makes FormStream write a new stream; the old object is kept
    // as the source of the other dictionary entries.
    copy->editedContent = edited;
    return copy;
}

PDEContainer PDEContainerCreate(ASAtom tag, const CosObj& dict)
{
    auto container = std::make_shared<PDEContainerData>();
    container->tag = tag;
    container->dict = dict;
    // The content starts empty but not null, so elements can be added to it at once.
    container->content = PDEContentCreate();
    return container;
}

// Either output pointer may be null if that part is not wanted. A null content gives an empty
// stream and an empty resource dictionary, not an error.
void PDEContentToCosObj(const PDEContent& content, const PDDoc& doc, CosObj* contents, CosObj* resources)
{
    detail::QpdfOf(doc);
    detail::DocImpl& impl = detail::ImplOf(doc);
    Guarded(kErrBadContent, "PDEContentToCosObj", [&] {
        ContentWriter writer(impl);
        writer.Content(content, 0);
        QPDFObjectHandle stream = FlateStream(*impl.qpdf, writer.Out());
        if (contents) *contents = ToCos(stream);
        if (resources) *resources = ToCos(writer.Resources());
    });
}

void PDPageSetPDEContent(const PDPage& page, const PDEContent& content)
{
    if (!page || !page.Doc()->qpdf) ASRaise(kErrBadParameter, "no page");
    CosObj contents, resources;
    // Both objects are built before the page is touched, so if writing the content raises an error
    // the page keeps its old contents.
    PDEContentToCosObj(content, PDDoc(page.Doc()), &contents, &resources);
    Guarded(kErrGeneral, "PDPageSetPDEContent", [&] {
        QPDFObjectHandle h = detail::OwnPageHandle(page);
        // Both entries are replaced as a pair: the new stream uses names assigned by the writer,
        // and these mean nothing in the page's earlier resources. Setting Resources on the page
        // also overrides any it inherited from the page tree.
        h.replaceKey("/Contents", Qpdf(contents));
        h.replaceKey("/Resources", Qpdf(resources));
    });
}

}  // namespace pdfl
