// Page region selection: a conversion limited to a rectangle of the page keeps only the
// page objects that lie wholly inside it.

#include "engine/PDFDocument.h"

#include "layout/domains/PDFObjectDomain.h"

#include <algorithm>

namespace {

// Fixed-point page units to twips at the document's scale, truncated toward zero.
std::int32_t FixedToTwips(pdfl::ASFixed value, double scale)
{
    return static_cast<std::int32_t>(value * 0.00030517578125 * scale);
}

} // namespace

void PDFDocument::ApplyRegionSelection()
{
    if (!m_hasPageRegion || !m_pageDomain)
        return;
    const auto toDevice = [this](pdfl::ASFixedPoint point) {
        return pdfl::ASFixedMatrixTransform(m_objectMatrix, pdfl::ASFixedMatrixTransform(m_pageMatrix, point));
    };
    const pdfl::ASFixedPoint a = toDevice(m_regionTopLeft);
    const pdfl::ASFixedPoint b = toDevice(m_regionBottomRight);
    m_pageDomain->RemoveObjectsOutside(FixedToTwips(std::min(a.h, b.h), m_pageScale),
                                       FixedToTwips(std::min(a.v, b.v), m_pageScale),
                                       FixedToTwips(std::max(a.h, b.h), m_pageScale),
                                       FixedToTwips(std::max(a.v, b.v), m_pageScale));
}
