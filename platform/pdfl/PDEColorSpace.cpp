/*
 * Turns a colour-space name or array into a shared, read-only description and answers questions
 * about it. Creation goes through one recursive reader: it picks the family from the leading name,
 * checks the operands that family needs, and reads base, alternate or underlying spaces one level
 * deeper. A space that fails a check raises an error and yields no handle, so the getters need not
 * validate the contents again. They reject an empty handle and then just read stored fields;
 * fields that a family does not use keep their defaults.
 */
#include "platform/pdfl/PDEColorSpace.h"

#include "platform/pdfl/CosNumberArray.h"
#include "platform/pdfl/PdflError.h"

#include <algorithm>
#include <string>

namespace pdfl {

namespace {

// Being noreturn, it can end a branch that would otherwise have to return a value, as in the catch
// block of PDEColorSpaceCreateFromCosObj.
[[noreturn]] void Bad(const std::string& what) { ASRaise(kErrBadColor, what); }

// The order must match kFamilyNames: FamilyFromName casts a table index to a Family and FamilyAtom
// uses a Family as an index.
enum class Family { DeviceGray, DeviceRGB, DeviceCMYK, CalGray, CalRGB, Lab, ICCBased, Indexed, Separation, DeviceN, Pattern };

constexpr const char* kFamilyNames[] = {"DeviceGray", "DeviceRGB", "DeviceCMYK", "CalGray", "CalRGB", "Lab",
                                        "ICCBased", "Indexed", "Separation", "DeviceN", "Pattern"};

// The match is exact and case-sensitive, and the short forms map to the same families as the long
// ones. Indexed can be returned here for "I", but callers that take a bare name refuse it, because
// it needs operands.
std::optional<Family> FamilyFromName(std::string_view name) {
    if (name == "G") return Family::DeviceGray;
    if (name == "RGB") return Family::DeviceRGB;
    if (name == "CMYK") return Family::DeviceCMYK;
    if (name == "I") return Family::Indexed;
    for (std::size_t i = 0; i < std::size(kFamilyNames); ++i) {
        if (name == kFamilyNames[i]) return static_cast<Family>(i);
    }
    return std::nullopt;
}


using Data = PDEColorSpaceData;

const Data& Of(const PDEColorSpace& space) {
    if (!space) ASRaise(kErrBadParameter, "empty colour space");
    return *space;
}

// The stored atom is the only record of the family, so it is looked up again on each call. The
// DeviceGray fallback covers an atom that names no family, such as the null atom of a fresh Data.
Family FamilyOf(const Data& data) {
    return FamilyFromName(ASAtomGetString(data.family)).value_or(Family::DeviceGray);
}

// Stores the long name whatever spelling was read, so a space made from "G" reports DeviceGray.
ASAtom FamilyAtom(Family family) { return ASAtomFromString(kFamilyNames[static_cast<int>(family)]); }

std::shared_ptr<const Data> Read(const CosObj& space, int depth);

void ReadCalibrated(Data& data, const CosObj& dict);

// Callers pass a device family or Pattern; Pattern is the case that ends with 0 components,
// meaning no underlying space.
std::shared_ptr<const Data> Device(Family family, CosObj object) {
    auto data = std::make_shared<Data>();
    data->family = FamilyAtom(family);
    data->object = std::move(object);
    data->numComps = family == Family::DeviceGray ? 1 : family == Family::DeviceRGB ? 3 : family == Family::DeviceCMYK ? 4 : 0;
    return data;
}

// data.family must be set before the call, since it selects the entries to read. Optional entries
// that are absent or have the wrong length are skipped and leave the defaults in place; the white
// point is the one required entry.
void ReadCalibrated(Data& data, const CosObj& dict) {
    const Family family = FamilyOf(data);
    auto& cal = data.cal;
    auto& lab = data.lab;
    if (CosObjGetType(dict) != CosDict) Bad("calibrated colour space without parameters");
    auto white = CosDictNumberArray(dict, "WhitePoint", 3);
    if (!white || white->size() != 3 || (*white)[0] <= 0 || (*white)[1] <= 0 || (*white)[2] <= 0)
        Bad("calibrated colour space without a valid white point");
    // The points go into both cal and lab, so each getter can hand out its own structure whole.
    std::copy(white->begin(), white->end(), cal.whitePoint);
    std::copy(white->begin(), white->end(), lab.whitePoint);
    if (auto black = CosDictNumberArray(dict, "BlackPoint", 3); black && black->size() == 3) {
        std::copy(black->begin(), black->end(), cal.blackPoint);
        std::copy(black->begin(), black->end(), lab.blackPoint);
    }
    if (family == Family::CalGray) {
        cal.gamma[0] = CosDictNumber(dict, "Gamma", 1.0);
    } else if (family == Family::CalRGB) {
        if (auto gamma = CosDictNumberArray(dict, "Gamma", 3); gamma && gamma->size() == 3)
            std::copy(gamma->begin(), gamma->end(), cal.gamma);
        if (auto matrix = CosDictNumberArray(dict, "Matrix", 9); matrix && matrix->size() == 9)
            std::copy(matrix->begin(), matrix->end(), cal.matrix);
    } else if (family == Family::Lab) {
        if (auto range = CosDictNumberArray(dict, "Range", 4); range && range->size() == 4)
            std::copy(range->begin(), range->end(), lab.range);
        // L has a fixed range, while a and b take theirs from lab.range. A Range of [-100 100 -50
        // 50] gives {0, 100, -100, 100, -50, 50}, so component 2 runs from -50 to 50.
        data.ranges = {0, 100, lab.range[0], lab.range[1], lab.range[2], lab.range[3]};
    }
}

// Reads one space and, through itself, the spaces it is built on. depth counts the levels above
// this one, and each nested call passes depth + 1; that also ends a space that refers back to
// itself.
std::shared_ptr<const Data> Read(const CosObj& space, int depth) {
    // The outermost space has depth 0, so a read at depth 4 still passes and one at depth 5
    // raises.
    if (depth > kMaxColorSpaceDepth) ASRaise(kErrTooDeep, "colour spaces nested too deep");
    const CosType type = CosObjGetType(space);
    if (type == CosName) {
        const auto family = FamilyFromName(CosNameBytes(space));
        // A bare name will do just for families that can stand without operands; the others, such
        // as Indexed or Lab, must come as an array.
        if (!family || (*family != Family::DeviceGray && *family != Family::DeviceRGB &&
                        *family != Family::DeviceCMYK && *family != Family::Pattern))
            Bad("unknown colour space " + CosNameBytes(space));
        return Device(*family, space);
    }
    if (type != CosArray || CosArrayLength(space) < 1) Bad("colour space is not a name or array");
    const CosObj familyName = CosArrayGet(space, 0);
    if (CosObjGetType(familyName) != CosName) Bad("colour space array without a family name");
    const auto family = FamilyFromName(CosNameBytes(familyName));
    if (!family) Bad("unknown colour space " + CosNameBytes(familyName));

    auto data = std::make_shared<Data>();
    data->family = FamilyAtom(*family);
    data->object = space;
    const CosObj first = CosArrayGet(space, 1);
    switch (*family) {
    case Family::DeviceGray:
    case Family::DeviceRGB:
    case Family::DeviceCMYK:
        // The Data prepared above is dropped: Device builds a new one with the right component
        // count and keeps the array as its object.
        return Device(*family, space);
    case Family::CalGray:
    case Family::CalRGB:
    case Family::Lab:
        data->numComps = *family == Family::CalGray ? 1 : 3;
        ReadCalibrated(*data, first);
        break;
    case Family::ICCBased: {
        if (CosObjGetType(first) != CosStream) Bad("ICCBased space without a profile stream");
        data->iccStream = first;
        const int n = static_cast<int>(CosDictNumber(first, "N", 0));
        if (n != 1 && n != 3 && n != 4) Bad("ICCBased space with an unsupported component count");
        data->numComps = n;
        const CosObj alternate = CosDictGetKeyString(first, "Alternate");
        if (!CosObjIsNull(alternate)) {
            // The alternate is optional, so an unreadable one, or one whose component count
            // differs from N, is dropped instead of failing the whole space. Excess nesting is
            // still passed on.
            try {
                data->base = Read(alternate, depth + 1);
                if (data->base->numComps != n) data->base.reset();
            } catch (const PdflError& error) {
                if (error.Code() == kErrTooDeep) throw;
                data->base.reset();
            }
        }
        // Gives the space a base in every case: N of 1, 3 or 4 selects gray, RGB or CMYK. This
        // base has a null object because nothing in the file describes it.
        if (!data->base) data->base = Device(n == 1 ? Family::DeviceGray : n == 3 ? Family::DeviceRGB : Family::DeviceCMYK, CosObj());
        if (auto range = CosDictNumberArray(first, "Range", 2 * static_cast<std::size_t>(n)); range && range->size() == 2 * static_cast<std::size_t>(n))
            data->ranges = *range;
        break;
    }
    case Family::Indexed: {
        data->base = Read(first, depth + 1);
        // Checked before the table size is computed, because a Pattern base may have 0 components
        // and an Indexed base would need a second lookup.
        if (FamilyOf(*data->base) == Family::Indexed || FamilyOf(*data->base) == Family::Pattern)
            Bad("Indexed space over an Indexed or Pattern space");
        const CosObj hiVal = CosArrayGet(space, 2);
        if (CosObjGetType(hiVal) != CosInteger && CosObjGetType(hiVal) != CosReal) Bad("Indexed space without hival");
        const int hi = CosIntegerValue(hiVal);
        if (hi < 0 || hi > 255) Bad("Indexed space hival out of range");
        data->hiVal = hi;
        data->numComps = 1;
        // One entry per index from 0 to hi, each with a byte per base component: hival 3 over
        // DeviceRGB gives 4 x 3 = 12 bytes. With hi at most 255 and at most 32 components, the
        // table cannot exceed 8192 bytes.
        const std::size_t size = static_cast<std::size_t>(hi + 1) * static_cast<std::size_t>(data->base->numComps);
        const CosObj table = CosArrayGet(space, 3);
        std::string bytes;
        if (CosObjGetType(table) == CosString) bytes = CosStringValue(table);
        else if (CosObjGetType(table) == CosStream) bytes = CosStreamReadAll(table);
        else Bad("Indexed space without a lookup table");
        // Also cuts off surplus bytes, so lookup has exactly the computed size and an index up to
        // hiVal stays inside it.
        bytes.resize(size, '\0');
        data->lookup.assign(bytes.begin(), bytes.end());
        data->ranges = {0, static_cast<double>(hi)};
        break;
    }
    case Family::Separation:
    // Separation is handled as DeviceN with a single colorant; from here on both share the
    // alternate space and tint transform checks.
    case Family::DeviceN: {
        if (*family == Family::Separation) {
            if (CosObjGetType(first) != CosName) Bad("Separation space without a colorant name");
            data->colorants.push_back(CosNameValue(first));
        } else {
            if (CosObjGetType(first) != CosArray) Bad("DeviceN space without colorant names");
            const std::int32_t n = CosArrayLength(first);
            if (n < 1 || n > kMaxColorComponents) Bad("DeviceN component count out of range");
            for (std::int32_t i = 0; i < n; ++i) {
                const CosObj name = CosArrayGet(first, i);
                if (CosObjGetType(name) != CosName) Bad("DeviceN colorant is not a name");
                data->colorants.push_back(CosNameValue(name));
            }
        }
        data->numComps = static_cast<int>(data->colorants.size());
        data->base = Read(CosArrayGet(space, 2), depth + 1);
        if (FamilyOf(*data->base) == Family::Pattern || FamilyOf(*data->base) == Family::Indexed)
            Bad("alternate space may not be Indexed or Pattern");
        data->tintTransform = CosArrayGet(space, 3);
        const CosType t = CosObjGetType(data->tintTransform);
        // Checks the object type alone; the function itself is not read or evaluated here.
        if (t != CosDict && t != CosStream && t != CosArray) Bad("tint transform is not a function");
        break;
    }
    case Family::Pattern:
        data->numComps = 0;
        if (!CosObjIsNull(first)) {
            data->base = Read(first, depth + 1);
            if (FamilyOf(*data->base) == Family::Pattern) Bad("Pattern space over a Pattern space");
            // An uncoloured pattern takes its colour values in the underlying space, hence that
            // space's count.
            data->numComps = data->base->numComps;
        }
        break;
    }
    return data;
}

}  // namespace

PDEColorSpace PDEColorSpaceCreateFromName(ASAtom name) {
    const auto family = FamilyFromName(ASAtomGetString(name));
    if (!family || (*family != Family::DeviceGray && *family != Family::DeviceRGB && *family != Family::DeviceCMYK &&
                    *family != Family::Pattern))
        Bad("unknown colour space " + std::string(ASAtomGetString(name)));
    return Device(*family, CosObj());
}

PDEColorSpace PDEColorSpaceCreateFromCosObj(const CosObj& space) {
    try {
        return Read(space, 0);
    } catch (const PdflError& error) {
        // These three codes reach the caller unchanged; any other PdflError raised while reading
        // objects becomes kErrBadColor, with the original text kept in the message.
        if (error.Code() == kErrBadColor || error.Code() == kErrTooDeep || error.Code() == kErrNoMemory) throw;
        Bad(std::string("colour space cannot be read: ") + error.what());
    }
}

ASAtom PDEColorSpaceGetName(const PDEColorSpace& space) {
    return Of(space).family;
}

std::int32_t PDEColorSpaceGetNumComps(const PDEColorSpace& space) { return Of(space).numComps; }

CosObj PDEColorSpaceGetCosObj(const PDEColorSpace& space) {
    // Device spaces made by name have no object of their own (null).
    return Of(space).object;
}

// Works for any family that has a base, not just Indexed, and gives 0 where there is none.
std::int32_t PDEColorSpaceGetBaseNumComps(const PDEColorSpace& space) {
    const Data& data = Of(space);
    return data.base ? data.base->numComps : 0;
}

std::int32_t PDEColorSpaceGetHiVal(const PDEColorSpace& space) { return Of(space).hiVal; }

// Copies no more than out can hold but returns the full size, so a caller can pass an empty span
// first to learn how much to allocate. A 12-byte table and a 5-byte span copy 5 and return 12.
std::size_t PDEColorSpaceGetCTable(const PDEColorSpace& space, std::span<std::uint8_t> out) {
    const Data& data = Of(space);
    std::copy_n(data.lookup.begin(), std::min(out.size(), data.lookup.size()), out.begin());
    return data.lookup.size();
}

PDEColorSpace PDEColorSpaceGetBase(const PDEColorSpace& space) {
    const Data& data = Of(space);
    return data.base;
}

CosObj PDEColorSpaceGetTintTransform(const PDEColorSpace& space) { return Of(space).tintTransform; }
std::vector<ASAtom> PDEColorSpaceGetColorants(const PDEColorSpace& space) { return Of(space).colorants; }
CosObj PDEColorSpaceGetICCStream(const PDEColorSpace& space) { return Of(space).iccStream; }

// Like the two getters below, leaves params untouched when it returns false. The fields are copied
// one by one because the values are held in the CalRGB structure, with the single gamma in slot 0.
bool PDEColorSpaceGetCalGray(const PDEColorSpace& space, ACCalGrayParams& params) {
    const Data& data = Of(space);
    if (FamilyOf(data) != Family::CalGray) return false;
    std::copy(std::begin(data.cal.whitePoint), std::end(data.cal.whitePoint), params.whitePoint);
    std::copy(std::begin(data.cal.blackPoint), std::end(data.cal.blackPoint), params.blackPoint);
    params.gamma = data.cal.gamma[0];
    return true;
}

bool PDEColorSpaceGetCalRGB(const PDEColorSpace& space, ACCalRGBParams& params) {
    const Data& data = Of(space);
    if (FamilyOf(data) != Family::CalRGB) return false;
    params = data.cal;
    return true;
}

bool PDEColorSpaceGetLab(const PDEColorSpace& space, ACCalLabParams& params) {
    const Data& data = Of(space);
    if (FamilyOf(data) != Family::Lab) return false;
    params = data.lab;
    return true;
}

// Ranges are stored as low, high pairs, so component i sits at 2i and 2i + 1. A negative
// component, or one without a stored pair, gets 0..1 and raises nothing.
void PDEColorSpaceGetDefaultRange(const PDEColorSpace& space, int component, double& low, double& high) {
    const Data& data = Of(space);
    low = 0;
    high = 1;
    if (component < 0) return;
    const std::size_t i = static_cast<std::size_t>(component);
    if (2 * i + 1 < data.ranges.size()) {
        low = data.ranges[2 * i];
        high = data.ranges[2 * i + 1];
    }
}

}  // namespace pdfl
