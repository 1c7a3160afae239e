/*
 * Builds the PDF security page and keeps the two password boxes, the permission boxes and the
 * encryption level in step. The public members are the shared state: LoadControls writes them to
 * the controls and StoreControls reads them back, while UpdateControls stores, adjusts the level,
 * sets what is enabled and loads again. Clicks on the password boxes and level changes lead to
 * UpdateControls, which acts only on an opened page with no load in progress. OnOK stores once
 * more and refuses a combination that cannot be used, naming the control concerned.
 */
#include "ui/CPagePdfSecurityNew.h"

#include "creator/PrintPdfSettings.h"
#include "creator/ProfilePasswordText.h"
#include "foundation/ResourceStrings.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QSignalBlocker>
#include <QVBoxLayout>

namespace {

// The encryption levels, in list order (the profile's EncryptLevel is the index).
constexpr int kLevelStrings[] = {371, 379, 380, 381};

QCheckBox* MakeBox(QWidget* parent, int id, const char* text)
{
    auto* box = new QCheckBox(QString::fromUtf8(text), parent);
    box->setObjectName(QStringLiteral("check%1").arg(id));
    return box;
}

QLineEdit* MakePasswordEdit(QWidget* parent, int id)
{
    auto* edit = new QLineEdit(parent);
    edit->setObjectName(QStringLiteral("edit%1").arg(id));
    edit->setEchoMode(QLineEdit::Password);
    // Longer text is cut at this length, also when LoadControls sets it from a stored password.
    edit->setMaxLength(static_cast<int>(kMaxProfilePasswordBytes));
    return edit;
}

QLabel* MakeLabel(QWidget* parent, int id, const char* text, QWidget* buddy)
{
    auto* label = new QLabel(QString::fromUtf8(text), parent);
    label->setObjectName(QStringLiteral("static%1").arg(id));
    label->setBuddy(buddy);
    return label;
}

// A nonzero member ticks the box and Checked gives back 1, so a stored 5 becomes 1 after a load
// and a store.
void SetChecked(QCheckBox* box, int value)
{
    const QSignalBlocker quiet(box);
    box->setChecked(value != 0);
}

int Checked(const QCheckBox* box)
{
    return box->isChecked() ? 1 : 0;
}

} // namespace

CPagePdfSecurityNew::CPagePdfSecurityNew(QWidget* parent) : PdfSettingsPage(QStringLiteral("Security"), parent)
{
    setObjectName(QStringLiteral("page90"));
    auto* layout = new QVBoxLayout(this);

    auto* openGroup = new QGroupBox(QStringLiteral("Open Password"), this);
    auto* openLayout = new QGridLayout(openGroup);
    m_openBox = MakeBox(openGroup, 116, "Require a password to open the document");
    m_openEdit = MakePasswordEdit(openGroup, 105);
    m_openLabel = MakeLabel(openGroup, 295, "Password:", m_openEdit);
    openLayout->addWidget(m_openBox, 0, 0, 1, 2);
    openLayout->addWidget(m_openLabel, 1, 0);
    openLayout->addWidget(m_openEdit, 1, 1);
    layout->addWidget(openGroup);

    auto* permissionsGroup = new QGroupBox(QStringLiteral("Permissions"), this);
    auto* permissionsLayout = new QGridLayout(permissionsGroup);
    m_permissionsBox = MakeBox(permissionsGroup, 117, "Disallow these actions in the PDF document:");
    permissionsLayout->addWidget(m_permissionsBox, 0, 0, 1, 2);
    m_printing = MakeBox(permissionsGroup, 234, "Printing");
    m_commenting = MakeBox(permissionsGroup, 150, "Commenting");
    m_copying = MakeBox(permissionsGroup, 145, "Content copying or extraction");
    m_assembly = MakeBox(permissionsGroup, 158, "Document assembly.");
    m_modifying = MakeBox(permissionsGroup, 267, "Modify document.");
    m_formFilling = MakeBox(permissionsGroup, 154, "Form field fill-in or signing.");
    int row = 1;
    for (QCheckBox* box : {m_printing, m_commenting, m_copying, m_assembly, m_modifying, m_formFilling}) {
        box->setContentsMargins(16, 0, 0, 0);
        permissionsLayout->addWidget(box, row++, 0, 1, 2);
    }
    auto* note = new QLabel(QStringLiteral("A password will be required to change these permission settings:"),
                            permissionsGroup);
    note->setObjectName(QStringLiteral("staticNote"));
    note->setWordWrap(true);
    permissionsLayout->addWidget(note, row++, 0, 1, 2);
    m_permissionsEdit = MakePasswordEdit(permissionsGroup, 111);
    m_permissionsLabel = MakeLabel(permissionsGroup, 297, "Password:", m_permissionsEdit);
    permissionsLayout->addWidget(m_permissionsLabel, row, 0);
    permissionsLayout->addWidget(m_permissionsEdit, row, 1);
    layout->addWidget(permissionsGroup);

    auto* levelRow = new QHBoxLayout;
    m_level = new QComboBox(this);
    m_level->setObjectName(QStringLiteral("combo294"));
    // The levels are there from the start: the sheet takes its width from every page
    // before one is opened, and a list filled on opening would widen it then.
    for (int id : kLevelStrings)
        m_level->addItem(QString::fromStdU16String(LoadResString(static_cast<unsigned>(id))));
    auto* levelLabel = new QLabel(QStringLiteral("Encryption Level:"), this);
    levelLabel->setObjectName(QStringLiteral("staticLevel"));
    levelLabel->setBuddy(m_level);
    levelRow->addWidget(levelLabel);
    levelRow->addWidget(m_level, 1);
    layout->addLayout(levelRow);
    layout->addStretch(1);

    connect(m_openBox, &QCheckBox::clicked, this, [this]() { UpdateControls(); });
    connect(m_permissionsBox, &QCheckBox::clicked, this, [this]() { UpdateControls(); });
    // Connected after the list is filled, because the first entry changes the current index from
    // -1 to 0 and would signal it. Unlike clicked, this signal also comes when code changes the
    // index.
    connect(m_level, &QComboBox::currentIndexChanged, this, [this]() { UpdateControls(); });
}

void CPagePdfSecurityNew::OnInitDialog()
{
    // The level to bring back if the stored one is 0. A stored level of 3 replaces it in
    // UpdateControls, a stored 0 leaves it at 1.
    m_rememberedLevel = 1;
    LoadControls();
    UpdateControls();
}

void CPagePdfSecurityNew::LoadControls()
{
    // Setting the level below may signal a change, which leads to UpdateControls; the flag makes
    // that call return at once instead of storing and loading again inside this load.
    m_updating = true;
    SetChecked(m_openBox, m_requireOpenPassword);
    SetChecked(m_permissionsBox, m_requirePermissionsPassword);
    SetChecked(m_commenting, m_disallowCommenting);
    SetChecked(m_copying, m_disallowCopying);
    SetChecked(m_assembly, m_disallowAssembly);
    SetChecked(m_modifying, m_disallowModifying);
    SetChecked(m_printing, m_disallowPrinting);
    SetChecked(m_formFilling, m_disallowFormFilling);
    m_openEdit->setText(QString::fromStdU16String(m_openPassword));
    m_permissionsEdit->setText(QString::fromStdU16String(m_permissionsPassword));
    m_level->setCurrentIndex(m_encryptionLevel >= 0 && m_encryptionLevel < m_level->count() ? m_encryptionLevel : -1);
    m_updating = false;
}

void CPagePdfSecurityNew::StoreControls()
{
    m_requireOpenPassword = Checked(m_openBox);
    m_requirePermissionsPassword = Checked(m_permissionsBox);
    m_disallowCommenting = Checked(m_commenting);
    m_disallowCopying = Checked(m_copying);
    m_disallowAssembly = Checked(m_assembly);
    m_disallowModifying = Checked(m_modifying);
    m_disallowPrinting = Checked(m_printing);
    m_disallowFormFilling = Checked(m_formFilling);
    m_openPassword = m_openEdit->text().toStdU16String();
    m_permissionsPassword = m_permissionsEdit->text().toStdU16String();
    // With nothing selected the member keeps its level, so a stored value outside the list is not
    // lost.
    if (m_level->currentIndex() >= 0)
        m_encryptionLevel = m_level->currentIndex();
}

void CPagePdfSecurityNew::UpdateControls()
{
    if (m_updating || !IsOpened())
        return;
    // Taken from the members before StoreControls overwrites them, so this is the state before the
    // click. Read after the store, it would equal the new state and the level would not follow the
    // boxes.
    const bool before = m_requireOpenPassword || m_requirePermissionsPassword;
    StoreControls();
    const bool after = m_requireOpenPassword || m_requirePermissionsPassword;
    // Acts when the first password box is ticked at level 0 or the last one is cleared. With level
    // 0 and remembered level 2, ticking a box gives 2; clearing it gives 0, and 2 stays
    // remembered. A nonzero level is kept on ticking, and ticking the second box changes nothing.
    if (before != after && (!after || m_encryptionLevel == 0))
        m_encryptionLevel = after ? m_rememberedLevel : 0;
    m_openLabel->setEnabled(m_requireOpenPassword);
    m_openEdit->setEnabled(m_requireOpenPassword);
    m_permissionsLabel->setEnabled(m_requirePermissionsPassword);
    m_permissionsEdit->setEnabled(m_requirePermissionsPassword);
    // The actions count only with a permissions password; disabled boxes keep their ticks, and
    // StoreControls still reads them.
    for (QCheckBox* box : {m_printing, m_commenting, m_copying, m_assembly, m_modifying, m_formFilling})
        box->setEnabled(m_requirePermissionsPassword);
    // Level 0 is not remembered, or ticking a box later would bring back no encryption.
    if (m_encryptionLevel != 0)
        m_rememberedLevel = m_encryptionLevel;
    // Shows the level chosen above, as the list may still stand on the old one.
    LoadControls();
}

bool CPagePdfSecurityNew::OnOK()
{
    if (!IsOpened())
        return true;
    StoreControls();
    // A password is checked only while its box is ticked, so an unused one may stay empty. Empty
    // is tested before the encoding, which gives it a message of its own.
    if (m_requireOpenPassword && m_openPassword.empty())
        return Refuse(u"You must supply a password to open document", m_openEdit);
    if (m_requirePermissionsPassword && m_permissionsPassword.empty())
        return Refuse(u"You must supply a password to access specific functions", m_permissionsEdit);
    constexpr char16_t kNotEncodable[] =
        u"A PDF password can hold only letters, digits and signs of Western European languages.";
    if (m_requireOpenPassword && !PasswordToPdfDocEncoding(m_openPassword))
        return Refuse(kNotEncodable, m_openEdit);
    if (m_requirePermissionsPassword && !PasswordToPdfDocEncoding(m_permissionsPassword))
        return Refuse(kNotEncodable, m_permissionsEdit);
    // Reached when the user picks level 0 with a box already ticked: UpdateControls sees no change
    // in the boxes and leaves the 0.
    if ((m_requireOpenPassword || m_requirePermissionsPassword) && m_encryptionLevel == 0)
        return Refuse(u"Choose an encryption level: a password needs encryption.", m_level);
    return true;
}
