#pragma once

#include "ui/CPdfToolsBaseDialog.h"
#include "ui/DialogItems.h"

class CSpinButton;
class QLineEdit;

// "Insert PDF": pages of one document (first preview) inserted into another (second
// preview) at its beginning, its end or after a page.
class CPdfToolsInsert : public CPdfToolsBaseDialog {
public:
    explicit CPdfToolsInsert(QWidget* parent = nullptr);
    PdfToolsRequest GetRequest() const override;

protected:
    void OnInitDialog() override;
    bool OnOK() override;

private:
    void Update();

    QLineEdit* m_from;      // the document to insert from
    QLineEdit* m_into;      // the document to insert into
    RadioGroup m_pages;
    RadioGroup m_position;
    QLineEdit* m_firstPage;
    QLineEdit* m_lastPage;
    QLineEdit* m_afterPage;
    CSpinButton* m_firstSpin;
    CSpinButton* m_lastSpin;
    CSpinButton* m_afterSpin;
    bool m_fromIsPdf = false;
    bool m_intoIsPdf = false;
    bool m_initialised = false;
};
