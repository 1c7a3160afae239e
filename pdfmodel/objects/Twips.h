#pragma once

// Page geometry in twips (1/20 point), signed 32-bit, x to the right and y downwards
// from the page's top-left corner.
//
// `Twips` is a single length that came out of a unit conversion (UnitConversions.h);
// it is deliberately not a bare int so that a length cannot be mixed up with a count or
// a 16.16 value by accident. Points and rectangles are plain aggregates of int32 twips
// because the layout passes do a great deal of arithmetic on their coordinates.

#include <algorithm>
#include <compare>
#include <cstdint>

struct Twips {
    std::int32_t value = 0;

    constexpr Twips() = default;
    constexpr explicit Twips(std::int32_t v) : value(v) {}

    constexpr auto operator<=>(const Twips&) const = default;

    constexpr Twips operator-() const { return Twips(-value); }
    constexpr Twips& operator+=(Twips o) { value += o.value; return *this; }
    constexpr Twips& operator-=(Twips o) { value -= o.value; return *this; }
    friend constexpr Twips operator+(Twips a, Twips b) { return Twips(a.value + b.value); }
    friend constexpr Twips operator-(Twips a, Twips b) { return Twips(a.value - b.value); }
    friend constexpr Twips operator*(Twips a, std::int32_t k) { return Twips(a.value * k); }
    friend constexpr Twips operator*(std::int32_t k, Twips a) { return Twips(a.value * k); }
    // Integer division truncates toward zero, as every twips quotient of the page model does.
    friend constexpr Twips operator/(Twips a, std::int32_t k) { return Twips(a.value / k); }
};

// A point in device twips (the page model's POINT).
struct TwipsPoint {
    std::int32_t x = 0;
    std::int32_t y = 0;

    constexpr bool operator==(const TwipsPoint&) const = default;
};

// A rectangle in device twips (the page model's RECT): left, top, right, bottom with
// top < bottom for a non-empty box. Some callers use the PDF convention (top the larger
// y); each function that does says so.
struct TwipsRect {
    std::int32_t left = 0;
    std::int32_t top = 0;
    std::int32_t right = 0;
    std::int32_t bottom = 0;

    constexpr bool operator==(const TwipsRect&) const = default;

    // The "nothing yet" box that a union starts from: any point widens it.
    static constexpr TwipsRect Empty()
    {
        return {INT32_MAX, INT32_MAX, INT32_MIN, INT32_MIN};
    }
    constexpr bool IsEmpty() const { return right < left || bottom < top; }
    constexpr std::int32_t Width() const { return right - left; }
    constexpr std::int32_t Height() const { return bottom - top; }

    constexpr void Include(std::int32_t x, std::int32_t y)
    {
        left = std::min(left, x);
        top = std::min(top, y);
        right = std::max(right, x);
        bottom = std::max(bottom, y);
    }
    constexpr void Include(TwipsPoint p) { Include(p.x, p.y); }
};
