// Fuzz entry: one input is a print job for the helper. An input that starts with an EMF
// header record is one page: it is put into a spool file of one job (header, page record,
// end-of-page record). Anything else is taken as a whole spool file. The helper converts it
// to PDF through its record table as a real job would be.

#include "creator/PrintPdfSettings.h"
#include "helper/EmfToPdfRenderer.h"
#include "helper/spool/EmfSpoolReader.h"
#include "platform/pdfl/PdflSession.h"
#include "tools/fuzz/FuzzSupport.h"

namespace {

void AppendU32(std::vector<uint8_t>& bytes, uint32_t value)
{
    for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

std::vector<uint8_t> SpoolOfPage(const uint8_t* data, size_t size)
{
    std::vector<uint8_t> spool;
    AppendU32(spool, 0x10000);  // version
    AppendU32(spool, 16);       // header size
    AppendU32(spool, 0);        // no document name
    AppendU32(spool, 0);        // no output name
    AppendU32(spool, 12);       // page of EMF records
    AppendU32(spool, static_cast<uint32_t>(size));
    spool.insert(spool.end(), data, data + size);
    while (spool.size() % 4 != 0) spool.push_back(0);
    AppendU32(spool, 13);  // end of page
    AppendU32(spool, 8);
    AppendU32(spool, 0);
    AppendU32(spool, 0);
    return spool;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static pdfl::PdflSession session;
    static const PrintPdfSettings profile;
    const bool emfPage = size >= 8 && data[0] == 1 && data[1] == 0 && data[2] == 0 && data[3] == 0;
    std::string spoolPath;
    if (emfPage) {
        const std::vector<uint8_t> spool = SpoolOfPage(data, size);
        spoolPath = fuzz::WriteScratchFile(spool.data(), spool.size(), ".spl");
    } else {
        spoolPath = fuzz::WriteScratchFile(data, size, ".spl");
    }
    EmfToPdfRenderer renderer(profile);
    helper::ConvertSpoolFile(spoolPath, fuzz::ScratchFolder() + "/output.pdf", renderer);
    return 0;
}
