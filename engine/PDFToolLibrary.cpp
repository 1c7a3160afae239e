/*
 * Loads a plug-in library of PDF tools at run time and runs its tools on files. Loading either
 * finds the entry points and the expected interface version or throws, so a set m_entries means
 * that the tools can be called. Each tool method turns its settings into key and value texts for
 * Run, which packs them into one block, calls the tool by its index and translates the status into
 * a result. A tool's failure comes back in that result, whereas failures to load or free are
 * thrown.
 */
#include "engine/PDFToolLibrary.h"

#include "foundation/Log.h"
#include "foundation/ResourceStrings.h"
#include "foundation/TextConversions.h"
#include "platform/os/SpecialFolders.h"
#include "platform/pdftoolsplugin/PdfToolsPluginInterface.h"

#include <array>
#include <cstdio>
#include <dlfcn.h>
#include <filesystem>
#include <stdexcept>
#include <string.h>

namespace {

// The values index kEntryNames, kToolImages and Entries::tools alike, so a new tool goes before
// kToolCount and needs its entry at the same position in both tables. A forgotten entry still
// compiles and is left null or zero.
enum Tool { kWatermark, kBookmark, kStamp, kAttachment, kSign, kToolCount };

// Looked up in this order; the first missing one ends the load.
constexpr std::array<const char*, kToolCount> kEntryNames = {
    MOLVIRA_WATERMARK_TOOL_NAME, MOLVIRA_BOOKMARK_TOOL_NAME, MOLVIRA_STAMP_TOOL_NAME,
    MOLVIRA_ATTACHMENT_TOOL_NAME, MOLVIRA_SIGN_TOOL_NAME,
};
// The picture of each tool in the program, handed to the plug-in in the tool record.
constexpr std::array<int32_t, kToolCount> kToolImages = {317, 318, 327, 333, 334};

constexpr const char* kLoadFailure = "Could not load Molvira.dll";
constexpr const char* kFreeFailure = "Could not free Molvira.dll";

// The part after the last slash: "/a/b.pdf" gives "b.pdf", a path without a slash comes back
// whole, and one ending in a slash gives an empty text.
std::u16string FileName(const std::u16string& path)
{
    const std::size_t slash = path.find_last_of(u'/');
    return slash == std::u16string::npos ? path : path.substr(slash + 1);
}

// The mask drops the top byte, which keeps the text at six digits and within the buffer:
// 0xFF0A0B0C becomes "0A0B0C".
std::u16string Hex(uint32_t colour)
{
    char text[8];
    std::snprintf(text, sizeof text, "%06X", colour & 0xFFFFFFu);
    return Utf8ToUtf16(text);
}

std::u16string Decimal(int value) { return Utf8ToUtf16(std::to_string(value)); }

} // namespace

// Filled completely before it is stored in m_entries, so code that finds m_entries set needs no
// null checks on the single pointers. They point into the loaded library and must not outlive it.
struct PDFToolLibrary::Entries {
    MolviraLastResultFn lastResult = nullptr;
    std::array<MolviraToolFn, kToolCount> tools {};
};

std::string PDFToolLibrary::DefaultPath() { return os::GetProgramFolder() + "/" MOLVIRA_PLUGIN_FILE; }

PDFToolLibrary::PDFToolLibrary(const std::string& libraryPath)
{
    // RTLD_NOW makes a plug-in with unresolved functions fail here instead of in the middle of a
    // tool; RTLD_LOCAL keeps its symbols from being used by libraries loaded later.
    m_library = ::dlopen(libraryPath.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!m_library) {
        // Reading dlerror also clears it, so the text is fetched once and kept.
        const char* reason = ::dlerror();
        Log("The PDF tools plugin could not be loaded: %s\n", reason ? reason : libraryPath.c_str());
        throw std::runtime_error(kLoadFailure);
    }
    auto entries = std::make_unique<Entries>();
    auto version = reinterpret_cast<MolviraInterfaceVersionFn>(::dlsym(m_library, MOLVIRA_INTERFACE_VERSION_NAME));
    entries->lastResult = reinterpret_cast<MolviraLastResultFn>(::dlsym(m_library, MOLVIRA_LAST_RESULT_NAME));
    bool complete = version && entries->lastResult;
    for (std::size_t i = 0; complete && i < kEntryNames.size(); ++i) {
        entries->tools[i] = reinterpret_cast<MolviraToolFn>(::dlsym(m_library, kEntryNames[i]));
        complete = entries->tools[i] != nullptr;
    }
    // The version is asked for only when the entry points were all found, as the pointer to that
    // function may be null otherwise.
    std::string problem;
    if (!complete)
        problem = "The PDF tools plugin lacks its entry points: " + libraryPath;
    else if (const int32_t found = version(); found != MOLVIRA_INTERFACE_VERSION)
        problem = "The PDF tools plugin has interface version " + std::to_string(found) + " instead of " +
                  std::to_string(MOLVIRA_INTERFACE_VERSION) + ": " + libraryPath;
    if (!problem.empty()) {
        Log("%s\n", problem.c_str());
        ::dlclose(m_library);
        // The destructor does not run for an object whose constructor throws, so the library has
        // to be closed here.
        m_library = nullptr;
        throw std::runtime_error(kLoadFailure);
    }
    m_entries = std::move(entries);
}

// A null return means the program goes on without these tools. Only runtime_error is caught;
// running out of memory, for one, still reaches the caller.
std::unique_ptr<PDFToolLibrary> PDFToolLibrary::LoadIfPresent(const std::string& libraryPath)
{
    try {
        return std::make_unique<PDFToolLibrary>(libraryPath);
    } catch (const std::runtime_error&) {
        Log("The watermark, bookmark, stamp, attachment and signature tools are not offered\n");
        return nullptr;
    }
}

PDFToolLibrary::~PDFToolLibrary()
{
    // An exception leaving a destructor would end the program, so a failed unload is only logged
    // here. Callers who need to know call Unload themselves.
    try {
        Unload();
    } catch (const std::exception& error) {
        Log("%s\n", error.what());
    }
}

void PDFToolLibrary::Unload()
{
    if (!m_library)
        return;
    // The pointers go before the library they point into, and m_library is cleared before the
    // close. Even if dlclose fails, a second call, such as the destructor's, returns at once.
    m_entries.reset();
    void* library = m_library;
    m_library = nullptr;
    if (::dlclose(library) != 0) {
        const char* reason = ::dlerror();
        Log("The PDF tools plugin could not be freed: %s\n", reason ? reason : "");
        throw std::runtime_error(kFreeFailure);
    }
}

// The tool number is used as an index unchecked and must be below kToolCount. fileInMessages is
// the tool's further input file, named in the messages about that file.
PDFToolResult PDFToolLibrary::Run(int tool, const std::u16string& source, const std::u16string& output,
                                  const Pairs& pairs, const std::u16string& fileInMessages)
{
    PDFToolResult result;
    if (!m_entries) {
        result.message = Utf8ToUtf16(kLoadFailure);
        return result;
    }
    // The request block: "key=value" texts ended by a zero each, then one more zero. A
    // value holding a zero would cut the block short, so it is refused here.
    std::u16string block;
    bool clean = true;
    auto add = [&](const char* key, const std::u16string& value) {
        clean = clean && value.find(u'\0') == std::u16string::npos;
        block += Utf8ToUtf16(key);
        block += u'=';
        block += value;
        block += u'\0';
    };
    add("source", source);
    add("output", output);
    for (const auto& [key, value] : pairs)
        add(key, value);
    // With source "a", output "b" and no pairs, the block is "source=a", zero, "output=b", zero,
    // and this last zero.
    block += u'\0';

    // Stands when the request is refused before any call, and ends in the default case below.
    int32_t status = MOLVIRA_BAD_REQUEST;
    std::array<char, 1024> message {};
    if (clean) {
        PDFToolParams params {};
        params.toolImage = kToolImages[static_cast<std::size_t>(tool)];
        params.reserved1 = 76;
        // Points into block, which must stay unchanged until the tool has returned.
        params.request = block.c_str();
        m_entries->tools[static_cast<std::size_t>(tool)](&params);
        // The outcome is fetched by this second call, so it has to follow the tool directly,
        // before another tool runs.
        status = m_entries->lastResult(message.data(), static_cast<int32_t>(message.size()));
    } else {
        std::snprintf(message.data(), message.size(), "a request value holds a zero character");
    }
    // The block may hold the certificate's password.
    ::explicit_bzero(block.data(), block.size() * sizeof(char16_t));

    // The plug-in's texts name files and reasons, never a password.
    Log("[pdf tools] %s\n", message.data());
    // The plug-in's own text goes into detail whatever the status; message is set only on failure.
    result.detail = message.data();
    switch (status) {
    case MOLVIRA_OK:
        result.success = true;
        break;
    case MOLVIRA_SOURCE_ENCRYPTED:
        result.message = FormatResString(33, FileName(source));
        break;
    case MOLVIRA_SOURCE_UNREADABLE:
        result.message = FormatResString(18, source);
        break;
    case MOLVIRA_INPUT_FILE:
        result.message = FormatResString(18, fileInMessages);
        break;
    case MOLVIRA_CERTIFICATE:
        result.message = FormatString(u"Could not load the certificate %1.", fileInMessages);
        break;
    case MOLVIRA_OUTPUT_UNWRITABLE:
        result.message = FormatString(u"Could not write file %1", output);
        break;
    case MOLVIRA_ALREADY_SIGNED:
        result.message = FormatString(u"%1 is signed already; signing it again would break that signature.",
                                      FileName(source));
        break;
    // Takes in refused requests and any status not listed above.
    default:
        result.message = u"Failed.";
        break;
    }
    return result;
}

PDFToolResult PDFToolLibrary::RunWatermarkTool(const std::u16string& source, const std::u16string& output,
                                               const WatermarkSettings& settings)
{
    return Run(kWatermark, source, output,
               {{"text", settings.text},
                {"size", Decimal(settings.fontSize)},
                {"opacity", Decimal(settings.opacity)},
                {"rotation", Decimal(settings.rotation)},
                {"color", Hex(settings.colour)},
                {"behind", settings.behind ? u"1" : u"0"},
                {"pages", settings.pages}});
}

PDFToolResult PDFToolLibrary::RunBookmarkTool(const std::u16string& source, const std::u16string& output,
                                              const BookmarkSettings& settings)
{
    return Run(kBookmark, source, output, {{"title", settings.title}, {"page", Decimal(settings.page)}});
}

PDFToolResult PDFToolLibrary::RunStampTool(const std::u16string& source, const std::u16string& output,
                                           const StampSettings& settings)
{
    // Indexed by the value of settings.position, so the order must match that type: 0 is
    // "top-left", 4 is "center", and nothing beyond 4 is allowed.
    static constexpr std::array<const char16_t*, 5> kPositions = {u"top-left", u"top-right", u"bottom-left",
                                                                  u"bottom-right", u"center"};
    return Run(kStamp, source, output,
               {{"text", settings.text},
                {"position", kPositions[static_cast<std::size_t>(settings.position)]},
                {"color", Hex(settings.colour)},
                {"pages", settings.pages}});
}

PDFToolResult PDFToolLibrary::RunAttachmentTool(const std::u16string& source, const std::u16string& output,
                                                const AttachmentSettings& settings)
{
    // The file is passed twice: in the request for the tool to read, and again for Run to name if
    // it cannot be used.
    return Run(kAttachment, source, output, {{"file", settings.file}, {"description", settings.description}},
               settings.file);
}

PDFToolResult PDFToolLibrary::RunSignTool(const std::u16string& source, const std::u16string& output,
                                          const SignSettings& settings)
{
    // A named local, unlike in the other tools, so that its texts can be overwritten after the
    // call.
    Pairs pairs = {{"certificate", settings.certificate},
                   {"password", settings.password},
                   {"reason", settings.reason},
                   {"location", settings.location},
                   {"name", settings.name}};
    PDFToolResult result = Run(kSign, source, output, pairs, settings.certificate);
    // A plain memset on texts about to be destroyed could be optimised away; explicit_bzero is
    // not. The length is in bytes, hence the factor. The caller's settings are left as they are.
    for (auto& [key, value] : pairs)
        ::explicit_bzero(value.data(), value.size() * sizeof(char16_t));
    return result;
}
