// TIFF through libtiff over a file in memory: any page read as RGBA; pages written as
// black and white, 8-bit gray or RGB, compressed as their option asks (by default CCITT
// Group 4 for black and white, Deflate otherwise).

#include "platform/imaging/internal/Codecs.h"
#include "platform/imaging/TiffLibrary.h"

#include <algorithm>
#include <cstring>
#include <memory>

namespace imaging::codec {

namespace {

// Reads and writes TIFF by handing libtiff a set of callbacks that act on a byte buffer with a
// current position. Decoding and page counting open the caller's bytes for reading; encoding opens
// a growing vector for writing, and one shared routine puts each page into it. A guard owns the
// open handle and keeps the loaded library alive as long as the handle. The buffer record must
// stay at one address and outlive the handle, since libtiff keeps a pointer to it. Output is
// complete only once the handle is closed.
struct MemoryFile {
    const std::uint8_t* readData = nullptr;
    std::vector<std::uint8_t>* writeData = nullptr;
    std::size_t size = 0;
    std::size_t position = 0;

    // While writing, the vector's present length is the file's length, and the size field is
    // ignored.
    std::size_t Size() const { return writeData ? writeData->size() : size; }
};

// Gives what is left when less than count remains: at position 90 of 100 bytes, a request for 20
// gets 10 and the next one gets 0.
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

// Overwrites or extends at the current position, as libtiff goes back to patch offsets in what it
// has already written. A file opened for reading has no vector, so the write is refused with -1.
tmsize_t WriteProc(thandle_t handle, void* buffer, tmsize_t count)
{
    auto* file = static_cast<MemoryFile*>(handle);
    if (file->writeData == nullptr || count < 0)
        return -1;
    const std::size_t end = file->position + static_cast<std::size_t>(count);
    // Growing fills any gap left by a seek past the end with zeros: 4 bytes at position 10 of an
    // 8-byte file make it 14 long, bytes 8 and 9 zero.
    if (end > file->writeData->size())
        file->writeData->resize(end);
    std::memcpy(file->writeData->data() + file->position, buffer, static_cast<std::size_t>(count));
    file->position = end;
    return count;
}

// The position may land beyond the end: a read there gives 0 bytes, a write extends the vector.
// Any other whence counts as from the start.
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

// Nothing to release: the bytes belong to whoever made the MemoryFile.
int CloseProc(thandle_t) { return 0; }
toff_t SizeProc(thandle_t handle) { return static_cast<MemoryFile*>(handle)->Size(); }
// Returning 0 says the file cannot be mapped, so libtiff goes through ReadProc.
int MapProc(thandle_t, void**, toff_t*) { return 0; }
void UnmapProc(thandle_t, void*, toff_t) {}

// libtiff reports through global handlers; keep them quiet (the caller logs).
void Quiet(const char*, const char*, va_list) {}

// An open TIFF and the library it was opened with, held until the TIFF is closed.
struct TiffGuard {
    std::shared_ptr<const TiffLibrary> library;
    TIFF* tiff = nullptr;

    TiffGuard() = default;
    TiffGuard(const TiffGuard&) = delete;
    TiffGuard& operator=(const TiffGuard&) = delete;
    ~TiffGuard() { Close(); }

    // May be called early and again by the destructor: the null handle makes the second call do
    // nothing. The destructor's body runs before the members go, so the library is still held
    // here.
    void Close()
    {
        if (tiff != nullptr)
            library->Close(tiff);
        tiff = nullptr;
    }
};

// The guard's tiff stays null when libtiff cannot be loaded or the file not opened.
void OpenMemory(TiffGuard& guard, MemoryFile& file, const char* mode)
{
    // The guard takes its share of the library before opening, so that Close has it whenever tiff
    // is set.
    guard.library = Tiff();
    if (guard.library == nullptr)
        return;
    guard.library->SetErrorHandler(Quiet);
    guard.library->SetWarningHandler(Quiet);
    guard.tiff = guard.library->ClientOpen("memory", mode, &file, ReadProc, WriteProc, SeekProc, CloseProc, SizeProc,
                                           MapProc, UnmapProc);
}

// The palette order matters as well as the depth, because such rows are copied bit for bit with 0
// meaning black. A one-bit image with white first fails here and is written as RGB.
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
    TiffGuard guard;
    OpenMemory(guard, file, "rm");
    if (guard.tiff == nullptr)
        return 0;
    int pages = 0;
    // Opening has already read the first directory, so counting starts at one: with three pages
    // ReadDirectory succeeds twice, then fails. The limit bounds the walk through a long chain of
    // directories.
    do {
        ++pages;
    } while (pages < 65536 && guard.library->ReadDirectory(guard.tiff));
    return pages;
}

bool DecodeTiff(std::span<const std::uint8_t> bytes, int frame, CxImage& image, std::string& error)
{
    MemoryFile file{bytes.data(), nullptr, bytes.size(), 0};
    TiffGuard guard;
    OpenMemory(guard, file, "rm");
    if (guard.tiff == nullptr) {
        error = "TIFF cannot be opened";
        return false;
    }
    // The sign is tested first, since the cast to the unsigned tdir_t would turn a negative frame
    // into some valid-looking page number.
    if (frame < 0 || !guard.library->SetDirectory(guard.tiff, static_cast<tdir_t>(frame))) {
        error = "TIFF page missing";
        return false;
    }
    // Zero stands for a missing tag: GetField then leaves the variable alone and SizeAllowed
    // rejects a side below 1.
    std::uint32_t width = 0, height = 0;
    guard.library->GetField(guard.tiff, TIFFTAG_IMAGEWIDTH, &width);
    guard.library->GetField(guard.tiff, TIFFTAG_IMAGELENGTH, &height);
    // Checked at 32 bits a pixel, the size of the raster, before anything is allocated from sizes
    // the file states.
    if (!SizeAllowed(width, height, 32)) {
        error = "TIFF size out of range";
        return false;
    }
    std::vector<std::uint32_t> raster(static_cast<std::size_t>(width) * height);
    // Bottom-left orientation gives the rows in CxImage's own bottom-up order, so row y is copied
    // to row y below. The final 0 asks libtiff not to stop at the first decoding error.
    if (!guard.library->ReadRGBAImageOriented(guard.tiff, width, height, raster.data(), ORIENTATION_BOTLEFT, 0)) {
        error = "TIFF page cannot be decoded";
        return false;
    }
    if (!image.Create(static_cast<int>(width), static_cast<int>(height), 24)) {
        error = image.GetLastError();
        return false;
    }
    // The alpha plane is made only if some pixel is not fully opaque; otherwise the result is a
    // plain 24-bit bitmap.
    const bool alpha = std::any_of(raster.begin(), raster.end(), [](std::uint32_t p) { return TIFFGetA(p) != 255; });
    if (alpha)
        image.AlphaCreate();
    for (std::uint32_t y = 0; y < height; ++y) {
        std::uint8_t* dst = image.Row(static_cast<int>(y));
        for (std::uint32_t x = 0; x < width; ++x) {
            const std::uint32_t p = raster[static_cast<std::size_t>(y) * width + x];
            // CxImage keeps blue, green, red in memory, whatever the packing of the raster's
            // words.
            dst[3 * x] = static_cast<std::uint8_t>(TIFFGetB(p));
            dst[3 * x + 1] = static_cast<std::uint8_t>(TIFFGetG(p));
            dst[3 * x + 2] = static_cast<std::uint8_t>(TIFFGetR(p));
            if (alpha)
                image.AlphaSet(static_cast<int>(x), static_cast<int>(y), static_cast<std::uint8_t>(TIFFGetA(p)));
        }
    }
    float xres = 0, yres = 0;
    // Rounded to the nearest whole number: 299.7 becomes 300. Without a positive value the bitmap
    // keeps the resolution it was created with.
    if (guard.library->GetField(guard.tiff, TIFFTAG_XRESOLUTION, &xres) && xres > 0)
        image.SetXDPI(static_cast<int>(xres + 0.5f));
    if (guard.library->GetField(guard.tiff, TIFFTAG_YRESOLUTION, &yres) && yres > 0)
        image.SetYDPI(static_cast<int>(yres + 0.5f));
    return true;
}

namespace {

// One page into the open file: its directory written, page (0-based) of pageCount.
bool WriteTiffPage(const TiffGuard& file, const CxImage& image, std::size_t page, std::size_t pageCount,
                   std::string& error)
{
    const TiffLibrary& library = *file.library;
    TIFF* tiff = file.tiff;
    const int width = image.GetWidth();
    const int height = image.GetHeight();
    const bool bilevel = IsBlackAndWhite(image);
    library.SetField(tiff, TIFFTAG_IMAGEWIDTH, static_cast<std::uint32_t>(width));
    library.SetField(tiff, TIFFTAG_IMAGELENGTH, static_cast<std::uint32_t>(height));
    library.SetField(tiff, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    library.SetField(tiff, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
    library.SetField(tiff, TIFFTAG_XRESOLUTION, static_cast<float>(image.GetXDPI()));
    library.SetField(tiff, TIFFTAG_YRESOLUTION, static_cast<float>(image.GetYDPI()));
    // A single page carries no page tags; in a longer file page 0 of 3 is stored as the pair 0, 3.
    if (pageCount > 1) {
        library.SetField(tiff, TIFFTAG_SUBFILETYPE, FILETYPE_PAGE);
        library.SetField(tiff, TIFFTAG_PAGENUMBER, static_cast<std::uint16_t>(page), static_cast<std::uint16_t>(pageCount));
    }
    // The compression asked for: none, CCITT Group 4 (black and white only; LZW for
    // deeper pages) or LZW; without one, Group 4 or Deflate.
    const std::uint32_t asked = image.GetCodecOption(kTypeTif);
    // Only 8-bit gray palettes take the one-sample route. 4-bit images, coloured palettes and
    // 24-bit pixels that happen to be gray go out as RGB.
    const bool grayPalette = !bilevel && image.GetBpp() == 8 && image.IsGrayScale();
    // The default holds unless the option overrides it: Group 4 asked for a black and white page
    // changes nothing here, while for a 24-bit page it becomes LZW.
    int compression = bilevel ? COMPRESSION_CCITTFAX4 : COMPRESSION_ADOBE_DEFLATE;
    if (asked == kTiffCompressionNone)
        compression = COMPRESSION_NONE;
    else if (asked == kTiffCompressionLzw || (asked == kTiffCompressionCcittG4 && !bilevel))
        compression = COMPRESSION_LZW;
    std::vector<std::uint8_t> line;
    if (bilevel) {
        library.SetField(tiff, TIFFTAG_BITSPERSAMPLE, 1);
        library.SetField(tiff, TIFFTAG_SAMPLESPERPIXEL, 1);
        library.SetField(tiff, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
        // Whole bytes without the bitmap's padding to four: 10 pixels take 2 bytes here but 4 in a
        // CxImage row.
        line.resize(static_cast<std::size_t>((width + 7) / 8));
    } else if (grayPalette) {
        library.SetField(tiff, TIFFTAG_BITSPERSAMPLE, 8);
        library.SetField(tiff, TIFFTAG_SAMPLESPERPIXEL, 1);
        library.SetField(tiff, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
        line.resize(static_cast<std::size_t>(width));
    } else {
        library.SetField(tiff, TIFFTAG_BITSPERSAMPLE, 8);
        library.SetField(tiff, TIFFTAG_SAMPLESPERPIXEL, 3);
        library.SetField(tiff, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
        line.resize(static_cast<std::size_t>(width) * 3);
    }
    library.SetField(tiff, TIFFTAG_COMPRESSION, compression);
    // Set after the sample layout and compression, because libtiff derives its default strip size
    // from them.
    library.SetField(tiff, TIFFTAG_ROWSPERSTRIP, library.DefaultStripSize(tiff, 0));
    for (int row = 0; row < height; ++row) {
        // TIFF rows run from the top, CxImage rows from the bottom: with height 3, rows 0, 1, 2
        // read y 2, 1, 0.
        const int y = height - 1 - row;
        if (bilevel) {
            std::memcpy(line.data(), image.Row(y), line.size());
        } else if (grayPalette) {
            // Pixels are palette indexes, so the gray value is looked up; a ramp running from
            // white to black still comes out right. Any channel would do, all three being equal.
            for (int x = 0; x < width; ++x)
                line[static_cast<std::size_t>(x)] = image.GetPixelColor(x, y).red;
        } else if (image.GetBpp() == 24) {
            const std::uint8_t* p = image.Row(y);
            // Swaps the stored blue, green, red into the red, green, blue order of the TIFF
            // samples.
            for (int x = 0; x < width; ++x, p += 3) {
                line[3 * static_cast<std::size_t>(x)] = p[2];
                line[3 * static_cast<std::size_t>(x) + 1] = p[1];
                line[3 * static_cast<std::size_t>(x) + 2] = p[0];
            }
        } else {
            for (int x = 0; x < width; ++x) {
                const RGBQUAD c = image.GetPixelColor(x, y);
                line[3 * static_cast<std::size_t>(x)] = c.red;
                line[3 * static_cast<std::size_t>(x) + 1] = c.green;
                line[3 * static_cast<std::size_t>(x) + 2] = c.blue;
            }
        }
        if (library.WriteScanline(tiff, line.data(), static_cast<std::uint32_t>(row), 0) < 0) {
            error = "TIFF row cannot be written";
            return false;
        }
    }
    // Ends this page and starts an empty directory, which is why every tag is set afresh for each
    // page.
    if (!library.WriteDirectory(tiff)) {
        error = "TIFF page cannot be written";
        return false;
    }
    return true;
}

}  // namespace

// Pages must be non-null and valid, as the callers in CxImage ensure. The bytes go straight into
// out, so after a failure it may hold part of a file.
bool EncodeTiff(std::span<const CxImage* const> pages, std::vector<std::uint8_t>& out, std::string& error)
{
    out.clear();
    MemoryFile file{nullptr, &out, 0, 0};
    TiffGuard guard;
    OpenMemory(guard, file, "w");
    if (guard.tiff == nullptr) {
        error = "TIFF cannot be started";
        return false;
    }
    for (std::size_t page = 0; page < pages.size(); ++page)
        if (!WriteTiffPage(guard, *pages[page], page, pages.size(), error))
            return false;
    // Closed before out is examined, so that libtiff has written all it still held.
    guard.Close();
    return !out.empty();
}

}  // namespace imaging::codec

namespace imaging {

// Member order matters: guard is destroyed before file and bytes, so a file closed by the
// destructor can still write into them. Living on the heap keeps the addresses they hold of each
// other fixed.
struct MultiPageTiffWriter::Impl {
    std::vector<std::uint8_t> bytes;
    codec::MemoryFile file{nullptr, &bytes, 0, 0};
    codec::TiffGuard guard;
    std::size_t pageCount = 0;
    std::size_t written = 0;
    std::string error;
};

MultiPageTiffWriter::MultiPageTiffWriter(int pageCount) : m_impl(std::make_unique<Impl>())
{
    // The total is needed up front because each page's tag states it; anything below 1 counts as
    // 1.
    m_impl->pageCount = pageCount > 0 ? static_cast<std::size_t>(pageCount) : 1;
    codec::OpenMemory(m_impl->guard, m_impl->file, "w");
    if (m_impl->guard.tiff == nullptr)
        m_impl->error = "TIFF cannot be started";
}

// Defined here, where Impl is complete, as unique_ptr needs to delete it.
MultiPageTiffWriter::~MultiPageTiffWriter() = default;

bool MultiPageTiffWriter::AddPage(const CxImage& page)
{
    if (m_impl->guard.tiff == nullptr || !page.IsValid()) {
        // An earlier message, such as the failure to open, is kept rather than replaced.
        if (m_impl->error.empty())
            m_impl->error = "no bitmap";
        return false;
    }
    try {
        if (!codec::WriteTiffPage(m_impl->guard, page, m_impl->written, m_impl->pageCount, m_impl->error))
            return false;
    } catch (const std::bad_alloc&) {
        m_impl->error = "out of memory";
        return false;
    }
    // Counted only on success, as the count is also the next page's number.
    ++m_impl->written;
    return true;
}

// Works once: closing leaves the handle null, so later calls to Finish or AddPage return false.
// Without a page written, out stays empty.
bool MultiPageTiffWriter::Finish(std::vector<std::uint8_t>& out)
{
    out.clear();
    if (m_impl->guard.tiff == nullptr || m_impl->written == 0)
        return false;
    m_impl->guard.Close();
    // The vector can be moved out only after closing, since until then WriteProc may still write
    // to it.
    out = std::move(m_impl->bytes);
    return !out.empty();
}

const std::string& MultiPageTiffWriter::GetLastError() const { return m_impl->error; }

}  // namespace imaging

