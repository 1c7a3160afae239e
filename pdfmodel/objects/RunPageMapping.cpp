/*
 * Refreshes the kept ascent and descent offsets, asking the font only when it changes; a new size
 * alone just repeats the two multiplications.
 */
#include "pdfmodel/objects/RunPageMapping.h"

#include "pdfmodel/fonts/PDFFont.h"

void RunPageMapping::UpdateOffsets(const PDFFont& font, std::int32_t size) const
{
    if (&font != m_metricsFont) {
        double lineGap = 0;
        m_metricsKnown = font.GetInstalledMetrics(&m_ascent, &m_descent, &lineGap);
        m_metricsFont = &font;
    }
    m_descentOffset = units::TruncateToInt(size * m_descent);
    m_ascentOffset = units::TruncateToInt(size * m_ascent);
    m_offsetsSize = size;
}
