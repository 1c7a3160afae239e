#pragma once

#include <atomic>

// The one process-wide stop flag. The Stop button sets it, the main window clears
// it whenever a job starts or ends; workers only read it, at their polling points,
// and turn a set flag into user_cancel_error. Atomic because the UI thread writes
// it while workers read it.
std::atomic<bool>& GetStopFlag();

// Throws user_cancel_error when the stop flag is set.
void ThrowIfStopped();
