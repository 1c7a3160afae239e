#pragma once

#include <QWidget>

// A colour swatch: the colour (0x00BBGGRR) inside a one-pixel black frame.
class CColorStatic : public QWidget {
public:
    explicit CColorStatic(QWidget* parent = nullptr);

    void SetColor(int colorRef);
    int GetColor() const { return m_color; }

    QSize sizeHint() const override { return {48, 22}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int m_color = 0;
};

// COLORREF (0x00BBGGRR) and Qt colours.
QColor ColorFromRef(int colorRef);
int RefFromColor(const QColor& color);
