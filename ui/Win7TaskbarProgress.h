#pragma once

// Progress on the window's taskbar button. Linux desktops have no common interface for
// it, so this stand-in keeps the calls and does nothing; the progress bar in the window
// shows everything.
class Win7TaskbarProgress {
public:
    enum State { kNoProgress = 0, kIndeterminate = 1 };

    virtual ~Win7TaskbarProgress() = default;

    void SetProgressState(const void* window, State state);
    void SetProgressValue(const void* window, long long completed, long long total);
};
