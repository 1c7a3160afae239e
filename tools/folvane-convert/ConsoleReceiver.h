#pragma once

#include "engine/Receiver.h"
#include "platform/ui/MessageBox.h"

// The developer tool's receiver: answers password questions on the calling thread
// and prints progress and status lines to standard error.
class ConsoleReceiver : public Receiver {
public:
    explicit ConsoleReceiver(bool quiet) : m_quiet(quiet) {}

    int Receive(int arg, Sender* sender) override;
    void SetProgress(int page, int total, bool ocr) override;
    void SetStatusText(std::u16string_view text) override;

private:
    bool m_quiet;
};

// Message boxes of the tool: printed to standard error. The output was named on the
// command line, so "replace it?" is answered Yes; a locked output is not waited for
// (Cancel); every other box takes its first button.
class ConsoleMessageBoxPresenter : public ui::MessageBoxPresenter {
public:
    int Show(const ui::MessageBoxRequest& request) override;
};
