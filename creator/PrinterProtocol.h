#pragma once
// The names both programs meet by when a PDF is made through the virtual printer: three
// message pipes served by the printing task, the stop event, and the job identity.
//
// Job identity: the task gives every print job a fresh random identity; the virtual
// printer hands it to the conversion program in the environment variable below, and the
// conversion program sends it, UTF-16LE with a NUL, as its first message on the
// Preprocess pipe. The task answers (go byte, output path) only a client whose identity
// matches its own job, so a job printed meanwhile by another program never receives this
// task's output path; such a client is disconnected without an answer.

namespace printer_protocol {

constexpr char16_t kPreprocessPipe[] = u"\\\\.\\Pipe\\Brenvik PDF Printer Preprocess";
constexpr char16_t kProgressPipe[] = u"\\\\.\\Pipe\\Brenvik PDF Printer Progress";
constexpr char16_t kPrinterClientPipe[] = u"\\\\.\\Pipe\\Brenvik PDF Printer Printer Client";
constexpr char16_t kHelperStopEvent[] = u"Folvane Helper Stop Signal";
constexpr char16_t kPrinterName[] = u"Brenvik PDF Printer";
constexpr char kJobIdentityVariable[] = "FOLVANE_PRINT_JOB_ID";

} // namespace printer_protocol
