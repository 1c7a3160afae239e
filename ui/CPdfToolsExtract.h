#pragma once

#include "ui/CPdfToolsBaseDialog.h"
#include "ui/DialogItems.h"

class CSpinButton;
class QLineEdit;

// "Extract PDF": a from-to pair or a range text, into a new file.
class CPdfToolsExtract : public CPdfToolsBaseDialog {
public:
    explicit CPdfToolsExtract(QWidget* parent = nullptr);
    PdfToolsRequest GetRequest() const override;
    void SetMode(int mode) { m_mode.SetIndex(mode); }

protected:
    void OnInitDialog() override;
    bool OnOK() override;

private:
    void Update();

    QLineEdit* m_source;
    RadioGroup m_mode;
    QLineEdit* m_from;
    QLineEdit* m_to;
    CSpinButton* m_fromSpin;
    CSpinButton* m_toSpin;
    QLineEdit* m_range;
    bool m_sourceIsPdf = false;
};
