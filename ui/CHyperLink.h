#pragma once

#include <QColor>
#include <QFont>
#include <QLabel>

#include <functional>
#include <optional>

// A label drawn as a link that opens its address with the desktop's opener (OpenOnDesktop). Colours for
// the normal, hovered and pressed states; the underline is visible always or only while
// hovered.
class CHyperLink : public QLabel {
public:
    explicit CHyperLink(QWidget* parent = nullptr);

    void SetURL(std::optional<QString> url);
    const std::optional<QString>& GetURL() const { return m_url; }
    void SetColours(QColor normal, QColor hover, QColor pressed, QColor background);
    void SetFont(const QString& face, int height, int weight, bool underline);
    void SetText(std::optional<QString> text) { m_text = std::move(text); update(); }

    bool m_alwaysUnderline = false;
    bool m_openOnClick = true;

    // Told after every click, whether or not the link opened something.
    void SetClickedHandler(std::function<void()> handler) { m_onClicked = std::move(handler); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    QString ShownText() const;

    std::optional<QString> m_text;
    std::optional<QString> m_url;
    QColor m_normal {0x00, 0x00, 0xFF};
    QColor m_hoverColour {0xFF, 0x00, 0x00};
    QColor m_pressedColour {0xC8, 0x00, 0xE1};
    QColor m_background;
    QFont m_font;
    bool m_hover = false;
    bool m_pressed = false;
    bool m_sizeToText = true;
    std::function<void()> m_onClicked;
};
