// The EMF renderer's links: text printed in a hyperlink's marker colour gets a link
// annotation over its box.

#include "helper/EmfToPdfRenderer.h"

#include "helper/HelperDebugLog.h"
#include "platform/pdfl/PdflError.h"

#include <algorithm>
#include <cmath>

// Hands a link list to m_links and turns the four corners of a text box into an upright rectangle
// for a link annotation on the open page, dropping boxes that cannot be expressed and logging
// library errors.
bool EmfToPdfRenderer::LoadHyperlinkFile(const std::string& path)
{
    return m_links.Load(path);
}

void EmfToPdfRenderer::AddTextLink(const HyperlinkRecord& link, bool isTarget, std::span<const double, 8> corners)
{
    if (!m_page) {
        return;
    }
    // The corners are x, y pairs of a box that may be rotated, so the extremes of all four count,
    // not two opposite corners.
    const double xs[4] = {corners[0], corners[2], corners[4], corners[6]};
    const double ys[4] = {corners[1], corners[3], corners[5], corners[7]};
    const auto [left, right] = std::minmax_element(std::begin(xs), std::end(xs));
    const auto [low, high] = std::minmax_element(std::begin(ys), std::end(ys));
    constexpr double kLimit = 30000;  // far beyond any page, within 16.16
    // A NaN would slip past the comparisons with kLimit, so finiteness is tested first.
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
