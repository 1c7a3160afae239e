/*
 * Appends entries to combo boxes found by object name, and makes transparent pixmaps for
 * off-screen painting.
 */
#include "ui/WindowHelpers.h"

#include "foundation/ResourceStrings.h"
#include "ui/SkinArt.h"

#include <QApplication>
#include <QComboBox>
#include <QWidget>

void AddComboItem(QWidget* dialog, int comboId, std::u16string_view text)
{
    if (!dialog)
        return;
    // Id 1005 looks for "combo1005", in nested child widgets too.
    auto* combo = dialog->findChild<QComboBox*>(QStringLiteral("combo%1").arg(comboId));
    if (combo)
        combo->addItem(QString::fromUtf16(text.data(), static_cast<qsizetype>(text.size())));
}

void AddComboItemFromResource(QWidget* dialog, int comboId, unsigned stringId)
{
    AddComboItem(dialog, comboId, FormatResString(stringId));
}

void CreateOffscreenBitmap(QPixmap& bitmap, int width, int height)
{
    // Without an application object there is no ratio to ask for.
    const qreal ratio = QApplication::instance() ? qApp->devicePixelRatio() : 1.0;
    // Negative sizes become 0: -5 by 20 gives 0 by 20.
    bitmap = skin::MakePixmap(QSize(std::max(0, width), std::max(0, height)), ratio);
}
