#pragma once

#include <QInputDialog>

// The password question: a prompt above a hidden entry, OK and Cancel. OK with an empty
// entry is not an answer: the dialog says so and stays open.
class CDialogPassword : public QInputDialog {
public:
    explicit CDialogPassword(const QString& prompt, QWidget* parent = nullptr);

    void done(int result) override;
};
