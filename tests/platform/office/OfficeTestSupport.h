#pragma once
// Office documents for tests, made by LibreOffice itself from the flat ODF fixtures
// (in a private profile, so runs in parallel never share one).

#include "platform/office/OfficeConverter.h"
#include "platform/office/OfficeProcess.h"
#include "tests/support/ScopedTempFolder.h"

#include <filesystem>
#include <string>
#include <vector>

// Converts fixtures/<source> into `format` (docx, xlsx) in `folder`; the new file's path,
// empty when LibreOffice failed.
inline std::string MakeOfficeDocument(const ScopedTempFolder& folder, const std::string& source,
                                      const std::string& format)
{
    const std::string input = FOLVANE_SOURCE_DIR "/tests/platform/office/fixtures/" + source;
    const std::vector<std::string> args = {"--headless", "--norestore", "--nolockcheck",
                                           "-env:UserInstallation=file://" + folder / "make-profile",
                                           "--convert-to", format, "--outdir", folder.Path().string(), input};
    auto outcome = office::RunInOwnProcessGroup(office::FindOfficeProgram().value_or("/usr/bin/soffice"), args, folder / "make.log", std::chrono::minutes(2), nullptr);
    std::string made = (folder.Path() / std::filesystem::path(source).stem()).string() + "." + format;
    if (outcome.result != office::RunResult::Exited || !std::filesystem::exists(made))
        return {};
    return made;
}
