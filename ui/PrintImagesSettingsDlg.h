#pragma once
// "Merge Images": asks whether several images become one PDF (a page per image frame).

#include <QDialog>

class QCheckBox;

class PrintImagesSettingsDlg : public QDialog {
public:
    explicit PrintImagesSettingsDlg(QWidget* parent = nullptr);

    // Nonzero when the images become one PDF; read after OK.
    int m_merge = 0;

    void accept() override;

protected:
    void showEvent(QShowEvent* event) override;

private:
    QCheckBox* m_mergeBox = nullptr; // 3007
};
