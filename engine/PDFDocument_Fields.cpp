// Form fields for Word and RTF output: a text field or check box becomes a framed text
// area over its widget, holding the text its appearance drew, so that the form's layout
// survives in the document.

#include "engine/AnnotationStatistics.h"
#include "engine/PDFDocument.h"

#include "foundation/Log.h"
#include "layout/domains/PDFObjectDomain.h"
#include "pdfmodel/fonts/PDFFontCollection.h"
#include "pdfmodel/objects/PDFColorCollector.h"
#include "pdfmodel/objects/PDFTextRun.h"
#include "platform/pdfl/CosObj.h"
#include "platform/pdfl/PdflError.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <set>
#include <utility>
#include <vector>

namespace {

// Bits of a field's Ff entry as the PDF format defines them: positions 1, 17 and 25, counted from
// 1. The push-button bit has a meaning only for Btn fields and the comb bit only for text fields,
// so both are tested together with the field type.
constexpr int kFieldReadOnly = 1;
constexpr int kFieldPushButton = 0x10000;
constexpr int kFieldComb = 0x1000000;
// A field tree deeper than this is taken as broken.
constexpr int kMaxFieldDepth = 32;
// More comb cells than this are not made (MaxLen is outside input).
constexpr int kMaxCombCells = 64;

// A default appearance holds at most this many tokens of at most this many characters.
constexpr std::size_t kMaxAppearanceTokens = 31;
// The length is tested before a token is stored, so a word of 126 characters passes and one of 127
// makes the whole string unusable.
constexpr std::size_t kMaxAppearanceTokenLength = 126;
// The size of a field whose default appearance asks for text sized to fit (size 0).
constexpr pdfl::ASFixed kAutoFieldFontSize = pdfl::ASInt32ToFixed(10);

// The fallback covers an absent key and a value of another type alike, so callers can pass
// whatever GetInheritedKey returned without testing it first.
int IntegerOf(const pdfl::CosObj& obj, int fallback)
{
    return pdfl::CosObjGetType(obj) == pdfl::CosInteger ? pdfl::CosIntegerValue(obj) : fallback;
}

// The default appearance's words, split at white space; nothing when it holds a byte
// beyond printable ASCII or too many or too long words.
std::optional<std::vector<std::string_view>> AppearanceTokens(std::string_view text, std::string& cleaned)
{
    // The returned views point into this copy, not into the text passed in. The caller must keep
    // the string alive and unchanged for as long as it uses the tokens.
    cleaned.assign(text);
    for (char& c : cleaned) {
        const auto byte = static_cast<unsigned char>(c);
        // The PDF white-space bytes all become spaces, so the search below needs to look for one
        // separator only.
        if (byte == 0 || byte == 9 || byte == 10 || byte == 12 || byte == 13)
            c = ' ';
        else if (byte < 32 || byte > 127)
            return std::nullopt;
    }
    std::vector<std::string_view> tokens;
    std::string_view rest = cleaned;
    while (!rest.empty()) {
        const std::size_t start = rest.find_first_not_of(' ');
        // Only spaces are left. Testing this before the token limit means that trailing blanks
        // after the 31st word do no harm.
        if (start == std::string_view::npos)
            break;
        rest.remove_prefix(start);
        // The last word has no space after it; find then returns npos, and the minimum turns that
        // into the rest of the text.
        const std::size_t end = std::min(rest.find(' '), rest.size());
        if (tokens.size() == kMaxAppearanceTokens || end > kMaxAppearanceTokenLength)
            return std::nullopt;
        tokens.push_back(rest.substr(0, end));
        rest.remove_prefix(end);
    }
    return tokens;
}

// Checks only which characters occur, not their order. An exponent form such as "1e3" is refused
// for its "e", and an empty token is refused too.
bool IsNumberToken(std::string_view token)
{
    return !token.empty() && std::all_of(token.begin(), token.end(), [](char c) {
        return (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
    });
}

} // namespace

// Accepts a font name, a size and "Tf", followed by nothing or by one of the known colour
// settings; anything else counts as a bad appearance. The work is split: the number of tokens
// picks the colour form here, and ParseAppearanceColor reads the numbers. On failure the size and
// colour in out may already have been written, so a caller must use out only when true comes back.
bool PDFDocument::ParseDefaultAppearance(std::string_view text, DefaultAppearance& out)
{
    // Declared here because the tokens are views into it and are used until the end of the method.
    std::string cleaned;
    const std::optional<std::vector<std::string_view>> read = AppearanceTokens(text, cleaned);
    auto fail = [this]() {
        GetStatistics().Increment(kStatFieldAppearanceBad);
        return false;
    };
    if (!read)
        return fail();
    std::vector<std::string_view> t = std::move(*read);
    // Some producers (LibreOffice's forms among them) set the colour before the font:
    // "0 0 1 rg /Helv 12 Tf". The font, its size and "Tf" are moved to the front so that
    // both orders read alike.
    if (t.size() >= 3 && (t[0].empty() || t[0].front() != '/')) {
        // The search starts at the third token so that tf - 2 stays inside the list. In the
        // example "Tf" is at index 6, so the rotation starts at index 4 and gives "/Helv 12 Tf 0 0
        // 1 rg". "Tf" must be the last token, or the order is left as it is and the check below
        // refuses it.
        const auto tf = std::find(t.begin() + 2, t.end(), std::string_view("Tf"));
        if (tf != t.end() && tf == t.end() - 1)
            std::rotate(t.begin(), tf - 2, t.end());
    }
    // The size tests come first because the indexing after them relies on them. A lone "/" names
    // no font and is refused.
    if (t.size() < 3 || t[0].size() < 2 || t[0].front() != '/' || t[2] != "Tf")
        return fail();
    const std::span<const std::string_view> all(t);
    bool parsed = false;
    // The count includes the three font tokens, the colour components and the operator: "/Helv 12
    // Tf 0 0 1 rg" has 3 + 3 + 1 = 7. The operator must also match, so seven tokens ending in
    // anything but "rg" fail.
    switch (t.size()) {
    case 3: parsed = ParseAppearanceColor(t[1], {}, 0, out); break;
    case 5: parsed = t[4] == "g" && ParseAppearanceColor(t[1], all.subspan(3, 1), kFamilyDeviceGray, out); break;
    case 7: parsed = t[6] == "rg" && ParseAppearanceColor(t[1], all.subspan(3, 3), kFamilyDeviceRGB, out); break;
    case 8: parsed = t[7] == "k" && ParseAppearanceColor(t[1], all.subspan(3, 4), kFamilyDeviceCMYK, out); break;
    case 10:
        // A grey for readers without CMYK, then the CMYK colour, which wins.
        parsed = t[4] == "g" && t[9] == "k" && IsNumberToken(t[3])
            && ParseAppearanceColor(t[1], all.subspan(5, 4), kFamilyDeviceCMYK, out);
        break;
    default: break;
    }
    if (!parsed)
        return fail();
    // The slash is dropped because the fonts are registered under the bare name, and
    // ReadFieldWidget looks this name up among them.
    out.fontName.assign(t[0].substr(1));
    return true;
}

// Family 0 stands for an appearance without a colour operator: the size is still read and the
// colour stays 0. Otherwise the result depends on the collector accepting the family and
// converting the components to RGB.
bool PDFDocument::ParseAppearanceColor(std::string_view sizeToken, std::span<const std::string_view> colourTokens,
                                       int family, DefaultAppearance& out)
{
    if (!IsNumberToken(sizeToken)
        || !std::all_of(colourTokens.begin(), colourTokens.end(), [](std::string_view token) {
               return IsNumberToken(token);
           }))
        return false;
    out.size = pdfl::ASCStringToFixed(sizeToken);
    out.colour = 0;
    if (family == 0)
        return true;
    std::array<pdfl::ASFixed, 4> components{};
    if (colourTokens.size() > components.size())
        return false;
    // Components outside the range from 0 to 1 are limited rather than refused, so "1.5 g" reads
    // as "1 g".
    for (std::size_t i = 0; i < colourTokens.size(); ++i)
        components[i] = std::clamp(pdfl::ASCStringToFixed(colourTokens[i]), pdfl::ASFixed{0}, pdfl::kASFixedOne);
    PDFColorCollector collector(GetColorTransforms());
    return collector.SetDeviceFamily(family)
        && collector.ToRGB(std::span<const pdfl::ASFixed>(components.data(), colourTokens.size()), &out.colour);
}

// Serves two kinds of dictionary: a page keeps its fonts under Resources, the interactive form
// under DR. Returns how many fonts were registered, 0 when a dictionary on the way is absent or of
// the wrong type.
int PDFDocument::RegisterResourceFonts(const pdfl::CosObj& dict)
{
    if (pdfl::CosObjGetType(dict) != pdfl::CosDict)
        return 0;
    pdfl::CosObj resources = pdfl::CosDictGetKeyString(dict, "Resources");
    if (pdfl::CosObjGetType(resources) != pdfl::CosDict)
        resources = pdfl::CosDictGetKeyString(dict, "DR");
    if (pdfl::CosObjGetType(resources) != pdfl::CosDict)
        return 0;
    const pdfl::CosObj fonts = pdfl::CosDictGetKeyString(resources, "Font");
    if (pdfl::CosObjGetType(fonts) != pdfl::CosDict)
        return 0;
    int registered = 0;
    pdfl::CosObjEnum(fonts, [&](const pdfl::CosObj& key, const pdfl::CosObj& value) {
        if (pdfl::CosObjGetType(key) == pdfl::CosName && pdfl::CosObjGetType(value) == pdfl::CosDict) {
            m_fonts->RegisterFontResource(pdfl::CosNameBytes(key), value, this);
            GetStatistics().Increment(kStatFormFontRegistered);
            ++registered;
        }
        // True keeps the enumeration going, so an entry that is not a font dictionary is passed
        // over and the ones after it are still read.
        return true;
    });
    return registered;
}

// The facts are negative: true means that the entry is absent or of an unusable type.
// RegisterAcroFormFonts relies on this to leave at once for a document without a form.
PDFDocument::CatalogFacts PDFDocument::ReadCatalogFacts()
{
    try {
        const pdfl::CosObj catalog = pdfl::PDDocGetCatalog(m_doc);
        return {pdfl::CosObjGetType(pdfl::CosDictGetKeyString(catalog, "AcroForm")) != pdfl::CosDict,
                pdfl::CosObjGetType(pdfl::CosDictGetKeyString(catalog, "Dests")) != pdfl::CosDict,
                !pdfl::PDNameTreeIsValid(pdfl::PDDocGetNameTree(m_doc, "Dests"))};
    } catch (const pdfl::PdflError&) {
        return {};  // each page says so when it is read
    }
}

// ReadPage calls this after clearing the resource names and before reading the annotations,
// because ReadFieldWidget finds a field's font by the names registered here. True means that a
// form exists, not that it had any fonts.
bool PDFDocument::RegisterAcroFormFonts(const pdfl::PDPage& page)
{
    if (m_catalogFacts.noForm)
        return false;
    pdfl::CosObj acroForm;
    try {
        // Only this lookup is guarded: a form that cannot be reached costs the page its field
        // fonts, not its content. A PdflError raised further down reaches ReadPage, which gives up
        // the page.
        acroForm = pdfl::CosDictGetKeyString(pdfl::PDDocGetCatalog(m_doc), "AcroForm");
    } catch (const pdfl::PdflError& error) {
        Log("[annotations] the interactive form is unreadable: %s", error.what());
        return false;
    }
    if (pdfl::CosObjGetType(acroForm) != pdfl::CosDict)
        return false;
    if (pdfl::CosObjGetType(pdfl::CosDictGetKeyString(acroForm, "XFA")) == pdfl::CosArray)
        GetStatistics().Increment(kStatAcroFormXfa);
    RegisterResourceFonts(acroForm);
    RegisterResourceFonts(pdfl::PDPageGetCosObj(page));
    return true;
}

// A field's attributes may stand on the widget or on any ancestor; the nearest one wins. Returns a
// null object when the chain ends without the key, so callers test the type of the result.
pdfl::CosObj GetInheritedKey(const pdfl::CosObj& dict, std::string_view key)
{
    std::set<std::int32_t> seen;
    pdfl::CosObj node = dict;
    for (int depth = 0; depth < kMaxFieldDepth; ++depth) {
        if (pdfl::CosObjGetType(node) != pdfl::CosDict)
            return {};
        const pdfl::CosObj value = pdfl::CosDictGetKeyString(node, key);
        if (!pdfl::CosObjIsNull(value))
            return value;
        // Only indirect objects have an ID to recognise them by. A chain of direct dictionaries is
        // ended by the depth limit instead.
        if (pdfl::CosObjIsIndirect(node) && !seen.insert(pdfl::CosObjGetID(node)).second) {
            Log("[annotations] a field tree whose parents form a loop is not followed");
            return {};
        }
        node = pdfl::CosDictGetKeyString(node, "Parent");
    }
    Log("[annotations] a field tree deeper than %d levels is not followed", kMaxFieldDepth);
    return {};
}

// Push buttons are the only Btn fields left out, so radio buttons pass as well as check boxes. The
// flags and the type are both looked up through the parents, since a widget often carries neither
// itself.
bool PDFDocument::IsConvertedField(const pdfl::CosObj& widget)
{
    if (documentKind != kDocumentDoc && documentKind != kDocumentRtf)
        return false;
    const int flags = IntegerOf(GetInheritedKey(widget, "Ff"), 0);
    const pdfl::CosObj typeObj = GetInheritedKey(widget, "FT");
    const std::string type = pdfl::CosObjGetType(typeObj) == pdfl::CosName ? pdfl::CosNameBytes(typeObj) : "";
    if ((flags & kFieldReadOnly) != 0)
        return false;
    return type == "Tx" || (type == "Btn" && (flags & kFieldPushButton) == 0);
}

// The half-open range from firstObject to endObject names the page domain's objects that the
// widget's appearance drew. If they are all live text runs, they move into one box; otherwise one
// or more empty boxes are added and the drawn objects stay where they are.
void PDFDocument::ReadFieldWidget(const pdfl::CosObj& widget, const pdfl::ASFixedRect& rect,
                                  const pdfl::ASFixedMatrix& matrix, const pdfl::ASFixedMatrix& deviceMatrix,
                                  int firstObject, int endObject)
{
    const int flags = IntegerOf(GetInheritedKey(widget, "Ff"), 0);
    const int q = IntegerOf(GetInheritedKey(widget, "Q"), 0);
    // Q is 0 for left, 1 for centred and 2 for right; any other value falls back to left.
    const int alignment = q >= 0 && q <= 2 ? q : 0;
    const pdfl::CosObj typeObj = GetInheritedKey(widget, "FT");
    const bool button = pdfl::CosObjGetType(typeObj) == pdfl::CosName && pdfl::CosNameBytes(typeObj) == "Btn";
    int cells = 1;
    // A missing MaxLen, zero or a negative number gives one cell, and 100 gives 64.
    if ((flags & kFieldComb) != 0 && !button)
        cells = std::clamp(IntegerOf(GetInheritedKey(widget, "MaxLen"), 1), 1, kMaxCombCells);
    std::optional<DefaultAppearance> appearance;
    const pdfl::CosObj da = GetInheritedKey(widget, "DA");
    if (pdfl::CosObjGetType(da) == pdfl::CosString) {
        DefaultAppearance parsed;
        // Parsed into a local first, so a string that fails halfway leaves the appearance unset
        // and the boxes are then made without a run.
        if (ParseDefaultAppearance(pdfl::CosStringValue(da), parsed)) {
            if (parsed.size == 0)
                parsed.size = kAutoFieldFontSize;
            appearance = std::move(parsed);
        }
    }
    const TwipsRect box = DeviceRectInTwips(rect, matrix, deviceMatrix);

    // Builds a box for one cell without adding it to the page; the caller fills it first and then
    // hands over its ownership. UpdateBounds is called by its qualified name, so the base class's
    // version runs whatever the domain overrides.
    auto makeBox = [&](const TwipsRect& cell, int align) -> std::unique_ptr<PDFObjectDomain> {
        auto field = std::make_unique<PDFObjectDomain>();
        field->SetFrame(false, -1, 0, false, -1, false, -1, 0, 0);
        field->SetDocument(this);
        field->SetRoot(m_pageDomain.get());
        field->SetPageBox(cell, m_pageDomain->GetPageWidth(), m_pageDomain->GetPageHeight(), m_pageScale);
        field->PDFObject::UpdateBounds();
        field->alignment = align;
        return field;
    };

    // The appearance's text, when it drew nothing but text, moves into the box.
    bool onlyText = firstObject >= 0 && endObject > firstObject;
    // An empty or negative range never enters the loop, and the first object that is not a live
    // text run ends it.
    for (int i = firstObject; onlyText && i < endObject; ++i) {
        const PDFObject* object = m_pageDomain->GetObject(i);
        onlyText = IsLive(object) && object->GetType() == kPDFTextRun;
    }
    if (onlyText) {
        auto field = makeBox(box, alignment);
        // Releasing an object must not shift the ones after it, as i goes on counting through the
        // old positions. That is why Compact closes the gaps only after the loop.
        for (int i = firstObject; i < endObject; ++i)
            if (!field->AddObject(m_pageDomain->ReleaseObject(i)))
                return;
        m_pageDomain->Compact();
        if (m_pageDomain->AddObject(std::move(field)))
            GetStatistics().Increment(kStatFieldBoxWithText);
        return;
    }

    // Otherwise boxes, one per comb cell, keep the field's place, each with an empty run
    // that carries the field's font, size and colour for what the reader types in.
    PDFFont* font = nullptr;
    if (appearance) {
        // This name is known only if RegisterAcroFormFonts found it in the form's or the page's
        // resources. Without the font the boxes are still made, but they stay without a run.
        font = m_fonts->FindFontByResourceName(appearance->fontName);
        if (font == nullptr)
            GetStatistics().Increment(kStatFieldFontMissing);
    }
    // The run's place in the walk's space (y up), where the page transform finds it.
    const pdfl::ASFixedRect walk = pdfl::ASFixedMatrixTransformRect(matrix, rect);
    // The matrix may flip the rectangle, so its edges are sorted again before they are used as
    // left, top and bottom.
    const pdfl::ASFixed walkLeft = std::min(walk.left, walk.right);
    const pdfl::ASFixed walkWidth = std::abs(walk.right - walk.left);
    const pdfl::ASFixed walkTop = std::max(walk.top, walk.bottom);
    const pdfl::ASFixed walkBottom = std::min(walk.top, walk.bottom);
    const int width = box.right - box.left;
    for (int cell = 0; cell < cells; ++cell) {
        TwipsRect part = box;
        // Both edges are computed from the full width, so neighbours share an edge and rounding
        // does not add up: a width of 100 in three cells gives 0 to 33, 33 to 66 and 66 to 100.
        part.left = box.left + width * cell / cells;
        part.right = box.left + width * (cell + 1) / cells;
        // Comb cells and buttons are centred whatever Q says; only a single text box follows the
        // field's own alignment.
        auto field = makeBox(part, cells > 1 || button ? 1 : alignment);
        if (font != nullptr) {
            // The product needs 64 bits: a width of 600 points is 39,321,600 in fixed point, and
            // times 60 that exceeds the 32-bit range.
            const auto left =
                walkLeft + static_cast<pdfl::ASFixed>(static_cast<std::int64_t>(walkWidth) * cell / cells);
            if (!field->AddObject(MakeEmptyFieldRun(*font, *appearance, left, walkTop, walkBottom)))
                return;
            GetStatistics().Increment(kStatFieldEmptyRun);
        }
        if (!m_pageDomain->AddObject(std::move(field)))
            return;
        GetStatistics().Increment(kStatFieldBoxEmpty);
    }
}

// Makes a run without glyphs that only carries formatting and a position. The font is kept by
// pointer, so it must outlive the run.
std::unique_ptr<PDFTextRun> PDFDocument::MakeEmptyFieldRun(PDFFont& font, const DefaultAppearance& appearance,
                                                           pdfl::ASFixed left, pdfl::ASFixed top, pdfl::ASFixed bottom)
{
    auto run = std::make_unique<PDFTextRun>();
    // The size token may carry a minus sign, which is dropped here.
    const pdfl::ASFixed size = std::abs(appearance.size);
    // As high as the field, or, with the installed face's metrics, as high as a line of
    // the font centred on the field with its baseline the ascent below the top.
    pdfl::ASFixed baseline = bottom;
    double ascent = 0;
    double descent = 0;
    double lineGap = 0;
    if (font.GetInstalledMetrics(&ascent, &descent, &lineGap)) {
        const double points = pdfl::ASFixedToFloat(size);
        // The metrics are fractions of the font size. With ascent 0.75, descent -0.25, size 10 and
        // a field from 100 to 120, the line is 10 high around 110: top 115, bottom 105, baseline
        // 115 - 7.5 = 107.5.
        const double height = (ascent + std::abs(descent)) * points;
        const double middle = (pdfl::ASFixedToFloat(top) + pdfl::ASFixedToFloat(bottom)) / 2;
        top = pdfl::ASFloatToFixed(middle + height / 2);
        bottom = pdfl::ASFloatToFixed(middle - height / 2);
        baseline = pdfl::ASFloatToFixed(middle + height / 2 - ascent * points);
    }
    run->font = &font;
    run->originX = left;
    run->originY = baseline;
    run->fontSize = size;
    run->horizontalFontSize = size;
    run->horizontalScaling = 100 * pdfl::kASFixedOne;
    run->direction = kTextHorizontal;
    run->fillColor = appearance.colour;
    run->strokeColor = -1;
    run->textColor = appearance.colour;
    run->filled = 1;
    run->SetGraphicState(nullptr, pdfl::kASFixedOne, pdfl::kASFixedOne);
    run->UpdateStrokeWidth();
    // Taking the next number from the document's shared sequence keeps the runs of comb cells in
    // order from left to right.
    run->zOrder = m_sequence++;
    // Left and right corners coincide because the run has no glyphs: it has a height but no width.
    run->SetPdfGlyphQuad({pdfl::ASFixedPoint{left, top}, pdfl::ASFixedPoint{left, top},
                          pdfl::ASFixedPoint{left, bottom}, pdfl::ASFixedPoint{left, bottom}});
    return run;
}
