#pragma once

// The one exception type of the compound-file stand-in. Every failing operation throws
// an OleStorageError carrying a code and a text that names the file or stream.

#include <stdexcept>
#include <string>

namespace olestorage {

enum class OleStorageErrorCode {
    kCreate,      // the target folder does not take a new file
    kWrite,       // writing the file failed (disk full, I/O error)
    kLayout,      // the compound-file library refused the content
    kBadName,     // a stream name that a compound file cannot hold
    kTooLarge,    // a stream or property beyond the format's 32-bit limits
};

class OleStorageError : public std::runtime_error {
public:
    OleStorageError(OleStorageErrorCode code, const std::string& text)
        : std::runtime_error(text), m_code(code) {}

    OleStorageErrorCode Code() const noexcept { return m_code; }

private:
    OleStorageErrorCode m_code;
};

}  // namespace olestorage
