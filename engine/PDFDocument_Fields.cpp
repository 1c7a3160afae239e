// Form fields for Word and RTF output: a text field or check box becomes a framed text
// area over its widget, holding the text its appearance drew, so that the form's layout
// survives in the document.

#include "engine/AnnotationStatistics.h"
#include "engine/PDFDocument.h"

#include "foundation/Log.h"
#include "layout/domains/PDFObjectDomain.h"
#include "pdfmodel/objects/PDFTextRun.h"
#include "platform/pdfl/CosObj.h"

#include <algorithm>
#include <set>
#include <utility>

namespace {

constexpr int kFieldReadOnly = 1;
constexpr int kFieldPushButton = 0x10000;
constexpr int kFieldComb = 0x1000000;
// A field tree deeper than this is taken as broken.
constexpr int kMaxFieldDepth = 32;
// More comb cells than this are not made (MaxLen is outside input).
constexpr int kMaxCombCells = 64;

int IntegerOf(const pdfl::CosObj& obj, int fallback)
{
    return pdfl::CosObjGetType(obj) == pdfl::CosInteger ? pdfl::CosIntegerValue(obj) : fallback;
}

} // namespace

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
        if (pdfl::CosObjIsIndirect(node) && !seen.insert(pdfl::CosObjGetID(node)).second) {
            Log("[annotations] a field tree whose parents form a loop is not followed");
            return {};
        }
        node = pdfl::CosDictGetKeyString(node, "Parent");
    }
    Log("[annotations] a field tree deeper than %d levels is not followed", kMaxFieldDepth);
    return {};
}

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

void PDFDocument::ReadFieldWidget(const pdfl::CosObj& widget, const TwipsRect& box, int firstObject, int endObject)
{
    const int flags = IntegerOf(GetInheritedKey(widget, "Ff"), 0);
    const int q = IntegerOf(GetInheritedKey(widget, "Q"), 0);
    const int alignment = q >= 0 && q <= 2 ? q : 0;
    const pdfl::CosObj typeObj = GetInheritedKey(widget, "FT");
    const bool button = pdfl::CosObjGetType(typeObj) == pdfl::CosName && pdfl::CosNameBytes(typeObj) == "Btn";
    int cells = 1;
    if ((flags & kFieldComb) != 0 && !button)
        cells = std::clamp(IntegerOf(GetInheritedKey(widget, "MaxLen"), 1), 1, kMaxCombCells);

    auto makeBox = [&](const TwipsRect& rect, int align) -> std::unique_ptr<PDFObjectDomain> {
        auto field = std::make_unique<PDFObjectDomain>();
        field->SetFrame(false, -1, 0, false, -1, false, -1, 0, 0);
        field->SetDocument(this);
        field->SetRoot(m_pageDomain.get());
        field->SetPageBox(rect, m_pageDomain->GetPageWidth(), m_pageDomain->GetPageHeight(), m_pageScale);
        field->PDFObject::UpdateBounds();
        field->alignment = align;
        return field;
    };

    // The appearance's text, when it drew nothing but text, moves into the box.
    bool onlyText = firstObject >= 0 && endObject > firstObject;
    for (int i = firstObject; onlyText && i < endObject; ++i) {
        const PDFObject* object = m_pageDomain->GetObject(i);
        onlyText = IsLive(object) && object->GetType() == kPDFTextRun;
    }
    if (onlyText) {
        auto field = makeBox(box, alignment);
        for (int i = firstObject; i < endObject; ++i)
            if (!field->AddObject(m_pageDomain->ReleaseObject(i)))
                return;
        m_pageDomain->Compact();
        if (m_pageDomain->AddObject(std::move(field)))
            GetStatistics().Increment(kStatFieldBoxWithText);
        return;
    }
    // Otherwise empty boxes, one per comb cell, keep the field's place.
    const int width = box.right - box.left;
    for (int cell = 0; cell < cells; ++cell) {
        TwipsRect part = box;
        part.left = box.left + width * cell / cells;
        part.right = box.left + width * (cell + 1) / cells;
        if (!m_pageDomain->AddObject(makeBox(part, cells > 1 || button ? 1 : alignment)))
            return;
        GetStatistics().Increment(kStatFieldBoxEmpty);
    }
}
