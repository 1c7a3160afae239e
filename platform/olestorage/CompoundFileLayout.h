#pragma once

// The layout of a compound file (version 3, 512-byte sectors) whose streams all sit in
// the root storage: header, the streams of 4096 bytes or more in regular sectors, the
// smaller ones in the mini stream (64-byte sectors), the mini allocation table, the
// directory (a balanced tree in the format's name order), the allocation table and, for
// files past about 7 MB, the sectors that list the allocation table's sectors.
//
// Write hands the file to its sink in order, in pieces; the streams' own bytes are passed
// as they are, so no copy of the whole file is ever made.

#include "platform/olestorage/OleGuid.h"

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

namespace olestorage {

class CompoundFileLayout {
public:
    using Sink = std::function<void(std::span<const std::uint8_t>)>;
    struct Stream {
        std::string name;  // UTF-8, 1 to 31 characters
        std::uint64_t size = 0;
        // Hands exactly size bytes, in order, to its sink (perhaps more than once).
        std::function<void(const Sink&)> bytes;
    };

    // Throws OleStorageError (kTooLarge) when the file cannot be addressed.
    CompoundFileLayout(std::vector<Stream> streams, const OleGuid& rootClassId);

    void Write(const Sink& sink) const;

private:
    struct Entry {
        std::u16string name;
        std::uint32_t start = 0;
        std::uint64_t size = 0;
        std::uint32_t left = 0xFFFFFFFF;
        std::uint32_t right = 0xFFFFFFFF;
        std::uint32_t child = 0xFFFFFFFF;
    };

    std::uint32_t BuildTree(std::size_t first, std::size_t last);
    void WriteSectors(const Sink& sink, std::span<const std::uint8_t> bytes) const;
    void WriteSectors(const Sink& sink, const Stream& stream) const;
    std::vector<std::uint8_t> MiniStream() const;
    std::vector<std::uint8_t> Directory() const;
    std::vector<std::uint8_t> Header() const;

    std::vector<Stream> m_streams;  // in the directory's name order
    std::vector<Entry> m_entries;   // root first, then the streams in m_streams order
    OleGuid m_rootClassId{};
    std::vector<std::uint32_t> m_fat;
    std::vector<std::uint32_t> m_miniFat;
    std::vector<std::uint32_t> m_fatSectors;
    std::vector<std::uint32_t> m_difatSectors;
    std::uint32_t m_miniFatStart = 0;
    std::uint32_t m_miniFatCount = 0;
    std::uint32_t m_directoryStart = 0;
};

}  // namespace olestorage
