#pragma once

#include <exception>

// Thrown when the user pressed Stop. The job loops catch it once, at the task
// boundary, and end the job quietly: it is never shown as an error.
class user_cancel_error : public std::exception {
public:
    const char* what() const noexcept override { return "Stop"; }
};
