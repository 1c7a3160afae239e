#pragma once
// The binding of the outside PDF tools: a plug-in of ours (a shared library beside the
// program) that adds a watermark, a bookmark, a stamp, an attachment or a signature to a
// PDF file. The binding loads it by path, checks the interface version it implements and
// calls one tool entry per request.
//
// The tools are offered only when the plug-in loads: LoadIfPresent answers nothing
// otherwise. Every Run call reads `source` and writes `output` (never the source itself)
// completely or not at all, and may be made from any thread, also several at once; long
// documents take a while, so callers with a window run them on a worker thread.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// A text drawn large and see-through across pages.
struct WatermarkSettings {
    std::u16string text;
    int fontSize = 0;            // points; 0 = as large as fits the page
    int opacity = 30;            // percent, 1..100
    int rotation = 45;           // degrees counter-clockwise, -360..360
    uint32_t colour = 0x808080;  // 0xRRGGBB
    bool behind = false;         // under the page content instead of over it
    std::u16string pages;        // a page list such as "1-3, 5"; empty = every page
};

// A new last top-level bookmark that opens a page.
struct BookmarkSettings {
    std::u16string title;
    int page = 1;  // 1-based
};

enum class StampPosition { TopLeft, TopRight, BottomLeft, BottomRight, Center };

// A framed text stamp annotation.
struct StampSettings {
    std::u16string text;
    StampPosition position = StampPosition::TopRight;
    uint32_t colour = 0xCC0000;
    std::u16string pages;  // empty = every page
};

// A file embedded in the document.
struct AttachmentSettings {
    std::u16string file;
    std::u16string description;
};

// A signature over the whole document with the user's certificate and key: a PKCS#12
// file, or a PEM file holding both. The password is used for that file only; it is never
// logged or kept.
struct SignSettings {
    std::u16string certificate;
    std::u16string password;
    std::u16string reason;
    std::u16string location;
    std::u16string name;  // signer shown; empty = the certificate's common name
};

// The outcome of one tool: on failure a message for the user; `detail` is the plug-in's
// own account (UTF-8, as logged; never a password).
struct PDFToolResult {
    bool success = false;
    std::u16string message;
    std::string detail;
};

class PDFToolLibrary {
public:
    // The plug-in's path in the program folder.
    static std::string DefaultPath();

    // Loads the plug-in and finds its entry points; std::runtime_error("Could not load
    // Molvira.dll") when the library does not load, lacks an entry point or implements
    // another interface version (the reason goes to the log).
    explicit PDFToolLibrary(const std::string& libraryPath = DefaultPath());
    // As the constructor, but nothing (logged) when the plug-in cannot be loaded.
    static std::unique_ptr<PDFToolLibrary> LoadIfPresent(const std::string& libraryPath = DefaultPath());

    // Frees the plug-in; a failure is logged.
    ~PDFToolLibrary();
    PDFToolLibrary(const PDFToolLibrary&) = delete;
    PDFToolLibrary& operator=(const PDFToolLibrary&) = delete;

    // Frees the plug-in now; std::runtime_error("Could not free Molvira.dll") when that
    // fails. The Run calls must not be used afterwards.
    void Unload();

    PDFToolResult RunWatermarkTool(const std::u16string& source, const std::u16string& output,
                                   const WatermarkSettings& settings);
    PDFToolResult RunBookmarkTool(const std::u16string& source, const std::u16string& output,
                                  const BookmarkSettings& settings);
    PDFToolResult RunStampTool(const std::u16string& source, const std::u16string& output,
                               const StampSettings& settings);
    PDFToolResult RunAttachmentTool(const std::u16string& source, const std::u16string& output,
                                    const AttachmentSettings& settings);
    PDFToolResult RunSignTool(const std::u16string& source, const std::u16string& output,
                              const SignSettings& settings);

private:
    struct Entries;
    using Pairs = std::vector<std::pair<const char*, std::u16string>>;
    PDFToolResult Run(int tool, const std::u16string& source, const std::u16string& output, const Pairs& pairs,
                      const std::u16string& fileInMessages = {});

    void* m_library = nullptr;
    std::unique_ptr<Entries> m_entries;
};
