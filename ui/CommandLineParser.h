#pragma once

#include "ui/LaunchMode.h"

#include <span>
#include <string>
#include <string_view>
#include <vector>

// Reads the program's command line: switches, input files and list files.
//
//   folvane [-w | -printerclient | -preprocess] [-l LISTFILE] [-format NAME]
//           [-outputdir FOLDER] [FILE]...
//
// Only a leading "-" marks a switch: a leading "/" is an absolute path, as always on
// Linux. Switch words are compared case-sensitively and as a whole; unknown
// switches are ignored. A switch that takes a value consumes the next plain
// argument. Input files keep the order they were met in, list-file names in the
// list file's place; relative paths stay relative.
class CommandLineParser {
public:
    // Parses every argument after the program name.
    void ParseCommandLine(std::span<const char* const> arguments);

    // One argument; isFlag when it began with "-" (already stripped).
    void ParseParam(std::u16string_view text, bool isFlag);

    const std::vector<std::u16string>& GetInputFiles() const { return m_inputFiles; }
    LaunchMode GetLaunchMode() const { return m_launchMode; }
    const std::u16string& GetFormatName() const { return m_formatName; }
    const std::u16string& GetOutputFolder() const { return m_outputFolder; }

private:
    enum class Pending { None, ListFile, OutputFolder, FormatName };

    // Appends one entry per line of the list file (UTF-8, LF or CR LF); a file that
    // cannot be opened adds nothing.
    void ReadListFile(const std::u16string& path);

    std::vector<std::u16string> m_inputFiles;
    Pending m_pending = Pending::None;
    LaunchMode m_launchMode = LM_NORMAL;
    std::u16string m_formatName;
    std::u16string m_outputFolder;
};
