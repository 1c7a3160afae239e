/*
 * Sets up a numbered label that paints no background, leaving what lies beneath visible.
 */
#include "ui/CTransparentStatic.h"

#include "ui/SkinArt.h"

CTransparentStatic::CTransparentStatic(int id, QWidget* parent) : QLabel(parent)
{
    setObjectName(QStringLiteral("label%1").arg(id));
    setAutoFillBackground(false);
    setAttribute(Qt::WA_TranslucentBackground);
    setFont(skin::UiFont(13));
}
