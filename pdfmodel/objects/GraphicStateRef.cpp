/*
 * Copies a graphic state into a new block that starts with one reference.
 */
#include "pdfmodel/objects/GraphicStateRef.h"

GraphicStateRef GraphicStateRef::Make(const PDFGraphicState& state)
{
    GraphicStateRef ref;
    ref.m_block = new Block(state);
    return ref;
}
