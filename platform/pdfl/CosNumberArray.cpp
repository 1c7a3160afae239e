/*
 * Reads numbers from Cos objects by testing an object's type before taking its value, since
 * CosFloatValue raises on anything but an integer or real.
 */
#include "platform/pdfl/CosNumberArray.h"

#include <cmath>

namespace pdfl {

std::optional<std::vector<double>> CosNumberArray(const CosObj& obj, std::size_t maxCount) {
    if (CosObjGetType(obj) != CosArray) return std::nullopt;
    const std::int32_t length = CosArrayLength(obj);
    // Checked before the reserve, so an oversized array costs no allocation; a length equal to
    // maxCount passes.
    if (length < 0 || static_cast<std::size_t>(length) > maxCount) return std::nullopt;
    std::vector<double> values;
    values.reserve(static_cast<std::size_t>(length));
    for (std::int32_t i = 0; i < length; ++i) {
        const CosObj item = CosArrayGet(obj, i);
        const CosType type = CosObjGetType(item);
        if (type != CosInteger && type != CosReal) return std::nullopt;
        const double v = CosFloatValue(item);
        // Storing 0 rather than skipping keeps later elements at their own index.
        values.push_back(std::isfinite(v) ? v : 0.0);
    }
    return values;
}

std::optional<std::vector<double>> CosDictNumberArray(const CosObj& dict, std::string_view key,
                                                      std::size_t maxCount) {
    // A missing key gives a null object, which fails the array test; a dict of the wrong type
    // raises PdflError.
    return CosNumberArray(CosDictGetKeyString(dict, key), maxCount);
}

double CosDictNumber(const CosObj& dict, std::string_view key, double fallback) {
    const CosObj value = CosDictGetKeyString(dict, key);
    const CosType type = CosObjGetType(value);
    if (type != CosInteger && type != CosReal) return fallback;
    const double v = CosFloatValue(value);
    return std::isfinite(v) ? v : fallback;
}

}  // namespace pdfl
