#pragma once
// The system's text for an error number (errno).

#include <string>

namespace os {

// The English text of the error number; empty when the system has none.
std::string GetErrorText(int error);

} // namespace os
