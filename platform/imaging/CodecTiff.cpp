// TIFF through libtiff over a file in memory: any page read as RGBA, pages written as
// RGB with deflate compression (bilevel pages with CCITT group 4).

#include "platform/imaging/internal/Codecs.h"

#include <tiffio.h>

#include <algorithm>
#include <cstring>

namespace imaging::codec {

namespace {

struct MemoryFile {
    const std::uint8_t* readData = nullptr;
    std::vector<std::uint8_t>* writeData = nullptr;
    std::size_t size = 0;
    std::size_t position = 0;

    std::size_t Size() const { return writeData ? writeData->size() : size; }
};

tmsize_t ReadProc(thandle_t handle, void* buffer, tmsize_t count)
{
    auto* file = static_cast<MemoryFile*>(handle);
    const std::size_t total = file->Size();
    if (count <= 0 || file->position >= total)
        return 0;
    const std::size_t n = std::min<std::size_t>(static_cast<std::size_t>(count), total - file->position);
    const std::uint8_t* data = file->writeData ? file->writeData->data() : file->readData;
    std::memcpy(buffer, data + file->position, n);
    file->position += n;
    return static_cast<tmsize_t>(n);
}

tmsize_t WriteProc(thandle_t handle, void* buffer, tmsize_t count)
{
    auto* file = static_cast<MemoryFile*>(handle);
    if (file->writeData == nullptr || count < 0)
        return -1;
    const std::size_t end = file->position + static_cast<std::size_t>(count);
    if (end > file->writeData->size())
        file->writeData->resize(end);
    std::memcpy(file->writeData->data() + file->position, buffer, static_cast<std::size_t>(count));
    file->position = end;
    return count;
}

toff_t SeekProc(thandle_t handle, toff_t offset, int whence)
{
    auto* file = static_cast<MemoryFile*>(handle);
    std::size_t base = 0;
    if (whence == SEEK_CUR)
        base = file->position;
    else if (whence == SEEK_END)
        base = file->Size();
    file->position = base + static_cast<std::size_t>(offset);
    return file->position;
}

int CloseProc(thandle_t) { return 0; }
toff_t SizeProc(thandle_t handle) { return static_cast<MemoryFile*>(handle)->Size(); }
int MapProc(thandle_t, void**, toff_t*) { return 0; }
void UnmapProc(thandle_t, void*, toff_t) {}

// libtiff reports through global handlers; keep them quiet (the caller logs).
void Quiet(const char*, const char*, va_list) {}

struct TiffGuard {
    TIFF* tiff = nullptr;
    ~TiffGuard()
    {
        if (tiff != nullptr)
            TIFFClose(tiff);
    }
};

TIFF* OpenMemory(MemoryFile& file, const char* mode)
{
    TIFFSetErrorHandler(Quiet);
    TIFFSetWarningHandler(Quiet);
    return TIFFClientOpen("memory", mode, &file, ReadProc, WriteProc, SeekProc, CloseProc, SizeProc, MapProc, UnmapProc);
}

bool IsBlackAndWhite(const CxImage& image)
{
    if (image.GetBpp() != 1)
        return false;
    const RGBQUAD a = image.GetPaletteColor(0);
    const RGBQUAD b = image.GetPaletteColor(1);
    return a == RGBQUAD{0, 0, 0, 0} && b == RGBQUAD{255, 255, 255, 0};
}

}  // namespace

int CountTiffPages(std::span<const std::uint8_t> bytes)
{
    MemoryFile file{bytes.data(), nullptr, bytes.size(), 0};
    TiffGuard guard{OpenMemory(file, "rm")};
    if (guard.tiff == nullptr)
        return 0;
    int pages = 0;
    do {
        ++pages;
    } while (pages < 65536 && TIFFReadDirectory(guard.tiff));
    return pages;
}

bool DecodeTiff(std::span<const std::uint8_t> bytes, int frame, CxImage& image, std::string& error)
{
    MemoryFile file{bytes.data(), nullptr, bytes.size(), 0};
    TiffGuard guard{OpenMemory(file, "rm")};
    if (guard.tiff == nullptr) {
        error = "TIFF cannot be opened";
        return false;
    }
    if (frame < 0 || !TIFFSetDirectory(guard.tiff, static_cast<tdir_t>(frame))) {
        error = "TIFF page missing";
        return false;
    }
    std::uint32_t width = 0, height = 0;
    TIFFGetField(guard.tiff, TIFFTAG_IMAGEWIDTH, &width);
    TIFFGetField(guard.tiff, TIFFTAG_IMAGELENGTH, &height);
    if (!SizeAllowed(width, height, 32)) {
        error = "TIFF size out of range";
        return false;
    }
    std::vector<std::uint32_t> raster(static_cast<std::size_t>(width) * height);
    if (!TIFFReadRGBAImageOriented(guard.tiff, width, height, raster.data(), ORIENTATION_BOTLEFT, 0)) {
        error = "TIFF page cannot be decoded";
        return false;
    }
    if (!image.Create(static_cast<int>(width), static_cast<int>(height), 24)) {
        error = image.GetLastError();
        return false;
    }
    const bool alpha = std::any_of(raster.begin(), raster.end(), [](std::uint32_t p) { return TIFFGetA(p) != 255; });
    if (alpha)
        image.AlphaCreate();
    for (std::uint32_t y = 0; y < height; ++y) {
        std::uint8_t* dst = image.Row(static_cast<int>(y));
        for (std::uint32_t x = 0; x < width; ++x) {
            const std::uint32_t p = raster[static_cast<std::size_t>(y) * width + x];
            dst[3 * x] = static_cast<std::uint8_t>(TIFFGetB(p));
            dst[3 * x + 1] = static_cast<std::uint8_t>(TIFFGetG(p));
            dst[3 * x + 2] = static_cast<std::uint8_t>(TIFFGetR(p));
            if (alpha)
                image.AlphaSet(static_cast<int>(x), static_cast<int>(y), static_cast<std::uint8_t>(TIFFGetA(p)));
        }
    }
    float xres = 0, yres = 0;
    if (TIFFGetField(guard.tiff, TIFFTAG_XRESOLUTION, &xres) && xres > 0)
        image.SetXDPI(static_cast<int>(xres + 0.5f));
    if (TIFFGetField(guard.tiff, TIFFTAG_YRESOLUTION, &yres) && yres > 0)
        image.SetYDPI(static_cast<int>(yres + 0.5f));
    return true;
}

bool EncodeTiff(std::span<const CxImage* const> pages, std::vector<std::uint8_t>& out, std::string& error)
{
    out.clear();
    MemoryFile file{nullptr, &out, 0, 0};
    TiffGuard guard{OpenMemory(file, "w")};
    if (guard.tiff == nullptr) {
        error = "TIFF cannot be started";
        return false;
    }
    TIFF* tiff = guard.tiff;
    for (std::size_t page = 0; page < pages.size(); ++page) {
        const CxImage& image = *pages[page];
        const int width = image.GetWidth();
        const int height = image.GetHeight();
        const bool bilevel = IsBlackAndWhite(image);
        TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, static_cast<std::uint32_t>(width));
        TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, static_cast<std::uint32_t>(height));
        TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
        TIFFSetField(tiff, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
        TIFFSetField(tiff, TIFFTAG_XRESOLUTION, static_cast<float>(image.GetXDPI()));
        TIFFSetField(tiff, TIFFTAG_YRESOLUTION, static_cast<float>(image.GetYDPI()));
        if (pages.size() > 1) {
            TIFFSetField(tiff, TIFFTAG_SUBFILETYPE, FILETYPE_PAGE);
            TIFFSetField(tiff, TIFFTAG_PAGENUMBER, static_cast<std::uint16_t>(page), static_cast<std::uint16_t>(pages.size()));
        }
        std::vector<std::uint8_t> line;
        if (bilevel) {
            TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, 1);
            TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, 1);
            TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
            TIFFSetField(tiff, TIFFTAG_COMPRESSION, COMPRESSION_CCITTFAX4);
            line.resize(static_cast<std::size_t>((width + 7) / 8));
        } else {
            TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, 8);
            TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, 3);
            TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
            TIFFSetField(tiff, TIFFTAG_COMPRESSION, COMPRESSION_ADOBE_DEFLATE);
            line.resize(static_cast<std::size_t>(width) * 3);
        }
        TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, TIFFDefaultStripSize(tiff, 0));
        for (int row = 0; row < height; ++row) {
            const int y = height - 1 - row;
            if (bilevel) {
                std::memcpy(line.data(), image.Row(y), line.size());
            } else {
                for (int x = 0; x < width; ++x) {
                    const RGBQUAD c = image.GetPixelColor(x, y);
                    line[3 * static_cast<std::size_t>(x)] = c.red;
                    line[3 * static_cast<std::size_t>(x) + 1] = c.green;
                    line[3 * static_cast<std::size_t>(x) + 2] = c.blue;
                }
            }
            if (TIFFWriteScanline(tiff, line.data(), static_cast<std::uint32_t>(row), 0) < 0) {
                error = "TIFF row cannot be written";
                return false;
            }
        }
        if (!TIFFWriteDirectory(tiff)) {
            error = "TIFF page cannot be written";
            return false;
        }
    }
    TIFFClose(tiff);
    guard.tiff = nullptr;
    return !out.empty();
}

}  // namespace imaging::codec
