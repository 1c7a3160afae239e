#pragma once

#include "platform/ui/MessageBox.h"

class QWidget;

// Shows the program's message boxes as Qt message boxes on the UI thread. A worker that
// asks waits until the user has answered. The box belongs to the window given as the
// request's owner when that is one of the program's live widgets, else to the active
// window.
class QtMessageBoxPresenter : public ui::MessageBoxPresenter {
public:
    int Show(const ui::MessageBoxRequest& request) override;

    // Installs a presenter for the process (the main window's start-up calls it).
    static void Install();
};
