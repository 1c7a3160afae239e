/*
 * Maps blend-mode names to stored codes and reduces a dash array to the nearest OfficeArt dash
 * code. For the dash code, the values are first brought to an even count, corrected for line caps
 * and divided by the line width; then whole patterns are tried, and after them a single dash and
 * gap pair.
 */
#include "pdfmodel/objects/PDFGraphicState.h"

#include <algorithm>
#include <cmath>

namespace {

// The position is the stored code, so the order must stay in step with the BlendMode values.
constexpr std::string_view kBlendModeNames[] = {
    "Compatible", "Normal",     "Multiply",  "Screen",     "Difference", "Darken",
    "Lighten",    "ColorDodge", "ColorBurn", "Exclusion",  "HardLight",  "Overlay",
    "SoftLight",  "Luminosity", "Hue",       "Saturation", "Color",
};

// A dash value counts as near a target within a tenth of the target (1 +- 0.1, 3 +- 0.3,
// 4 +- 0.4, 8 +- 0.8).
bool Near(double value, double target)
{
    return std::fabs(value - target) <= target * 0.1;
}

// Reads as many values as the pattern has, so callers check the count first.
bool Matches(const double* v, std::initializer_list<double> pattern)
{
    int i = 0;
    for (double target : pattern) {
        if (!Near(v[i++], target)) {
            return false;
        }
    }
    return true;
}

// Takes dash c and gap d in line widths. Close matches come first, then rough rules: 5 and 3 give
// a ratio of 1.67 and kDashDashGEL, while 6 and 3 give 2 and kDashSys.
int ClassifyPair(double c, double d)
{
    if (Near(c, 3) && Near(d, 1)) return kDashSys;
    if (Near(c, 1) && Near(d, 1)) return kDashSysDot;
    if (Near(c, 1) && Near(d, 3)) return kDashDotGEL;
    if (Near(c, 4) && Near(d, 3)) return kDashDashGEL;
    if (Near(c, 8) && Near(d, 3)) return kDashLongDashGEL;
    if (c < d) return kDashDotGEL;
    if (c > 0 && d > 0) return c / d < 1.8 ? kDashDashGEL : kDashSys;
    // Reached when the gap is zero or negative, as wide caps can make it; the dash length alone
    // then decides.
    if (c >= 7.2) return kDashLongDashGEL;
    if (c < 2.7) return kDashSysDot;
    return kDashSys;
}

}  // namespace

void PDFGraphicState::Reset()
{
    *this = PDFGraphicState();
}

std::int32_t PDFGraphicState::LookupBlendMode(std::string_view name)
{
    for (std::int32_t i = 0; i < static_cast<std::int32_t>(std::size(kBlendModeNames)); ++i) {
        if (kBlendModeNames[i] == name) {
            return i;
        }
    }
    return kBlendCompatible;
}

int PDFGraphicState::GetDashStyle()
{
    int n = std::clamp(dashCount, 0, kMaxDashValues);
    double v[2 * kMaxDashValues] = {};
    for (int i = 0; i < n; ++i) {
        v[i] = dashValues[i];
    }
    // An odd array is repeated once so that dashes and gaps pair up: 2 1 3 becomes 2 1 3 2 1 3.
    // This is why the buffer has twice kMaxDashValues places.
    if (n % 2 == 1) {
        std::copy(v, v + n, v + n);
        n *= 2;
    }
    if (n == 0) {
        return kDashSolid;
    }
    // Round and square caps add half a width to both ends of a dash. With width 1, a dash of 0 and
    // a gap of 2 become 1 and 1, which is kDashSysDot. This must precede the division, while
    // values and width share one unit.
    if (lineCap != 0) {
        for (int i = 0; i < n; ++i) {
            v[i] += (i % 2 == 0) ? lineWidth : -lineWidth;
        }
    }
    if (lineWidth > 0) {
        for (int i = 0; i < n; ++i) {
            v[i] /= lineWidth;
        }
    }
    // The dash-dot patterns are recognised before the repetition test: their later pairs
    // share the first pair's gap, so the test would fold them into plain dashes.
    if (n == 4) {
        if (Matches(v, {3, 1, 1, 1})) return kDashSysDashDot;
        if (Matches(v, {4, 3, 1, 3})) return kDashDashDotGEL;
        if (Matches(v, {8, 3, 1, 3})) return kDashLongDashDotGEL;
    }
    if (n == 6) {
        if (Matches(v, {3, 1, 1, 1, 1, 1})) return kDashSysDashDotDot;
        if (Matches(v, {8, 3, 1, 3, 1, 3})) return kDashLongDashDotDotGEL;
    }
    if (n > 2) {
        bool repeats = true;
        for (int i = 2; i + 1 < n; i += 2) {
            if (v[i] != v[0] && v[i + 1] != v[1]) {
                repeats = false;
                break;
            }
        }
        if (repeats) {
            // Changes the stored state, so it may no longer compare equal to a copy taken before
            // the call.
            dashCount = 2;
            n = 2;
        }
    }
    if (n == 2) {
        return ClassifyPair(v[0], v[1]);
    }
    return kDashDashGEL;
}
