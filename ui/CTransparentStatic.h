#pragma once

#include <QLabel>

// A label without a background of its own: the tab page's picture shows through, and a
// new text is drawn over a clean background.
class CTransparentStatic : public QLabel {
public:
    explicit CTransparentStatic(int id, QWidget* parent);
};
