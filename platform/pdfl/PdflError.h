#pragma once

// The one exception type of the PDF library stand-in. Every failing library call throws a
// PdflError; callers catch it where the library's exception frame would have ended and read
// the code and text with ACGetExceptionErrorCode / ASGetErrorString.

#include <cstdint>
#include <exception>
#include <string>
#include <string_view>

namespace pdfl {

using ASErrorCode = int32_t;

// Error codes. Stable values: callers may store or compare them.
inline constexpr ASErrorCode kErrNone = 0;
inline constexpr ASErrorCode kErrGeneral = 1;          // unspecified failure
inline constexpr ASErrorCode kErrNoMemory = 2;         // a size bound was exceeded
inline constexpr ASErrorCode kErrFileOpen = 3;         // file missing or unreadable
inline constexpr ASErrorCode kErrBadPDF = 4;           // damaged beyond repair
inline constexpr ASErrorCode kErrNeedPassword = 5;     // encrypted, no password accepted
inline constexpr ASErrorCode kErrBadType = 6;          // Cos object of the wrong type
inline constexpr ASErrorCode kErrRange = 7;            // index or value out of range
inline constexpr ASErrorCode kErrBadStream = 8;        // stream data cannot be decoded
inline constexpr ASErrorCode kErrBadContent = 9;       // content stream cannot be parsed
inline constexpr ASErrorCode kErrUnsupported = 10;     // feature not offered
inline constexpr ASErrorCode kErrNotInitialized = 11;  // no session on this thread
inline constexpr ASErrorCode kErrBadImage = 12;        // image data does not match its attributes
inline constexpr ASErrorCode kErrTooDeep = 13;         // nesting bound reached
inline constexpr ASErrorCode kErrBadFont = 14;         // font cannot be read
inline constexpr ASErrorCode kErrBadParameter = 15;    // caller passed an invalid argument
inline constexpr ASErrorCode kErrBadColor = 16;        // colour space or profile unusable
inline constexpr ASErrorCode kErrFileWrite = 17;       // output could not be written (folder, disk full)

class PdflError : public std::exception {
public:
    // detail: what failed, for logs (never a password).
    PdflError(ASErrorCode code, std::string detail);

    ASErrorCode Code() const noexcept { return m_code; }
    const char* what() const noexcept override { return m_text.c_str(); }

private:
    ASErrorCode m_code;
    std::string m_text;
};

// Throws PdflError(code, detail).
[[noreturn]] void ASRaise(ASErrorCode code, std::string detail = {});

ASErrorCode ACGetExceptionErrorCode(const PdflError& error) noexcept;

// Short English text for an error code ("Damaged PDF file", ...); unknown codes give
// "Unknown error".
std::string ASGetErrorString(ASErrorCode code);

}  // namespace pdfl
