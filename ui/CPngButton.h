#pragma once

#include "ui/CHoverButton.h"
#include "ui/SkinArt.h"

#include <QPixmap>
#include <QRect>

#include <array>

// An image button of the skinned window: for each tab its place (empty when the button
// is hidden on that tab) and its four pictures (normal, hover, pressed, disabled), each
// made once over that tab's background, so painting only copies a picture.
class CPngButton : public CHoverButton {
public:
    static constexpr int kTabCount = 3;
    enum Image { kNormal = 0, kHover = 1, kPressed = 2, kDisabled = 3 };

    CPngButton(int id, const int* currentTab, QWidget* parent);

    int GetId() const { return m_id; }
    QRect GetRect(int tab) const { return m_rects[static_cast<size_t>(tab)]; }
    void SetTab(int tab, QRect rect, std::array<QPixmap, 4> images);
    // The tab whose tab button this is (drawn pressed while that tab is current); -1 for none.
    void SetTabButtonOf(int tab) { m_tabButtonOf = tab; }

protected:
    void paintEvent(QPaintEvent* event) override;
    QSize sizeHint() const override;

private:
    int m_id;
    const int* m_currentTab;
    int m_tabButtonOf = -1;
    std::array<QRect, kTabCount> m_rects;
    std::array<std::array<QPixmap, 4>, kTabCount> m_images;
};
