// folvane-pdftools: runs one of the eight PDF tools through the PDF tools task, on a
// worker thread as the window does, without a window.
//
//   folvane-pdftools merge -o OUT.pdf IN.pdf[:RANGES]...
//   folvane-pdftools split (--ranges "1-3, 5" | --every N | --odd | --even) [--outdir DIR] IN.pdf
//   folvane-pdftools extract --pages "1,3,5-10" -o OUT.pdf IN.pdf
//   folvane-pdftools insert --from OTHER.pdf [--pages A-B] (--at-start | --at-end | --after N) -o OUT.pdf IN.pdf
//   folvane-pdftools remove --pages "2, 4-6" -o OUT.pdf IN.pdf
//   folvane-pdftools passwords [--level N] [--user-password P] [--owner-password P]
//                    [--deny print,modify,copy,comment,fill,assemble] -o OUT.pdf IN.pdf
//   folvane-pdftools permissions [--level N] --owner-password P [--deny LIST] -o OUT.pdf IN.pdf
//   folvane-pdftools encrypt [--level N] [--user-password P] -o OUT.pdf IN.pdf
//                    (as the Encrypt window: every permission stays, so there is no owner
//                    password or --deny)
//   --password P on any of them opens an encrypted input.
//
// Exit status: 0 when the output was written, 1 when the tool failed ("Failed." and the
// reason on standard error), 2 for a usage error. Passwords are never printed.

#include "engine/PageRangeList.h"
#include "engine/PasswordMemory.h"
#include "engine/PdfToolsTask.h"
#include "engine/Receiver.h"
#include "foundation/TextConversions.h"
#include "tools/folvane-convert/ConsoleReceiver.h"

#include <charconv>
#include <cstdio>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace {

// A usage error is settled before any task is created, so status 2 means that no tool ran, while
// status 1 can follow a tool that ran part of the way.
constexpr int kExitWritten = 0;
constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;

// Everything goes to standard error, because standard output carries only the paths of written
// files. The status is returned so that main can end with "return Usage(...)".
int Usage(const std::string& problem)
{
    std::fprintf(stderr, "folvane-pdftools: %s\n", problem.c_str());
    std::fprintf(stderr,
                 "usage: folvane-pdftools merge -o OUT.pdf IN.pdf[:RANGES]...\n"
                 "       folvane-pdftools split (--ranges \"1-3, 5\" | --every N | --odd | --even) [--outdir DIR] IN.pdf\n"
                 "       folvane-pdftools extract --pages \"1,3,5-10\" -o OUT.pdf IN.pdf\n"
                 "       folvane-pdftools insert --from OTHER.pdf [--pages A-B] (--at-start | --at-end | --after N) -o OUT.pdf IN.pdf\n"
                 "       folvane-pdftools remove --pages \"2, 4-6\" -o OUT.pdf IN.pdf\n"
                 "       folvane-pdftools passwords [--level N] [--user-password P] [--owner-password P]\n"
                 "                        [--deny print,modify,copy,comment,fill,assemble] -o OUT.pdf IN.pdf\n"
                 "       folvane-pdftools permissions [--level N] --owner-password P [--deny LIST] -o OUT.pdf IN.pdf\n"
                 "       folvane-pdftools encrypt [--level N] [--user-password P] -o OUT.pdf IN.pdf\n"
                 "                        (every permission stays: no --owner-password or --deny)\n"
                 "       --password P on any of them opens an encrypted input\n");
    return kExitUsage;
}

// Reads a decimal number that must fill the whole text. "12" gives 12, while "12x" stops before
// the x and is refused through the end pointer. Empty text and numbers too large for int come back
// as errors from from_chars. "-3" is a valid result, so callers check the range themselves.
std::optional<int> Integer(std::string_view text)
{
    int value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

// Only tests the text. The parsed list is dropped, and callers pass the original text on or parse
// it again. The IsEmpty test also refuses text that parses but names no pages.
bool ValidRanges(std::u16string_view text)
{
    PageRangeList list;
    return list.Parse(text) && !list.IsEmpty();
}

// The receiver of the tool: passwords on the calling thread, nothing printed per page.
class ToolReceiver : public ConsoleReceiver {
public:
    // The argument is the quiet switch, the same one that folvane-print fills from its --quiet
    // option.
    ToolReceiver() : ConsoleReceiver(true) {}
};

// The password stays outside the request because the task gets it through the password prompt that
// main installs. The positional items are kept raw, since only merge reads a ":RANGES" suffix in
// them.
struct Parsed {
    PdfToolsRequest request;
    std::optional<std::u16string> password;
    std::vector<std::string> positional;
};

// Returns nothing on success, otherwise the message for Usage. The loop fills the request option
// by option. Checks that involve several options wait until the loop has ended, because options
// may come in any order. The caller must make sure that argv[1] exists. After an error the request
// may be half filled and must not be run.
std::optional<std::string> Parse(int argc, char** argv, Parsed& parsed)
{
    PdfToolsRequest& r = parsed.request;
    const std::string_view command = argv[1];
    static const std::map<std::string_view, PdfTool> kTools{
        {"merge", PdfTool::Merge},       {"split", PdfTool::Split},
        {"extract", PdfTool::Extract},   {"insert", PdfTool::Insert},
        {"remove", PdfTool::RemovePages}, {"passwords", PdfTool::SetPasswords},
        {"permissions", PdfTool::SetPermissions}, {"encrypt", PdfTool::Encrypt}};
    const auto tool = kTools.find(command);
    if (tool == kTools.end())
        return "unknown tool " + std::string(command);
    r.tool = tool->second;
    const bool security = r.tool == PdfTool::SetPasswords || r.tool == PdfTool::SetPermissions || r.tool == PdfTool::Encrypt;

    // These count instead of just noting presence, so that "--odd --even" gives 2 and is refused
    // later by the test for exactly one.
    int splitModes = 0, positions = 0;
    bool havePages = false, haveLevel = false, haveDeny = false;
    // Held back until all options are read, because whether each password was given decides
    // further fields of the request.
    std::optional<std::u16string> user, owner;
    for (int i = 2; i < argc; ++i) {
        const std::string_view a = argv[i];
        // Takes the next argument and moves i past it, so the loop does not read it again as an
        // option or an input. It is taken as it stands, even with a leading dash, which lets a
        // password begin with one. Calling it twice for one option would swallow the argument
        // after the value.
        auto value = [&]() -> std::optional<std::string_view> {
            if (i + 1 >= argc)
                return std::nullopt;
            return std::string_view(argv[++i]);
        };
        // Only prepares the refusal, which is returned at the end of the loop body. A bad value is
        // therefore reported first: "merge --every x" complains about the page count, not that
        // --every does not belong to merge.
        auto allowed = [&](bool ok) -> std::optional<std::string> {
            if (!ok)
                return std::string(a) + " does not belong to " + std::string(command);
            return std::nullopt;
        };
        std::optional<std::string> refused;
        if (a == "-o") {
            refused = allowed(r.tool != PdfTool::Split);
            auto v = value();
            if (!v)
                return "-o needs an output path";
            r.outputPath = Utf8ToUtf16(*v);
        } else if (a == "--password") {
            auto v = value();
            if (!v)
                return "--password needs a password";
            parsed.password = Utf8ToUtf16(*v);
        } else if (a == "--pages") {
            refused = allowed(r.tool == PdfTool::Extract || r.tool == PdfTool::RemovePages || r.tool == PdfTool::Insert);
            auto v = value();
            if (!v || !ValidRanges(Utf8ToUtf16(*v)))
                return "--pages needs a page range such as \"1-3, 5\"";
            havePages = true;
            if (r.tool == PdfTool::Insert) {
                // The same text has just passed ValidRanges, so the result of this second parse is
                // not needed.
                PageRangeList list;
                (void)list.Parse(Utf8ToUtf16(*v));
                // The request has one from/to pair for insert, so a list of several ranges could
                // not be carried and is refused.
                if (list.GetRanges().size() != 1)
                    return "insert --pages takes one range A-B";
                r.insertPagesChoice = 1;
                r.from = list.GetRanges().front().first;
                r.to = list.GetRanges().front().second;
            } else {
                r.pagesText = Utf8ToUtf16(*v);
            }
        } else if (a == "--ranges" || a == "--every" || a == "--odd" || a == "--even") {
            refused = allowed(r.tool == PdfTool::Split);
            ++splitModes;
            if (a == "--ranges") {
                auto v = value();
                if (!v || !ValidRanges(Utf8ToUtf16(*v)))
                    return "--ranges needs a page range such as \"1-3, 5\"";
                // The split modes are 0 for --ranges, 1 for --every, 2 for --odd and 3 for --even.
                // pagesText and pagesPerFile are filled only for the mode that uses them.
                r.splitMode = 0;
                r.pagesText = Utf8ToUtf16(*v);
            } else if (a == "--every") {
                auto v = value();
                std::optional<int> n = v ? Integer(*v) : std::nullopt;
                if (!n || *n < 1)
                    return "--every needs a page count of at least 1";
                r.splitMode = 1;
                r.pagesPerFile = *n;
            } else {
                r.splitMode = a == "--odd" ? 2 : 3;
            }
        } else if (a == "--outdir") {
            refused = allowed(r.tool == PdfTool::Split);
            auto v = value();
            if (!v)
                return "--outdir needs a folder";
            // Both fields have to change together: the folder is named and the choice of the
            // source's own folder is switched off. Without --outdir the request keeps its
            // defaults.
            r.sameAsSourceFolder = false;
            r.destinationFolder = Utf8ToUtf16(*v);
        } else if (a == "--from") {
            refused = allowed(r.tool == PdfTool::Insert);
            auto v = value();
            if (!v)
                return "--from needs a file";
            r.insertFromPath = Utf8ToUtf16(*v);
        } else if (a == "--at-start" || a == "--at-end" || a == "--after") {
            refused = allowed(r.tool == PdfTool::Insert);
            ++positions;
            if (a == "--after") {
                auto v = value();
                std::optional<int> n = v ? Integer(*v) : std::nullopt;
                // Zero is accepted here. There is no upper limit, because the parser does not open
                // the document and cannot know its page count.
                if (!n || *n < 0)
                    return "--after needs a page number";
                // The positions are 0 for the start, 1 for the end and 2 for after a page.
                // afterPage is set only together with 2.
                r.insertPosition = 2;
                r.afterPage = *n;
            } else {
                r.insertPosition = a == "--at-start" ? 0 : 1;
            }
        } else if (a == "--level") {
            refused = allowed(security);
            auto v = value();
            std::optional<int> n = v ? Integer(*v) : std::nullopt;
            if (!n || *n < 0 || *n > 3)
                return "--level needs 0 (none), 1 (RC4 40-bit), 2 (RC4 128-bit) or 3 (AES 128-bit)";
            r.level = *n;
            haveLevel = true;
        } else if (a == "--user-password") {
            refused = allowed(r.tool == PdfTool::SetPasswords || r.tool == PdfTool::Encrypt);
            auto v = value();
            // An empty password is refused because the mere presence of one later sets
            // requireOpenPassword, which would then come with no text.
            if (!v || v->empty())
                return "--user-password needs a password";
            user = Utf8ToUtf16(*v);
        } else if (a == "--owner-password") {
            refused = allowed(r.tool == PdfTool::SetPasswords || r.tool == PdfTool::SetPermissions);
            auto v = value();
            if (!v || v->empty())
                return "--owner-password needs a password";
            owner = Utf8ToUtf16(*v);
        } else if (a == "--deny") {
            refused = allowed(r.tool == PdfTool::SetPasswords || r.tool == PdfTool::SetPermissions);
            auto v = value();
            if (!v)
                return "--deny needs a list such as print,copy";
            // Set before the list is read, so even an empty list counts as given and turns on
            // disallowActions below, with no single action denied.
            haveDeny = true;
            std::string_view list = *v;
            // Cuts one item off the front per round. "print,copy" gives "print" and leaves "copy",
            // then finds no comma, takes "copy" and leaves nothing. A trailing comma is harmless
            // because the remaining text is empty, but "print,,copy" yields an empty item and is
            // refused. The flags are only ever switched on, so several --deny options add up.
            while (!list.empty()) {
                const size_t comma = list.find(',');
                const std::string_view item = list.substr(0, comma);
                if (item == "print") r.denyPrinting = true;
                else if (item == "modify") r.denyChanges = true;
                else if (item == "copy") r.denyCopying = true;
                else if (item == "comment") r.denyComments = true;
                else if (item == "fill") r.denyFormFilling = true;
                else if (item == "assemble") r.denyAssembly = true;
                else return "--deny knows print, modify, copy, comment, fill and assemble, not " + std::string(item);
                list = comma == std::string_view::npos ? std::string_view() : list.substr(comma + 1);
            }
        } else if (a.size() > 1 && a.front() == '-') {
            return "unknown option " + std::string(a);
        } else {
            // A lone "-" also arrives here, since an option needs at least one character after the
            // dash.
            parsed.positional.emplace_back(a);
        }
        if (refused)
            return *refused;
    }
    (void)haveLevel;

    // Split names its own files inside a folder, so it alone goes without -o. An empty path after
    // -o counts as missing too.
    if (r.tool != PdfTool::Split && r.outputPath.empty())
        return "-o OUT.pdf is missing";
    if (r.tool == PdfTool::Merge) {
        if (parsed.positional.empty())
            return "merge needs at least one input";
        for (const std::string& item : parsed.positional) {
            PdfToolsRequest::MergeInput input;
            // The last colon is tried, and only a valid range after it is split off. "a:b.pdf:1-3"
            // becomes the path "a:b.pdf" with the range "1-3", while "a:b.pdf" stays whole because
            // "b.pdf" is no range.
            const size_t colon = item.rfind(':');
            if (colon != std::string::npos && ValidRanges(Utf8ToUtf16(std::string_view(item).substr(colon + 1)))) {
                input.path = Utf8ToUtf16(std::string_view(item).substr(0, colon));
                input.rangeText = Utf8ToUtf16(std::string_view(item).substr(colon + 1));
            } else {
                input.path = Utf8ToUtf16(item);
                input.allPages = true;
            }
            r.mergeInputs.push_back(std::move(input));
        }
        // Merge leaves here because it takes any number of inputs and does not use sourcePath. The
        // checks below are for tools with exactly one input.
        return std::nullopt;
    }
    if (parsed.positional.size() != 1)
        return "exactly one input file IN.pdf is needed";
    r.sourcePath = Utf8ToUtf16(parsed.positional.front());
    if (r.tool == PdfTool::Split && splitModes != 1)
        return "split needs exactly one of --ranges, --every, --odd, --even";
    if ((r.tool == PdfTool::Extract || r.tool == PdfTool::RemovePages) && !havePages)
        return "--pages is missing";
    if (r.tool == PdfTool::Insert && (r.insertFromPath.empty() || positions != 1))
        return "insert needs --from OTHER.pdf and one of --at-start, --at-end, --after N";
    if (security) {
        // The request holds the presence of a password and its text separately. With no user
        // password the flag is false and the text is empty.
        r.requireOpenPassword = user.has_value();
        r.openPassword = user.value_or(u"");
        // Either an owner password or a --deny list turns this on. It stays false for encrypt,
        // where the loop has already refused both options.
        r.disallowActions = owner.has_value() || haveDeny;
        r.permissionsPassword = owner.value_or(u"");
        if (r.tool == PdfTool::SetPermissions && !owner)
            return "permissions needs --owner-password";
        // value_or copied the text into the request, so the local strings can go now. Wiping them
        // before those copies were made would hand the task a wiped password.
        if (user)
            WipeSecret(*user);
        if (owner)
            WipeSecret(*owner);
    }
    return std::nullopt;
}

// The error_code form makes a failed lookup return false instead of throwing. A folder at that
// path does not count as a written file.
bool Exists(const std::u16string& path)
{
    std::error_code error;
    return std::filesystem::is_regular_file(std::filesystem::path(Utf16ToUtf8(path)), error);
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2)
        return Usage("no tool given");
    Parsed parsed;
    if (std::optional<std::string> problem = Parse(argc, argv, parsed))
        return Usage(*problem);

    // The password comes from the command line only; it is never printed.
    std::optional<std::u16string> password = parsed.password;
    // Every prompt gets the same answer, whichever document it is for, and an empty optional when
    // --password was not given. The handler refers to this local variable, so it must stay
    // unchanged until the worker has been joined.
    SetPasswordPrompt([&password](std::u16string_view) { return password; });
    ui::SetMessageBoxPresenter(std::make_shared<ConsoleMessageBoxPresenter>());

    ToolReceiver receiver;
    // The request is passed without being moved, because its tool and output path are read again
    // after the run.
    auto task = std::make_unique<PdfToolsTask>(&receiver, parsed.request);
    // Needed only to set the receiver before ownership moves to the worker. Once the thread has
    // started, the task may be deleted at any time and this pointer must not be used.
    PdfToolsTask* running = task.get();
    bool success = false;
    std::u16string resultList;
    std::string errorText;
    // The worker deletes the task; what the tool reports is read before that.
    struct Watch : Receiver {
        // References to locals of main, so that the results outlive the task.
        ToolReceiver& inner;
        bool& success;
        std::u16string& list;
        std::string& error;
        Watch(ToolReceiver& i, bool& s, std::u16string& l, std::string& e) : inner(i), success(s), list(l), error(e) {}
        int Receive(int arg, Sender* sender) override { return inner.Receive(arg, sender); }
        // Copies the results while the task is still alive. main reads them only after the join,
        // so they need no lock.
        void OnPdfToolsDone(PdfToolsTask* done) override
        {
            success = done->IsSuccess();
            list = done->GetResultList();
            error = done->GetErrorText();
        }
    } watch(receiver, success, resultList, errorText);
    // Must come before the thread starts. Otherwise the end could be reported to the plain
    // receiver, and success would stay false.
    running->SetReceiver(&watch);
    StartPdfToolsThread(std::move(task)).join();

    if (password)
        WipeSecret(*password);
    ui::SetMessageBoxPresenter(nullptr);

    // The task's own success is not enough: each output is also looked up on disk before its path
    // is printed.
    bool written = success;
    if (written && parsed.request.tool == PdfTool::Split) {
        written = !resultList.empty();
        size_t start = 0;
        // Each path in the list ends with a bar. For "a.pdf|b.pdf|" the first bar is at 5, start
        // moves to 6, and the next bar is found at 11. The search for the next bar runs after the
        // body, so it uses the new start. The first absent file ends the loop and turns the result
        // into a failure, though paths already printed remain. An empty list was counted as a
        // failure above.
        for (size_t bar = resultList.find(u'|'); written && bar != std::u16string::npos; bar = resultList.find(u'|', start)) {
            const std::u16string path = resultList.substr(start, bar - start);
            written = Exists(path);
            if (written)
                std::fprintf(stdout, "%s\n", Utf16ToUtf8(path).c_str());
            start = bar + 1;
        }
    } else if (written) {
        written = Exists(parsed.request.outputPath);
        if (written)
            std::fprintf(stdout, "%s\n", Utf16ToUtf8(parsed.request.outputPath).c_str());
    }
    if (!written) {
        // The reason can be empty, for example when the task reported success without an error
        // text but the file is not there. The space is then left out as well.
        std::fprintf(stderr, "Failed.%s%s\n", errorText.empty() ? "" : " ", errorText.c_str());
        return kExitFailed;
    }
    return kExitWritten;
}
