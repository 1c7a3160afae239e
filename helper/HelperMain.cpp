// Entry point of the printer helper.

#include "foundation/CrashReportWriter.h"
#include "foundation/ProductVersion.h"
#include "resources/StringTable.h"

#include <cstdio>
#include <cstring>
#include <string>

int main(int argc, char** argv)
{
    // The helper keeps its own debug log; a crash still leaves a report in its folder.
    resources::SelectStringTable(resources::StringTableKind::Helper);
    CrashReportWriter::Install(u"Folvane Helper");
    if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
        std::printf("folvane-helper %s\n", std::string(kProductVersion).c_str());
        return 0;
    }
    // Replaying spool files is not part of this build: a caller must not take the
    // silence of a successful exit for a printed document.
    std::fprintf(stderr, "folvane-helper: replaying print jobs is not available in this version\n"
                         "usage: folvane-helper --version\n");
    return 2;
}
