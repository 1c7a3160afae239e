#pragma once

// Anchoring of floating objects: in flowing output every shape, image and sub-domain
// beside the main column hangs on the main-column line above it (in the anchored-objects
// list of a run of that line), so that the writers place it where they write that line.

class PDFObject;
class PDFObjectDomain;

namespace layout {

void GetAnchorBox(PDFObject& object);
void AnchorFloatingObjects(PDFObjectDomain& domain, bool useSelf, bool book);

}  // namespace layout
