/*
 * Asks for a password in a masked one-line dialog and checks the result as it closes, so an
 * accepted result with an empty entry never reaches the base class.
 */
#include "ui/CDialogPassword.h"

#include "foundation/ProductVersion.h"
#include "ui/DialogItems.h"

#include <QLineEdit>

CDialogPassword::CDialogPassword(const QString& prompt, QWidget* parent) : QInputDialog(parent)
{
    setObjectName(QStringLiteral("passwordDialog"));
    setWindowTitle(QString::fromUtf16(kProductName.data(), static_cast<qsizetype>(kProductName.size())));
    setLabelText(prompt);
    setInputMode(QInputDialog::TextInput);
    setTextEchoMode(QLineEdit::Password);
}

void CDialogPassword::done(int result)
{
    // Cancel passes straight through, even with an empty entry.
    if (result == QDialog::Accepted && textValue().isEmpty()) {
        FailCheck(this, u"Please enter a password.", findChild<QLineEdit*>());
        return;
    }
    QInputDialog::done(result);
}
