#pragma once
// Small helpers the dialogs share: filling a combo box of a dialog by its control id, and
// an off-screen picture to draw into before it is copied to the screen.

#include <QPixmap>

#include <string_view>

class QWidget;

// Adds the text to the dialog's combo box with that id (its object name "combo<id>");
// nothing when the dialog has no such combo box.
void AddComboItem(QWidget* dialog, int comboId, std::u16string_view text);
// The same with a string of the string table (no inserts).
void AddComboItemFromResource(QWidget* dialog, int comboId, unsigned stringId);

// Makes `bitmap` a transparent picture of the given logical size at the screen's pixel
// ratio, ready for a QPainter.
void CreateOffscreenBitmap(QPixmap& bitmap, int width, int height);
