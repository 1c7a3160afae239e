#pragma once
// The Security page of the PDF settings: the open password, the permissions password with
// the six actions it guards, and the encryption level. The permission boxes say what is
// disallowed (a ticked box is the profile value 0).
//
// The page keeps its controls consistent: ticking a password box while the level is
// "None" brings back the last level used, clearing both boxes selects "None". Its OK
// refuses a required password that is empty or that a PDF cannot hold, and a required
// password without encryption, since the PDF would otherwise come out unprotected.

#include "ui/PdfSettingsPage.h"

#include <string>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;

class CPagePdfSecurityNew : public PdfSettingsPage {
public:
    explicit CPagePdfSecurityNew(QWidget* parent = nullptr);

    bool OnOK() override;

    int m_disallowCommenting = 0;
    int m_disallowCopying = 0;
    int m_disallowAssembly = 0;
    int m_disallowModifying = 0;
    int m_disallowPrinting = 0;
    int m_requireOpenPassword = 0;
    int m_requirePermissionsPassword = 0;
    int m_disallowFormFilling = 0;
    std::u16string m_openPassword;
    std::u16string m_permissionsPassword;
    int m_encryptionLevel = 0;
    int m_rememberedLevel = 0;

protected:
    void OnInitDialog() override;
    void LoadControls() override;
    void StoreControls() override;

private:
    // Run when the page opens, when a password box is clicked and when the level changes.
    void UpdateControls();

    QCheckBox* m_openBox = nullptr;        // 116
    QCheckBox* m_permissionsBox = nullptr; // 117
    QLabel* m_openLabel = nullptr;         // 295
    QLabel* m_permissionsLabel = nullptr;  // 297
    QLineEdit* m_openEdit = nullptr;       // 105
    QLineEdit* m_permissionsEdit = nullptr; // 111
    QCheckBox* m_printing = nullptr;       // 234
    QCheckBox* m_commenting = nullptr;     // 150
    QCheckBox* m_copying = nullptr;        // 145
    QCheckBox* m_assembly = nullptr;       // 158
    QCheckBox* m_modifying = nullptr;      // 267
    QCheckBox* m_formFilling = nullptr;    // 154
    QComboBox* m_level = nullptr;          // 294
    bool m_updating = false;
};
