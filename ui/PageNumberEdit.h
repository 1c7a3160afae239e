#pragma once

class QLineEdit;
class QWidget;

// A short edit that takes digits only, for page numbers and counts.
QLineEdit* MakePageNumberEdit(QWidget* parent, int id);
