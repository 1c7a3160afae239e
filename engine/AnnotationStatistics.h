#pragma once

#include "pdfmodel/objects/ConversionStatistics.h"

// Counters of the annotation, link and form-field reading, in a block of the engine's
// range of its own.
enum AnnotationStatisticsCounter : int {
    kStatAnnotNotDict = kFirstEngineCounter + 150,  // an annotation that is not a dictionary
    kStatAnnotHidden,          // invisible, hidden or no-view
    kStatAnnotClosedPopup,     // a popup that is closed
    kStatAnnotNoRect,          // no rectangle of four numbers
    kStatAnnotAbsurdRect,      // an empty rectangle or one far beyond any page
    kStatAnnotFailed,          // the library could not read it
    kStatLinkUri,              // a URI action
    kStatLinkGoTo,             // a GoTo action
    kStatLinkGoToByName,       // a GoTo whose destination is a name (not followed)
    kStatLinkOtherAction,      // any other action
    kStatLinkDestName,         // a Dest given as a name
    kStatLinkDestString,       // a Dest given as a string
    kStatLinkNoTarget,         // a link with neither action nor destination
    kStatLinkRefused,          // a target that is unsafe or not an address
    kStatLinkInternal,         // a link area to a page of the document
    kStatLinkExternal,         // a link area to an address
    kStatDestNotArray,         // a destination that is not an array
    kStatDestNoPage,           // a destination whose page is not one of the document
    kStatDestNoD,              // a named destination dictionary without D
    kStatDestNameUnresolved,   // a name found nowhere
    kStatAppearanceMissing,    // an AP without a usable normal appearance
    kStatAppearanceBroken,     // an appearance without a usable bounding box
    kStatAppearanceBadMatrix,  // an appearance matrix that is not six numbers
    kStatAppearanceDrawn,      // an appearance read into the page
    kStatFieldBoxWithText,     // a field's framed box holding its appearance's text
    kStatFieldBoxEmpty,        // a field's empty framed box (no text appearance)
    kStatDestNotWritten,       // a destination on a page the conversion does not write
    kStatAcroFormXfa,          // an interactive form that carries an XFA form too
    kStatFormFontRegistered,   // a font registered under its resource name for fields
    kStatFieldAppearanceBad,   // a default appearance string that does not parse
    kStatFieldFontMissing,     // a default appearance naming a font not registered
    kStatFieldEmptyRun,        // an empty run in the field's own font, size and colour
};
