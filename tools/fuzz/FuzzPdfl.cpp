// Fuzz entry: one input is one PDF file (objects, cross-reference tables and their
// repair, streams and their filters, content). It is opened from memory, every page's
// content is read and walked (forms and containers included), every image decoded and
// every character translated. PdflError is the expected way to fail; anything else (a
// crash, a sanitizer report, a hang, memory beyond the limit) is a finding.

#include "platform/pdfl/PdflSession.h"
#include "tools/fuzz/FuzzPdfSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static pdfl::PdflSession session;
    fuzz::WalkDocument(std::string(fuzz::AsText(data, size)));
    return 0;
}
