// Entry point of the main program.

#include "foundation/ProgramDiagnostics.h"

int main(int, char**)
{
    // First of all: the crash report and the program log, so everything after is recorded.
    const auto runTimer = StartProgramDiagnostics();
    return 0;
}
