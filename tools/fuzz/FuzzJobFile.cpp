// Fuzz entry: one input is a print job file as the main program and the printer pass it
// to each other. Every field is read, one written and the file read again.

#include "creator/PrintJobFile.h"
#include "foundation/TextConversions.h"
#include "tools/fuzz/FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string& path = fuzz::WriteScratchFile(data, size, ".job");
    PrintJobFile job(Utf8ToUtf16(path));
    if (!job.IsReadable()) return 0;
    job.GetDocumentName();
    job.GetPreprocessingResult();
    job.GetPreprocessFile();
    job.GetByMainApp();
    job.GetPdfFile();
    if (job.SetPdfFile(u"/tmp/out.pdf")) job.GetPdfFile();
    return 0;
}
