#pragma once

// A reader of one PDF file with poppler's own drawing device kept from page to page, the
// way poppler's pdftoppm draws a file: fonts are read and glyphs drawn once per file,
// not once per page, and the page bitmap is reused instead of made, filled and copied
// anew. Drawing through poppler-cpp builds that device for every page. Only
// platform/pdfl sources include this.

#include "platform/pdfl/PDPageDraw.h"

#include <filesystem>
#include <memory>
#include <optional>

namespace pdfl::detail {

class FileDrawDevice {
public:
    // The device for the file; null when poppler cannot read it (or is not encrypted
    // free), when the page-drawing module cannot be loaded or when it was built without
    // poppler's own drawing API.
    static std::unique_ptr<FileDrawDevice> Open(const std::filesystem::path& file);
    ~FileDrawDevice();
    FileDrawDevice(const FileDrawDevice&) = delete;
    FileDrawDevice& operator=(const FileDrawDevice&) = delete;

    // The planned page of the file, drawn exactly as poppler-cpp's page renderer draws it
    // with the same hints (pixels blue first); valid until the next call. None when the
    // page cannot be drawn.
    std::optional<PDPagePixels> Draw(const PDPageFileDrawing& drawing);

private:
    struct Impl;
    explicit FileDrawDevice(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> m_impl;
};

}  // namespace pdfl::detail
