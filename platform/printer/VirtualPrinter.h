#pragma once
// The virtual printer "Brenvik PDF Printer" as the printing program sees it: a printer
// that exists when its conversion program is installed, a device mode, and a printing
// device context that records pages into an EMF spool file and, at the end of the
// document, starts the conversion program with the spool file and the job name, as the
// spooler of a real printer would.
//
// Spool files are made in the user's private folder; the conversion program gets them by
// argument vector (never through a shell) and the job's identity in the environment
// variable FOLVANE_PRINT_JOB_ID. The spool file is removed when the program has ended.

#include "platform/printer/DevMode.h"
#include "platform/printer/EmfPageRecorder.h"

#include <atomic>
#include <memory>
#include <optional>
#include <string>

namespace printer {

// The conversion program the printer starts: $FOLVANE_PRINTER_HELPER when it names a
// program, else folvane-helper in the running program's folder. Nothing when neither exists.
std::optional<std::string> FindPrinterHelper();

// The printer's device mode; opening it is the check that the printer exists.
class PrinterDevMode {
public:
    // Throws std::runtime_error "opening printer failed" when the printer is missing.
    PrinterDevMode();
    DevMode& Get() { return m_devMode; }
    // Tenths of a millimetre.
    void SetPaperSize(double width, double length) { m_devMode.SetPaperSize(width, length); }

private:
    DevMode m_devMode;
};

// A started conversion of one job, as the printing program can follow it.
struct PrintedJob {
    std::shared_ptr<std::atomic<bool>> ended = std::make_shared<std::atomic<bool>>(false);
    std::shared_ptr<std::atomic<int>> exitCode = std::make_shared<std::atomic<int>>(-1);
    bool HasEnded() const { return ended->load(); }
};

class PrinterDC {
public:
    // Throws std::runtime_error "opening printer failed" when the printer is missing.
    PrinterDC();
    ~PrinterDC();
    PrinterDC(const PrinterDC&) = delete;
    PrinterDC& operator=(const PrinterDC&) = delete;

    // Throws "start doc failed".
    void StartDoc(std::u16string_view documentName, std::string jobIdentity);
    // The device mode for the next page (its paper size).
    void ResetDC(const DevMode& devMode);
    // Throws "start page failed".
    void StartPage();
    // Throws "end page failed".
    void EndPage();
    // Finishes the spool file and starts the conversion program; throws "end doc failed".
    PrintedJob EndDoc();

    // The page's size in millimetres (GetDeviceCaps HORZSIZE, VERTSIZE).
    double HorzSizeMm() const;
    double VertSizeMm() const;
    // The page being drawn (between StartPage and EndPage).
    EmfPageRecorder& Page();

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

} // namespace printer
