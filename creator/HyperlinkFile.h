#pragma once
// The hyperlink side file: the links of a document printed through the virtual printer,
// with the marker colours their text was given in the printed copy, so the conversion
// program can find the text again and add link annotations. Written by the printing
// side, read and deleted by the conversion program.
//
// File: int32 record count N (little endian), then N records of 6108 bytes:
//   0     display text, UTF-16LE, NUL-ended (at most 999 units)
//   2000  address, UTF-8, NUL-ended when shorter than the field (at most 2083 bytes)
//   4084  name (target bookmark of an internal link), UTF-16LE, NUL-ended (at most 999)
//   6084  text colour, 6088 marker colour (0x00BBGGRR), 6092 internal flag,
//   6096  target owner flag, 6100 target text colour, 6104 target marker colour.
// Longer texts are cut at a character boundary. The file lives in the user's private
// folder, never in the shared temporary folder.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct HyperlinkRecord {
    static constexpr size_t kSize = 6108;
    static constexpr size_t kMaxTextUnits = 999;
    static constexpr size_t kMaxAddressBytes = 2083;

    std::u16string displayText;
    std::string address; // UTF-8
    std::u16string name;
    uint32_t textColor = 0xFF0000;
    uint32_t markerColor = 0xFF0000;
    uint32_t internal = 0;
    uint32_t targetOwner = 1;
    uint32_t targetTextColor = 0;
    uint32_t targetMarkerColor = 0;

    std::array<uint8_t, kSize> ToBytes() const;
    static HyperlinkRecord FromBytes(const uint8_t* bytes);
};

// The side file of a print job: the job name with its extension replaced by ".tmp", in
// the private folder. Path separators and NULs in the job name become "_", so the name
// can never leave the folder. Nothing when the folder cannot be used or the name is empty.
std::optional<std::string> GetHyperlinkFilePath(std::u16string_view printJobName);

// Writes the file (mode 0600) through a temporary name; false on any failure.
bool WriteHyperlinkFile(const std::string& path, const std::vector<HyperlinkRecord>& records);
// Reads the file; nothing when it is missing, damaged or its count disagrees with its size.
std::optional<std::vector<HyperlinkRecord>> ReadHyperlinkFile(const std::string& path);
