#pragma once

// Reads the plain-text export's files back: UTF-16 little-endian after a byte-order mark.

#include "foundation/TextConversions.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

inline std::string ReadBytes(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Little-endian UTF-16 bytes to units.
inline std::u16string FromUtf16Le(const std::string& bytes)
{
    std::u16string text;
    for (std::size_t i = 0; i + 1 < bytes.size(); i += 2)
        text += static_cast<char16_t>(static_cast<unsigned char>(bytes[i])
                                      | (static_cast<unsigned char>(bytes[i + 1]) << 8));
    return text;
}

// The file's text after its byte-order mark, as UTF-8.
inline std::string ReadUtf16TextFile(const std::filesystem::path& path)
{
    const std::u16string text = FromUtf16Le(ReadBytes(path));
    return Utf16ToUtf8(text.starts_with(u'\uFEFF') ? text.substr(1) : text);
}
