/*
 * Turns error codes into text and throws them as PdflError. ASRaise is the way in: the constructor
 * joins the code's fixed text and the caller's detail once, so what() only returns a stored
 * string. ASGetErrorString gives the fixed text alone.
 */
#include "platform/pdfl/PdflError.h"

#include <utility>

namespace pdfl {

namespace {

// The views point at string literals and so stay valid. A new error code needs a case here, or it
// reads as "Unknown error".
std::string_view CodeText(ASErrorCode code)
{
    switch (code) {
    case kErrNone: return "No error";
    case kErrGeneral: return "PDF library error";
    case kErrNoMemory: return "Out of memory or size limit exceeded";
    case kErrFileOpen: return "The file could not be opened";
    case kErrBadPDF: return "The file is damaged and could not be repaired";
    case kErrNeedPassword: return "The document is encrypted and the password is not correct";
    case kErrBadType: return "Object of unexpected type";
    case kErrRange: return "Value out of range";
    case kErrBadStream: return "Stream data could not be decoded";
    case kErrBadContent: return "Page content could not be parsed";
    case kErrUnsupported: return "Operation not supported";
    case kErrNotInitialized: return "PDF library not initialized on this thread";
    case kErrBadImage: return "Image data does not match its attributes";
    case kErrTooDeep: return "Nesting too deep";
    case kErrBadFont: return "Font could not be read";
    case kErrBadParameter: return "Bad parameter";
    case kErrFileWrite: return "The file could not be written";
    case kErrBadColor: return "Colour space could not be used";
    default: return "Unknown error";
    }
}

}  // namespace

PdflError::PdflError(ASErrorCode code, std::string detail)
    : m_code(code), m_text(CodeText(code))
{
    // ASRaise(kErrBadParameter, "no page") gives "Bad parameter: no page"; without a detail there
    // is no trailing colon.
    if (!detail.empty()) {
        m_text += ": ";
        m_text += detail;
    }
}

void ASRaise(ASErrorCode code, std::string detail)
{
    throw PdflError(code, std::move(detail));
}

ASErrorCode ACGetExceptionErrorCode(const PdflError& error) noexcept
{
    return error.Code();
}

std::string ASGetErrorString(ASErrorCode code)
{
    return std::string(CodeText(code));
}

}  // namespace pdfl
