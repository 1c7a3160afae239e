#pragma once

#include "ui/CPdfToolsBaseDialog.h"
#include "ui/DialogItems.h"

class CSpinButton;
class QCheckBox;
class QLineEdit;

// "Split PDF": by page ranges, into files of N pages, or the odd or the even pages, next
// to the source or into a chosen folder. The job names the output files.
class CPdfToolsSplit : public CPdfToolsBaseDialog {
public:
    explicit CPdfToolsSplit(QWidget* parent = nullptr);
    PdfToolsRequest GetRequest() const override;
    std::vector<std::u16string> GetOutputFiles(const PdfToolsTask& task) const override;
    void SetDestinationFolder(const std::u16string& folder);

protected:
    void OnInitDialog() override;
    bool OnOK() override;

private:
    void Update();

    QLineEdit* m_source;
    RadioGroup m_mode;
    QLineEdit* m_range;
    QLineEdit* m_perFile;
    CSpinButton* m_perFileSpin;
    QCheckBox* m_sameFolder;
    QLineEdit* m_destination;
    bool m_sourceIsPdf = false;
};
