/*
 * Builds and lays out a three-tab skinned window from tables of control ids, places and captions.
 * OnInitDialog paints one background per tab and then cuts the button pictures out of them, so the
 * backgrounds must exist before any button is made. Buttons, lists and labels share one id map,
 * which serves both the lookups and the layout. SwitchTab moves, shows or hides the controls for
 * the chosen tab, and paintEvent draws that tab's background. A click on an image button reaches
 * the derived class through OnCommand with the button's id.
 */
#include "ui/CDialogWithBackground.h"

#include "foundation/Log.h"
#include "ui/CNiceListBox.h"
#include "ui/CPngButton.h"
#include "ui/CTransparentStatic.h"

#include <QApplication>
#include <QPainter>
#include <QStyle>

namespace {

using skin::ButtonArt;

// Compared as a whole point, because a negative y alone can be a real place: the title bar buttons
// lie above the origin.
constexpr QPoint kHidden(-1, -1);

// The image buttons: their places per tab (x, y below the title; kHidden where the button
// is hidden), size, look and caption.
struct ButtonSpec {
    int id;
    std::array<QPoint, 3> places;
    QSize size;
    ButtonArt art;
    const char* caption;
    int toolIndex = 0;
};

QPoint Same(int x, int y)
{
    return QPoint(x, y);
}

const std::vector<ButtonSpec>& ButtonTable()
{
    // Places count from below the title, so the title bar buttons subtract its height first: y = 1
    // - t becomes 1 when CreateImageButton adds the height back.
    const int t = skin::kTitleHeight;
    // Built once, on the first call. The order of the entries is the order of creation, and entry
    // 283 is the point where OnInitDialog inserts the tab buttons. Entries 274 and 195 share the
    // same place on purpose: SwitchTab shows one or the other by the busy flag.
    static const std::vector<ButtonSpec> table = {
        {170, {Same(650, 399), Same(650, 399), Same(650, 399)}, {110, 30}, ButtonArt::Push, "Help"},
        {322, {Same(723, 1 - t), Same(723, 1 - t), Same(723, 1 - t)}, {24, 22}, ButtonArt::TitleClose, "Close"},
        {321, {Same(699, 1 - t), Same(699, 1 - t), Same(699, 1 - t)}, {24, 22}, ButtonArt::TitleMinimise, "Minimize"},
        {130, {Same(506, 346), kHidden, Same(506, 346)}, {24, 22}, ButtonArt::Viewer, "|<"},
        {132, {Same(533, 346), kHidden, Same(533, 346)}, {24, 22}, ButtonArt::Viewer, "<"},
        {135, {Same(618, 346), kHidden, Same(618, 346)}, {24, 22}, ButtonArt::Viewer, ">"},
        {138, {Same(645, 346), kHidden, Same(645, 346)}, {24, 22}, ButtonArt::Viewer, ">|"},
        {140, {Same(746, 346), kHidden, Same(746, 346)}, {24, 22}, ButtonArt::Viewer, "+"},
        {147, {Same(686, 346), kHidden, Same(686, 346)}, {24, 22}, ButtonArt::Viewer, "-"},
        // The three tab buttons follow here in creation order (made apart, below).
        {283, {kHidden, kHidden, Same(35, 75)}, {82, 96}, ButtonArt::Tool, "Split", 0},
        {282, {kHidden, kHidden, Same(120, 75)}, {82, 96}, ButtonArt::Tool, "Merge", 1},
        {286, {kHidden, kHidden, Same(205, 75)}, {82, 96}, ButtonArt::Tool, "Extract Pages", 2},
        {285, {kHidden, kHidden, Same(290, 75)}, {82, 96}, ButtonArt::Tool, "Insert Pages", 3},
        {287, {kHidden, kHidden, Same(375, 75)}, {82, 96}, ButtonArt::Tool, "Delete Pages", 4},
        {331, {kHidden, kHidden, Same(35, 215)}, {82, 96}, ButtonArt::Tool, "Sign", 5},
        {284, {kHidden, kHidden, Same(120, 215)}, {82, 96}, ButtonArt::Tool, "Passwords", 6},
        {339, {kHidden, kHidden, Same(205, 215)}, {82, 96}, ButtonArt::Tool, "Permissions", 7},
        {340, {kHidden, kHidden, Same(290, 215)}, {82, 96}, ButtonArt::Tool, "Encrypt", 8},
        {315, {kHidden, kHidden, Same(35, 345)}, {82, 96}, ButtonArt::Tool, "Watermark", 9},
        {316, {kHidden, kHidden, Same(120, 345)}, {82, 96}, ButtonArt::Tool, "Bookmarks", 10},
        {319, {kHidden, kHidden, Same(205, 345)}, {82, 96}, ButtonArt::Tool, "Stamp", 11},
        {332, {kHidden, kHidden, Same(290, 345)}, {82, 96}, ButtonArt::Tool, "Attachments", 12},
        {179, {kHidden, Same(19, 142), kHidden}, {300, 20}, ButtonArt::Link, "How do I convert my files to PDF?"},
        {178, {Same(333, 108), Same(333, 108), kHidden}, {150, 26}, ButtonArt::Push, "Remove File"},
        {177, {Same(333, 78), Same(333, 78), kHidden}, {150, 26}, ButtonArt::Push, "Add File"},
        {274, {Same(333, 396), Same(333, 396), kHidden}, {150, 42}, ButtonArt::Primary, "Convert"},
        {195, {Same(333, 396), Same(333, 396), kHidden}, {150, 42}, ButtonArt::StopButton, "Stop"},
        {271, {Same(333, 322), Same(333, 333), kHidden}, {150, 26}, ButtonArt::Push, "Select other folder"},
        {194, {Same(374, 212), kHidden, kHidden}, {124, 20}, ButtonArt::Link, "Select Other Format"},
        {186, {kHidden, Same(512, 162), kHidden}, {255, 110}, ButtonArt::Card, "How do I convert my files to PDF?"},
        {188, {kHidden, Same(512, 325), kHidden}, {255, 110}, ButtonArt::Card, "Convert any document with a right click"},
        {277, {Same(333, 168), Same(333, 183), kHidden}, {150, 26}, ButtonArt::Push, "Converter Settings"},
    };
    return table;
}

struct TabButtonSpec {
    int id;
    int width;
    const char* caption;
};
// The position in this array is the tab number handed to SetTabButtonOf, so the order here must
// match the tab order used everywhere else.
constexpr std::array<TabButtonSpec, 3> kTabButtons = {
    {{180, 160, "Convert From PDF"}, {181, 138, "Convert To PDF"}, {281, 103, "PDF Tools"}}};
constexpr int kTabButtonHeight = 32;

// Controls at fixed places: id, tabs shown on, x, y (below the title), width, height. -1 in
// a size stands for the scroll-bar-dependent sizes computed at layout time.
struct FixedControl {
    int id;
    std::array<bool, 3> tabs;
    int x;
    // One y per tab, because some controls sit lower on the second tab: 296 is at 175 on the first
    // and at 196 on the second.
    std::array<int, 3> y;
    int width;
    int height;
};

std::vector<FixedControl> FixedControls()
{
    // Asked of the style on each call, not cached. With a scroll bar extent of 16, bar is 13:
    // control 123 becomes 255 by 281, control 206 starts at x = 760, which is 505 + 255, and
    // control 205 at y = 318, which is 37 + 281. The two strips therefore touch the edges of 123
    // without overlapping it.
    const int bar = QApplication::style()->pixelMetric(QStyle::PM_ScrollBarExtent) - 3;
    const int h = bar;
    const int v = bar;
    return {
        {155, {true, false, true}, 560, {350, 350, 350}, 55, 16},
        {151, {true, false, true}, 711, {350, 350, 350}, 35, 16},
        {172, {true, true, false}, 19, {405, 405, 405}, 301, 15 + 2},
        {203, {true, true, false}, 19, {423, 423, 423}, 301, 16},
        {123, {true, false, true}, 505, {37, 37, 37}, 268 - h, 294 - v},
        {205, {true, false, true}, 505, {331 - v, 331 - v, 331 - v}, 268 - h, v},
        {206, {true, false, true}, 773 - h, {37, 37, 37}, h, 294 - v},
        {295, {true, true, false}, 22, {56, 56, 56}, 300, 16},
        {296, {true, true, false}, 22, {175, 196, 196}, 300, 16},
        {297, {true, true, false}, 22, {290, 300, 300}, 300, 16},
        {176, {true, false, false}, 22, {79, 79, 79}, 295, 62},
        {109, {true, false, false}, 61, {314, 314, 314}, 248, 41},
        {118, {false, true, false}, 61, {325, 325, 325}, 248, 41},
        {196, {true, false, false}, 23, {202, 202, 202}, 345, 41},
        {192, {false, true, false}, 22, {79, 79, 79}, 295, 53},
    };
}

// Gives one picture per state, in the order normal, hover, pressed, disabled. The rectangle is in
// logical window coordinates, while the background holds device pixels, hence the scaling by
// ratio.
std::array<QPixmap, 4> MakeButtonImages(const QImage& background, QRect rect, ButtonArt art, const QString& caption,
                                        int toolIndex, qreal ratio)
{
    std::array<QPixmap, 4> images;
    const skin::ButtonState states[4] = {skin::ButtonState::Normal, skin::ButtonState::Hover,
                                         skin::ButtonState::Pressed, skin::ButtonState::Disabled};
    // The corner is rounded down and the size up, so the cut is not too small at fractional
    // ratios: at 1.25, x = 19 gives 23 and a width of 150 gives 188.
    const QRect source(QPoint(static_cast<int>(rect.x() * ratio), static_cast<int>(rect.y() * ratio)),
                       QSize(static_cast<int>(std::ceil(rect.width() * ratio)), static_cast<int>(std::ceil(rect.height() * ratio))));
    for (int i = 0; i < 4; ++i) {
        // The tab's background under the button, then the button's picture over it.
        QPixmap image = QPixmap::fromImage(background.copy(source));
        // Set before the painter opens, so that painting below uses logical units and the plain
        // width and height of the rectangle fill the picture.
        image.setDevicePixelRatio(ratio);
        QPainter painter(&image);
        skin::PaintButton(painter, QRectF(0, 0, rect.width(), rect.height()), art, states[i], caption, toolIndex);
        // Painting must end before the pixmap is stored, since copying one that still has an
        // active painter forces a deep copy.
        painter.end();
        images[static_cast<size_t>(i)] = image;
    }
    return images;
}

} // namespace

CDialogWithBackground::CDialogWithBackground(QWidget* parent) : BorderlessDialog(parent)
{
    // The lists and labels of the window; the skin places and shows them.
    RegisterControl(176, new CNiceListBoxWithPageRanges(176, this));
    RegisterControl(192, new CNiceListBoxWithPageRanges(192, this));
    for (int id : {109, 118, 155, 151, 172, 295, 296, 297})
        RegisterControl(id, new CTransparentStatic(id, this));
}

// The controls created here have this window as their parent, so Qt deletes them. The map and the
// button vector hold plain pointers and own nothing.
CDialogWithBackground::~CDialogWithBackground() = default;

// The control must not be null. It stays hidden until SwitchTab finds its id in FixedControls and
// shows it. Registering an id again replaces the map entry but does not delete the earlier
// control.
void CDialogWithBackground::RegisterControl(int id, QWidget* control)
{
    m_controls[id] = control;
    control->hide();
}

QWidget* CDialogWithBackground::GetDlgItem(int id) const
{
    auto found = m_controls.find(id);
    return found == m_controls.end() ? nullptr : found->second;
}

// Null means either that the id is unknown or that its control is not an image button.
CPngButton* CDialogWithBackground::GetButton(int id) const
{
    return dynamic_cast<CPngButton*>(GetDlgItem(id));
}

// Must run once, before the first SwitchTab. A second run would create another full set of buttons
// and append them to m_buttons.
bool CDialogWithBackground::OnInitDialog()
{
    const qreal ratio = qApp->devicePixelRatio();
    m_titleHeight = skin::kTitleHeight;
    SetCaptionHeight(m_titleHeight);
    for (int tab = 0; tab < 3; ++tab) {
        // Both forms are kept: the image is the source for cutting button pictures, the pixmap is
        // what paintEvent draws.
        m_backgroundImages[static_cast<size_t>(tab)] = skin::PaintTabBackground(tab, ratio);
        m_backgrounds[static_cast<size_t>(tab)] = QPixmap::fromImage(m_backgroundImages[static_cast<size_t>(tab)]);
    }
    // The places in the tables are absolute, so the window cannot be resized.
    setFixedSize(skin::kWindowWidth, skin::kWindowHeight);

    const auto& table = ButtonTable();
    for (size_t i = 0; i < table.size(); ++i) {
        // Entry 283 is the first tool button. Making the tab buttons just before it puts them
        // ahead of the tool buttons in Qt's default keyboard focus order, which follows creation.
        if (table[i].id == 283) {
            // The tab buttons, side by side directly below the title.
            int x = 6;
            for (size_t tab = 0; tab < kTabButtons.size(); ++tab) {
                auto* button = new CPngButton(kTabButtons[tab].id, &m_currentTab, this);
                button->SetTabButtonOf(static_cast<int>(tab));
                button->setText(QString::fromUtf8(kTabButtons[tab].caption));
                const QRect rect(x, m_titleHeight, kTabButtons[tab].width, kTabButtonHeight);
                // A tab button keeps one place on all three pages, but each page has its own
                // background, so the pictures are made separately for each.
                for (int page = 0; page < 3; ++page)
                    button->SetTab(page, rect,
                                   MakeButtonImages(m_backgroundImages[static_cast<size_t>(page)], rect, ButtonArt::Tab,
                                                    button->text(), 0, ratio));
                // QRect::right() is x + width - 1, so adding 2 leaves a gap of one pixel: the
                // first button covers 6 to 165 and the second starts at 167.
                x = rect.right() + 2;
                m_buttons.push_back(button);
                m_controls[button->GetId()] = button;
                connect(button, &QAbstractButton::clicked, this, [this, id = button->GetId()]() { OnCommand(id); });
            }
        }
        CreateImageButton(table[i].id);
    }

    // The window's shape: everything but the key-colour corners of the first page.
    setMask(RegionFromBitmap(m_backgroundImages[0], skin::kKeyColour));
    return true;
}

// Uses the table entry with this id and does nothing if there is none. The background images and
// the title height must already be set, as both go into the pictures and places.
void CDialogWithBackground::CreateImageButton(int id)
{
    const qreal ratio = qApp->devicePixelRatio();
    for (const ButtonSpec& spec : ButtonTable()) {
        if (spec.id != id)
            continue;
        // The button gets the address of m_currentTab, not its value, so a later tab change is
        // visible to it without another call.
        auto* button = new CPngButton(id, &m_currentTab, this);
        button->setText(QString::fromUtf8(spec.caption));
        // Only the small viewer and title bar buttons show their caption as a tooltip.
        button->setToolTip(spec.art == ButtonArt::Viewer || spec.art == ButtonArt::TitleClose ||
                                   spec.art == ButtonArt::TitleMinimise
                               ? button->text()
                               : QString());
        for (int tab = 0; tab < 3; ++tab) {
            const QPoint place = spec.places[static_cast<size_t>(tab)];
            if (place == kHidden) {
                // The empty rectangle is what tells SwitchTab to hide the button on this tab.
                button->SetTab(tab, QRect(), {});
                continue;
            }
            const QRect rect(QPoint(place.x(), place.y() + m_titleHeight), spec.size);
            button->SetTab(tab, rect,
                           MakeButtonImages(m_backgroundImages[static_cast<size_t>(tab)], rect, spec.art, button->text(),
                                            spec.toolIndex, ratio));
        }
        if (spec.art == ButtonArt::Link || spec.art == ButtonArt::Card)
            button->setCursor(Qt::PointingHandCursor);
        m_buttons.push_back(button);
        m_controls[id] = button;
        connect(button, &QAbstractButton::clicked, this, [this, id]() { OnCommand(id); });
        return;
    }
}

// The tab must be 0, 1 or 2, as it indexes the per-tab arrays below.
void CDialogWithBackground::SwitchTab(int tab)
{
    // The first call has to go through even for tab 0, which m_currentTab already holds at the
    // start, because no control has been placed yet. After that, asking for the current tab does
    // nothing.
    if (m_laidOut && tab == m_currentTab)
        return;
    m_currentTab = tab;
    static constexpr const char* kNames[] = {"[tab] converter", "[tab] creator", "[tab] pdftools"};
    Log("%s", kNames[std::clamp(tab, 0, 2)]);

    auto* converterList = GetItem<QListWidget>(176);
    auto* creatorList = GetItem<QListWidget>(192);
    // The remove button is enabled only when the list of the shown tab has entries; a missing list
    // counts as empty. On the third tab the button is hidden, so its state is left alone.
    if (CPngButton* remove = GetButton(178)) {
        if (tab == 0)
            remove->setEnabled(converterList && converterList->count() > 0);
        else if (tab == 1)
            remove->setEnabled(creatorList && creatorList->count() > 0);
    }

    // Holds back repainting while the controls move, so the switch appears in one step and not
    // control by control.
    setUpdatesEnabled(false);
    for (CPngButton* button : m_buttons) {
        QRect rect = button->GetRect(tab);
        bool visible = !rect.isEmpty();
        // Stop and Convert lie on the same spot, so at most one may be visible. SetBusyFlag only
        // stores the flag; this layout pass is where it takes effect here.
        if (button->GetId() == 195)
            visible = visible && m_busy;
        if (button->GetId() == 274)
            visible = visible && !m_busy;
        // A button hidden on this tab keeps its previous geometry and does not shrink to an empty
        // rectangle.
        if (!rect.isEmpty())
            button->setGeometry(rect);
        button->setVisible(visible);
    }
    for (const FixedControl& fixed : FixedControls()) {
        QWidget* control = GetDlgItem(fixed.id);
        // The table also names controls that this class does not create; those not registered are
        // skipped.
        if (!control)
            continue;
        control->setGeometry(fixed.x, fixed.y[static_cast<size_t>(tab)] + m_titleHeight, fixed.width, fixed.height);
        control->setVisible(fixed.tabs[static_cast<size_t>(tab)]);
    }
    // Called while updates are still off, so what the derived window changes here joins the same
    // repaint.
    OnTabSwitched(tab);
    setUpdatesEnabled(true);
    update();
    m_laidOut = true;
}

void CDialogWithBackground::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    // Before OnInitDialog has run the pixmap is null and nothing is drawn.
    painter.drawPixmap(0, 0, m_backgrounds[static_cast<size_t>(m_currentTab)]);
}
