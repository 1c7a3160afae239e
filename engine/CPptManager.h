#pragma once

// The PowerPoint export: one slide per page, each holding the page's picture fitted
// onto the slide, with the slides' background colour and advance settings. The
// presentation is written as an OpenDocument presentation in a private work folder and
// turned into a PowerPoint 97-2003 file by LibreOffice run headless with a profile of its
// own (so a presentation the user has open is never touched); the file appears under the
// output name only when complete. One manager per output file, on the converting thread.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>

struct PptExportParams {
    // Writes the picture of slide `page` (1-based) as a JPEG file and puts its path into
    // `picturePath`; false when it fails or the user pressed Stop.
    bool (*render)(void* userData, int page, std::u16string& picturePath) = nullptr;
    std::u16string outputPath;
    int pageCount = 0;
    void* userData = nullptr;
    int orientation = 1;             // 1 landscape, 2 portrait
    std::int32_t backgroundColor = 0;  // 0x00BBGGRR
    int advanceMode = 1;             // 1 on click, 2 after the time, 3 neither, 4 both
    float advanceSeconds = 0;
};

class CPptManager {
public:
    CPptManager();
    ~CPptManager();
    CPptManager(const CPptManager&) = delete;
    CPptManager& operator=(const CPptManager&) = delete;

    // 1 when the presentation was written, 0 when a picture could not be made (or Stop
    // was pressed) or LibreOffice failed (GetLastError says why; nothing is written).
    // Throws std::runtime_error when LibreOffice is not installed.
    int ImagesToPpt(const PptExportParams& params);
    const std::string& GetLastError() const { return m_lastError; }
    // How long LibreOffice may take for the whole presentation (default: three minutes,
    // plus five seconds a slide).
    void SetTimeout(std::chrono::milliseconds timeout) { m_timeout = timeout; }

    // A picture's size in points from its pixels and resolution, as a picture object
    // measures it: HIMETRIC units times 0.03779575175750246, truncated.
    static int PictureSide(int pixels, int dpi);
    // Where a picture of width x height points goes on the slide: scaled to the slide's
    // width (wide pictures) or height (tall ones), scaled again when still too large, and
    // centred across the side that is left over.
    struct Placement {
        double left = 0;
        double top = 0;
        double width = 0;
        double height = 0;
    };
    static Placement FitPicture(double width, double height, int slideWidth, int slideHeight);

private:
    std::filesystem::path m_folder;  // private work folder (mode 0700)
    std::string m_lastError;
    std::chrono::milliseconds m_timeout{0};
};
