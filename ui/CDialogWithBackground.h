#pragma once

#include "ui/BorderlessDialog.h"
#include "ui/SkinArt.h"

#include <QPixmap>

#include <array>
#include <map>
#include <vector>

class CPngButton;
class CTransparentStatic;
class CNiceListBoxWithPageRanges;

// The skinned main window: three tab pages composed once from the skin's pictures, image
// buttons placed per tab, transparent labels and the file lists, and the switch between
// tabs that moves every control to its place for the tab.
class CDialogWithBackground : public BorderlessDialog {
public:
    explicit CDialogWithBackground(QWidget* parent = nullptr);
    ~CDialogWithBackground() override;

    // Builds the skin and the controls; the first step of the window's start-up.
    virtual bool OnInitDialog();
    void SwitchTab(int tab);

    int GetCurrentTab() const { return m_currentTab; }
    bool IsBusyFlag() const { return m_busy; }
    void SetBusyFlag(bool busy) { m_busy = busy; }

    // The control with a dialog id (buttons, labels, lists and the controls the main window
    // registered), or null.
    QWidget* GetDlgItem(int id) const;
    CPngButton* GetButton(int id) const;
    template <typename T>
    T* GetItem(int id) const
    {
        return dynamic_cast<T*>(GetDlgItem(id));
    }

    const QPixmap& GetBackground(int tab) const { return m_backgrounds[static_cast<size_t>(tab)]; }
    int GetTitleHeight() const { return m_titleHeight; }

protected:
    // Registers a control the derived window made itself, so the layout places it.
    void RegisterControl(int id, QWidget* control);
    // Told after a tab switch has placed every control.
    virtual void OnTabSwitched(int) {}
    // A button of the skin was clicked.
    virtual void OnCommand(int) {}

    void paintEvent(QPaintEvent* event) override;

private:
    void CreateImageButton(int id);

    int m_currentTab = 0;
    bool m_busy = false;
    bool m_laidOut = false;
    int m_titleHeight = skin::kTitleHeight;
    std::vector<CPngButton*> m_buttons;
    std::map<int, QWidget*> m_controls;
    std::array<QPixmap, 3> m_backgrounds;
    std::array<QImage, 3> m_backgroundImages;
};
