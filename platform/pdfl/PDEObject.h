#pragma once

// The content-editing layer's object model: every object (elements, clips, colour
// spaces, graphic-state parts, fonts) derives from PDEObjectBase and is held through a
// shared handle. Handles are RAII: PDERelease(handle) or the handle's end gives the
// object back; an object shared by several elements (a clip, a colour space) lives while
// any of them does.

#include <cstdint>
#include <memory>

namespace pdfl {

using PDEType = int32_t;
inline constexpr PDEType kPDEContent = 0;
inline constexpr PDEType kPDEText = 1;
inline constexpr PDEType kPDEPath = 2;
inline constexpr PDEType kPDEImage = 3;
inline constexpr PDEType kPDEForm = 4;
inline constexpr PDEType kPDEPS = 5;
inline constexpr PDEType kPDEXObject = 6;
inline constexpr PDEType kPDEClip = 7;
inline constexpr PDEType kPDEFont = 8;
inline constexpr PDEType kPDEColorSpace = 9;
inline constexpr PDEType kPDEExtGState = 10;
inline constexpr PDEType kPDEPlace = 11;
inline constexpr PDEType kPDEContainer = 12;
inline constexpr PDEType kPDEPattern = 14;
inline constexpr PDEType kPDEShading = 16;
inline constexpr PDEType kPDEGroup = 17;

class PDEObjectBase {
public:
    explicit PDEObjectBase(PDEType type) noexcept : m_type(type) {}
    virtual ~PDEObjectBase() = default;
    PDEObjectBase(const PDEObjectBase&) = default;
    PDEObjectBase& operator=(const PDEObjectBase&) = default;

    PDEType Type() const noexcept { return m_type; }

private:
    PDEType m_type;
};

using PDEObject = std::shared_ptr<PDEObjectBase>;

// Element type of obj; -1 for an empty handle.
PDEType PDEObjectGetType(const std::shared_ptr<const PDEObjectBase>& obj) noexcept;

// Gives the handle's reference back (the handle becomes empty).
template <class T>
void PDERelease(std::shared_ptr<T>& obj) noexcept
{
    obj.reset();
}

}  // namespace pdfl
