/*
 * Gives an option page its OK and Cancel buttons and lets them act only when the page stands
 * alone. exec loads the controls through OnInitDialog, and accept closes the page only after
 * DoDataExchange has stored them. SetStandAlone has to come before OnInitDialog, which decides
 * whether the buttons show.
 */
#include "ui/CStandAloneCapablePropertyPage.h"

#include "ui/DialogItems.h"

#include <QDialogButtonBox>
#include <QPushButton>
#include <QVBoxLayout>

CStandAloneCapablePropertyPage::CStandAloneCapablePropertyPage(int templateId, const QString& caption,
                                                               QWidget* parent)
    : QDialog(parent), m_templateId(templateId)
{
    setObjectName(QStringLiteral("page%1").arg(templateId));
    setWindowTitle(caption);
    auto* outer = new QVBoxLayout(this);
    m_body = new QVBoxLayout;
    outer->addLayout(m_body);
    outer->addStretch(1);
    auto* buttons = new QDialogButtonBox(this);
    m_ok = SetItemId(buttons->addButton(QDialogButtonBox::Ok), 1);
    m_cancel = SetItemId(buttons->addButton(QDialogButtonBox::Cancel), 2);
    connect(m_ok, &QPushButton::clicked, this, &CStandAloneCapablePropertyPage::accept);
    connect(m_cancel, &QPushButton::clicked, this, &CStandAloneCapablePropertyPage::reject);
    outer->addWidget(buttons);
}

// This cannot run in the constructor: DoDataExchange belongs to the derived class, whose controls
// are not built yet.
bool CStandAloneCapablePropertyPage::OnInitDialog()
{
    DoDataExchange(false);
    m_ok->setVisible(m_standAlone);
    m_cancel->setVisible(m_standAlone);
    return true;
}

int CStandAloneCapablePropertyPage::exec()
{
    OnInitDialog();
    adjustSize();
    return QDialog::exec();
}

void CStandAloneCapablePropertyPage::accept()
{
    // Inside the sheet the sheet's OK decides.
    if (!m_standAlone)
        return;
    if (!DoDataExchange(true))
        return;
    QDialog::accept();
}

// Escape also arrives here, and inside the sheet it must not close the page out of its tab.
void CStandAloneCapablePropertyPage::reject()
{
    if (m_standAlone)
        QDialog::reject();
}
