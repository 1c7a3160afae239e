/*
 * Builds a small dialog from a row with icon and product text above an OK button, whose accepted
 * signal ends the dialog.
 */
#include "ui/CAboutDlg.h"

#include "foundation/ProductVersion.h"
#include "foundation/ResourceStrings.h"
#include "ui/SkinArt.h"

#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

CAboutDlg::CAboutDlg(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("aboutDialog3"));
    auto* layout = new QVBoxLayout(this);
    auto* row = new QHBoxLayout;
    auto* icon = new QLabel(this);
    // The icon is requested for the widget's pixel ratio so that it stays sharp on scaled screens.
    icon->setPixmap(skin::ProgramIcon(48, devicePixelRatioF()));
    row->addWidget(icon, 0, Qt::AlignTop);
    // The length is passed explicitly, so the conversion does not depend on a terminating zero.
    auto* product = new QLabel(QString::fromUtf16(kApplicationName.data(), static_cast<qsizetype>(kApplicationName.size())), this);
    product->setObjectName(QStringLiteral("static207"));
    row->addWidget(product, 1);
    layout->addLayout(row);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, this);
    layout->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    const std::u16string caption = FormatResString(22, kProductName);
    setWindowTitle(QString::fromStdU16String(caption));
}
