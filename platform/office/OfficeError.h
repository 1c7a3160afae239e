#pragma once
// The one exception type of the office stand-in: a kind the caller can act on and a text
// for the user.

#include <stdexcept>
#include <string>

namespace office {

enum class OfficeErrorKind {
    NotInstalled, // no LibreOffice to run
    LoadFailed,   // LibreOffice ended without a PDF (cannot read the file, or failed)
    TimedOut,     // LibreOffice did not finish in time and was ended
    Stopped,      // the stop flag was set; LibreOffice was ended
    OutputFailed, // the PDF could not be put in place
};

class OfficeError : public std::runtime_error {
public:
    OfficeError(OfficeErrorKind kind, const std::string& text) : std::runtime_error(text), m_kind(kind) {}
    OfficeErrorKind Kind() const { return m_kind; }

private:
    OfficeErrorKind m_kind;
};

} // namespace office
