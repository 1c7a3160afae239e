#pragma once
// The printing task's end of the printer protocol: the server ends of the Preprocess,
// Progress and Printer Client pipes, and the steps that serve one print job.
//
// Serving a job (after the document was printed):
//   1. wait for the conversion program on the Preprocess pipe; a client whose job identity
//      is not this job's is dropped without an answer and the wait goes on;
//   2. send the go byte (0 when the user has stopped: the job ends quietly) and the path;
//   3. read one progress record per page and report it; after each, look at the stop flag:
//      when set, create the stop event, wait until the conversion program signals it (it
//      has dropped the document), and end with user_cancel_error;
//   4. after the finished record, wait for the Printer Client connection and check that
//      the PDF file is there before the job counts as done.
// Every wait is bounded and watches the stop flag: a program that never comes, dies, or
// sends a broken or short message ends the job with a clear error.
//
// Lives on the print worker for one task; the pipes are removed in the order Printer
// Client, Progress, Preprocess when it is destroyed.

#include "creator/ProgressRecord.h"
#include "platform/ipc/NamedPipe.h"

#include <chrono>
#include <functional>
#include <optional>
#include <span>
#include <string>

class Receiver;

struct PrinterWaits {
    std::chrono::milliseconds helperStart{std::chrono::minutes(2)}; // job printed -> program connects
    std::chrono::milliseconds identity{std::chrono::seconds(10)};   // connection -> identity message
    std::chrono::milliseconds page{std::chrono::minutes(5)};       // between two progress records
    std::chrono::milliseconds stopAnswer{std::chrono::seconds(30)}; // stop event -> signal
    std::chrono::milliseconds finish{std::chrono::minutes(2)};     // finished record -> Printer Client
    std::chrono::milliseconds stopGrace{std::chrono::seconds(10)};  // stop before the program came
};

class PrinterPipeServer {
public:
    // Creates the three server ends. Throws std::runtime_error when they cannot be served
    // (another PDF creation of this user is running, or the private folder is unusable).
    PrinterPipeServer();
    PrinterPipeServer(const PrinterPipeServer&) = delete;
    PrinterPipeServer& operator=(const PrinterPipeServer&) = delete;

    // Serves the job. True when the PDF was written; false when the user stopped before
    // the go byte. Throws user_cancel_error (stop while pages are converted) or
    // std::runtime_error.
    // `conversionEnded` (may be empty) answers true once the conversion program has ended,
    // so a program that died before it came ends the wait at once.
    bool Serve(std::u16string_view jobIdentity, const std::u16string& outputPath, Receiver* receiver,
               const std::u16string& inputPath, const PrinterWaits& waits = {},
               const std::function<bool()>& conversionEnded = {});

private:
    // False when the user stopped and no program came within the grace time.
    bool ConnectJobClient(std::u16string_view jobIdentity, const PrinterWaits& waits,
                          const std::function<bool()>& conversionEnded);
    void ReadProgress(Receiver* receiver, const std::u16string& inputPath, const PrinterWaits& waits);
    // The record of a message; throws std::runtime_error for a damaged one.
    static std::optional<ProgressRecord> ParseRecord(std::span<const uint8_t> buffer, int size);
    // Where the job stood when the user stopped: the Progress pipe not yet opened, pages
    // being reported, or the finished record read and the Printer Client awaited.
    enum class StopStage { Connecting, Reporting, Finishing };
    // Throws user_cancel_error once the program has dropped the document (or did not
    // answer in time); returns when it finished the PDF before it heard the stop (in the
    // stage Finishing with the Printer Client connected, else with the finished record read).
    void StopHandshake(const PrinterWaits& waits, StopStage stage);

    // Declared in creation order; destroyed in the reverse order.
    ipc::NamedPipeServer m_preprocess;
    ipc::NamedPipeServer m_progress;
    ipc::NamedPipeServer m_printerClient;
};
