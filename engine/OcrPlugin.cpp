#include "engine/OcrPlugin.h"

#include "foundation/Log.h"
#include "platform/ocrplugin/OcrLanguageData.h"
#include "platform/ocrplugin/OcrPluginInterface.h"
#include "platform/os/SpecialFolders.h"

#include <algorithm>
#include <dlfcn.h>
#include <filesystem>
#include <map>
#include <memory>

struct OcrPlugin::Entries {
    BrenvikOcrInitialiseFn initialise = nullptr;
    BrenvikOcrRecognizeGlyphFn recognizeGlyph = nullptr;
    BrenvikOcrTerminateFn terminate = nullptr;
    BrenvikOcrConvertDocumentFn convertDocument = nullptr;
    BrenvikOcrRecognizeLineFn recognizeLine = nullptr;  // optional
};

namespace {

// A file as it stands: name, size and time of its last change.
std::string FileStamp(const std::filesystem::path& path)
{
    std::error_code error;
    const auto size = std::filesystem::file_size(path, error);
    if (error) return {};
    const auto time = std::filesystem::last_write_time(path, error);
    if (error) return {};
    return path.filename().string() + ":" + std::to_string(size) + ":" +
           std::to_string(time.time_since_epoch().count()) + ";";
}

// The plug-in and the language data it reads; empty when the library cannot be read.
std::string AnswerVersionOf(const std::string& libraryPath, const std::string& workFolder)
{
    std::string version = FileStamp(libraryPath);
    if (version.empty()) return {};
    version = "interface " + std::to_string(BRENVIK_OCR_INTERFACE_VERSION) + ";" + version;
    if (const auto folder = ocrplugin::LanguageFolder(workFolder)) {
        version += folder->string() + ";";
        for (const std::string& language : ocrplugin::InstalledLanguages(*folder))
            version += FileStamp(*folder / (language + ".traineddata"));
    }
    return version;
}

}  // namespace

std::recursive_mutex& OcrPlugin::Lock()
{
    static std::recursive_mutex lock;
    return lock;
}

std::unique_ptr<OcrPlugin> OcrPlugin::Load(const std::string& libraryPath, const std::string& workFolder,
                                           std::string& error)
{
    const std::lock_guard guard(Lock());
    std::unique_ptr<OcrPlugin> plugin(new OcrPlugin);
    plugin->m_library = ::dlopen(libraryPath.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!plugin->m_library) {
        const char* reason = ::dlerror();
        error = "The OCR plugin could not be loaded: " + std::string(reason ? reason : libraryPath);
        return nullptr;
    }
    auto version = reinterpret_cast<BrenvikOcrInterfaceVersionFn>(
        ::dlsym(plugin->m_library, BRENVIK_OCR_INTERFACE_VERSION_NAME));
    auto entries = std::make_unique<Entries>();
    entries->initialise =
        reinterpret_cast<BrenvikOcrInitialiseFn>(::dlsym(plugin->m_library, BRENVIK_OCR_INITIALISE_NAME));
    entries->recognizeGlyph =
        reinterpret_cast<BrenvikOcrRecognizeGlyphFn>(::dlsym(plugin->m_library, BRENVIK_OCR_RECOGNIZE_GLYPH_NAME));
    entries->terminate =
        reinterpret_cast<BrenvikOcrTerminateFn>(::dlsym(plugin->m_library, BRENVIK_OCR_TERMINATE_NAME));
    entries->convertDocument = reinterpret_cast<BrenvikOcrConvertDocumentFn>(
        ::dlsym(plugin->m_library, BRENVIK_OCR_CONVERT_DOCUMENT_NAME));
    entries->recognizeLine =
        reinterpret_cast<BrenvikOcrRecognizeLineFn>(::dlsym(plugin->m_library, BRENVIK_OCR_RECOGNIZE_LINE_NAME));
    if (!version || !entries->initialise || !entries->recognizeGlyph || !entries->terminate ||
        !entries->convertDocument) {
        error = "The OCR plugin lacks its entry points: " + libraryPath;
        return nullptr;
    }
    if (const int32_t found = version(); found != BRENVIK_OCR_INTERFACE_VERSION) {
        error = "The OCR plugin has interface version " + std::to_string(found) + " instead of " +
                std::to_string(BRENVIK_OCR_INTERFACE_VERSION) + ": " + libraryPath;
        return nullptr;
    }
    if (entries->initialise(workFolder.empty() ? nullptr : workFolder.c_str()) != 0) {
        error = "The OCR plugin could not start its recogniser: " + libraryPath;
        plugin->m_entries = std::move(entries);  // so the destructor ends what started
        return nullptr;
    }
    plugin->m_entries = std::move(entries);
    plugin->m_answerVersion = AnswerVersionOf(libraryPath, workFolder);
    return plugin;
}

OcrPlugin::~OcrPlugin()
{
    const std::lock_guard guard(Lock());
    if (m_entries && m_entries->terminate) {
        m_entries->terminate();
    }
    if (m_library) {
        ::dlclose(m_library);
    }
}

bool OcrPlugin::RecognizeGlyph(const GlyphRequest& request, GlyphRecognitionResult& result)
{
    result.candidates.clear();
    if (request.width <= 0 || request.height <= 0 || request.bytesPerRow < (request.width + 7) / 8 ||
        request.bitmap.size() < static_cast<std::size_t>(request.bytesPerRow) * static_cast<std::size_t>(request.height)) {
        return false;  // the plug-in would read past the bitmap
    }
    BrenvikOcrGlyphRequest record {};
    record.structSize = sizeof record;
    record.bitmap = request.bitmap.data();
    record.width = request.width;
    record.height = request.height;
    record.bytesPerRow = request.bytesPerRow;
    record.source = static_cast<int32_t>(request.source);
    record.baselineOffset = request.baselineOffset;
    const std::lock_guard guard(Lock());
    if (m_entries->recognizeGlyph(&record) != 0) {
        return false;
    }
    const int32_t count = std::clamp(record.candidateCount, 0, BRENVIK_OCR_MAX_CANDIDATES);
    for (int32_t i = 0; i < count; ++i) {
        const BrenvikOcrCandidate& c = record.candidates[i];
        if (c.character == 0 || c.character > 0xFFFF) {
            continue;  // the fonts name characters of the basic plane only
        }
        result.candidates.push_back({static_cast<char16_t>(c.character), c.distance, c.uncertain});
    }
    return !result.candidates.empty();
}

bool OcrPlugin::RecognizeLine(const LineRequest& request, LineRecognitionResult& result)
{
    result.symbols.clear();
    if (!m_entries->recognizeLine || request.width <= 0 || request.height <= 0 ||
        request.pixels.size() < static_cast<std::size_t>(request.width) * static_cast<std::size_t>(request.height)) {
        return false;
    }
    // The record is large (its symbol table): kept off the stack.
    auto record = std::make_unique<BrenvikOcrLineRequest>();
    record->structSize = sizeof(BrenvikOcrLineRequest);
    record->pixels = request.pixels.data();
    record->width = request.width;
    record->height = request.height;
    record->bytesPerRow = request.width;
    const std::lock_guard guard(Lock());
    if (m_entries->recognizeLine(record.get()) != 0) {
        return false;
    }
    const int32_t count = std::clamp(record->symbolCount, 0, BRENVIK_OCR_MAX_LINE_SYMBOLS);
    for (int32_t i = 0; i < count; ++i) {
        const BrenvikOcrLineSymbol& s = record->symbols[i];
        // A character beyond the basic plane still holds its place on the line.
        const char16_t character = s.character == 0 || s.character > 0xFFFF ? u'\uFFFD' : static_cast<char16_t>(s.character);
        result.symbols.push_back({character, s.left, s.right, std::clamp(s.confidence, 0, 100)});
    }
    return !result.symbols.empty();
}

int32_t OcrPlugin::ConvertDocument(BrenvikOcrDocumentRequest& request)
{
    request.structSize = sizeof request;
    return m_entries->convertDocument(&request);
}

namespace {

// The process's plug-ins by library path, and the paths that failed to load (both under
// the OCR lock).
struct LoadedPlugins {
    std::map<std::string, std::unique_ptr<OcrPlugin>> plugins;
    std::map<std::string, bool> failed;
};

LoadedPlugins& Loaded()
{
    // Loaded plug-ins stay loaded for the life of the process (never unloaded at exit,
    // when the library's own state may already be gone).
    static auto& loaded = *new LoadedPlugins;
    return loaded;
}

}  // namespace

OcrPlugin* SharedOcrPlugin(const OcrPluginPaths& paths)
{
    const std::lock_guard guard(OcrPlugin::Lock());
    LoadedPlugins& loaded = Loaded();
    if (auto found = loaded.plugins.find(paths.library); found != loaded.plugins.end()) {
        return found->second.get();
    }
    if (loaded.failed.count(paths.library)) {
        return nullptr;
    }
    std::string error;
    auto plugin = OcrPlugin::Load(paths.library, paths.workFolder, error);
    if (!plugin) {
        Log("%s\n", error.c_str());
        loaded.failed[paths.library] = true;
        return nullptr;
    }
    return (loaded.plugins[paths.library] = std::move(plugin)).get();
}

const std::optional<OcrPluginPaths>& OcrGlyphRecognizer::Paths()
{
    if (!m_askedPaths) {
        m_askedPaths = true;
        if (m_paths) m_pluginPaths = m_paths();
    }
    return m_pluginPaths;
}

OcrPlugin* OcrGlyphRecognizer::Plugin()
{
    if (!m_asked) {
        m_asked = true;
        if (const auto& paths = Paths()) {
            m_plugin = SharedOcrPlugin(*paths);
        }
        // Answers are kept only under the version of the plug-in that gave them: none when
        // it failed to load, none when its files changed since the version was read.
        if (m_askedVersion && (!m_plugin || m_plugin->AnswerVersion() != m_answerVersion))
            m_answerVersion.clear();
    }
    return m_plugin;
}

bool OcrGlyphRecognizer::RecognizeGlyph(const GlyphRequest& request, GlyphRecognitionResult& result)
{
    const std::lock_guard guard(OcrPlugin::Lock());
    OcrPlugin* plugin = Plugin();
    return plugin && plugin->RecognizeGlyph(request, result);
}

bool OcrGlyphRecognizer::RecognizeLine(const LineRequest& request, LineRecognitionResult& result)
{
    const std::lock_guard guard(OcrPlugin::Lock());
    OcrPlugin* plugin = Plugin();
    return plugin && plugin->RecognizeLine(request, result);
}

GlyphAnswerKeeping OcrGlyphRecognizer::AnswerKeeping()
{
    const std::lock_guard guard(OcrPlugin::Lock());
    if (!m_askedVersion) {
        m_askedVersion = true;
        // Loading the plug-in takes most of a second; a font whose answers are all kept
        // needs none of it. The version names the same files the loaded plug-in would
        // name, so it is read from them. A plug-in that failed to load in this process
        // keeps nothing.
        if (const auto& paths = Paths()) {
            const LoadedPlugins& loaded = Loaded();
            if (const auto found = loaded.plugins.find(paths->library); found != loaded.plugins.end())
                m_answerVersion = found->second->AnswerVersion();
            else if (!loaded.failed.count(paths->library))
                m_answerVersion = AnswerVersionOf(paths->library, paths->workFolder);
        }
    }
    if (m_answerVersion.empty()) return {};
    return {std::filesystem::path(os::GetCacheFolder()) / "Folvane" / "recognised-glyphs", m_answerVersion};
}
