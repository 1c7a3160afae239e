/*
 * Converts one document by running LibreOffice as a separate process in a temporary folder that
 * holds its profile, a link to the input, its output and its log. The public converters differ
 * only in the Conversion record they pass on: export filter, expected extension, name for messages
 * and signature check. A result reaches the target only after the process has exited with 0 and
 * the file has passed its check. Each failure leaves as an OfficeError, and unwinding removes the
 * temporary folder. The log must therefore be read, and the result copied out, before Convert
 * returns or throws.
 */
#include "platform/office/OfficeConverter.h"

#include "platform/office/OfficeError.h"
#include "platform/office/OfficeProcess.h"
#include "platform/os/SpecialFolders.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <iterator>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

namespace office {

namespace fs = std::filesystem;

namespace {

// Profile settings: never run document macros, never follow untrusted referer links.
constexpr char kProfileSettings[] = R"(<?xml version="1.0" encoding="UTF-8"?>
<oor:items xmlns:oor="http://openoffice.org/2001/registry" xmlns:xs="http://www.w3.org/2001/XMLSchema" xmlns:xsi="http://www.w3.org/2001/XMLSchema-instance">
<item oor:path="/org.openoffice.Office.Common/Security/Scripting"><prop oor:name="MacroSecurityLevel" oor:op="fuse"><value>3</value></prop></item>
<item oor:path="/org.openoffice.Office.Common/Security/Scripting"><prop oor:name="DisableMacrosExecution" oor:op="fuse"><value>true</value></prop></item>
<item oor:path="/org.openoffice.Office.Common/Security/Scripting"><prop oor:name="BlockUntrustedRefererLinks" oor:op="fuse"><value>true</value></prop></item>
<item oor:path="/org.openoffice.Office.Common/Misc"><prop oor:name="FirstRun" oor:op="fuse"><value>false</value></prop></item>
</oor:items>
)";

// The most of LibreOffice's own output quoted in an error.
constexpr size_t kMaxQuotedOutput = 400;

// A private folder removed with its content when the conversion ends.
class WorkFolder {
public:
    WorkFolder()
    {
        // mkdtemp replaces the six X in place, so the pattern must be a writable string, and it
        // creates the folder for this user alone. If it fails, the constructor throws and the
        // destructor does not run, so nothing is removed.
        std::string pattern = os::GetTempFolder() + "/folvane-office-XXXXXX";
        if (!::mkdtemp(pattern.data()))
            throw OfficeError(OfficeErrorKind::OutputFailed, "Cannot create a temporary folder for LibreOffice");
        m_path = pattern;
    }
    ~WorkFolder()
    {
        // This often runs while an OfficeError is on its way out, where a second exception would
        // end the program. remove_all does not follow symbolic links, so the link to the user's
        // document goes and the document stays.
        std::error_code ignored;
        fs::remove_all(m_path, ignored);
    }
    WorkFolder(const WorkFolder&) = delete;
    WorkFolder& operator=(const WorkFolder&) = delete;
    const fs::path& Path() const { return m_path; }

private:
    fs::path m_path;
};

// file:// URL of an absolute path, every byte outside the unreserved set escaped.
std::string FileUrl(const std::string& path)
{
    static const char hex[] = "0123456789ABCDEF";
    std::string url = "file://";
    for (unsigned char c : path) {
        bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '/' || c == '-'
            || c == '_' || c == '.' || c == '~';
        if (plain) {
            url += static_cast<char>(c);
        } else {
            url += '%';
            url += hex[c >> 4];
            url += hex[c & 15];
        }
    }
    return url;
}

// The document's extension in lower case, letters and digits only (LibreOffice uses it as
// a hint for the file type); empty when the name has none or an odd one.
std::string SafeExtension(const std::string& document)
{
    std::string extension = fs::path(document).extension().string();
    std::string safe;
    // Starts at 1 to skip the dot. "Report.DOCX" gives ".docx" and "a.tar.gz" gives ".gz".
    for (size_t i = 1; i < extension.size(); ++i) {
        char c = extension[i];
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
        // One odd character drops the whole extension rather than just that character, so the hint
        // is never a mangled one. Eight characters are accepted; a ninth gives an empty result.
        if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) || safe.size() >= 8)
            return {};
        safe += c;
    }
    return safe.empty() ? std::string() : "." + safe;
}

bool StartsWithPdfSignature(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    char head[4] = {};
    in.read(head, 4);
    // gcount is below 4 for a missing or shorter file, so both count as not being a PDF.
    return in.gcount() == 4 && head[0] == '%' && head[1] == 'P' && head[2] == 'D' && head[3] == 'F';
}

std::string ReadOutputExcerpt(const fs::path& log)
{
    std::ifstream in(log, std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    while (!text.empty() && (text.back() == '\n' || text.back() == ' '))
        text.pop_back();
    // The end of the log is kept, not its start: 1000 bytes become "..." and the last 400. A
    // missing log gives an empty text, and the caller then leaves the quotation out.
    if (text.size() > kMaxQuotedOutput)
        text = "..." + text.substr(text.size() - kMaxQuotedOutput);
    return text;
}

mode_t CurrentUmask()
{
    mode_t mask = ::umask(0);
    ::umask(mask);
    return mask;
}

// Copies the finished file beside the target under a hidden temporary name and renames it
// over the target, so the target is either the old file or the whole new one.
void PutInPlace(const fs::path& source, const fs::path& target, const std::string& kind)
{
    // A bare name such as "out.pdf" has no parent, so the current folder is used. The temporary
    // file has to be in the target's own folder because a rename replaces a file in one step only
    // within one file system.
    fs::path folder = target.parent_path().empty() ? fs::path(".") : target.parent_path();
    std::string pattern = (folder / ("." + target.filename().string() + ".XXXXXX")).string();
    int fd = ::mkstemp(pattern.data());
    if (fd < 0)
        throw OfficeError(OfficeErrorKind::OutputFailed, "Cannot write the " + kind + " file " + target.string());
    ::close(fd);
    std::error_code error;
    fs::copy_file(source, pattern, fs::copy_options::overwrite_existing, error);
    // mkstemp creates the file for its owner alone, so the usual rights are given back: a umask of
    // 022 yields 0644, one of 077 yields 0600. This comes before the rename, so the target appears
    // with its final rights.
    if (!error)
        ::chmod(pattern.c_str(), 0644 & ~CurrentUmask());
    if (!error)
        fs::rename(pattern, target, error);
    // Every step above is skipped once one has failed, so an old target is still untouched here
    // and only the temporary file has to go.
    if (error) {
        fs::remove(pattern, error);
        throw OfficeError(OfficeErrorKind::OutputFailed, "Cannot write the " + kind + " file " + target.string());
    }
}

} // namespace

std::optional<std::string> FindOfficeProgram()
{
    auto isProgram = [](const std::string& path) { return !path.empty() && ::access(path.c_str(), X_OK) == 0; };
    // A value that cannot be executed is passed over without an error, and the search goes on with
    // PATH.
    if (const char* chosen = std::getenv("FOLVANE_SOFFICE"); chosen && isProgram(chosen))
        return std::string(chosen);
    if (const char* pathList = std::getenv("PATH")) {
        std::stringstream folders(pathList);
        std::string folder;
        // Relative and empty PATH entries are skipped, so what runs does not depend on the current
        // folder.
        while (std::getline(folders, folder, ':'))
            if (!folder.empty() && folder[0] == '/' && isProgram(folder + "/soffice"))
                return folder + "/soffice";
    }
    if (isProgram("/usr/lib/libreoffice/program/soffice"))
        return std::string("/usr/lib/libreoffice/program/soffice");
    return std::nullopt;
}

namespace {

// PowerPoint 97 files are OLE compound files, which start with these eight bytes. A newer
// zip-based presentation fails the comparison, as does a file shorter than eight bytes.
bool StartsWithOleSignature(const fs::path& path)
{
    static const unsigned char kOle[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
    std::ifstream in(path, std::ios::binary);
    unsigned char head[8] = {};
    in.read(reinterpret_cast<char*>(head), 8);
    return in.gcount() == 8 && std::equal(std::begin(head), std::end(head), std::begin(kOle));
}

// The filter may carry more than the extension, as in "ppt:MS PowerPoint 97", so the extension of
// the file to look for is kept separately.
struct Conversion {
    const char* filter;         // the --convert-to argument
    const char* extension;      // of the file LibreOffice writes
    const char* kind;           // for messages: "PDF", "PowerPoint"
    bool (*check)(const fs::path&);
};

// One document through LibreOffice into `output`, as `conversion` says.
void Convert(const std::string& document, const std::string& output, const Conversion& conversion,
             const OfficeOptions& options)
{
    std::optional<std::string> program = FindOfficeProgram();
    if (!program)
        throw OfficeError(OfficeErrorKind::NotInstalled, "LibreOffice is not installed");

    std::error_code error;
    // The path must be absolute because it becomes the target of a symbolic link: a relative one
    // would be resolved from the link's folder, not from the current one.
    fs::path input = fs::absolute(document, error);
    if (error || !fs::is_regular_file(input, error))
        throw OfficeError(OfficeErrorKind::LoadFailed, "Cannot read the document " + document);

    // Lives until the function ends, so the result is still there when PutInPlace copies it.
    WorkFolder work;
    const fs::path profile = work.Path() / "profile";
    const fs::path inFolder = work.Path() / "in";
    const fs::path outFolder = work.Path() / "out";
    fs::create_directories(profile / "user", error);
    fs::create_directory(inFolder, error);
    fs::create_directory(outFolder, error);
    {
        // The inner block closes the file before LibreOffice starts and reads it from the profile.
        std::ofstream settings(profile / "user" / "registrymodifications.xcu", std::ios::binary);
        settings << kProfileSettings;
        if (!settings)
            throw OfficeError(OfficeErrorKind::OutputFailed, "Cannot prepare the LibreOffice profile");
    }
    // LibreOffice names its output after the input, so the fixed stem "document" decides the name
    // looked for below: "Report.DOCX" is linked as "document.docx" and comes out as
    // "document.pdf".
    const fs::path linked = inFolder / ("document" + SafeExtension(document));
    fs::create_symlink(input, linked, error);
    if (error)
        throw OfficeError(OfficeErrorKind::LoadFailed, "Cannot read the document " + document);

    // The profile is given as a URL, hence the escaping. Being separate, it lets this run work
    // beside an office the user has open, instead of handing the document over to that one.
    const std::vector<std::string> arguments = {
        "--headless", "--invisible", "--norestore", "--nolockcheck", "--nodefault", "--nologo",
        "-env:UserInstallation=" + FileUrl(profile.string()),
        "--convert-to", conversion.filter, "--outdir", outFolder.string(), linked.string()};
    const fs::path log = work.Path() / "soffice.log";
    RunOutcome outcome = RunInOwnProcessGroup(*program, arguments, log.string(), options.timeout, options.stopFlag);

    const std::string name = fs::path(document).filename().string();
    switch (outcome.result) {
    case RunResult::NotStarted:
        throw OfficeError(OfficeErrorKind::NotInstalled, "LibreOffice could not be started");
    case RunResult::Stopped:
        throw OfficeError(OfficeErrorKind::Stopped, "Stop");
    case RunResult::TimedOut:
        throw OfficeError(OfficeErrorKind::TimedOut,
                          "LibreOffice did not finish converting " + name + " within "
                              + std::to_string(std::chrono::duration_cast<std::chrono::seconds>(options.timeout).count())
                              + " seconds");
    case RunResult::Exited:
        break;
    }
    const fs::path produced = outFolder / (std::string("document.") + conversion.extension);
    // An exit code of 0 alone is not taken as success: the file must also exist and start with the
    // right signature. The checks run in this order so that the signature is read only from a file
    // that is there.
    if (outcome.exitCode != 0 || !fs::is_regular_file(produced, error) || !conversion.check(produced)) {
        std::string said = ReadOutputExcerpt(log);
        throw OfficeError(OfficeErrorKind::LoadFailed, "LibreOffice could not convert " + name + " to "
                                                           + conversion.kind + (said.empty() ? "" : ": " + said));
    }
    PutInPlace(produced, output, conversion.kind);
}

} // namespace

void ConvertToPdf(const std::string& document, const std::string& outputPdf, const OfficeOptions& options)
{
    // The plain "pdf" leaves the choice of export filter to LibreOffice, which picks the one that
    // suits the kind of document.
    Convert(document, outputPdf, Conversion{"pdf", "pdf", "PDF", StartsWithPdfSignature}, options);
}

void ConvertToPpt(const std::string& presentation, const std::string& outputPpt, const OfficeOptions& options)
{
    Convert(presentation, outputPpt, Conversion{"ppt:MS PowerPoint 97", "ppt", "PowerPoint", StartsWithOleSignature},
            options);
}

} // namespace office
