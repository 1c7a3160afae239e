// GIF through giflib: the first frame of a file, and single-frame files of a bitmap of
// 8 bits or less.

#include "platform/imaging/internal/Codecs.h"

#include <gif_lib.h>

#include <algorithm>
#include <cstring>

namespace imaging::codec {

namespace {

// Moves GIF data between memory and a CxImage, with giflib calling back for its input and output.
// Decoding reads through a cursor over the caller's bytes, paints the first frame onto a bitmap of
// the screen's size and turns the transparent index into a transparent colour. Encoding goes the
// other way: it finds the index of the transparent colour, then writes screen, extension, image
// and rows in that order, appending to the caller's vector. Guards free the decoder and the colour
// map on every return, while the encoder is closed by hand because closing can fail.
struct MemoryReader {
    std::span<const std::uint8_t> bytes;
    std::size_t position = 0;
};

int ReadFromMemory(GifFileType* gif, GifByteType* buffer, int count)
{
    auto* reader = static_cast<MemoryReader*>(gif->UserData);
    // A negative count becomes 0 before the cast, which would otherwise make it huge. Position
    // never passes the end, so the subtraction cannot wrap; with 10 bytes left, a request for 16
    // yields 10 and giflib sees the short read.
    const std::size_t n = std::min<std::size_t>(static_cast<std::size_t>(std::max(count, 0)),
                                                reader->bytes.size() - reader->position);
    std::memcpy(buffer, reader->bytes.data() + reader->position, n);
    reader->position += n;
    return static_cast<int>(n);
}

int WriteToMemory(GifFileType* gif, const GifByteType* buffer, int count)
{
    auto* out = static_cast<std::vector<std::uint8_t>*>(gif->UserData);
    out->insert(out->end(), buffer, buffer + count);
    // giflib takes any other count than the one it asked for as a write error.
    return count;
}

struct DecoderGuard {
    GifFileType* gif = nullptr;
    ~DecoderGuard()
    {
        int error = 0;
        if (gif != nullptr)
            DGifCloseFile(gif, &error);
    }
};

struct ColorMapGuard {
    ColorMapObject* map = nullptr;
    ~ColorMapGuard() { GifFreeMapObject(map); }
};

}  // namespace

bool DecodeGif(std::span<const std::uint8_t> bytes, CxImage& image, std::string& error)
{
    MemoryReader reader{bytes, 0};
    int code = 0;
    DecoderGuard guard;
    guard.gif = DGifOpen(&reader, ReadFromMemory, &code);
    if (guard.gif == nullptr) {
        error = std::string("GIF: ") + GifErrorString(code);
        return false;
    }
    GifFileType* gif = guard.gif;
    // DGifOpen has already read the screen size, so an oversized picture is refused before
    // DGifSlurp decodes any frame.
    if (!SizeAllowed(gif->SWidth, gif->SHeight, 8)) {
        error = "GIF size out of range";
        return false;
    }
    if (DGifSlurp(gif) != GIF_OK || gif->ImageCount < 1) {
        error = std::string("GIF: ") + GifErrorString(gif->Error);
        return false;
    }
    const SavedImage& frame = gif->SavedImages[0];
    // A frame's own colour table takes precedence over the file's shared one.
    const ColorMapObject* map = frame.ImageDesc.ColorMap ? frame.ImageDesc.ColorMap : gif->SColorMap;
    if (map == nullptr || map->ColorCount < 1) {
        error = "GIF without colour table";
        return false;
    }
    const int width = std::max(1, std::min<int>(gif->SWidth, kMaxSide));
    const int height = std::max(1, std::min<int>(gif->SHeight, kMaxSide));
    if (!image.Create(width, height, 8)) {
        error = image.GetLastError();
        return false;
    }
    std::vector<RGBQUAD> palette(static_cast<std::size_t>(std::min(map->ColorCount, 256)));
    for (std::size_t i = 0; i < palette.size(); ++i)
        palette[i] = RGBQUAD{map->Colors[i].Blue, map->Colors[i].Green, map->Colors[i].Red, 0};
    GraphicsControlBlock control{};
    // Zero is a valid index, so "none" must be set beforehand: DGifSavedExtensionToGCB leaves the
    // block alone when the frame has no graphics control extension.
    control.TransparentColor = NO_TRANSPARENT_COLOR;
    DGifSavedExtensionToGCB(gif, 0, &control);
    // The frame may cover only part of the screen. Filling with the transparent index, where there
    // is one, keeps the uncovered part transparent.
    const int background = control.TransparentColor != NO_TRANSPARENT_COLOR ? control.TransparentColor
                                                                            : std::clamp(gif->SBackGroundColor, 0, 255);
    image.Clear(static_cast<std::uint8_t>(background));
    const GifImageDesc& desc = frame.ImageDesc;
    for (int row = 0; row < desc.Height; ++row) {
        // GIF rows run from the top, bitmap rows from the bottom: with height 10 and Top 2, frame
        // row 0 lands in y = 7. Rows and columns outside the screen are skipped.
        const int y = height - 1 - (desc.Top + row);
        if (y < 0 || y >= height)
            continue;
        for (int col = 0; col < desc.Width; ++col) {
            const int x = desc.Left + col;
            if (x < 0 || x >= width)
                continue;
            // The raster is as wide as the frame, not the screen, so the row step is desc.Width.
            const GifByteType index = frame.RasterBits[static_cast<std::size_t>(row) * desc.Width + col];
            if (index == control.TransparentColor)
                continue;
            image.Row(y)[x] = index;
        }
    }
    image.SetPalette(palette);
    // The bitmap marks transparency by colour, so an index beyond the palette has no colour to
    // give and is ignored.
    if (control.TransparentColor >= 0 && control.TransparentColor < static_cast<int>(palette.size())) {
        const RGBQUAD c = palette[static_cast<std::size_t>(control.TransparentColor)];
        image.SetTransColor(MakeColor(c.red, c.green, c.blue));
    }
    return true;
}

bool EncodeGif(const CxImage& image, std::vector<std::uint8_t>& out, std::string& error)
{
    CxImage copy;
    const CxImage* source = &image;
    // Only a bitmap of another depth is copied; the caller's image stays untouched, and source
    // points at whichever has one byte a pixel.
    if (image.GetBpp() != 8) {
        copy = image;
        if (!copy.IncreaseBpp(8)) {
            error = copy.GetLastError();
            return false;
        }
        source = &copy;
    }
    const int width = source->GetWidth();
    const int height = source->GetHeight();
    // GIF stores width and height in 16 bits.
    if (width > 65535 || height > 65535) {
        error = "GIF size out of range";
        return false;
    }
    // Colour tables hold a power of two entries.
    int entries = 2;
    // Five colours give 8 entries, 17 give 32. GifMakeMapObject returns null for a count that is
    // not a power of two.
    while (entries < source->GetNumColors() && entries < 256)
        entries *= 2;
    ColorMapGuard map;
    map.map = GifMakeMapObject(entries, nullptr);
    if (map.map == nullptr) {
        error = "GIF: no colour table";
        return false;
    }
    int transIndex = NO_TRANSPARENT_COLOR;
    for (int i = 0; i < entries; ++i) {
        const RGBQUAD c = source->GetPaletteColor(i);
        map.map->Colors[i] = GifColorType{c.red, c.green, c.blue};
        // The first matching entry wins. Padding entries past the real colours are left out, so
        // they cannot be taken for the transparent one.
        if (i < source->GetNumColors() && transIndex == NO_TRANSPARENT_COLOR && source->GetTransColor() != kNoColor &&
            MakeColor(c.red, c.green, c.blue) == source->GetTransColor())
            transIndex = i;
    }
    out.clear();
    int code = 0;
    GifFileType* gif = EGifOpen(&out, WriteToMemory, &code);
    if (gif == nullptr) {
        error = std::string("GIF: ") + GifErrorString(code);
        return false;
    }
    bool ok = EGifPutScreenDesc(gif, width, height, 8, 0, map.map) == GIF_OK;
    // The graphics control extension applies to the image after it, so it has to be written before
    // the image descriptor.
    if (ok && transIndex != NO_TRANSPARENT_COLOR) {
        GraphicsControlBlock control{};
        control.DisposalMode = DISPOSAL_UNSPECIFIED;
        control.DelayTime = 0;
        control.TransparentColor = transIndex;
        GifByteType extension[4];
        const std::size_t length = EGifGCBToExtension(&control, extension);
        ok = EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, static_cast<int>(length), extension) == GIF_OK;
    }
    // The null map makes the frame use the screen's colour table.
    ok = ok && EGifPutImageDesc(gif, 0, 0, width, height, false, nullptr) == GIF_OK;
    std::vector<GifPixelType> line(static_cast<std::size_t>(width));
    for (int row = 0; ok && row < height; ++row) {
        // EGifPutLine takes a writable line and may mask its pixels, so it gets a copy rather than
        // the bitmap's row.
        std::memcpy(line.data(), source->Row(height - 1 - row), line.size());
        ok = EGifPutLine(gif, line.data(), width) == GIF_OK;
    }
    int closeError = 0;
    // Closing runs even after a failed step, as it frees the encoder; it also writes the trailer,
    // so its failure spoils the file.
    if (EGifCloseFile(gif, &closeError) != GIF_OK)
        ok = false;
    if (!ok) {
        error = "GIF cannot be written";
        out.clear();
    }
    return ok;
}

}  // namespace imaging::codec
