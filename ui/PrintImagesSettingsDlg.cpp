/*
 * Builds a one-question dialog in code and passes the answer through m_merge: showEvent copies it
 * into the box and accept copies the box back.
 */
#include "ui/PrintImagesSettingsDlg.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

PrintImagesSettingsDlg::PrintImagesSettingsDlg(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("dialog1004"));
    setWindowTitle(QStringLiteral("Merge Images"));
    auto* layout = new QVBoxLayout(this);
    auto* question = new QLabel(QStringLiteral("Do you want to merge all the files in a single PDF?"), this);
    question->setObjectName(QStringLiteral("staticQuestion"));
    layout->addWidget(question);
    m_mergeBox = new QCheckBox(QStringLiteral("Create a single multi-page PDF (each image is a page in the PDF)"), this);
    m_mergeBox->setObjectName(QStringLiteral("check3007"));
    layout->addWidget(m_mergeBox);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->button(QDialogButtonBox::Ok)->setObjectName(QStringLiteral("button1"));
    buttons->button(QDialogButtonBox::Cancel)->setObjectName(QStringLiteral("button2"));
    connect(buttons, &QDialogButtonBox::accepted, this, &PrintImagesSettingsDlg::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &PrintImagesSettingsDlg::reject);
    layout->addWidget(buttons);
    // The dialog stays at the size its contents ask for and cannot be resized by the user.
    layout->setSizeConstraint(QLayout::SetFixedSize);
}

void PrintImagesSettingsDlg::showEvent(QShowEvent* event)
{
    // Each showing starts from m_merge, so a tick made before Cancel is forgotten and a caller can
    // preset the answer.
    m_mergeBox->setChecked(m_merge != 0);
    QDialog::showEvent(event);
}

void PrintImagesSettingsDlg::accept()
{
    // Stored before the base class closes the dialog, so the value is ready when exec returns.
    m_merge = m_mergeBox->isChecked() ? 1 : 0;
    QDialog::accept();
}
