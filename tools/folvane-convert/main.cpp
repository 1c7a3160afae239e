// folvane-convert: converts one PDF file into one output format, the way a conversion
// task of folvane does, on the calling thread and without a window.
//
//   folvane-convert --format doc|rtf|xls|epub|mobi|html|txt|jpeg|tiff|ppt
//                   [--pages "1-3, 5"] [--password P] [--set NAME=VALUE]... [--quiet]
//                   [--region X0,Y0,X1,Y1] [--workers N] -o OUTPUT INPUT.pdf
//
// --workers limits the threads that analyse the pages of doc, rtf, xls, epub and mobi
// (default 0: one per core; 1: the converting thread alone). The output is the same
// whatever the number.
//
// jpeg and tiff write one picture per page, named after OUTPUT with the page number:
// -o DIR/scan.tif gives DIR/scan_0001.tif, DIR/scan_0002.tif, ...; when one file results
// (one page, or --set "Multi-Page TIFF=1"), it is OUTPUT itself.
//
// --region limits every page to a rectangle given by two opposite corners in PDF points
// (any order); page objects not wholly inside it are left out.
//
// --set changes one value of the format's option block by its registry value name
// ("Rtf Export Option=3", "Epub Color=1"). The options start at their defaults; the
// stored settings of the user are not read.
//
// Exit status: 0 the output was written completely; 3 the output was written with
// losses (pages that could not be read, pages that are pictures only, pictures or rows
// the format could not take), each printed to standard error; 1 the conversion failed;
// 2 a usage error; 128 + the signal number when SIGINT or SIGTERM stopped it. A failed
// or stopped conversion leaves the file that stood at OUTPUT as it was.

#include "engine/ConversionSettings.h"
#include "engine/ConvertPdfTaskList.h"
#include "engine/HeapBuffers.h"
#include "engine/PageRangeList.h"
#include "engine/PasswordMemory.h"
#include "engine/PdfLibrarySession.h"
#include "engine/StopOnSignal.h"
#include "foundation/TextConversions.h"
#include "tools/folvane-convert/ConsoleReceiver.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace {

constexpr int kExitWritten = 0;
constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;
constexpr int kExitWrittenWithLosses = 3;
constexpr int kExitSignalBase = 128;

constexpr std::array<std::string_view, kOutputFormatCount> kFormatNames{
    "doc", "html", "rtf", "txt", "xls", "jpeg", "tiff", "ppt", "epub", "mobi"};

struct Arguments {
    int format = -1;
    std::u16string pages;
    std::optional<std::u16string> password;
    std::vector<std::pair<std::u16string, std::u16string>> values;
    std::u16string output;
    std::u16string input;
    bool quiet = false;
    std::optional<PageRegion> region;
    int workers = 0;
};

// Four finite numbers separated by commas.
std::optional<PageRegion> ParseRegion(const char* text)
{
    double v[4];
    const char* at = text;
    for (int i = 0; i < 4; ++i) {
        char* end = nullptr;
        v[i] = std::strtod(at, &end);
        if (end == at || !std::isfinite(v[i]) || std::fabs(v[i]) > 32767.0)
            return std::nullopt;
        at = end;
        if (i < 3) {
            if (*at != ',')
                return std::nullopt;
            ++at;
        }
    }
    if (*at != '\0')
        return std::nullopt;
    return PageRegion{v[0], v[1], v[2], v[3]};
}

int Usage(const char* problem)
{
    if (problem)
        std::fprintf(stderr, "folvane-convert: %s\n", problem);
    std::fprintf(stderr,
                 "usage: folvane-convert --format doc|rtf|xls|epub|mobi|html|txt|jpeg|tiff|ppt\n"
                 "                       [--pages \"1-3, 5\"] [--password P] [--set NAME=VALUE]... [--quiet]\n"
                 "                       [--region X0,Y0,X1,Y1] [--workers N] -o OUTPUT INPUT.pdf\n"
                 "jpeg and tiff: one picture per page, OUTPUT's name with _0001, _0002, ...;\n"
                 "               OUTPUT itself when one file results (one page, or --set \"Multi-Page TIFF=1\")\n"
                 "exit status: 0 written, 3 written with losses (listed on standard error),\n"
                 "             1 failed, 2 usage error, 128+N stopped by signal N\n");
    return kExitUsage;
}

std::optional<int> FormatByName(std::string_view name)
{
    for (size_t i = 0; i < kFormatNames.size(); ++i)
        if (kFormatNames[i] == name)
            return static_cast<int>(i);
    return std::nullopt;
}

// Returns nothing on success, else the problem.
std::optional<std::string> Parse(int argc, char** argv, Arguments& arguments)
{
    auto value = [&](int& i) -> const char* { return i + 1 < argc ? argv[++i] : nullptr; };
    for (int i = 1; i < argc; ++i) {
        std::string_view argument = argv[i];
        if (argument == "--format") {
            const char* name = value(i);
            std::optional<int> format = name ? FormatByName(name) : std::nullopt;
            if (!format)
                return "unknown output format";
            arguments.format = *format;
        } else if (argument == "--pages") {
            const char* pages = value(i);
            if (!pages)
                return "--pages needs a page range";
            arguments.pages = Utf8ToUtf16(pages);
        } else if (argument == "--password") {
            const char* password = value(i);
            if (!password)
                return "--password needs a password";
            arguments.password = Utf8ToUtf16(password);
        } else if (argument == "--set") {
            const char* setting = value(i);
            const char* equals = setting ? std::strchr(setting, '=') : nullptr;
            if (!equals)
                return "--set needs NAME=VALUE";
            arguments.values.emplace_back(Utf8ToUtf16(std::string_view(setting, equals)), Utf8ToUtf16(equals + 1));
        } else if (argument == "-o") {
            const char* output = value(i);
            if (!output)
                return "-o needs an output path";
            arguments.output = Utf8ToUtf16(output);
        } else if (argument == "--region") {
            const char* region = value(i);
            if (!region || !(arguments.region = ParseRegion(region)))
                return "--region needs X0,Y0,X1,Y1 in points";
        } else if (argument == "--workers") {
            const char* text = value(i);
            char* end = nullptr;
            const long workers = text ? std::strtol(text, &end, 10) : -1;
            if (!text || *text == '\0' || *end != '\0' || workers < 0 || workers > 1024)
                return "--workers needs a number of threads (0: one per core)";
            arguments.workers = static_cast<int>(workers);
        } else if (argument == "--quiet") {
            arguments.quiet = true;
        } else if (argument.starts_with("-") && argument != "-") {
            return "unknown option " + std::string(argument);
        } else if (arguments.input.empty()) {
            arguments.input = Utf8ToUtf16(argument);
        } else {
            return "only one input file is converted";
        }
    }
    if (arguments.format < 0)
        return "--format is missing";
    if (arguments.output.empty())
        return "-o OUTPUT is missing";
    if (arguments.input.empty())
        return "INPUT.pdf is missing";
    return std::nullopt;
}

// The pictures of an image export are written beside OUTPUT under the input's name
// ("report_0001.tif"); they are given OUTPUT's name instead: OUTPUT itself for a single
// file, OUTPUT's stem with the page number for one file per page. The first path, or
// nothing when a picture could not be renamed.
std::optional<std::u16string> NameAfterOutput(const std::u16string& output, const std::u16string& input,
                                              std::filesystem::file_time_type since)
{
    namespace fs = std::filesystem;
    const fs::path target(Utf16ToUtf8(output));
    const fs::path folder = target.parent_path().empty() ? fs::path(".") : target.parent_path();
    const std::string base = fs::path(Utf16ToUtf8(input)).stem().string();
    const std::string extension = target.extension().string();
    std::vector<fs::path> written;
    std::error_code error;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder, error)) {
        const std::string name = entry.path().filename().string();
        // base_NNNN.ext (a page), or base.ext (every page in one TIFF), written by this run.
        const bool whole = name == base + extension;
        const bool page = name.size() == base.size() + 5 + extension.size() && name.starts_with(base + "_") &&
                          name.ends_with(extension) &&
                          name.substr(base.size() + 1, 4).find_first_not_of("0123456789") == std::string::npos;
        if ((!whole && !page) || entry.last_write_time(error) < since)
            continue;
        written.push_back(entry.path());
    }
    std::sort(written.begin(), written.end());
    if (written.empty())
        return std::nullopt;
    std::optional<std::u16string> first;
    for (const fs::path& file : written) {
        const fs::path renamed = written.size() == 1
            ? target
            : folder / (target.stem().string() + file.filename().string().substr(base.size(), 5) + extension);
        if (renamed != file) {
            fs::rename(file, renamed, error);
            if (error)
                return std::nullopt;
        }
        if (!first)
            first = Utf8ToUtf16(renamed.string());
    }
    return first;
}

} // namespace

int main(int argc, char** argv)
{
    Arguments arguments;
    if (std::optional<std::string> problem = Parse(argc, argv, arguments))
        return Usage(problem->c_str());

    ConversionSettings settings;
    settings.m_outputFormat = arguments.format;
    settings.m_pageRegion = arguments.region;
    settings.m_pageWorkers = arguments.workers;
    for (const auto& [name, text] : arguments.values) {
        if (!settings.SetValueByName(name, text)) {
            std::string message = "cannot set \"" + Utf16ToUtf8(name) + "\" for this format";
            return Usage(message.c_str());
        }
    }
    if (!arguments.pages.empty()) {
        PageRangeList check;
        if (!check.Parse(arguments.pages))
            return Usage("the page range is invalid");
    }

    // The password comes from the command line only; it is never printed.
    std::optional<std::u16string> password = arguments.password;
    SetPasswordPrompt([&password](std::u16string_view) { return password; });
    ui::SetMessageBoxPresenter(std::make_shared<ConsoleMessageBoxPresenter>());

    // One document, then the process ends: its freed memory need not go back first.
    KeepFreedHeapUntilExit();
    PdfLibrarySession librarySession;
    ConsoleReceiver receiver(arguments.quiet);
    std::vector<ConvertPdfTask> tasks;
    tasks.emplace_back(arguments.input, arguments.output, settings, arguments.pages, &receiver);
    ConvertPdfTaskList list(std::move(tasks), &receiver);
    const auto started = std::filesystem::file_time_type::clock::now() - std::chrono::seconds(2);
    int stoppedBy = 0;
    {
        StopOnSignal stopOnSignal;
        list.Run();
        stoppedBy = StopOnSignal::Received();
    }

    const ConvertPdfTask& task = list.GetTasks().front();
    std::error_code error;
    bool written = task.IsDone() && std::filesystem::exists(std::filesystem::path(Utf16ToUtf8(task.GetOutputPath())), error);
    if (password)
        WipeSecret(*password);
    ui::SetMessageBoxPresenter(nullptr);
    if (stoppedBy != 0 && !written) {
        std::fprintf(stderr, "folvane-convert: stopped by signal %d; %s is unchanged\n", stoppedBy,
                     Utf16ToUtf8(arguments.output).c_str());
        return kExitSignalBase + stoppedBy;
    }
    if (!written)
        return kExitFailed;
    std::u16string shown = task.GetOutputPath();
    if ((arguments.format == OF_JPEG || arguments.format == OF_TIFF) && shown != arguments.output) {
        const std::optional<std::u16string> renamed = NameAfterOutput(arguments.output, arguments.input, started);
        if (!renamed) {
            std::fprintf(stderr, "folvane-convert: the pictures could not be named after %s\n",
                         Utf16ToUtf8(arguments.output).c_str());
            return kExitFailed;
        }
        shown = *renamed;
    }
    if (!arguments.quiet)
        std::fprintf(stderr, "written %s\n", Utf16ToUtf8(shown).c_str());
    for (const std::string& loss : task.GetLosses())
        std::fprintf(stderr, "folvane-convert: warning: %s\n", loss.c_str());
    return task.GetLosses().empty() ? kExitWritten : kExitWrittenWithLosses;
}
