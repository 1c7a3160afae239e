#pragma once

#include <QDialog>

#include <string>

class QPushButton;
class QVBoxLayout;

// An option page that runs either as a tab of the settings sheet or alone as a modal
// dialog. Alone it shows its own OK and Cancel buttons (items 1 and 2); in the sheet they
// are hidden and the sheet's buttons decide. The page's values live in its members; its
// data exchange moves them to and from the controls, and refuses values that cannot be
// stored (the page then stays open on the offending control).
class CStandAloneCapablePropertyPage : public QDialog {
public:
    CStandAloneCapablePropertyPage(int templateId, const QString& caption, QWidget* parent = nullptr);

    void SetStandAlone(bool standAlone) { m_standAlone = standAlone; }
    bool IsStandAlone() const { return m_standAlone; }
    int GetTemplateId() const { return m_templateId; }

    // Fills the controls from the members (once the controls exist) and applies the
    // page's enable rules; shows or hides OK and Cancel.
    virtual bool OnInitDialog();
    // save false: members into the controls; save true: controls into the members, false
    // (with the message shown) when a control holds a value the page refuses.
    virtual bool DoDataExchange(bool save) = 0;

    int exec() override;
    void accept() override;
    void reject() override;

protected:
    // Where the page's own controls go, above the OK and Cancel row.
    QVBoxLayout* Body() const { return m_body; }

private:
    int m_templateId;
    bool m_standAlone = false;
    QVBoxLayout* m_body = nullptr;
    QPushButton* m_ok = nullptr;
    QPushButton* m_cancel = nullptr;
};
