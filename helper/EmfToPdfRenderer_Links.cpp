// The EMF renderer's links: text printed in a hyperlink's marker colour gets a link
// annotation over its box.

#include "helper/EmfToPdfRenderer.h"

#include "helper/HelperDebugLog.h"
#include "platform/pdfl/PdflError.h"

#include <algorithm>
#include <cmath>

bool EmfToPdfRenderer::LoadHyperlinkFile(const std::string& path)
{
    return m_links.Load(path);
}

void EmfToPdfRenderer::AddTextLink(const HyperlinkRecord& link, bool isTarget, double x, double baseline, double em,
                                   double width, const TextFont& font, std::u16string_view text)
{
    if (!m_page) {
        return;
    }
    if (width == 0 && font.entry && font.entry->fontFile) {
        for (char16_t c : text) {
            width += font.entry->fontFile->GetGlyphAdvance(std::max(font.entry->fontFile->GetGlyphForCode(c), 0)) * em;
        }
    }
    // The run's box from its top left to its bottom right, through the transforms.
    const double top = baseline - font.ascent * em;
    const double bottom = baseline + font.descent * em;
    double xs[4] = {}, ys[4] = {};
    ToPoints(x, top, xs[0], ys[0]);
    ToPoints(x + width, top, xs[1], ys[1]);
    ToPoints(x, bottom, xs[2], ys[2]);
    ToPoints(x + width, bottom, xs[3], ys[3]);
    const auto [left, right] = std::minmax_element(std::begin(xs), std::end(xs));
    const auto [low, high] = std::minmax_element(std::begin(ys), std::end(ys));
    constexpr double kLimit = 30000;  // far beyond any page, within 16.16
    if (!std::isfinite(*left) || !std::isfinite(*right) || !std::isfinite(*low) || !std::isfinite(*high) ||
        std::fabs(*left) > kLimit || std::fabs(*right) > kLimit || std::fabs(*low) > kLimit || std::fabs(*high) > kLimit) {
        return;
    }
    const pdfl::ASFixedRect box {pdfl::ASFloatToFixed(*left), pdfl::ASFloatToFixed(*high), pdfl::ASFloatToFixed(*right),
                                 pdfl::ASFloatToFixed(*low)};
    try {
        m_links.AddLink(*m_page, box, link, isTarget);
    } catch (const pdfl::PdflError& error) {
        HelperDebugLog("link not added: %s\n", error.what());
    }
}
