/*
 * Makes a line edit with a digits-only validator that belongs to the edit; an empty text is
 * accepted too.
 */
#include "ui/PageNumberEdit.h"

#include "ui/DialogItems.h"

#include <QLineEdit>
#include <QRegularExpressionValidator>

QLineEdit* MakePageNumberEdit(QWidget* parent, int id)
{
    auto* edit = SetItemId(new QLineEdit(parent), id);
    edit->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), edit));
    edit->setMaximumWidth(64);
    return edit;
}
