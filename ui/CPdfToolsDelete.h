#pragma once

#include "ui/CPdfToolsBaseDialog.h"

class QLineEdit;

// "Remove Pages from PDF": the source and the pages to remove.
class CPdfToolsDelete : public CPdfToolsBaseDialog {
public:
    explicit CPdfToolsDelete(QWidget* parent = nullptr);
    PdfToolsRequest GetRequest() const override;

protected:
    void OnInitDialog() override;
    bool OnOK() override;

private:
    void Update();

    QLineEdit* m_source;
    QLineEdit* m_pages;
    bool m_sourceIsPdf = false;
};
