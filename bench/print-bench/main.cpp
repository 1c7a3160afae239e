// print-bench: prints images on the virtual printer (decoding every frame, recording it as
// an EMF page and writing the spool file), the printing side of PDF creation without the
// helper's conversion. The printer's helper is replaced by /bin/true.
//
//   print-bench [--repeat N] IMAGE...

#include "bench/BenchSupport.h"
#include "creator/ImagePrinting.h"
#include "foundation/TextConversions.h"

#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

} // namespace

int main(int argc, char** argv)
{
    int repeat = 1;
    std::vector<std::u16string> images;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--repeat") == 0 && i + 1 < argc)
            repeat = std::max(1, std::atoi(argv[++i]));
        else
            images.push_back(Utf8ToUtf16(argv[i]));
    }
    if (images.empty()) {
        std::fprintf(stderr, "usage: print-bench [--repeat N] IMAGE...\n");
        return 2;
    }
    ::setenv("FOLVANE_PRINTER_HELPER", "/bin/true", 1);
    int pages = 0;
    const auto start = std::chrono::steady_clock::now();
    try {
        for (int r = 0; r < repeat; ++r) {
            printer::PrinterDC dc;
            dc.StartDoc(u"print-bench", "bench");
            for (const std::u16string& image : images) {
                printer::ImageFrameReader reader(Utf16ToUtf8(image));
                pages += reader.FrameCount();
                PrintImageFrames(dc, image);
            }
            printer::PrintedJob job = dc.EndDoc();
            while (!job.HasEnded())
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    } catch (const std::exception& error) {
        std::fprintf(stderr, "print-bench: %s\n", error.what());
        return 1;
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    bench::PrintSummary(pages, seconds, bench::PeakRssKib());
    return 0;
}
