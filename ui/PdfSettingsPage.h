#pragma once
// One page of the PDF settings sheet. Its values live in members; the controls show them
// only once the page has been opened (first shown), as a property page creates its
// window on first use: a page never opened hands back exactly what was put in.

#include <QWidget>

class PdfSettingsPage : public QWidget {
public:
    PdfSettingsPage(const QString& title, QWidget* parent = nullptr);

    const QString& GetTitle() const { return m_title; }
    bool IsOpened() const { return m_opened; }

    // Members to controls (only when opened) after the sheet changed the members.
    void Refresh();
    // The sheet's OK: controls to members. False keeps the sheet open (the page has told
    // the user why and put the focus on the value to correct).
    virtual bool OnOK();

protected:
    // Called once, when the page is first shown: fills the lists, then LoadControls.
    virtual void OnInitDialog() { LoadControls(); }
    virtual void LoadControls() = 0;
    virtual void StoreControls() = 0;
    // Tells the user why a value is refused and selects that control's text.
    bool Refuse(const char16_t* message, QWidget* control);

    void showEvent(QShowEvent* event) override;

private:
    QString m_title;
    bool m_opened = false;
};
