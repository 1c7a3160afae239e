#include "pdfmodel/objects/RunPageMapping.h"

#include "pdfmodel/fonts/PDFFont.h"

bool RunPageMapping::InstalledMetrics(const PDFFont& font, double* ascent, double* descent) const
{
    if (&font != m_metricsFont) {
        double lineGap = 0;
        m_metricsKnown = font.GetInstalledMetrics(&m_ascent, &m_descent, &lineGap);
        m_metricsFont = &font;
    }
    *ascent = m_ascent;
    *descent = m_descent;
    return m_metricsKnown;
}
