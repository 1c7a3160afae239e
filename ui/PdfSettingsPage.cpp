/*
 * Ties a settings page's controls to its members only once the page has been shown. The first
 * showEvent sets m_opened and fills the controls; until then Refresh and OnOK leave them alone, so
 * OK cannot overwrite the members from controls never filled.
 */
#include "ui/PdfSettingsPage.h"

#include "platform/ui/MessageBox.h"

#include <QComboBox>
#include <QLineEdit>
#include <QTabWidget>

PdfSettingsPage::PdfSettingsPage(const QString& title, QWidget* parent) : QWidget(parent), m_title(title) {}

void PdfSettingsPage::Refresh()
{
    if (m_opened)
        LoadControls();
}

bool PdfSettingsPage::OnOK()
{
    if (m_opened)
        StoreControls();
    return true;
}

// The result is false in every case, so an OnOK can return this call directly.
bool PdfSettingsPage::Refuse(const char16_t* message, QWidget* control)
{
    // The page with the value to correct comes to the front first (a tab's page sits in
    // the tab widget's stack).
    if (auto* tabs = qobject_cast<QTabWidget*>(parentWidget() ? parentWidget()->parentWidget() : nullptr))
        tabs->setCurrentWidget(this);
    ui::MessageBox(message, {}, ui::MB_OK | ui::MB_ICONEXCLAMATION, window());
    if (auto* edit = qobject_cast<QLineEdit*>(control))
        edit->selectAll();
    else if (auto* combo = qobject_cast<QComboBox*>(control); combo && combo->lineEdit())
        combo->lineEdit()->selectAll();
    if (control)
        control->setFocus();
    return false;
}

void PdfSettingsPage::showEvent(QShowEvent* event)
{
    if (!m_opened) {
        // Set before OnInitDialog, so a Refresh called from there already reaches the controls.
        m_opened = true;
        OnInitDialog();
    }
    QWidget::showEvent(event);
}
