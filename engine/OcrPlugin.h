#pragma once
// The OCR plug-in as the engine sees it: a shared library of ours, loaded by path, checked
// for the interface version it implements and entered through its named functions.
//
// One plug-in is loaded per process and stays loaded. Loading it and every glyph
// recognition happen under the program-wide OCR lock, so conversions on several worker
// threads call the recogniser one after the other.

#include "pdfmodel/fonts/GlyphRecognitionBridge.h"

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

struct BrenvikOcrDocumentRequest;

class OcrPlugin {
public:
    // The program-wide OCR lock (re-entered when a recognition has to load the plug-in).
    static std::recursive_mutex& Lock();

    // Loads the plug-in at libraryPath and starts its recogniser with workFolder. Nothing,
    // with the reason in `error`, when the library cannot be loaded, lacks an entry point,
    // implements another interface version or cannot start.
    static std::unique_ptr<OcrPlugin> Load(const std::string& libraryPath, const std::string& workFolder,
                                           std::string& error);

    OcrPlugin(const OcrPlugin&) = delete;
    OcrPlugin& operator=(const OcrPlugin&) = delete;
    ~OcrPlugin();

    // Recognises one glyph bitmap; true when the plug-in found candidates.
    bool RecognizeGlyph(const GlyphRequest& request, GlyphRecognitionResult& result);
    // Reads one line of glyphs; false when the plug-in has no line reading or read nothing.
    bool RecognizeLine(const LineRequest& request, LineRecognitionResult& result);

    // Converts a whole scanned document (the request's callbacks come back on this
    // thread). Runs without the OCR lock: glyph recognition of other workers goes on.
    // Returns the plug-in's result code.
    int32_t ConvertDocument(BrenvikOcrDocumentRequest& request);

    // Names this plug-in and the language data it reads (their files' sizes and times):
    // while it stays the same, a glyph picture gets the same answer.
    const std::string& AnswerVersion() const { return m_answerVersion; }

private:
    OcrPlugin() = default;
    std::string m_answerVersion;
    struct Entries;
    void* m_library = nullptr;
    std::unique_ptr<Entries> m_entries;
};

// Where the plug-in and its work folder are, as the document answers it (UTF-8 paths).
struct OcrPluginPaths {
    std::string workFolder;
    std::string library;
};

// The process's plug-in at paths.library, loaded on first use and kept loaded until the
// process ends; null (logged once) when it cannot be loaded.
OcrPlugin* SharedOcrPlugin(const OcrPluginPaths& paths);

// Glyph recognition for the fonts of one document through the process's plug-in. The path
// provider is asked once, when the first glyph needs the plug-in; when it has no answer
// (the plug-in is missing or the user declined it) every glyph stays unrecognised.
class OcrGlyphRecognizer final : public GlyphRecognitionBridge {
public:
    using PathProvider = std::function<std::optional<OcrPluginPaths>()>;
    explicit OcrGlyphRecognizer(PathProvider paths) : m_paths(std::move(paths)) {}

    bool RecognizeGlyph(const GlyphRequest& request, GlyphRecognitionResult& result) override;
    bool RecognizeLine(const LineRequest& request, LineRecognitionResult& result) override;
    // The plug-in's answers are kept in the user's cache folder, "Folvane/recognised-glyphs",
    // under the version the plug-in would give once loaded, read without loading it.
    GlyphAnswerKeeping AnswerKeeping() override;

private:
    const std::optional<OcrPluginPaths>& Paths();
    OcrPlugin* Plugin();
    PathProvider m_paths;
    bool m_askedPaths = false;
    std::optional<OcrPluginPaths> m_pluginPaths;
    bool m_asked = false;
    OcrPlugin* m_plugin = nullptr;
    bool m_askedVersion = false;
    std::string m_answerVersion;
};
