// A fault on the PDF-creation (print) worker thread writes the crash report and starts the
// reporter. The worker faults in the receiver's done notice, which runs on the worker.

#include "creator/PrintPdfTaskList.h"
#include "engine/Receiver.h"
#include "tests/support/CrashProbe.h"

namespace {

class OverflowingReceiver : public Receiver {
public:
    int Receive(int, Sender*) override { return 0; }
    void OnPrintListDone(PrintPdfTaskList*) override { std::exit(crash_probe::Recurse(0)); }
};

void RunProbe(const std::string& kind)
{
    OverflowingReceiver receiver;
    if (kind == "print-worker") {
        auto list = std::make_unique<PrintPdfTaskList>(std::vector<std::u16string>(), u"/tmp", &receiver);
        std::thread(PrintThreadProc, std::move(list)).join();
    }
}

const bool kProbeRegistered = crash_probe::Register(RunProbe);

using PrintWorkerCrashReportTest = crash_probe::Fixture;

TEST_F(PrintWorkerCrashReportTest, StackOverflowOnThePrintWorkerIsReported)
{
    ExpectWorkerOverflowReported("print-worker", "creator_tests");
}

} // namespace
