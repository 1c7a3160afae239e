/*
 * Turns JBIG2, CCITT fax and JPEG 2000 image data into plain rows of samples through jbig2dec,
 * libtiff and OpenJPEG, raising an error when the data are broken or larger than the caller's
 * maxBytes. The decoders share no state: a call builds its library objects, feeds them from
 * memory, copies the result out and frees them. Sizes declared in the data are checked before
 * decoding where they can be read, since the libraries allocate by them. JBIG2 and CCITT give one
 * bit per pixel in byte-aligned rows; JPX gives interleaved 8-bit samples and, on request, a
 * separate opacity plane.
 */
#include "platform/pdfl/internal/ImageFilters.h"

#include "platform/imaging/TiffLibrary.h"

#include <jbig2.h>
#include <openjpeg.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

namespace pdfl::detail {

// ---- JBIG2 --------------------------------------------------------------------------

namespace {

// jbig2dec allocates through this so a hostile stream cannot take unbounded memory:
// every block carries its size in front, and the total is capped.
struct BoundedAllocator {
    // Has to stay the first member: jbig2dec hands back a pointer to this base, and the callbacks
    // cast it to the whole BoundedAllocator.
    Jbig2Allocator base;
    // Sum of the sizes asked for by live blocks; the 16-byte headers are not counted.
    size_t used = 0;
    size_t limit = 0;
};

// Larger than the size_t stored in it, so that the block handed out keeps the 16-byte alignment
// malloc gives on common 64-bit platforms.
constexpr size_t kAllocHeader = 16;

void* JbigAlloc(Jbig2Allocator* a, size_t size)
{
    auto* self = reinterpret_cast<BoundedAllocator*>(a);
    // Compares with the room left instead of adding size to used, which could wrap around. With
    // limit 100 and used 90, a request for 20 exceeds the remaining 10 and fails.
    if (size > self->limit - std::min(self->limit, self->used)) return nullptr;
    auto* p = static_cast<unsigned char*>(std::malloc(size + kAllocHeader));
    if (p == nullptr) return nullptr;
    std::memcpy(p, &size, sizeof size);
    self->used += size;
    return p + kAllocHeader;
}

void JbigFree(Jbig2Allocator* a, void* block)
{
    if (block == nullptr) return;
    auto* self = reinterpret_cast<BoundedAllocator*>(a);
    auto* p = static_cast<unsigned char*>(block) - kAllocHeader;
    size_t size;
    // The size comes from the header, as jbig2dec does not pass it when freeing; memcpy avoids any
    // assumption about the type stored there.
    std::memcpy(&size, p, sizeof size);
    self->used -= size;
    std::free(p);
}

// A null block is a plain allocation. On failure the old block, its header and the total stay as
// they were, as callers of realloc expect.
void* JbigRealloc(Jbig2Allocator* a, void* block, size_t size)
{
    if (block == nullptr) return JbigAlloc(a, size);
    auto* self = reinterpret_cast<BoundedAllocator*>(a);
    auto* p = static_cast<unsigned char*>(block) - kAllocHeader;
    size_t old;
    std::memcpy(&old, p, sizeof old);
    // Just the growth is charged against the limit, so shrinking a block passes even when the
    // budget is used up.
    if (size > old && size - old > self->limit - std::min(self->limit, self->used)) return nullptr;
    auto* q = static_cast<unsigned char*>(std::realloc(p, size + kAllocHeader));
    if (q == nullptr) return nullptr;
    std::memcpy(q, &size, sizeof size);
    // The old size leaves the total and the new one enters: a block going from 100 to 160 bytes
    // moves used from 500 to 560.
    self->used = self->used - old + size;
    return q + kAllocHeader;
}

// Drops the decoder's messages; failure is noticed through return values and a missing page
// instead.
void JbigQuiet(void*, const char*, Jbig2Severity, uint32_t) {}

// Does no bounds check: the caller makes sure that four bytes are there from at onwards.
uint32_t BigEndian32(std::string_view data, size_t at)
{
    uint32_t value = 0;
    for (size_t i = 0; i < 4; ++i) value = value << 8 | static_cast<uint8_t>(data[at + i]);
    return value;
}

// The bytes of one row times the rows of the page that the page information segment of an
// embedded stream declares (a page of unknown height counts one row); 0 when the segments
// before it cannot be walked. jbig2dec would allocate and decode all of it before the size
// could be refused.
uint64_t DeclaredJBIG2PageBytes(std::string_view data)
{
    // Segment type from the JBIG2 standard, held in the low six bits of the flags byte.
    constexpr uint8_t kPageInformation = 48;
    size_t at = 0;
    // Six bytes cover the segment number, the flags and the first byte of the referred-to count,
    // which are read without further checks. A short header is 11 bytes in all: 4 number, 1 flags,
    // 1 count, 1 page, 4 length. The page width then sits at offset 11 and the height at 15.
    while (at + 6 <= data.size()) {
        const uint32_t number = BigEndian32(data, at);
        const uint8_t flags = static_cast<uint8_t>(data[at + 4]);
        at += 5;
        uint64_t referred = static_cast<uint8_t>(data[at]) >> 5;
        // Seven in the top three bits marks the long form, where the count is the low 29 bits of a
        // four-byte field. Ten referred segments take 4 + (10 + 8) / 8 = 6 bytes.
        if (referred == 7) {
            if (at + 4 > data.size()) return 0;
            referred = BigEndian32(data, at) & 0x1FFFFFFF;
            at += 4 + (referred + 8) / 8;  // the count, then a retention bit for each and this one
        } else {
            at += 1;
        }
        // The width of the referred-to numbers depends on this segment's own number: one byte up
        // to 256, two up to 65536, four above.
        at += referred * (number <= 256 ? 1 : number <= 65536 ? 2 : 4);
        at += (flags & 0x40) != 0 ? 4 : 1;  // page association
        if (at + 4 > data.size()) return 0;
        const uint32_t length = BigEndian32(data, at);
        at += 4;
        if ((flags & 0x3F) == kPageInformation) {
            if (at + 8 > data.size()) return 0;
            const uint64_t width = BigEndian32(data, at);
            const uint32_t height = BigEndian32(data, at + 4);
            // Computed in 64 bits, so two 32-bit fields cannot overflow it after the division by
            // eight. A page 1728 wide and 2200 high gives 216 * 2200 = 475200 bytes.
            return (width + 7) / 8 * (height == 0xFFFFFFFF ? 1 : height);
        }
        if (length == 0xFFFFFFFF) return 0;  // a region of unknown length: no walking past it
        at += length;
    }
    return 0;
}

}  // namespace

// Decodes one embedded page, with the optional shared segments in globals, to packed rows without
// padding between them. The allocator lives on this stack frame, so both contexts must be freed
// before the function returns or raises.
std::string DecodeJBIG2(std::string_view data, std::string_view globals, size_t maxBytes)
{
    BoundedAllocator alloc;
    alloc.base.alloc = JbigAlloc;
    alloc.base.free = JbigFree;
    alloc.base.realloc = JbigRealloc;
    if (DeclaredJBIG2PageBytes(data) > maxBytes) ASRaise(kErrBadImage, "JBIG2 page is larger than the image");
    // Must be set before the first context is made, as a limit of 0 refuses every allocation of
    // one byte or more. The floor is 64 MiB: a maxBytes of 1 MiB gets 64 MiB, one of 32 MiB gets
    // 128 MiB.
    alloc.limit = std::max<size_t>(maxBytes * 4, 64 << 20);
    auto* allocator = &alloc.base;
    Jbig2GlobalCtx* globalCtx = nullptr;
    if (!globals.empty()) {
        Jbig2Ctx* g = jbig2_ctx_new(allocator, JBIG2_OPTIONS_EMBEDDED, nullptr, JbigQuiet, nullptr);
        if (g == nullptr) ASRaise(kErrBadImage, "JBIG2 decoder could not start");
        jbig2_data_in(g, reinterpret_cast<const unsigned char*>(globals.data()), globals.size());
        // The context g becomes the global context here, so it is released through
        // jbig2_global_ctx_free and not by itself.
        globalCtx = jbig2_make_global_ctx(g);
    }
    Jbig2Ctx* ctx = jbig2_ctx_new(allocator, JBIG2_OPTIONS_EMBEDDED, globalCtx, JbigQuiet, nullptr);
    if (ctx == nullptr) {
        if (globalCtx != nullptr) jbig2_global_ctx_free(globalCtx);
        ASRaise(kErrBadImage, "JBIG2 decoder could not start");
    }
    std::string out;
    // Failure is just noted here; the error is raised after the page and contexts are released,
    // because raising earlier would skip that cleanup.
    bool ok = false;
    if (jbig2_data_in(ctx, reinterpret_cast<const unsigned char*>(data.data()), data.size()) >= 0) {
        // Embedded streams may leave out the end-of-page segment, so the page is closed by hand;
        // otherwise jbig2_page_out might have nothing to give.
        jbig2_complete_page(ctx);
        if (Jbig2Image* page = jbig2_page_out(ctx)) {
            const size_t rowBytes = (static_cast<size_t>(page->width) + 7) / 8;
            // Checks the real page again: the earlier estimate is 0 when the segments could not be
            // walked and counts one row when the height was unknown.
            if (rowBytes * page->height <= maxBytes) {
                out.resize(rowBytes * page->height);
                for (uint32_t y = 0; y < page->height; ++y) {
                    // Source rows are stride bytes apart, which may exceed rowBytes; the output
                    // keeps rowBytes only.
                    const uint8_t* src = page->data + static_cast<size_t>(y) * page->stride;
                    char* dst = out.data() + static_cast<size_t>(y) * rowBytes;
                    // JBIG2 marks black with 1; PDF's DeviceGray reads 0 as black.
                    for (size_t x = 0; x < rowBytes; ++x) dst[x] = static_cast<char>(~src[x]);
                }
                ok = true;
            }
            jbig2_release_page(ctx, page);
        }
    }
    // The page context refers to the global one, so it goes first.
    jbig2_ctx_free(ctx);
    if (globalCtx != nullptr) jbig2_global_ctx_free(globalCtx);
    if (!ok) ASRaise(kErrBadImage, "JBIG2 data could not be decoded");
    return out;
}

// ---- CCITT through libtiff ----------------------------------------------------------

namespace {

// The in-memory file behind libtiff's callbacks. A seek may leave pos beyond the end; MemRead then
// reports 0 bytes.
struct MemFile {
    std::string bytes;
    toff_t pos = 0;
};

tsize_t MemRead(thandle_t h, tdata_t buf, tsize_t size)
{
    auto* f = static_cast<MemFile*>(h);
    if (f->pos >= f->bytes.size()) return 0;
    const size_t n = std::min<size_t>(static_cast<size_t>(size), f->bytes.size() - f->pos);
    std::memcpy(buf, f->bytes.data() + f->pos, n);
    f->pos += n;
    return static_cast<tsize_t>(n);
}
tsize_t MemWrite(thandle_t, tdata_t, tsize_t) { return 0; }
toff_t MemSeek(thandle_t h, toff_t off, int whence)
{
    auto* f = static_cast<MemFile*>(h);
    // toff_t is unsigned, so a negative offset arrives as a huge value and the addition wraps to
    // the right place: from 100, an offset of -8 gives 92.
    toff_t base = whence == SEEK_CUR ? f->pos : whence == SEEK_END ? f->bytes.size() : 0;
    f->pos = base + off;
    return f->pos;
}
int MemClose(thandle_t) { return 0; }
toff_t MemSize(thandle_t h) { return static_cast<MemFile*>(h)->bytes.size(); }
// Returning 0 says that the file cannot be mapped, so libtiff reads through MemRead.
int MemMap(thandle_t, tdata_t*, toff_t*) { return 0; }
void MemUnmap(thandle_t, tdata_t, toff_t) {}
// A result of 1 tells libtiff that the message was dealt with, which keeps it from calling the
// process-wide handler.
int TiffQuiet(TIFF*, void*, const char*, const char*, va_list) { return 1; }

// Both writers copy the host's byte order, which agrees with the "II" mark in the header on
// little-endian machines.
void Put16(std::string& s, uint16_t v) { s.append(reinterpret_cast<const char*>(&v), 2); }
void Put32(std::string& s, uint32_t v) { s.append(reinterpret_cast<const char*>(&v), 4); }

// A little-endian TIFF holding the fax data as its one strip.
std::string WrapFaxAsTiff(std::string_view data, int32_t k, bool byteAlign, int32_t width, int32_t rows)
{
    struct Entry {
        uint16_t tag;
        uint16_t type;
        uint32_t value;
    };
    // A negative K is pure two-dimensional Group 4; zero and positive K are Group 3, where a
    // positive one also sets the 2-D option below.
    const uint16_t compression = k < 0 ? COMPRESSION_CCITTFAX4 : COMPRESSION_CCITTFAX3;
    std::vector<Entry> entries = {
        {TIFFTAG_IMAGEWIDTH, 4, static_cast<uint32_t>(width)},
        {TIFFTAG_IMAGELENGTH, 4, static_cast<uint32_t>(rows)},
        {TIFFTAG_BITSPERSAMPLE, 3, 1},
        {TIFFTAG_COMPRESSION, 3, compression},
        {TIFFTAG_PHOTOMETRIC, 3, PHOTOMETRIC_MINISWHITE},
        {TIFFTAG_STRIPOFFSETS, 4, 0},  // patched below
        {TIFFTAG_SAMPLESPERPIXEL, 3, 1},
        {TIFFTAG_ROWSPERSTRIP, 4, static_cast<uint32_t>(rows)},
        {TIFFTAG_STRIPBYTECOUNTS, 4, static_cast<uint32_t>(data.size())},
    };
    if (k >= 0) {
        uint32_t options = 0;
        if (k > 0) options |= GROUP3OPT_2DENCODING;
        if (byteAlign) options |= GROUP3OPT_FILLBITS;
        entries.push_back({TIFFTAG_GROUP3OPTIONS, 4, options});
    } else {
        entries.push_back({TIFFTAG_GROUP4OPTIONS, 4, 0});
    }
    // TIFF wants directory entries in ascending tag order, and the options tag was appended at the
    // end.
    std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.tag < b.tag; });
    // Two bytes of entry count, 12 per entry and a four-byte link to the next directory. The ten
    // entries make 2 + 120 + 4 = 126, so after the 8-byte header the fax data start at 134.
    const uint32_t ifdSize = 2 + 12 * static_cast<uint32_t>(entries.size()) + 4;
    const uint32_t dataOffset = 8 + ifdSize;
    std::string s;
    s += "II";
    Put16(s, 42);
    Put32(s, 8);
    Put16(s, static_cast<uint16_t>(entries.size()));
    for (Entry e : entries) {
        if (e.tag == TIFFTAG_STRIPOFFSETS) e.value = dataOffset;
        Put16(s, e.tag);
        Put16(s, e.type);
        Put32(s, 1);
        // A SHORT fills the first two bytes of the four-byte value field; the other two are
        // padding that keeps the entry at 12 bytes.
        if (e.type == 3) {
            Put16(s, static_cast<uint16_t>(e.value));
            Put16(s, 0);
        } else {
            Put32(s, e.value);
        }
    }
    // A zero link ends the chain of directories, as there is a single image.
    Put32(s, 0);
    s.append(data);
    return s;
}

}  // namespace

// Wraps the fax data as a one-strip TIFF, lets libtiff decode it, then adjusts polarity and row
// width to what the image dictionary asks for. Without a parameter dictionary the defaults below
// apply, and rows follows height.
std::string DecodeCCITT(std::string_view data, QPDFObjectHandle parms, int32_t width, int32_t height, size_t maxBytes)
{
    int32_t k = 0;
    int32_t columns = 1728;
    int32_t rows = height;
    bool blackIs1 = false;
    bool byteAlign = false;
    if (parms.isDictionary()) {
        auto intOf = [&](const char* key, int32_t fallback) {
            QPDFObjectHandle v = parms.getKey(key);
            // Clamped while still a double, since converting a value outside the int32_t range
            // would be undefined.
            return v.isNumber() ? static_cast<int32_t>(std::clamp(v.getNumericValue(), -1e9, 1e9)) : fallback;
        };
        auto boolOf = [&](const char* key) {
            QPDFObjectHandle v = parms.getKey(key);
            return v.isBool() && v.getBoolValue();
        };
        k = intOf("/K", 0);
        columns = intOf("/Columns", 1728);
        rows = intOf("/Rows", height);
        blackIs1 = boolOf("/BlackIs1");
        byteAlign = boolOf("/EncodedByteAlign");
    }
    // With both sides at most 1 << 20, a row is at most 131072 bytes and the products below stay
    // far inside a 64-bit size_t.
    if (columns < 1 || columns > (1 << 20) || rows < 1 || rows > (1 << 20)) ASRaise(kErrBadImage, "CCITT size");
    // The result has to cover the image's height even if /Rows is smaller; the byte limit is
    // tested after this so that it sees the raised value.
    if (rows < height) rows = height;
    const size_t rowBytes = (static_cast<size_t>(columns) + 7) / 8;
    if (rowBytes * static_cast<size_t>(rows) > maxBytes) ASRaise(kErrBadImage, "CCITT image too large");
    const std::shared_ptr<const imaging::TiffLibrary> tiff = imaging::Tiff();
    if (tiff == nullptr) ASRaise(kErrBadImage, "CCITT data cannot be decoded without libtiff");
    // libtiff keeps the address of this object as its handle, so it has to outlive tif.
    MemFile file;
    file.bytes = WrapFaxAsTiff(data, k, byteAlign, columns, rows);
    TIFFOpenOptions* opts = tiff->OpenOptionsAlloc();
    tiff->OpenOptionsSetErrorHandlerExtR(opts, TiffQuiet, nullptr);
    tiff->OpenOptionsSetWarningHandlerExtR(opts, TiffQuiet, nullptr);
    // Caps any single libtiff allocation at the output limit plus 1 MiB, and at 1 GiB at most.
    tiff->OpenOptionsSetMaxSingleMemAlloc(opts, static_cast<tmsize_t>(std::min<size_t>(maxBytes + (1 << 20), 1u << 30)));
    // The "m" in the mode turns memory mapping off, in line with MemMap. The options can be freed
    // right after opening, whether or not it succeeded.
    TIFF* tif = tiff->ClientOpenExt("ccitt", "rm", &file, MemRead, MemWrite, MemSeek, MemClose, MemSize, MemMap,
                                  MemUnmap, opts);
    tiff->OpenOptionsFree(opts);
    if (tif == nullptr) ASRaise(kErrBadImage, "CCITT data could not be read");
    // Starts as zero bits, which are white in libtiff's sense, so rows the decoder does not reach
    // come out white in either polarity.
    std::string out(rowBytes * static_cast<size_t>(rows), '\0');
    // A damaged strip still yields the rows decoded before the damage.
    const tmsize_t got = tiff->ReadEncodedStrip(tif, 0, out.data(), static_cast<tmsize_t>(out.size()));
    tiff->Close(tif);
    if (got <= 0) ASRaise(kErrBadImage, "CCITT data could not be decoded");
    // libtiff marks black with 1; PDF reads 0 as black unless BlackIs1.
    if (!blackIs1) {
        for (char& c : out) c = static_cast<char>(~c);
    }
    if (columns != width) {
        // The dictionary's width wins: rows are cut or padded (with white).
        const size_t outRow = (static_cast<size_t>(width) + 7) / 8;
        std::string fixed(outRow * static_cast<size_t>(rows), blackIs1 ? '\0' : '\xff');
        for (int32_t y = 0; y < rows; ++y) {
            // Copies the shorter of the two row lengths. With 1728 columns and a width of 1700,
            // 213 of 216 bytes are kept; with a width of 1800, 216 are copied and 9 stay white.
            std::memcpy(fixed.data() + y * outRow, out.data() + y * rowBytes, std::min(outRow, rowBytes));
        }
        out.swap(fixed);
    }
    return out;
}

// ---- JPX through OpenJPEG ------------------------------------------------------------

namespace {

// Views the caller's bytes without owning them. The callbacks keep pos at or below data.size(),
// which the subtractions in them rely on.
struct JpxSource {
    std::string_view data;
    size_t pos = 0;
};

OPJ_SIZE_T JpxRead(void* buffer, OPJ_SIZE_T size, void* user)
{
    auto* s = static_cast<JpxSource*>(user);
    // OpenJPEG takes -1, not 0, as the end of the stream.
    if (s->pos >= s->data.size()) return static_cast<OPJ_SIZE_T>(-1);
    const size_t n = std::min<size_t>(size, s->data.size() - s->pos);
    std::memcpy(buffer, s->data.data() + s->pos, n);
    s->pos += n;
    return n;
}
OPJ_OFF_T JpxSkip(OPJ_OFF_T n, void* user)
{
    auto* s = static_cast<JpxSource*>(user);
    if (n < 0) return -1;
    // Stops at the end of the data and reports the distance really moved: a skip of 50 with 10
    // bytes left returns 10.
    const size_t step = std::min<size_t>(static_cast<size_t>(n), s->data.size() - s->pos);
    s->pos += step;
    return static_cast<OPJ_OFF_T>(step);
}
OPJ_BOOL JpxSeek(OPJ_OFF_T n, void* user)
{
    auto* s = static_cast<JpxSource*>(user);
    // Refuses a target outside the data and leaves pos alone; the position just after the last
    // byte is allowed.
    if (n < 0 || static_cast<size_t>(n) > s->data.size()) return OPJ_FALSE;
    s->pos = static_cast<size_t>(n);
    return OPJ_TRUE;
}
void JpxQuiet(const char*, void*) {}

// Owns the OpenJPEG objects for one image. Construction reads no further than the header, and a
// null image afterwards is the sign of failure that callers must test.
struct JpxDecoder {
    JpxSource source;
    opj_stream_t* stream = nullptr;
    opj_codec_t* codec = nullptr;
    opj_image_t* image = nullptr;

    explicit JpxDecoder(std::string_view data)
    {
        source.data = data;
        // A JP2 file opens with a signature box, whose type follows its four-byte length; anything
        // else is treated as a raw codestream.
        const bool jp2 = data.size() >= 12 && std::memcmp(data.data() + 4, "jP  ", 4) == 0;
        codec = opj_create_decompress(jp2 ? OPJ_CODEC_JP2 : OPJ_CODEC_J2K);
        opj_set_error_handler(codec, JpxQuiet, nullptr);
        opj_set_warning_handler(codec, JpxQuiet, nullptr);
        opj_set_info_handler(codec, JpxQuiet, nullptr);
        opj_dparameters_t params;
        opj_set_default_decoder_parameters(&params);
        opj_setup_decoder(codec, &params);
        stream = opj_stream_default_create(OPJ_TRUE);
        // The stream holds the address of this object's source member, with no free function
        // because the member belongs to the decoder.
        opj_stream_set_user_data(stream, &source, nullptr);
        // OpenJPEG uses this length to judge how much data remains, so it has to match the view.
        opj_stream_set_user_data_length(stream, data.size());
        opj_stream_set_read_function(stream, JpxRead);
        opj_stream_set_skip_function(stream, JpxSkip);
        opj_stream_set_seek_function(stream, JpxSeek);
        if (!opj_read_header(stream, codec, &image)) image = nullptr;
    }
    ~JpxDecoder()
    {
        if (image != nullptr) opj_image_destroy(image);
        if (stream != nullptr) opj_stream_destroy(stream);
        if (codec != nullptr) opj_destroy_codec(codec);
    }
    // A copy would destroy the same handles twice, and its stream would still read from the other
    // object's source.
    JpxDecoder(const JpxDecoder&) = delete;
    JpxDecoder& operator=(const JpxDecoder&) = delete;
};

}  // namespace

namespace {

// Sizes come from the image's reference grid area. A component counts as colour unless OpenJPEG
// has marked it as alpha, so the split can change between header and decoded data.
JpxInfo InfoOf(const opj_image_t& image)
{
    JpxInfo info{static_cast<int32_t>(image.x1 - image.x0), static_cast<int32_t>(image.y1 - image.y0),
                 static_cast<int32_t>(image.numcomps), 0, false};
    for (uint32_t c = 0; c < image.numcomps; ++c) {
        if (image.comps[c].alpha != 0) info.hasAlpha = true;
        else ++info.colorComponents;
    }
    return info;
}

// One component's samples brought to 8 bits.
uint8_t Sample8(const opj_image_comp_t& comp, size_t i)
{
    const int prec = static_cast<int>(comp.prec);
    // Signed samples are moved up by half their range first: for 8 bits, -128 becomes 0 and 127
    // becomes 255.
    const int offset = comp.sgnd ? 1 << (prec - 1) : 0;
    int v = comp.data[i] + offset;
    // Keeps the top eight bits: a 12-bit 4095 shifted right by 4 gives 255.
    if (prec > 8) v >>= (prec - 8);
    else if (prec < 8) v <<= (8 - prec);
    return static_cast<uint8_t>(std::clamp(v, 0, 255));
}

}  // namespace

namespace {

uint32_t Be32(std::string_view s, size_t at)
{
    return (uint32_t(uint8_t(s[at])) << 24) | (uint32_t(uint8_t(s[at + 1])) << 16) | (uint32_t(uint8_t(s[at + 2])) << 8) |
           uint32_t(uint8_t(s[at + 3]));
}

// The boxes of one level: calls visit(type, body) until it returns true; bounded by the data.
template <class Visit>
bool ForEachBox(std::string_view level, Visit visit)
{
    size_t at = 0;
    // This subtraction cannot wrap, because a box longer than the remaining bytes is rejected
    // before at moves on.
    while (level.size() - at >= 8) {
        uint64_t length = Be32(level, at);
        const std::string_view type = level.substr(at + 4, 4);
        size_t header = 8;
        // A length of 1 means that the real one is in the next eight bytes; a length of 0 means
        // that the box runs to the end of the level.
        if (length == 1) {
            if (level.size() - at < 16) return false;
            length = (uint64_t(Be32(level, at + 8)) << 32) | Be32(level, at + 12);
            header = 16;
        } else if (length == 0) {
            length = level.size() - at;
        }
        // Lengths count the header, so a smaller one would wrap the body size and could stop the
        // walk from advancing. A box of length 20 with an 8-byte header has a 12-byte body, and
        // the next starts 20 bytes on.
        if (length < header || length > level.size() - at) return false;
        if (visit(type, level.substr(at + header, static_cast<size_t>(length) - header))) return true;
        at += static_cast<size_t>(length);
    }
    return false;
}

// Opacity channels named by the channel-definition box of a JP2 file's header; the
// decoder only marks them once the data are decoded.
int CountOpacityChannels(std::string_view data)
{
    int opacity = 0;
    ForEachBox(data, [&](std::string_view type, std::string_view body) {
        if (type != "jp2h") return false;
        ForEachBox(body, [&](std::string_view inner, std::string_view cdef) {
            if (inner != "cdef" || cdef.size() < 2) return false;
            const size_t n = (size_t(uint8_t(cdef[0])) << 8) | uint8_t(cdef[1]);
            // Entries are six bytes after a two-byte count: channel, type, association. Entry 3
            // starts at 20 with its type at 22. A count larger than the box ends the loop at the
            // last whole entry.
            for (size_t i = 0; i < n && 2 + 6 * i + 6 <= cdef.size(); ++i) {
                const unsigned kind = (unsigned(uint8_t(cdef[2 + 6 * i + 2])) << 8) | uint8_t(cdef[2 + 6 * i + 3]);
                // In JP2, type 1 is opacity and type 2 is premultiplied opacity.
                if (kind == 1 || kind == 2) ++opacity;
            }
            return true;
        });
        return true;
    });
    return opacity;
}

}  // namespace

// Reads the header without decoding samples. When no component is marked as alpha yet, the boxes
// are searched instead, so four components with one opacity channel report three colour ones.
JpxInfo ReadJpxInfo(std::string_view data)
{
    JpxDecoder d(data);
    if (d.image == nullptr) ASRaise(kErrBadImage, "JPX header could not be read");
    JpxInfo info = InfoOf(*d.image);
    if (!info.hasAlpha) {
        // Limited so that at least one colour component remains, whatever the box claims.
        const int opacity = std::min(CountOpacityChannels(data), info.components - 1);
        if (opacity > 0) {
            info.hasAlpha = true;
            info.colorComponents = info.components - opacity;
        }
    }
    return info;
}

// A components value of 0 or less takes all the colour components in the file. The alpha and info
// outputs may be null; alpha is left empty when there is no opacity channel.
std::string DecodeJPX(std::string_view data, int32_t components, size_t maxBytes, JpxInfo* info, std::string* alpha)
{
    JpxDecoder d(data);
    if (d.image == nullptr) ASRaise(kErrBadImage, "JPX header could not be read");
    const uint32_t w = d.image->x1 - d.image->x0, h = d.image->y1 - d.image->y0;
    const uint32_t all = d.image->numcomps;
    if (w == 0 || h == 0 || all == 0) ASRaise(kErrBadImage, "empty JPX image");
    // Multiplied as doubles because the 32-bit product could wrap: 65536 * 65536 is already 0 in
    // uint32_t. It runs before opj_decode, which allocates the planes.
    if (static_cast<double>(w) * h * all > static_cast<double>(maxBytes)) ASRaise(kErrBadImage, "JPX image too large");
    if (!opj_decode(d.codec, d.stream, d.image) || !opj_end_decompress(d.codec, d.stream)) {
        ASRaise(kErrBadImage, "JPX data could not be decoded");
    }
    // Colour components in file order; opacity channels never become colour.
    std::vector<uint32_t> colour;
    int opacity = -1;
    for (uint32_t c = 0; c < all; ++c) {
        if (d.image->comps[c].alpha == 0) colour.push_back(c);
        else if (opacity < 0) opacity = static_cast<int>(c);
    }
    const uint32_t wanted = components > 0 ? static_cast<uint32_t>(components) : static_cast<uint32_t>(colour.size());
    const uint32_t keep = std::min<uint32_t>(wanted, static_cast<uint32_t>(colour.size()));
    // Unmarked opacity: the component after the colour ones the caller asked for.
    if (opacity < 0 && components > 0 && colour.size() > keep) opacity = static_cast<int>(colour[keep]);
    std::vector<uint32_t> used(colour.begin(), colour.begin() + keep);
    if (alpha != nullptr && opacity >= 0) used.push_back(static_cast<uint32_t>(opacity));
    // Tests just the components that will be read, so an odd one that is not used does not spoil
    // the image. Equal dimensions let one index i address the same pixel in each plane.
    for (uint32_t c : used) {
        const opj_image_comp_t& comp = d.image->comps[c];
        if (comp.w != w || comp.h != h || comp.data == nullptr) ASRaise(kErrBadImage, "subsampled JPX components");
        // These bounds keep the shifts in Sample8 defined for a 32-bit int.
        if (comp.prec < 1 || comp.prec > 31) ASRaise(kErrBadImage, "JPX component precision");
    }
    const size_t pixels = static_cast<size_t>(w) * h;
    // Pixels have as many bytes as the caller asked for, even if the file has fewer colour
    // components; with 4 wanted and 3 present, the fourth byte stays 0.
    const size_t stride = std::max<uint32_t>(keep, wanted);
    std::string out(pixels * stride, '\0');
    for (uint32_t k = 0; k < keep; ++k) {
        const opj_image_comp_t& comp = d.image->comps[colour[k]];
        for (size_t i = 0; i < pixels; ++i) out[i * stride + k] = static_cast<char>(Sample8(comp, i));
    }
    if (alpha != nullptr) {
        alpha->clear();
        if (opacity >= 0) {
            const opj_image_comp_t& comp = d.image->comps[opacity];
            alpha->resize(pixels);
            for (size_t i = 0; i < pixels; ++i) (*alpha)[i] = static_cast<char>(Sample8(comp, i));
        }
    }
    // Taken after decoding, when the decoder has marked the alpha channels.
    if (info != nullptr) *info = InfoOf(*d.image);
    return out;
}

}  // namespace pdfl::detail
