#pragma once

// Turns SIGINT and SIGTERM into the stop flag while a windowless conversion runs, so
// an interrupted conversion ends the way the Stop button ends one: the writer is
// abandoned, the file that stood at the target stays as it was and no temporary file
// is left. The handler only stores into the lock-free stop flag and a signal number
// (both async-signal-safe); the conversion polls the flag between pages. A second
// signal while the first is being honoured ends the process at once, with the
// signal's default action.
class StopOnSignal {
public:
    StopOnSignal();
    ~StopOnSignal();
    StopOnSignal(const StopOnSignal&) = delete;
    StopOnSignal& operator=(const StopOnSignal&) = delete;

    // The signal that asked for the stop, 0 when none came.
    static int Received();
};
