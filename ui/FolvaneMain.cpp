// Entry point of the main program.

#include "engine/PasswordMemory.h"
#include "foundation/CrashReportWriter.h"
#include "foundation/ProgramDiagnostics.h"
#include "ui/CBrenvikPdfConverterApp.h"
#include "ui/ConsolePasswordPrompt.h"

#include <span>

namespace {

// The crash report is in place before main runs, so a fault in what runs before main
// (the static initialisers after this one) is reported too.
[[maybe_unused]] const bool g_crashHandlerInstalled = InstallCrashHandler();

} // namespace

int main(int argc, char** argv)
{
    // First of all: the crash report and the program log, so everything after is recorded.
    const auto runTimer = StartProgramDiagnostics();

    // Without a window, password questions are asked on the terminal.
    SetPasswordPrompt(AskPasswordOnConsole);

    CBrenvikPdfConverterApp app;
    std::span<const char* const> arguments(argv, static_cast<size_t>(argc));
    return app.InitInstance(arguments.subspan(arguments.empty() ? 0 : 1));
}
