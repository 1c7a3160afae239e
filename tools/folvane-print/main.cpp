// folvane-print: turns documents and images into PDF files the way a PDF-creation list of
// folvane does, on the calling thread and without a window.
//
//   folvane-print [--outdir DIR | --beside] [--book NAME.pdf] [--quiet] FILE...
//
// Each FILE becomes DIR/<its name>.pdf (DIR defaults to the current folder; with --beside
// it is each FILE's own folder, as the file manager's "Open With" runs it); with --book
// all FILEs are images printed into the one picture book DIR/NAME.pdf. Existing outputs
// are replaced. Exit status: 0 when every PDF was written, 1 when any was not, 2 for a
// usage error.

#include "creator/PdfFileCheck.h"
#include "creator/PrintPdfTaskList.h"
#include "engine/PdfLibrarySession.h"
#include "foundation/PathBuffer.h"
#include "foundation/TextConversions.h"
#include "tools/folvane-convert/ConsoleReceiver.h"

#include <cstdio>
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

struct Arguments {
    std::u16string outputFolder;
    std::u16string book;
    std::vector<std::u16string> inputs;
    bool quiet = false;
    bool beside = false;
};

int Usage(const std::string& problem)
{
    std::fprintf(stderr, "folvane-print: %s\n", problem.c_str());
    std::fprintf(stderr, "usage: folvane-print [--outdir DIR | --beside] [--book NAME.pdf] [--quiet] FILE...\n");
    return kExitUsage;
}

std::optional<std::string> Parse(int argc, char** argv, Arguments& arguments)
{
    for (int i = 1; i < argc; ++i) {
        std::string_view argument = argv[i];
        if (argument == "--outdir" || argument == "--book") {
            if (i + 1 >= argc)
                return std::string(argument) + " needs a value";
            (argument == "--outdir" ? arguments.outputFolder : arguments.book) = Utf8ToUtf16(argv[++i]);
        } else if (argument == "--quiet") {
            arguments.quiet = true;
        } else if (argument == "--beside") {
            arguments.beside = true;
        } else if (argument.starts_with("-")) {
            return "unknown option " + std::string(argument);
        } else {
            std::error_code error;
            arguments.inputs.push_back(Utf8ToUtf16(std::filesystem::absolute(argv[i], error).string()));
        }
    }
    if (arguments.inputs.empty())
        return "no FILE to print";
    if (arguments.beside && !arguments.outputFolder.empty())
        return "--beside and --outdir exclude each other";
    if (arguments.beside)
        arguments.outputFolder = PathBuffer(arguments.inputs.front()).RemoveFileSpec().ToWString();
    if (arguments.outputFolder.empty())
        arguments.outputFolder = PathBuffer().SetCurrentFolder().ToWString();
    if (!PathBuffer(arguments.outputFolder).IsFolder())
        return "the output folder does not exist";
    if (!arguments.book.empty() && arguments.book.find(u'/') != std::u16string::npos)
        return "--book takes a file name, not a path";
    return std::nullopt;
}

} // namespace

int main(int argc, char** argv)
{
    Arguments arguments;
    if (std::optional<std::string> problem = Parse(argc, argv, arguments))
        return Usage(*problem);

    ui::SetMessageBoxPresenter(std::make_shared<ConsoleMessageBoxPresenter>());
    PdfLibrarySession librarySession;
    ConsoleReceiver receiver(arguments.quiet);
    std::vector<std::unique_ptr<PrintPdfTaskList>> lists;
    if (!arguments.book.empty()) {
        PathBuffer output(arguments.outputFolder);
        output.Append(arguments.book).AddExtension(u".pdf");
        lists.push_back(std::make_unique<PrintPdfTaskList>(PrintPdfTask(arguments.inputs, output.ToWString(), &receiver)));
    } else if (arguments.beside) {
        for (const std::u16string& input : arguments.inputs)
            lists.push_back(std::make_unique<PrintPdfTaskList>(std::vector<std::u16string>{input},
                                                               PathBuffer(input).RemoveFileSpec().ToWString(), &receiver));
    } else {
        lists.push_back(std::make_unique<PrintPdfTaskList>(arguments.inputs, arguments.outputFolder, &receiver));
    }
    for (const auto& list : lists)
        list->Run();

    int status = kExitWritten;
    for (const auto& list : lists) {
        for (const PrintPdfTask& task : list->GetTasks()) {
            if (task.IsDone() && IsPdfFile(Utf16ToUtf8(task.GetOutputPath()))) {
                if (!arguments.quiet)
                    std::fprintf(stderr, "written %s\n", Utf16ToUtf8(task.GetOutputPath()).c_str());
            } else {
                status = kExitFailed;
            }
        }
    }
    ui::SetMessageBoxPresenter(nullptr);
    return status;
}
