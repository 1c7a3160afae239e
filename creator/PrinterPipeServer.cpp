#include "creator/PrinterPipeServer.h"

#include "creator/PdfFileCheck.h"
#include "creator/PrinterProtocol.h"
#include "creator/ProgressRecord.h"
#include "engine/PageProgressCallbackClass.h"
#include "engine/StopFlag.h"
#include "engine/UserCancelError.h"
#include "foundation/Log.h"
#include "foundation/TextConversions.h"
#include "platform/ipc/NamedEvent.h"

#include <algorithm>
#include <array>
#include <stdexcept>
#include <thread>

namespace {

using namespace printer_protocol;

ipc::WaitOptions Watching(std::chrono::milliseconds timeout)
{
    return ipc::WaitOptions{timeout, &GetStopFlag()};
}

[[noreturn]] void Fail(const std::string& what, ipc::IpcStatus status)
{
    std::string text = what + ": " + ipc::IpcStatusText(status);
    Log("[print] %s", text.c_str());
    throw std::runtime_error(text);
}

} // namespace

PrinterPipeServer::PrinterPipeServer()
    : m_preprocess(kPreprocessPipe), m_progress(kProgressPipe), m_printerClient(kPrinterClientPipe)
{
    for (const ipc::NamedPipeServer* pipe : {&m_preprocess, &m_progress, &m_printerClient}) {
        if (pipe->IsValid())
            continue;
        if (pipe->GetLastStatus() == ipc::IpcStatus::AlreadyExists)
            throw std::runtime_error("Another PDF creation is in progress. Please try again when it has finished.");
        Fail("The printer pipes cannot be created", pipe->GetLastStatus());
    }
}

bool PrinterPipeServer::Serve(std::u16string_view jobIdentity, const std::u16string& outputPath, Receiver* receiver,
                              const std::u16string& inputPath, const PrinterWaits& waits,
                              const std::function<bool()>& conversionEnded)
{
    if (!ConnectJobClient(jobIdentity, waits, conversionEnded)) {
        Log("[print] stopped before the printer helper came");
        return false;
    }

    const uint8_t go = GetStopFlag().load() ? 0 : 1;
    // The stop is answered even when the flag is set: the program must learn to drop the job.
    if (m_preprocess.Write({&go, 1}, {waits.identity, nullptr}) != 1)
        Fail("The printer helper did not take the job", m_preprocess.GetLastStatus());
    if (go == 0 || GetStopFlag().load()) {
        Log("[print] stopped before the conversion started");
        return false;
    }
    if (m_preprocess.WriteString(outputPath, -1, {waits.identity, nullptr}) < 0)
        Fail("The printer helper did not take the output path", m_preprocess.GetLastStatus());

    ReadProgress(receiver, inputPath, waits);

    if (!m_printerClient.Connect(Watching(waits.finish))) {
        if (m_printerClient.GetLastStatus() != ipc::IpcStatus::Stopped)
            Fail("The printer helper did not finish the PDF", m_printerClient.GetLastStatus());
        StopHandshake(waits, StopStage::Finishing);  // returns once the program has finished
    }
    // The finished signal alone is no proof: the program signals after a failure too.
    if (!IsPdfFile(Utf16ToUtf8(outputPath)))
        throw std::runtime_error("The printer helper did not write the PDF file " + Utf16ToUtf8(outputPath));
    return true;
}

bool PrinterPipeServer::ConnectJobClient(std::u16string_view jobIdentity, const PrinterWaits& waits,
                                         const std::function<bool()>& conversionEnded)
{
    // Waits in short slices, so a conversion program that ended without coming is noticed.
    constexpr std::chrono::milliseconds kSlice{200};
    auto deadline = std::chrono::steady_clock::now() + waits.helperStart;
    bool stopSeen = false;
    for (;;) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        ipc::WaitOptions wait{std::clamp(left, std::chrono::milliseconds(0), kSlice),
                              stopSeen ? nullptr : &GetStopFlag()};
        if (!m_preprocess.Connect(wait)) {
            if (m_preprocess.GetLastStatus() == ipc::IpcStatus::TimedOut && left > kSlice) {
                // Looked only after a missed slice: a program that connected and then ended
                // is still served from the queue first.
                if (conversionEnded && conversionEnded())
                    Fail("The printer helper ended without converting the job", ipc::IpcStatus::PeerGone);
                continue;
            }
            if (m_preprocess.GetLastStatus() == ipc::IpcStatus::Stopped) {
                // Give a program that is on its way a short while to hear the stop (go
                // byte 0), so it drops the job instead of asking the user where to save.
                stopSeen = true;
                deadline = std::min(deadline, std::chrono::steady_clock::now() + waits.stopGrace);
                continue;
            }
            if (stopSeen)
                return false;
            Fail("The printer helper did not start", m_preprocess.GetLastStatus());
        }
        std::u16string identity = m_preprocess.ReadString({waits.identity, nullptr});
        if (m_preprocess.GetLastStatus() == ipc::IpcStatus::Ok && identity == jobIdentity)
            return true;
        Log("[print] a print job of another program asked for its output path; not answered");
        (void)m_preprocess.Disconnect();
    }
}

void PrinterPipeServer::ReadProgress(Receiver* receiver, const std::u16string& inputPath, const PrinterWaits& waits)
{
    // The program's progress side may have opened the pipe long ago: that counts.
    if (!m_progress.Connect(Watching(waits.page))) {
        if (m_progress.GetLastStatus() != ipc::IpcStatus::Stopped)
            Fail("The printer helper does not report its progress", m_progress.GetLastStatus());
        StopHandshake(waits, StopStage::Connecting);
        return;  // the program finished before it heard the stop
    }
    PageProgressCallbackClass progress(receiver, inputPath);
    std::array<uint8_t, ProgressRecord::kSize> buffer{};
    for (;;) {
        int size = m_progress.Read(buffer, Watching(waits.page));
        if (size < 0) {
            if (m_progress.GetLastStatus() != ipc::IpcStatus::Stopped)
                Fail("The printer helper ended without finishing the PDF", m_progress.GetLastStatus());
            StopHandshake(waits, StopStage::Reporting);
            return;
        }
        std::optional<ProgressRecord> record = ParseRecord(buffer, size);
        if (record->finished)
            return;
        if (record->page >= 0 && record->total >= 0)
            (void)PageProgressCallback(&progress, record->page, record->total, false);
        if (GetStopFlag().load()) {
            StopHandshake(waits, StopStage::Reporting);
            return;
        }
    }
}

std::optional<ProgressRecord> PrinterPipeServer::ParseRecord(std::span<const uint8_t> buffer, int size)
{
    std::optional<ProgressRecord> record = ProgressRecord::FromBytes(buffer.first(static_cast<size_t>(size)));
    if (!record)
        Fail("The printer helper sent a damaged progress report", ipc::IpcStatus::TooLong);
    return record;
}

void PrinterPipeServer::StopHandshake(const PrinterWaits& waits, StopStage stage)
{
    Log("[print] stop: waiting for the printer helper to drop the document");
    ipc::NamedEvent stopEvent(kHelperStopEvent);
    if (!stopEvent.IsValid())
        Log("[print] the stop event cannot be created: %s", ipc::IpcStatusText(stopEvent.GetLastStatus()));
    // The program looks for the stop before every page. One that has passed its last look
    // finishes the PDF instead: its finished record and Printer Client connection end the
    // wait at once, and the PDF it wrote is the task's result.
    constexpr std::chrono::milliseconds kSlice{20};
    const ipc::WaitOptions slice{kSlice, nullptr};
    const auto deadline = std::chrono::steady_clock::now() + waits.stopAnswer;
    std::array<uint8_t, ProgressRecord::kSize> buffer{};
    while (std::chrono::steady_clock::now() < deadline) {
        if (stopEvent.IsValid()) {
            if (stopEvent.Wait(slice) == ipc::IpcStatus::Ok)
                throw user_cancel_error();
        } else {
            std::this_thread::sleep_for(kSlice);
        }
        switch (stage) {
        case StopStage::Connecting:
            if (m_progress.Connect(slice))
                stage = StopStage::Reporting;
            break;
        case StopStage::Reporting: {
            const int size = m_progress.Read(buffer, slice);
            if (size >= 0 && ParseRecord(buffer, size)->finished) {
                Log("[print] the printer helper finished the PDF before it heard the stop");
                return;
            }
            if (size < 0 && m_progress.GetLastStatus() != ipc::IpcStatus::TimedOut) {
                Log("[print] the printer helper ended without confirming the stop");
                throw user_cancel_error();
            }
            break;
        }
        case StopStage::Finishing:
            if (m_printerClient.Connect(slice)) {
                Log("[print] the printer helper finished the PDF before it heard the stop");
                return;
            }
            break;
        }
    }
    Log("[print] the printer helper did not confirm the stop in time");
    throw user_cancel_error();
}
