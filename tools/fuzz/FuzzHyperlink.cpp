// Fuzz entry: one input is a hyperlink side file, read by the printer's reader and entered
// into the helper's link table; every record is then looked up by its colours.

#include "creator/HyperlinkFile.h"
#include "helper/HyperlinkSideFile.h"
#include "tools/fuzz/FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string& path = fuzz::WriteScratchFile(data, size, ".tmp");
    const auto records = ReadHyperlinkFile(path);
    helper::EmfHyperlinks links;
    if (!links.Load(path) || !records) return 0;
    for (const HyperlinkRecord& record : *records) {
        for (uint32_t colour : {record.markerColor, record.targetMarkerColor, record.textColor}) {
            const HyperlinkRecord* link = nullptr;
            bool isTarget = false;
            links.Find(colour);
            links.DrawnColour(colour, link, isTarget);
        }
    }
    return 0;
}
