// folvane-outsidetools: runs one outside PDF tool through the plug-in beside the program.
//
//   folvane-outsidetools watermark --text T [--size N] [--opacity N] [--rotation N] [--color RRGGBB]
//                        [--behind] [--pages "1-3, 5"] -o OUT.pdf IN.pdf
//   folvane-outsidetools bookmark --title T [--page N] -o OUT.pdf IN.pdf
//   folvane-outsidetools stamp --text T [--position top-left|top-right|bottom-left|bottom-right|center]
//                        [--color RRGGBB] [--pages "1-3"] -o OUT.pdf IN.pdf
//   folvane-outsidetools attach --file FILE [--description T] -o OUT.pdf IN.pdf
//   folvane-outsidetools sign --certificate FILE [--reason T] [--location T] [--name T] -o OUT.pdf IN.pdf
//
// The certificate's password is read from the environment variable FOLVANE_CERT_PASSWORD
// (a command line is visible to every user of the machine). Exit status: 0 written, 1 the
// tool failed (its message on standard error), 2 usage error.

#include "engine/PDFToolLibrary.h"
#include "foundation/TextConversions.h"

#include <cstdio>
#include <cstdlib>
#include <map>
#include <set>
#include <string>

namespace {

int Usage(const std::string& problem)
{
    std::fprintf(stderr, "folvane-outsidetools: %s\n"
                         "usage: folvane-outsidetools watermark|bookmark|stamp|attach|sign [options] -o OUT.pdf IN.pdf\n"
                         "       (see the head of tools/folvane-outsidetools/main.cpp)\n",
                 problem.c_str());
    return 2;
}

int Number(const std::map<std::string, std::string>& options, const std::string& key, int fallback)
{
    const auto found = options.find(key);
    if (found == options.end())
        return fallback;
    char* end = nullptr;
    const long value = std::strtol(found->second.c_str(), &end, 10);
    return *end ? -99999 : static_cast<int>(value);
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2)
        return Usage("no tool given");
    const std::string tool = argv[1];
    static const std::set<std::string> kFlags = {"--behind"};
    std::map<std::string, std::string> options;
    std::string input;
    for (int i = 2; i < argc; ++i) {
        const std::string arg = argv[i];
        if (kFlags.count(arg)) {
            options[arg] = "1";
        } else if (arg.size() > 1 && arg[0] == '-') {
            if (i + 1 >= argc)
                return Usage(arg + " needs a value");
            options[arg] = argv[++i];
        } else if (input.empty()) {
            input = arg;
        } else {
            return Usage("one input only");
        }
    }
    if (input.empty() || !options.count("-o"))
        return Usage("IN.pdf and -o OUT.pdf are needed");
    auto text = [&](const std::string& key) { return options.count(key) ? Utf8ToUtf16(options[key]) : std::u16string(); };
    auto colour = [&](uint32_t fallback) {
        return options.count("--color") ? static_cast<uint32_t>(std::strtoul(options["--color"].c_str(), nullptr, 16))
                                        : fallback;
    };
    const std::u16string source = Utf8ToUtf16(input), output = text("-o");

    auto library = PDFToolLibrary::LoadIfPresent();
    if (!library) {
        std::fprintf(stderr, "Could not load Molvira.dll\n");
        return 1;
    }
    PDFToolResult result;
    if (tool == "watermark") {
        WatermarkSettings s;
        s.text = text("--text");
        s.fontSize = Number(options, "--size", 0);
        s.opacity = Number(options, "--opacity", 30);
        s.rotation = Number(options, "--rotation", 45);
        s.colour = colour(0x808080);
        s.behind = options.count("--behind") > 0;
        s.pages = text("--pages");
        result = library->RunWatermarkTool(source, output, s);
    } else if (tool == "bookmark") {
        result = library->RunBookmarkTool(source, output, {text("--title"), Number(options, "--page", 1)});
    } else if (tool == "stamp") {
        static const std::map<std::string, StampPosition> kPositions = {
            {"top-left", StampPosition::TopLeft},       {"top-right", StampPosition::TopRight},
            {"bottom-left", StampPosition::BottomLeft}, {"bottom-right", StampPosition::BottomRight},
            {"center", StampPosition::Center}};
        StampSettings s;
        s.text = text("--text");
        if (options.count("--position")) {
            const auto found = kPositions.find(options["--position"]);
            if (found == kPositions.end())
                return Usage("unknown --position");
            s.position = found->second;
        }
        s.colour = colour(0xCC0000);
        s.pages = text("--pages");
        result = library->RunStampTool(source, output, s);
    } else if (tool == "attach") {
        result = library->RunAttachmentTool(source, output, {text("--file"), text("--description")});
    } else if (tool == "sign") {
        SignSettings s;
        s.certificate = text("--certificate");
        if (const char* password = std::getenv("FOLVANE_CERT_PASSWORD"))
            s.password = Utf8ToUtf16(password);
        s.reason = text("--reason");
        s.location = text("--location");
        s.name = text("--name");
        result = library->RunSignTool(source, output, s);
    } else {
        return Usage("unknown tool " + tool);
    }
    if (!result.success) {
        std::fprintf(stderr, "%s\n(%s)\n", Utf16ToUtf8(result.message).c_str(), result.detail.c_str());
        return 1;
    }
    return 0;
}
