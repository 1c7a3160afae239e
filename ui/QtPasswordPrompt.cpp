/*
 * Runs the password dialog on the UI thread and returns the typed text, or nothing when there is
 * no application object or the dialog is not accepted.
 */
#include "ui/QtPasswordPrompt.h"

#include "ui/CDialogPassword.h"
#include "ui/UiThread.h"

#include <QApplication>

std::optional<std::u16string> AskPasswordInWindow(std::u16string_view prompt)
{
    QCoreApplication* app = QCoreApplication::instance();
    if (!app)
        return std::nullopt;
    const QString text = QString::fromUtf16(prompt.data(), static_cast<qsizetype>(prompt.size()));
    return SendToUiThread(app, [&text]() -> std::optional<std::u16string> {
        CDialogPassword dialog(text, QApplication::activeWindow());
        if (dialog.exec() != QDialog::Accepted)
            return std::nullopt;
        std::u16string password = dialog.textValue().toStdU16String();
        // The password is already copied out, so emptying the entry does not touch it.
        dialog.setTextValue(QString());
        return password;
    });
}
