#include "ui/CTransparentStatic.h"

CTransparentStatic::CTransparentStatic(int id, QWidget* parent) : QLabel(parent)
{
    setObjectName(QStringLiteral("label%1").arg(id));
    setAutoFillBackground(false);
    setAttribute(Qt::WA_TranslucentBackground);
    QFont font(QStringLiteral("Liberation Sans"));
    font.setStyleHint(QFont::SansSerif);
    font.setPixelSize(13);
    setFont(font);
}
