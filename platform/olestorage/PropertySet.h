#pragma once

// One property set (summary information and the like) in its stored form: a single
// section of typed properties, with 8-bit strings in the set's code page. Built by a
// writer, serialised into a compound-file stream by CompoundFile::Commit.

#include "platform/olestorage/OleGuid.h"

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

namespace olestorage {

// A FILETIME: 100-nanosecond intervals since 1601-01-01 UTC.
struct FileTime {
    std::uint64_t value = 0;
};

// The current time as a FILETIME.
FileTime FileTimeNow() noexcept;

class PropertySet {
public:
    // codePage: the code page of the 8-bit strings (1252 = Western), stored as property 1.
    explicit PropertySet(OleGuid fmtid, std::int16_t codePage = 1252);

    // Each setter replaces a property of the same id. ansi: bytes in the set's code page.
    void SetString(std::uint32_t id, std::string ansi);
    void SetInt(std::uint32_t id, std::int32_t value);
    void SetFileTime(std::uint32_t id, FileTime value);

    [[nodiscard]] const OleGuid& Fmtid() const noexcept { return m_fmtid; }
    // The whole property-set stream: header, one section, its properties.
    [[nodiscard]] std::vector<std::uint8_t> Serialize() const;

private:
    using Value = std::variant<std::int32_t, std::string, FileTime>;
    struct Property {
        std::uint32_t id;
        Value value;
    };
    void Set(std::uint32_t id, Value value);

    OleGuid m_fmtid;
    std::int16_t m_codePage;
    std::vector<Property> m_properties;
};

}  // namespace olestorage
