#include "ui/QtPasswordPrompt.h"

#include "foundation/ProductVersion.h"
#include "ui/UiThread.h"

#include <QApplication>
#include <QInputDialog>
#include <QLineEdit>

std::optional<std::u16string> AskPasswordInWindow(std::u16string_view prompt)
{
    QCoreApplication* app = QCoreApplication::instance();
    if (!app)
        return std::nullopt;
    const QString text = QString::fromUtf16(prompt.data(), static_cast<qsizetype>(prompt.size()));
    return SendToUiThread(app, [&text]() -> std::optional<std::u16string> {
        QInputDialog dialog(QApplication::activeWindow());
        dialog.setObjectName(QStringLiteral("passwordDialog"));
        dialog.setWindowTitle(QString::fromUtf16(kProductName.data(), static_cast<qsizetype>(kProductName.size())));
        dialog.setLabelText(text);
        dialog.setTextEchoMode(QLineEdit::Password);
        dialog.setInputMode(QInputDialog::TextInput);
        if (dialog.exec() != QDialog::Accepted || dialog.textValue().isEmpty())
            return std::nullopt;
        std::u16string password = dialog.textValue().toStdU16String();
        dialog.setTextValue(QString());
        return password;
    });
}
