#pragma once

#include "ui/CPdfToolsBaseDialog.h"

#include <array>

class QCheckBox;
class QComboBox;
class QLineEdit;

// The common form of the three security tools: the source, the encryption level, and
// either or both of the open password (116 with 105 and its confirmation 107) and the
// permissions password (117 with 111 and 120) with the six actions it disallows. The
// level "None" and the password groups keep each other in step: a group turned on with
// "None" chosen selects the last real level; "None" chosen turns the groups off.
class CPdfToolsSecurityDialog : public CPdfToolsBaseDialog {
public:
    CPdfToolsSecurityDialog(const Header& header, bool openGroup, bool permissionsGroup, PdfTool tool,
                            QWidget* parent = nullptr);
    PdfToolsRequest GetRequest() const override;

protected:
    void OnInitDialog() override;
    bool OnOK() override;

private:
    void Update(QCheckBox* clicked);
    bool AnyGroupOn() const;

    PdfTool m_tool;
    QLineEdit* m_source;
    QComboBox* m_level;
    QCheckBox* m_requireOpen = nullptr;
    QLineEdit* m_openPassword = nullptr;
    QLineEdit* m_openConfirm = nullptr;
    QCheckBox* m_disallow = nullptr;
    QLineEdit* m_permissionsPassword = nullptr;
    QLineEdit* m_permissionsConfirm = nullptr;
    std::array<QCheckBox*, 6> m_actions {};
    int m_lastLevel = 1;
};

class CPdfToolsPasswords : public CPdfToolsSecurityDialog {
public:
    explicit CPdfToolsPasswords(QWidget* parent = nullptr);
};

class CPdfToolsPermissions : public CPdfToolsSecurityDialog {
public:
    explicit CPdfToolsPermissions(QWidget* parent = nullptr);
};

class CPdfToolsEncrypt : public CPdfToolsSecurityDialog {
public:
    explicit CPdfToolsEncrypt(QWidget* parent = nullptr);
};
