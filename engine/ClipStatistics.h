#pragma once

#include "pdfmodel/objects/ConversionStatistics.h"

// The clip reader's, clip application's and shading reader's counters in the document's
// statistics (between the engine's general counters and the annotation counters).
enum ClipStatisticsCounter : int {
    kStatClipBuilt = kFirstEngineCounter + 80,  // a container registered for an element
    kStatClipShared,           // an equal container found registered and shared
    kStatClipReused,           // the element before had the same library clip
    kStatClipReadFailed,       // the library could not hand out an element's clip
    kStatClipTextMember,       // text used as a clip
    kStatClipNestedContainer,  // a marked-content container inside a clip
    kStatClipOtherMember,      // a clip element of another kind (the clip is dropped)
    kStatClipAddFailed,        // a member that could not be added (the clip is dropped)
    kStatClipCountMismatch,    // fewer members than clip elements (the clip is dropped)
    kStatClipTooLong,          // a clip of more elements than one container takes
    kStatClipBudget,           // a clip left out because the page built too many members
    kStatClipEvenOddRect,      // an even-odd clip rectangle read as a plain one
    kStatClipEvenOdd,          // an even-odd clip path
    kStatClipRectFailed,       // a form box clip that could not be built
    kStatClipPathFailed,       // a shading pattern's path clip that could not be built
    kStatClipSeveralLeft,      // a simplified container still holding several members
    kStatClipNoMembers,        // an object whose container simplified to nothing
    kStatClipEmptyArea,        // an object dropped under a clip that shows nothing
    kStatClipShapeInside,      // a shape wholly inside its clip rectangle
    kStatClipRectToPath,       // a clipped rectangle replaced by the clip path
    kStatClipTextOverFill,     // text used as a clip over a filled rectangle
    kStatClipShapeFilled,      // a filled shape cut by its clip
    kStatClipShapeStroked,     // a stroked shape cut by its clip
    kStatClipShapeFailed,      // a shape that could not be cut (left whole)
    kStatClipImage,            // an image under a clip
    kStatClipImageDropped,     // an image outside its clip, or clipped by text
    kStatClipImageCropped,     // an image cropped to its clip
    kStatClipImageKept,        // an image the clip does not cut
    kStatClipImageToShape,     // an image under a shaped clip drawn as the shape filled with it
    kStatClipImageMasked,      // an image under a shaped clip made clear outside it
    kStatClipText,             // a text run under a clip
    kStatClipTextDropped,      // a text run outside its clip
    kStatClipTextPartial,      // a text run cut by its clip, kept whole
    kStatClipCropTooLarge,     // a crop whose bitmap would grow beyond the limit
    kStatShadingRead,          // a shading met
    kStatShadingOff,           // a shading under the shading switch off
    kStatShadingClipEmpty,     // a shading under a clip that shows nothing
    kStatShadingClipDropped,   // a shading clip that restricts nothing
    kStatShadingClipComplex,   // a shading under several clips (drawn on their bounds)
    kStatShadingNoDict,        // a shading that is not a dictionary or stream
    kStatShadingNoColorSpace,  // a shading whose colour space cannot be read
    kStatShadingBadType,       // a shading of a type outside 1 to 7
    kStatShadingAxial,         // an axial shading
    kStatShadingRadial,        // a radial shading
    kStatShadingFunction,      // a function-based shading
    kStatShadingMesh,          // a mesh shading
    kStatShadingBadCoords,     // Coords unreadable
    kStatShadingStrip,         // an axial shading drawn as a gradient strip
    kStatShadingFlat,          // a shading drawn as one filled shape
    kStatShadingPattern,       // a path filled with a shading pattern
    kStatContentProbe,         // a glyph procedure probed
    kStatTilingPattern,        // a path filled with a tiling pattern, drawn as a repeated picture
    kStatTilingPatternFlat,    // a tiling pattern fill drawn in the cell's average colour
    kStatTilingPatternFailed,  // a tiling pattern that could not be drawn (left light grey)
};
