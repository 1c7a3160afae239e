// Entry point of the printer helper.

#include "foundation/CrashReportWriter.h"
#include "helper/CHelperApp.h"
#include "resources/StringTable.h"

int main(int argc, char** argv)
{
    // The helper keeps its own debug log; a crash still leaves a report in its folder.
    resources::SelectStringTable(resources::StringTableKind::Helper);
    CrashReportWriter::Install(u"Folvane Helper");
    return CHelperApp().Run(argc, argv);
}
