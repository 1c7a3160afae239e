#pragma once
// Reading the program log and other UTF-16 files the foundation writes.

#include "foundation/TextConversions.h"

#include <fstream>
#include <sstream>
#include <string>

inline std::string ReadBytes(const std::string& path)
{
    std::stringstream bytes;
    bytes << std::ifstream(path, std::ios::binary).rdbuf();
    return bytes.str();
}

// The file's text after its UTF-16LE byte-order mark, as UTF-8; "<no BOM>" when it has none.
inline std::string ReadUtf16File(const std::string& path)
{
    const std::string bytes = ReadBytes(path);
    if (bytes.size() < 2 || bytes.compare(0, 2, "\xFF\xFE") != 0) {
        return "<no BOM>";
    }
    std::u16string text;
    for (size_t i = 2; i + 1 < bytes.size(); i += 2) {
        text += static_cast<char16_t>(static_cast<unsigned char>(bytes[i]) | static_cast<unsigned char>(bytes[i + 1]) << 8);
    }
    return Utf16ToUtf8(text);
}
