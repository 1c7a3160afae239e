/*
 * Gathers the units of a story into one string, reserved once at full length.
 */
#include "writers/word/StoryText.h"

std::u16string StoryText::ToString() const
{
    std::u16string text;
    text.reserve(Size());
    ForEach([&](char16_t unit) { text.push_back(unit); });
    return text;
}
