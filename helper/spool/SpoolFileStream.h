#pragma once
// A read-only spool file with a position, read in place by offset. Short reads are
// reported, never padded.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace helper {

class SpoolFileStream {
public:
    SpoolFileStream() = default;
    SpoolFileStream(const SpoolFileStream&) = delete;
    SpoolFileStream& operator=(const SpoolFileStream&) = delete;
    ~SpoolFileStream();

    // Opens the file for reading; false when it cannot be opened or is not a regular file.
    bool Open(const std::string& path);

    uint64_t Size() const { return m_size; }
    uint64_t Position() const { return m_position; }
    void Seek(uint64_t position) { m_position = position; }

    // Reads up to buffer.size() bytes at the position and moves past them; the count read.
    std::size_t Read(std::span<uint8_t> buffer);
    // True when exactly buffer.size() bytes were read.
    bool ReadExactly(std::span<uint8_t> buffer) { return Read(buffer) == buffer.size(); }

private:
    int m_fd = -1;
    uint64_t m_size = 0;
    uint64_t m_position = 0;
};

} // namespace helper
