// A fault on a conversion or PDF-tools worker thread writes the crash report and starts the
// reporter, like one on the main thread. The worker faults in the receiver's done notice,
// which runs on the worker.

#include "engine/ConvertPdfTaskList.h"
#include "engine/PdfToolsTask.h"
#include "engine/Receiver.h"
#include "tests/support/CrashProbe.h"

namespace {

class OverflowingReceiver : public Receiver {
public:
    int Receive(int, Sender*) override { return 0; }
    void OnConversionListDone(ConvertPdfTaskList*) override { std::exit(crash_probe::Recurse(0)); }
    void OnPdfToolsDone(PdfToolsTask*) override { std::exit(crash_probe::Recurse(0)); }
};

void RunProbe(const std::string& kind)
{
    OverflowingReceiver receiver;
    if (kind == "convert-worker") {
        ConvertPdfTaskList(std::vector<ConvertPdfTask>(), &receiver).CloneAndStart().join();
    }
    if (kind == "pdftools-worker") {
        StartPdfToolsThread(std::make_unique<PdfToolsTask>(&receiver, PdfToolsRequest())).join();
    }
}

const bool kProbeRegistered = crash_probe::Register(RunProbe);

using WorkerCrashReportTest = crash_probe::Fixture;

TEST_F(WorkerCrashReportTest, StackOverflowOnAConversionWorkerIsReported)
{
    ExpectWorkerOverflowReported("convert-worker", "engine_tests");
}

TEST_F(WorkerCrashReportTest, StackOverflowOnAPdfToolsWorkerIsReported)
{
    ExpectWorkerOverflowReported("pdftools-worker", "engine_tests");
}

} // namespace
