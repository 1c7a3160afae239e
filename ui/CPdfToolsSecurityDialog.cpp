/*
 * Builds one dialog for three security tools, with the open-password group and the permissions
 * group each present only if the constructor is told so. Controls of an absent group stay null,
 * and the other methods test the group's checkbox before they touch the rest of it. Update keeps
 * the level list and the group checkboxes consistent and is reached from both sides: with the
 * clicked box, or with null after a level change. OnOK validates just the groups that are switched
 * on, and GetRequest copies the state of the groups that exist. The small classes at the end only
 * choose texts, groups and tool.
 */
#include "ui/CPdfToolsSecurityDialog.h"

#include "foundation/ResourceStrings.h"
#include "ui/DialogItems.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

constexpr char16_t kMismatch[] =
    u"The passwords you typed do not match. Please retype the new password in both boxes.";

QLineEdit* PasswordEdit(QWidget* parent, int id)
{
    auto* edit = SetItemId(new QLineEdit(parent), id);
    edit->setEchoMode(QLineEdit::Password);
    return edit;
}

} // namespace

CPdfToolsSecurityDialog::CPdfToolsSecurityDialog(const Header& header, bool openGroup, bool permissionsGroup,
                                                 PdfTool tool, QWidget* parent)
    : CPdfToolsBaseDialog(header, 0, parent), m_tool(tool)
{
    m_source = AddPathRow(QStringLiteral("PDF file:"), 210, 209);
    auto* levelRow = new QFormLayout;
    m_level = SetItemId(new QComboBox(this), 294);
    // The position in this list is the level number used everywhere else, including the request,
    // so the order matters: index 0 is "None", and anything above it is a real level.
    for (unsigned id : {371u, 379u, 380u, 381u})
        m_level->addItem(ToQString(LoadResString(id)));
    levelRow->addRow(QStringLiteral("Encryption level:"), m_level);
    Body()->addLayout(levelRow);

    if (openGroup) {
        QGroupBox* open = MakeGroup(this, QString());
        m_requireOpen = MakeCheck(this, 116, QStringLiteral("Require a password to open the document"));
        open->layout()->addWidget(m_requireOpen);
        auto* form = new QFormLayout;
        m_openPassword = PasswordEdit(this, 105);
        m_openConfirm = PasswordEdit(this, 107);
        form->addRow(SetItemId(new QLabel(QStringLiteral("Document open password:"), this), 295), m_openPassword);
        form->addRow(SetItemId(new QLabel(QStringLiteral("Confirm password:"), this), 296), m_openConfirm);
        static_cast<QVBoxLayout*>(open->layout())->addLayout(form);
        Body()->addWidget(open);
        // The clicked signal comes from the user and not from setChecked, so Update can clear the
        // boxes without calling itself again.
        connect(m_requireOpen, &QCheckBox::clicked, this, [this]() { Update(m_requireOpen); });
    }
    if (permissionsGroup) {
        QGroupBox* permissions = MakeGroup(this, QString());
        m_disallow = MakeCheck(this, 117, QStringLiteral("Disallow these actions in the PDF document:"));
        permissions->layout()->addWidget(m_disallow);
        auto* grid = new QGridLayout;
        // The order must match the indexes GetRequest reads from m_actions, where 0 is printing
        // and 5 is document assembly. The grid fills row by row in two columns, so index 3 lands
        // in the second row, second column.
        const std::pair<int, const char*> actions[6] = {
            {234, "Printing"}, {267, "Modify document"}, {145, "Content copying or extraction"},
            {150, "Commenting"}, {154, "Form field fill-in or signing"}, {158, "Document assembly"}};
        for (int i = 0; i < 6; ++i) {
            m_actions[static_cast<size_t>(i)] = MakeCheck(this, actions[i].first, QString::fromUtf8(actions[i].second));
            grid->addWidget(m_actions[static_cast<size_t>(i)], i / 2, i % 2);
        }
        static_cast<QVBoxLayout*>(permissions->layout())->addLayout(grid);
        auto* form = new QFormLayout;
        m_permissionsPassword = PasswordEdit(this, 111);
        m_permissionsConfirm = PasswordEdit(this, 120);
        form->addRow(SetItemId(new QLabel(QStringLiteral("Permissions password:"), this), 297), m_permissionsPassword);
        form->addRow(SetItemId(new QLabel(QStringLiteral("Confirm password:"), this), 298), m_permissionsConfirm);
        static_cast<QVBoxLayout*>(permissions->layout())->addLayout(form);
        Body()->addWidget(permissions);
        connect(m_disallow, &QCheckBox::clicked, this, [this]() { Update(m_disallow); });
    }
    Body()->addStretch(1);
    connect(FindItem<QPushButton>(this, 209), &QPushButton::clicked, this, [this]() { BrowseSource(m_source); });
    // This signal also fires when Update changes the level itself, which causes a nested
    // Update(nullptr). That inner call finds level and boxes already in agreement and changes
    // neither.
    connect(m_level, &QComboBox::currentIndexChanged, this, [this]() { Update(nullptr); });
}

bool CPdfToolsSecurityDialog::AnyGroupOn() const
{
    return (m_requireOpen && m_requireOpen->isChecked()) || (m_disallow && m_disallow->isChecked());
}

void CPdfToolsSecurityDialog::OnInitDialog()
{
    // The first group switched on, before any real level has been chosen, therefore selects index
    // 1.
    m_lastLevel = 1;
    Update(nullptr);
}

void CPdfToolsSecurityDialog::Update(QCheckBox* clicked)
{
    if (clicked) {
        // A group switched on while "None" is chosen takes the last real level; the last
        // group switched off goes back to "None".
        if (clicked->isChecked() && m_level->currentIndex() == 0)
            m_level->setCurrentIndex(m_lastLevel);
        else if (!AnyGroupOn())
            m_level->setCurrentIndex(0);
    }
    // Reached with a group still on when the user picks "None" in the list; both groups are then
    // switched off.
    if (m_level->currentIndex() == 0 && AnyGroupOn()) {
        for (QCheckBox* box : {m_requireOpen, m_disallow})
            if (box)
                box->setChecked(false);
    }
    // Index 0 is not remembered, so m_lastLevel always holds a level that can be restored.
    if (m_level->currentIndex() > 0)
        m_lastLevel = m_level->currentIndex();
    if (m_requireOpen) {
        const bool on = m_requireOpen->isChecked();
        for (int id : {295, 296, 105, 107})
            FindItem<QWidget>(this, id)->setEnabled(on);
    }
    if (m_disallow) {
        const bool on = m_disallow->isChecked();
        for (int id : {297, 298, 111, 120})
            FindItem<QWidget>(this, id)->setEnabled(on);
        // The six boxes are created in the same block as m_disallow, so none of them is null here.
        for (QCheckBox* action : m_actions)
            action->setEnabled(on);
    }
}

bool CPdfToolsSecurityDialog::OnOK()
{
    const bool open = m_requireOpen && m_requireOpen->isChecked();
    const bool restrict = m_disallow && m_disallow->isChecked();
    // Two empty fields count as equal here and are caught by the checks for an empty password
    // further down. Groups that are absent or switched off are not checked at all.
    if (open && m_openConfirm->text() != m_openPassword->text()) {
        FailCheck(this, kMismatch, m_openPassword);
        return false;
    }
    if (restrict && m_permissionsConfirm->text() != m_permissionsPassword->text()) {
        FailCheck(this, kMismatch, m_permissionsPassword);
        return false;
    }
    if (open && m_openPassword->text().isEmpty()) {
        FailCheck(this, u"Please enter a password for opening the document.", m_openPassword);
        return false;
    }
    if (restrict && m_permissionsPassword->text().isEmpty()) {
        FailCheck(this, u"Please enter a password for accessing specific functions.", m_permissionsPassword);
        return false;
    }
    const std::u16string source = m_source->text().toStdU16String();
    if (!IsPdfFile(source)) {
        FailCheck(this, u"Please select a PDF file.", m_source);
        return false;
    }
    std::u16string stem = source;
    // Only the text after the last dot is dropped: "report.v2.pdf" becomes
    // "report.v2-password.pdf" as the suggested output name.
    if (const auto dot = stem.rfind(u'.'); dot != std::u16string::npos)
        stem.resize(dot);
    return AskOutputName(stem + u"-password.pdf", {source});
}

PdfToolsRequest CPdfToolsSecurityDialog::GetRequest() const
{
    PdfToolsRequest request;
    request.tool = m_tool;
    request.sourcePath = m_source->text().toStdU16String();
    request.outputPath = m_outputPath;
    request.level = m_level->currentIndex();
    // For a tool without this group the request keeps its default values. The password text is
    // copied even if the box is off, so requireOpenPassword decides whether it counts;
    // disallowActions plays the same part below.
    if (m_requireOpen) {
        request.requireOpenPassword = m_requireOpen->isChecked();
        request.openPassword = m_openPassword->text().toStdU16String();
    }
    if (m_disallow) {
        request.disallowActions = m_disallow->isChecked();
        request.permissionsPassword = m_permissionsPassword->text().toStdU16String();
        request.denyPrinting = m_actions[0]->isChecked();
        request.denyChanges = m_actions[1]->isChecked();
        request.denyCopying = m_actions[2]->isChecked();
        request.denyComments = m_actions[3]->isChecked();
        request.denyFormFilling = m_actions[4]->isChecked();
        request.denyAssembly = m_actions[5]->isChecked();
    }
    return request;
}

// Both groups are shown, so either password or both can be set in one run.
CPdfToolsPasswords::CPdfToolsPasswords(QWidget* parent)
    : CPdfToolsSecurityDialog({85, "Set Password", "Set Password", "Set a password on a PDF document.", "Set Password", 96},
                              true, true, PdfTool::SetPasswords, parent)
{
}

// Has the permissions group only; m_requireOpen and its password fields remain null.
CPdfToolsPermissions::CPdfToolsPermissions(QWidget* parent)
    : CPdfToolsSecurityDialog({338, "Set Permissions", "Set Permissions", "Set permissions for a PDF document.",
                               "Set Permissions", 1003},
                              false, true, PdfTool::SetPermissions, parent)
{
}

// Has the open-password group only; m_disallow and the action boxes remain null.
CPdfToolsEncrypt::CPdfToolsEncrypt(QWidget* parent)
    : CPdfToolsSecurityDialog({341, "Encrypt PDF", "Encrypt PDF", "Encrypt a PDF document.", "Encrypt PDF", 342}, true,
                              false, PdfTool::Encrypt, parent)
{
}
