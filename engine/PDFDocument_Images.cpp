// Image elements of the page content: samples unpacked, masks and soft masks resolved
// into a transparent colour or an alpha plane, colours converted, and the picture
// handed to the document's image records; the page object is a PDFImage, or a filled
// rectangle for a flat opaque picture.

#include "engine/PDFDocument.h"

#include "engine/EngineStatistics.h"
#include "engine/ImageEncoding.h"
#include "foundation/Log.h"
#include "layout/domains/PDFObjectDomain.h"
#include "pdfmodel/objects/PDFColorCollector.h"
#include "pdfmodel/objects/PDFImage.h"
#include "pdfmodel/objects/PDFShape.h"
#include "platform/imaging/CxImage.h"
#include "platform/imaging/JpegRowSink.h"
#include "platform/pdfl/CosObj.h"
#include "platform/pdfl/PdflError.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <optional>

namespace {

// Colours here keep red in the low byte and blue in the third; magenta reads the same in either
// order. The value acts as a transparent key only when BuildImageRecord has found masked pixels.
constexpr std::int32_t kMaskColour = 0xFF00FF;  // magenta: pixels masked out
constexpr pdfl::ASFixed kFixedOne = pdfl::kASFixedOne;
// Pictures with more pixels than this are thinned out while unpacking: no output
// places more detail than this on a page, and a huge scan must not hold gigabytes.
constexpr std::uint64_t kMaxPicturePixels = std::uint64_t(4096) * 4096;

// Unpacked samples: one byte per sample (two for 16 bits), bottom-up rows.
struct Samples {
    // Rows follow each other without padding, so a row takes width * components bytes, or twice
    // that at 16 bits. An empty vector is the sign of failure that callers test through IsValid.
    std::vector<std::uint8_t> bytes;
    int components = 1;
    // After unpacking these are the sizes kept, which are smaller than the image's own when it was
    // thinned out.
    int width = 0;
    int height = 0;
    int bitsPerComponent = 8;
    bool IsValid() const { return !bytes.empty(); }
};

// The eight one-bit samples of each byte value, first bit first.
constexpr std::array<std::array<std::uint8_t, 8>, 256> kBitSamples = [] {
    // Built at compile time; the value 0xA0, for instance, gives 1, 0, 1, 0, 0, 0, 0, 0.
    std::array<std::array<std::uint8_t, 8>, 256> table{};
    for (int value = 0; value < 256; ++value)
        for (int bit = 0; bit < 8; ++bit)
            table[static_cast<std::size_t>(value)][static_cast<std::size_t>(bit)] =
                static_cast<std::uint8_t>((value >> (7 - bit)) & 1);
    return table;
}();

bool HasInvertedDecode(const pdfl::PDEImageAttrs& attrs)
{
    // Looks at the first component's pair alone and matches exactly [1 0]; any other Decode array
    // counts as not inverted.
    return (attrs.flags & pdfl::kPDEImageHaveDecode) != 0 && attrs.decode[0] == kFixedOne && attrs.decode[1] == 0;
}

int ComponentsOf(const pdfl::PDEImage& image, const pdfl::PDEImageAttrs& attrs)
{
    // A stencil has one sample a pixel and its colour space is not asked for. An image without a
    // space also counts as one component, so the row sizes computed from this are never zero for
    // lack of one.
    if (attrs.flags & pdfl::kPDEImageIsMask)
        return 1;
    const pdfl::PDEColorSpace space = pdfl::PDEImageGetColorSpace(image);
    return space ? std::max(1, pdfl::PDEColorSpaceGetNumComps(space)) : 1;
}

// The samples of an image, unpacked; empty when the depth is refused or the data
// cannot be read (the reason is logged and counted).
Samples GetImageSamples(const pdfl::PDEImage& image, ConversionStatistics& statistics)
{
    Samples out;
    const pdfl::PDEImageAttrs attrs = pdfl::PDEImageGetAttrs(image);
    const int bpc = attrs.bitsPerComponent;
    // Refused before any data is read, since the row arithmetic and the switch below know these
    // depths alone. The empty result makes BuildImageRecord drop a picture, or leave out a mask.
    if (bpc != 1 && bpc != 2 && bpc != 4 && bpc != 8 && bpc != 16) {
        statistics.Increment(kStatImageUnsupported);
        return out;
    }
    out.components = ComponentsOf(image, attrs);
    out.width = attrs.width;
    out.height = attrs.height;
    out.bitsPerComponent = bpc;
    std::span<const std::uint8_t> data;
    try {
        data = pdfl::PDEImageGetData(image);
    } catch (const pdfl::PdflError& error) {
        statistics.Increment(kStatImageFailed);
        Log("[images] picture skipped: %s", error.what());
        return out;
    }
    // Each source row starts on a byte boundary: 10 pixels of 3 one-bit components are 30 bits, so
    // the row takes 4 bytes.
    const std::size_t perRow = static_cast<std::size_t>(out.width) * out.components;
    const std::size_t sourceRow = (perRow * bpc + 7) / 8;
    // Checked once for the whole picture, because the loops below read the rows without testing
    // bounds. Surplus data at the end is accepted and ignored.
    if (data.size() < sourceRow * out.height) {
        statistics.Increment(kStatImageFailed);
        Log("[images] picture skipped: data shorter than its size");
        return out;
    }
    // Rows and columns kept: every step-th, so a huge picture stays within bounds.
    const std::uint64_t pixels = static_cast<std::uint64_t>(out.width) * static_cast<std::uint64_t>(out.height);
    // The step applies to both directions, so the count falls with its square. For 20000 x 10000
    // pixels, steps 2 and 3 leave about 50 and 22 million, still above 16777216; step 4 leaves
    // 12.5 million and is taken.
    int step = 1;
    while (pixels / (static_cast<std::uint64_t>(step) * step) > kMaxPicturePixels)
        ++step;
    if (step > 1)
        statistics.Increment(kStatImageReduced);
    // Rounded up because row and column 0 are kept: a width of 10 at step 4 keeps columns 0, 4 and
    // 8, which is (10 + 3) / 4 = 3.
    const int width = (out.width + step - 1) / step;
    const int height = (out.height + step - 1) / step;
    const std::size_t bytesPerSample = bpc == 16 ? 2 : 1;
    const std::size_t outRow = static_cast<std::size_t>(width) * out.components * bytesPerSample;
    try {
        // Running out of memory here costs this one picture and is counted as a failure, rather
        // than reaching the handler in ReadImage.
        out.bytes.resize(outRow * height);
    } catch (const std::bad_alloc&) {
        statistics.Increment(kStatImageFailed);
        out.bytes.clear();
        return out;
    }
    const int comps = out.components;
    // row walks the source in steps while kept counts the rows written, so the two differ as soon
    // as the picture is thinned.
    for (int row = 0, kept = 0; row < out.height && kept < height; row += step, ++kept) {
        const std::uint8_t* src = data.data() + sourceRow * row;
        // The first source row is written last, which turns the top-down data into the bottom-up
        // order that Samples promises.
        std::uint8_t* dst = out.bytes.data() + outRow * (height - 1 - kept);
        // Whole rows of bytes, and one-bit rows, the common kinds, without the general
        // per-sample switch.
        if (step == 1 && bpc == 8) {
            std::memcpy(dst, src, outRow);
            continue;
        }
        if (bpc == 1 && step == 1) {
            // Eight samples a source byte, from a table.
            const std::size_t samples = static_cast<std::size_t>(width) * comps;
            // A row of 10 samples has one whole byte for the table; samples 8 and 9 then come from
            // the top two bits of the second byte. Reading the tail bit by bit keeps the padding
            // bits out of the output.
            const std::size_t whole = samples / 8;
            for (std::size_t i = 0; i < whole; ++i, dst += 8)
                std::memcpy(dst, kBitSamples[src[i]].data(), 8);
            for (std::size_t n = whole * 8; n < samples; ++n)
                *dst++ = (src[n >> 3] >> (7 - (n & 7))) & 1;
            continue;
        }
        // Thinned one-bit rows: the step counts pixels, not samples, so all components of a kept
        // pixel stay together. Column 4 of a 3-component picture starts at sample 12, which is bit
        // 3 of the second byte.
        if (bpc == 1) {
            for (int x = 0, column = 0; x < width; ++x, column += step) {
                const std::size_t first = static_cast<std::size_t>(column) * comps;
                for (std::size_t n = first; n < first + static_cast<std::size_t>(comps); ++n)
                    *dst++ = (src[n >> 3] >> (7 - (n & 7))) & 1;
            }
            continue;
        }
        for (int x = 0, column = 0; x < width; ++x, column += step) {
            for (int c = 0; c < comps; ++c) {
                // Index of the sample within its row, from which each depth finds its byte and
                // shift. At 2 bits, sample 5 lies in byte 1 and is shifted right by 6 - 2 * 1 = 4.
                const std::size_t n = static_cast<std::size_t>(column) * comps + c;
                switch (bpc) {
                case 1: *dst++ = (src[n >> 3] >> (7 - (n & 7))) & 1; break;
                case 2: *dst++ = (src[n >> 2] >> (6 - 2 * (n & 3))) & 3; break;
                // The even sample is in the high half of the byte, the odd one in the low half.
                case 4: *dst++ = (n & 1) ? (src[n >> 1] & 0x0F) : (src[n >> 1] >> 4); break;
                case 8: *dst++ = src[n]; break;
                // Sixteen-bit samples keep their order, high byte first; SampleByte and the colour
                // key test in BuildImageRecord rely on it.
                default:
                    *dst++ = src[2 * n];
                    *dst++ = src[2 * n + 1];
                    break;
                }
            }
        }
    }
    // Set only now, because the loop above still needs the source height. From here on, callers
    // must size their buffers from this result and not from the image's attributes.
    out.width = width;
    out.height = height;
    // For masks the inversion is settled here, so callers can read 0 and 1 in their plain sense
    // and must not swap again. Other images keep their raw samples, and their Decode array is left
    // to the caller.
    if ((attrs.flags & pdfl::kPDEImageIsMask) && HasInvertedDecode(attrs))
        for (std::uint8_t& v : out.bytes)
            v = v ? 0 : 1;
    return out;
}

// Pixels of an image object's picture or of its record (built at the size of its mask
// when that is finer), whichever is more: a measure of the work of building it.
std::int64_t SourcePixels(const pdfl::PDEImageAttrs& attrs, const PDF_IMAGE_DATA& record)
{
    // Widened to 64 bits before multiplying, as the product of two large sides can exceed 32 bits.
    return std::max(static_cast<std::int64_t>(attrs.width) * attrs.height,
                    static_cast<std::int64_t>(record.width) * record.height);
}

// The value of sample i scaled to 0..255 (16 bits: the high byte).
std::uint8_t SampleByte(const Samples& samples, std::size_t i)
{
    // The index counts samples, not pixels, so callers multiply by the number of components. Below
    // 16 bits the value is stretched to the full range: a 4-bit 7 gives 7 * 255 / 15 = 119.
    if (samples.bitsPerComponent == 16)
        return samples.bytes[2 * i];
    const int maximum = (1 << samples.bitsPerComponent) - 1;
    return static_cast<std::uint8_t>(samples.bytes[i] * 255 / maximum);
}

// A plane of one byte per pixel of (width x height) brought to another size by the
// nearest pixel.
std::vector<std::uint8_t> ScalePlane(const std::vector<std::uint8_t>& plane, int width, int height, int newWidth,
                                     int newHeight)
{
    std::vector<std::uint8_t> out(static_cast<std::size_t>(newWidth) * newHeight);
    for (int y = 0; y < newHeight; ++y) {
        // Rounding down keeps the source row below height, since y is below newHeight. Going from
        // 4 rows to 2 takes rows 0 and 2; going from 2 to 4 takes 0, 0, 1, 1. Neither size may be
        // zero when there is something to scale.
        const std::size_t sy = static_cast<std::size_t>(static_cast<std::int64_t>(y) * height / newHeight);
        for (int x = 0; x < newWidth; ++x) {
            const std::size_t sx = static_cast<std::size_t>(static_cast<std::int64_t>(x) * width / newWidth);
            out[static_cast<std::size_t>(y) * newWidth + x] = plane[sy * width + sx];
        }
    }
    return out;
}

// A packed 1-bit DIB of the image's bits (rows bottom-up, padded to 4 bytes) with the
// two palette colours.
std::vector<std::uint8_t> MakeOneBitDib(std::span<const std::uint8_t> bits, int width, int height,
                                        std::int32_t colour0, std::int32_t colour1)
{
    // The source rows are padded to whole bytes, the DIB rows to 4: a width of 33 takes 5 bytes in
    // the source and 8 in the DIB.
    const std::size_t rowBytes = (static_cast<std::size_t>(width) + 7) / 8;
    const std::size_t stride = (rowBytes + 3) & ~std::size_t(3);
    // 40 bytes of header and two palette entries of 4 bytes come before the bits. The zero fill
    // also supplies the header fields not set below, such as no compression, and the row padding.
    std::vector<std::uint8_t> dib(48 + stride * height, 0);
    std::uint8_t* h = dib.data();
    // Writes the bytes lowest first, as the DIB header needs, whatever the byte order of the
    // machine.
    auto put32 = [&](std::size_t at, std::uint32_t v) {
        for (int i = 0; i < 4; ++i)
            h[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
    };
    put32(0, 40);
    put32(4, static_cast<std::uint32_t>(width));
    put32(8, static_cast<std::uint32_t>(height));
    // Offset 12 holds the number of planes, 14 the bits per pixel; both are 16-bit fields whose
    // high byte stays zero.
    h[12] = 1;
    h[14] = 1;
    put32(20, static_cast<std::uint32_t>(stride * height));
    // Resolution in pixels per metre; 2835 is about 72 pixels an inch.
    put32(24, 2835);
    put32(28, 2835);
    put32(32, 2);
    for (int i = 0; i < 2; ++i) {
        const std::int32_t c = i == 0 ? colour0 : colour1;
        // The palette wants blue first while the colour has red lowest, so 0x0000FF, pure red, is
        // written as 00 00 FF.
        h[40 + 4 * i] = static_cast<std::uint8_t>(c >> 16);     // blue
        h[40 + 4 * i + 1] = static_cast<std::uint8_t>(c >> 8);  // green
        h[40 + 4 * i + 2] = static_cast<std::uint8_t>(c);       // red
    }
    // Reverses the row order, as the source runs from the top and the DIB from the bottom. The
    // caller must have checked that bits holds rowBytes * height bytes.
    for (int row = 0; row < height; ++row)
        std::memcpy(h + 48 + stride * (height - 1 - row), bits.data() + rowBytes * row, rowBytes);
    return dib;
}

// The name of a stream's only filter; empty when it has none or several.
std::string OnlyFilter(const pdfl::CosObj& dict)
{
    pdfl::CosObj filter = pdfl::CosDictGetKeyString(dict, "Filter");
    // An array with one entry means the same as a plain name. With several filters, the stored
    // bytes are wrapped in another encoding and would not be a JPEG file as they stand, so no name
    // is returned.
    if (pdfl::CosObjGetType(filter) == pdfl::CosArray) {
        if (pdfl::CosArrayLength(filter) != 1)
            return {};
        filter = pdfl::CosArrayGet(filter, 0);
    }
    if (pdfl::CosObjGetType(filter) != pdfl::CosName)
        return {};
    return std::string(pdfl::ASAtomGetString(pdfl::CosNameValue(filter)));
}

// Whether the stream's data goes through a slow decoder (JPEG 2000 or JBIG2).
bool HasSlowFilter(const pdfl::CosObj& dict)
{
    const pdfl::CosObj filter = pdfl::CosDictGetKeyString(dict, "Filter");
    const bool list = pdfl::CosObjGetType(filter) == pdfl::CosArray;
    // A single name is treated as a list of one. When there is no filter, the one entry is not a
    // name and the answer is false.
    const int count = list ? pdfl::CosArrayLength(filter) : 1;
    for (int i = 0; i < count; ++i) {
        const pdfl::CosObj name = list ? pdfl::CosArrayGet(filter, i) : filter;
        if (pdfl::CosObjGetType(name) != pdfl::CosName)
            continue;
        const std::string_view text = pdfl::ASAtomGetString(pdfl::CosNameValue(name));
        if (text == "JPXDecode" || text == "JBIG2Decode")
            return true;
    }
    return false;
}

// A JPEG picture whose bytes can be handed to the writers as they are: an RGB or gray
// DCT XObject of 8 bits without Decode array, masks or transparency, whose data the
// imaging kit reads at the size the dictionary gives. Null otherwise.
std::unique_ptr<PDF_IMAGE_DATA> TakeJpegAsItIs(const pdfl::PDEImage& image, const pdfl::PDEImageAttrs& attrs,
                                               const pdfl::PDEColorSpace& space, pdfl::ASFixed fillFactor)
{
    constexpr std::uint32_t kRefused = pdfl::kPDEImageIsMask | pdfl::kPDEImageHaveDecode |
                                       pdfl::kPDEImageMaskedByPosition | pdfl::kPDEImageMaskedByColor |
                                       pdfl::kPDEImageHasSMask;
    // Anything that would change pixels or add opacity rules this route out, a fill factor below
    // one included, because the coded bytes are passed on untouched.
    if ((attrs.flags & kRefused) != 0 || !(attrs.flags & pdfl::kPDEImageExternal) || attrs.bitsPerComponent != 8 ||
        fillFactor != kFixedOne || !space)
        return nullptr;
    const std::string_view family = pdfl::ASAtomGetString(pdfl::PDEColorSpaceGetName(space));
    if (family != "DeviceRGB" && family != "DeviceGray")
        return nullptr;
    const pdfl::CosObj stream = pdfl::PDEImageGetCosObj(image);
    // DCTDecode must be the sole filter, so that the undecoded stream read below is the JPEG data
    // itself.
    if (OnlyFilter(pdfl::PDEImageGetDict(image)) != "DCTDecode")
        return nullptr;
    std::string raw = pdfl::CosStreamReadAll(stream, pdfl::cosOpenUnfiltered);
    auto record = std::make_unique<PDF_IMAGE_DATA>();
    record->SetBytes(std::vector<std::uint8_t>(raw.begin(), raw.end()));
    raw.clear();
    // The data must decode, at the dictionary's size and depth. The check needs no pixels:
    // it reads every coded block but makes rows an eighth of the size, and never holds
    // the picture.
    const bool gray = family == "DeviceGray";
    imaging::JpegFacts facts;
    std::string error;
    // The dictionary and the JPEG header may disagree, and writers would then place or colour the
    // picture wrongly. A gray space needs 8 bits a pixel, and an RGB one must not have them. A
    // refusal here is no failure: BuildImageRecord goes on to decode the picture the ordinary way.
    if (!imaging::CheckJpeg(record->Bytes(), facts, error) || facts.width != attrs.width ||
        facts.height != attrs.height || (facts.bitsPerPixel == 8) != gray)
        return nullptr;
    record->width = attrs.width;
    record->height = attrs.height;
    record->format = kImageJpeg;
    record->isGray = gray ? 1 : 0;
    return record;
}

} // namespace

// Entry point for one image element. It keeps errors from ending the page: whatever is thrown
// while building costs this picture alone, and is counted and logged.
void PDFDocument::ReadImage(const pdfl::PDEImage& image, const pdfl::ASFixedMatrix& matrix,
                            const PDFGraphicState* state, pdfl::ASFixed fillFactor, pdfl::ASFixed strokeFactor,
                            PDFClipContainer* clip, bool opaqueContext)
{
    if (!options.images)
        return;
    std::unique_ptr<PDFObject> object;
    try {
        object = BuildImageObject(image, matrix, state, fillFactor, strokeFactor, clip, opaqueContext);
    } catch (const pdfl::PdflError& error) {
        GetStatistics().Increment(kStatImageFailed);
        Log("[images] picture skipped: %s", error.what());
        return;
    } catch (const std::bad_alloc&) {
        GetStatistics().Increment(kStatImageFailed);
        Log("[images] picture skipped: out of memory");
        return;
    }
    // Null covers both pictures that failed, already counted where that happened, and pictures
    // that would show nothing.
    if (!object)
        return;
    GetStatistics().Increment(kStatImageRead);
    // The sequence number is taken only once there is an object, so skipped pictures use none up.
    object->zOrder = m_sequence++;
    if (!m_pageDomain->AddObject(std::move(object)))
        GetStatistics().Increment(kStatImageFailed);
}

// Looks for a finished record in three places, cheapest first: the document's own records, the
// cache of records kept by source object, and last a fresh build. All three end in
// MakeImageObject, so placement, clip and interpolation belong to the object and not to the shared
// record.
std::unique_ptr<PDFObject> PDFDocument::BuildImageObject(const pdfl::PDEImage& image,
                                                         const pdfl::ASFixedMatrix& matrix,
                                                         const PDFGraphicState* state, pdfl::ASFixed fillFactor,
                                                         pdfl::ASFixed strokeFactor, PDFClipContainer* clip,
                                                         bool opaqueContext)
{
    ConversionStatistics& statistics = GetStatistics();
    const pdfl::PDEImageAttrs attrs = pdfl::PDEImageGetAttrs(image);
    const bool interpolate = (attrs.flags & pdfl::kPDEImageInterpolate) != 0;
    const bool stencil = (attrs.flags & pdfl::kPDEImageIsMask) != 0;

    // An image XObject drawn again shares the record made the first time.
    int id = -1;
    // Stencils stay out because their pixels take the current fill colour, so one stencil object
    // may give different pictures. Inline images are left without an identity too, and -1 stands
    // for that from here on.
    if (!stencil && !pdfl::PDEImageIsInline(image))
        id = pdfl::CosObjGetID(pdfl::PDEImageGetCosObj(image));
    if (id == 0)
        id = -1;
    if (PDF_IMAGE_DATA* found = FindImageData(id)) {
        statistics.Increment(kStatImageShared);
        return MakeImageObject(found, matrix, state, fillFactor, strokeFactor, interpolate, clip, opaqueContext);
    }

    // A picture built from the same object for an earlier page or export is taken again:
    // the same record, without decoding the object's data once more.
    const bool keptBySource = id != -1;
    // The fill factor is part of the key because BuildImageRecord multiplies it into the alpha
    // plane: the same object at another opacity is another record.
    const auto source = ImageRecordCache::Source::ImageObject(id, fillFactor, KindSeenByImageBuild());
    if (keptBySource) {
        if (std::optional<ImageRecordCache::SourceHit> kept = m_imageRecordCache.FindSource(source)) {
            // Replays the counters that the first build raised, so the statistics read as if the
            // picture had been built again.
            for (const auto& [counter, times] : kept->counted)
                for (int i = 0; i < times; ++i)
                    statistics.Increment(counter);
            // The record taken from the cache becomes this document's own and gets a fresh id in
            // it.
            auto record = std::make_unique<PDF_IMAGE_DATA>(std::move(kept->record));
            record->id = m_nextImageId++;
            return MakeImageObject(AddImageData(std::move(record)), matrix, state, fillFactor, strokeFactor,
                                   interpolate, clip, opaqueContext);
        }
    }
    // Snapshot for the difference below; it must be taken before BuildImageRecord starts counting.
    const ConversionStatistics before = statistics;
    bool complete = true;
    PDF_IMAGE_DATA* record = BuildImageRecord(image, attrs, state, fillFactor, id, complete);
    if (record == nullptr)
        return nullptr;
    // A picture whose mask could not be read is used this time but not kept, so that a later page
    // or export tries the mask again.
    if (keptBySource && complete) {
        ImageRecordCache::Counts counted;
        // Keeps just the counters the build raised: one going from 4 to 5 is stored with 1. This
        // must come before the call to MakeImageObject, which counts for itself each time, on a
        // cache hit as well; otherwise its counts would be replayed twice.
        for (int counter = kFirstEngineCounter; counter < kStatisticsCounterCount; ++counter)
            if (const int times = statistics.Get(counter) - before.Get(counter); times > 0)
                counted.emplace_back(counter, times);
        m_imageRecordCache.AddSource(source, SourcePixels(attrs, *record), *record, std::move(counted),
                                     HasSlowFilter(pdfl::PDEImageGetDict(image)));
    }
    return MakeImageObject(record, matrix, state, fillFactor, strokeFactor, interpolate, clip, opaqueContext);
}

// Tries three routes in order: JPEG bytes kept as they are, one-bit pictures kept packed, and
// unpacking into a 24-bit DIB with an optional key colour or alpha plane. The caller must set
// complete to true beforehand; it is only ever lowered here.
PDF_IMAGE_DATA* PDFDocument::BuildImageRecord(const pdfl::PDEImage& image, const pdfl::PDEImageAttrs& attrs,
                                              const PDFGraphicState* state, pdfl::ASFixed fillFactor, int id,
                                              bool& complete)
{
    ConversionStatistics& statistics = GetStatistics();
    const bool stencil = (attrs.flags & pdfl::kPDEImageIsMask) != 0;
    const pdfl::PDEColorSpace space = stencil ? pdfl::PDEColorSpace() : pdfl::PDEImageGetColorSpace(image);
    const int components = ComponentsOf(image, attrs);
    if (!stencil) {
        // Refused before the data is read, so an unusable colour space costs no decoding. Stencils
        // have no space and skip the test.
        if (!space || LookupColorSpaceFamily(pdfl::PDEColorSpaceGetName(space)) == nullptr) {
            statistics.Increment(kStatImageUnsupported);
            Log("[images] picture skipped: colour space not usable");
            return nullptr;
        }
    }
    // A plain JPEG photograph keeps its bytes: no second lossy encoding, no decoding work.
    if (auto jpeg = TakeJpegAsItIs(image, attrs, space, fillFactor)) {
        // This route does not go through BuildImageData, so the key and the id are set by hand.
        jpeg->objectKey = id;
        jpeg->id = m_nextImageId++;
        return AddImageData(std::move(jpeg));
    }
    // A stencil counts as one bit whatever depth it states. One-bit RGB gives 3 and so goes the
    // unpacking way.
    const int bitsPerPixel = stencil ? 1 : components * attrs.bitsPerComponent;
    const bool masked = (attrs.flags & (pdfl::kPDEImageMaskedByPosition | pdfl::kPDEImageMaskedByColor)) != 0;

    // One-bit pictures keep their packed bits.
    if (bitsPerPixel == 1 && !pdfl::PDEImageHasSMask(image) && fillFactor == kFixedOne && !masked) {
        std::int32_t colour0 = 0x000000;
        std::int32_t colour1 = 0xFFFFFF;
        std::int32_t key = -1;
        if (stencil) {
            if (state == nullptr || state->fillRGB == -1) {
                statistics.Increment(kStatImageUnsupported);
                return nullptr;
            }
            colour0 = state->fillRGB;
            // The background must differ from the fill, since it becomes the transparent key: a
            // white fill takes black. If the two were equal, the painted pixels would vanish as
            // well.
            colour1 = colour0 == 0xFFFFFF ? 0x000000 : 0xFFFFFF;
            key = colour1;
        } else {
            // Both colours through the space, so a one-bit ink or Indexed picture keeps its colours.
            PDFColorCollector collector(GetColorTransforms());
            // If the space or either value cannot be converted, black for 0 and white for 1 remain
            // in use.
            if (collector.SetColorSpace(space, attrs.intent)) {
                const bool indexed = collector.GetFamily() == kFamilyIndexed;
                // Both cases use the fixed-point 1: for an Indexed space it is entry 1 of the
                // table, for others the full component.
                const pdfl::ASFixed values[2] = {0, indexed ? 1 * kFixedOne : kFixedOne};
                std::int32_t rgb = -1;
                if (collector.ToRGB(std::span(&values[0], 1), &rgb) && rgb != -1)
                    colour0 = rgb;
                if (collector.ToRGB(std::span(&values[1], 1), &rgb) && rgb != -1)
                    colour1 = rgb;
            }
        }
        // Swaps the palette rather than the bits. For a stencil the key was stored before this and
        // still names the background: with a black fill, bit 0 becomes white and transparent and
        // bit 1 black.
        if (HasInvertedDecode(attrs))
            std::swap(colour0, colour1);
        std::span<const std::uint8_t> bits;
        try {
            bits = pdfl::PDEImageGetData(image);
        } catch (const pdfl::PdflError& error) {
            statistics.Increment(kStatImageFailed);
            Log("[images] picture skipped: %s", error.what());
            return nullptr;
        }
        const std::size_t rowBytes = (static_cast<std::size_t>(attrs.width) + 7) / 8;
        if (bits.size() < rowBytes * attrs.height) {
            statistics.Increment(kStatImageFailed);
            return nullptr;
        }
        // The limit is four times that for unpacked pictures, as packed bits are small: 67108864
        // pixels take about 8 MB. A scan of 10000 x 10000 exceeds it, falls through and is thinned
        // at step 3.
        if (static_cast<std::uint64_t>(attrs.width) * attrs.height <= kMaxPicturePixels * 4) {
            std::vector<std::uint8_t> dib = MakeOneBitDib(bits, attrs.width, attrs.height, colour0, colour1);
            PDF_IMAGE_DATA* record =
                BuildImageData(id, std::move(dib), attrs.width, attrs.height, 1, key, {}, 0, 0, false, 0);
            if (record == nullptr) {
                statistics.Increment(kStatImageFailed);
                return nullptr;
            }
            return record;
        }
        // Larger one-bit scans go the unpacking way, which thins them out.
    }

    Samples samples = GetImageSamples(image, statistics);
    if (!samples.IsValid())
        return nullptr;
    // Sizes after thinning; the DIB, the mask and the alpha made for the whole picture must all
    // use these and not those in attrs.
    const int width = samples.width;
    const int height = samples.height;
    const std::size_t pixelCount = static_cast<std::size_t>(width) * height;

    // Stencils that could not stay packed. They return from this block, so everything after it may
    // count on a colour space.
    if (stencil) {
        if (state == nullptr || state->fillRGB == -1) {
            statistics.Increment(kStatImageUnsupported);
            return nullptr;
        }
        const std::int32_t fill = state->fillRGB;
        const std::int32_t background = fill == 0xFFFFFF ? 0x000000 : 0xFFFFFF;
        PackedDib dib = AllocateDib(width, height, 24);
        if (!dib.IsValid()) {
            statistics.Increment(kStatImageFailed);
            return nullptr;
        }
        for (int y = 0; y < height; ++y) {
            std::uint8_t* row = dib.Row(y);
            const std::uint8_t* sample = samples.bytes.data() + static_cast<std::size_t>(y) * width;
            for (int x = 0; x < width; ++x) {
                // A sample of 0 is painted. An inverted Decode array was already undone by
                // GetImageSamples, so there is no swap here as in the packed route.
                const std::int32_t c = sample[x] == 0 ? fill : background;
                row[3 * x] = static_cast<std::uint8_t>(c >> 16);
                row[3 * x + 1] = static_cast<std::uint8_t>(c >> 8);
                row[3 * x + 2] = static_cast<std::uint8_t>(c);
            }
        }
        PDF_IMAGE_DATA* record =
            BuildImageData(id, std::move(dib.bytes), width, height, 24, background, {}, 0, 0, false, 0);
        if (record == nullptr) {
            statistics.Increment(kStatImageFailed);
            return nullptr;
        }
        return record;
    }

    // Two forms of transparency: alpha is an opacity plane with a size of its own, while maskBits
    // has exactly the picture's size and marks with 1 the pixels to leave out.
    std::vector<std::uint8_t> alpha;
    int alphaWidth = 0;
    int alphaHeight = 0;
    std::vector<std::uint8_t> maskBits;
    // The first kind of transparency found wins and the others are not looked at: soft mask,
    // opacity inside JPEG 2000 data, mask image, colour key.
    if (pdfl::PDEImageHasSMask(image)) {
        try {
            const pdfl::PDEImage softMask = pdfl::PDEImageGetSMask(image);
            Samples soft = softMask ? GetImageSamples(softMask, statistics) : Samples();
            if (soft.IsValid()) {
                // GetImageSamples undoes the inversion for masks flagged as such; a soft mask with
                // plain samples is inverted here through the opacity values.
                const bool invert = HasInvertedDecode(pdfl::PDEImageGetAttrs(softMask));
                alphaWidth = soft.width;
                alphaHeight = soft.height;
                const std::size_t pixels = static_cast<std::size_t>(alphaWidth) * alphaHeight;
                if (soft.components == 1 && soft.bitsPerComponent < 16) {
                    // One sample a pixel: its opacity replaces it where it is.
                    const int maximum = (1 << soft.bitsPerComponent) - 1;
                    std::array<std::uint8_t, 256> opacity{};
                    for (int v = 0; v <= maximum; ++v) {
                        // For 4 bits, sample 5 gives 5 * 255 / 15 = 85, or 170 when inverted.
                        const auto scaled = static_cast<std::uint8_t>(v * 255 / maximum);
                        opacity[static_cast<std::size_t>(v)] = invert ? static_cast<std::uint8_t>(255 - scaled) : scaled;
                    }
                    // Takes over the sample buffer instead of allocating a second plane; this
                    // works because one sample is already one byte and one pixel.
                    alpha = std::move(soft.bytes);
                    alpha.resize(pixels);
                    if (soft.bitsPerComponent == 1) {
                        const std::uint8_t clear = opacity[0];
                        const std::uint8_t set = opacity[1];
                        for (std::uint8_t& a : alpha)
                            a = a != 0 ? set : clear;
                    } else {
                        for (std::uint8_t& a : alpha)
                            a = opacity[a];
                    }
                } else if (soft.bitsPerComponent == 16) {
                    alpha.resize(pixels);
                    for (std::size_t i = 0; i < alpha.size(); ++i) {
                        // Only the first component of each pixel is read, as the index advances by
                        // whole pixels.
                        const std::uint8_t v = SampleByte(soft, i * soft.components);
                        alpha[i] = invert ? static_cast<std::uint8_t>(255 - v) : v;
                    }
                } else {
                    alpha.resize(pixels);
                    // Each sample value's opacity worked out once.
                    const int maximum = (1 << soft.bitsPerComponent) - 1;
                    std::array<std::uint8_t, 256> opacity{};
                    for (int v = 0; v <= maximum; ++v) {
                        const auto scaled = static_cast<std::uint8_t>(v * 255 / maximum);
                        opacity[static_cast<std::size_t>(v)] = invert ? static_cast<std::uint8_t>(255 - scaled) : scaled;
                    }
                    for (std::size_t i = 0; i < alpha.size(); ++i)
                        alpha[i] = opacity[soft.bytes[i * soft.components]];
                }
            }
        } catch (const pdfl::PdflError& error) {
            Log("[images] soft mask ignored: %s", error.what());
            // The picture goes on without its opacity, and BuildImageObject is told not to keep
            // that result.
            complete = false;
        }
    } else if (attrs.flags & pdfl::kPDEImageHasJpxAlpha) {
        // JPEG 2000 pictures may carry their opacity inside their own data.
        try {
            const std::span<const std::uint8_t> opacity = pdfl::PDEImageGetJpxAlpha(image);
            // Accepted only with one byte for each unpacked pixel, because it is used at the
            // picture's size without scaling.
            if (opacity.size() == pixelCount) {
                alphaWidth = width;
                alphaHeight = height;
                alpha.assign(opacity.begin(), opacity.end());
            }
        } catch (const pdfl::PdflError& error) {
            Log("[images] JPX opacity ignored: %s", error.what());
            complete = false;
        }
    } else if (attrs.flags & pdfl::kPDEImageMaskedByPosition) {
        try {
            const pdfl::PDEImage mask = pdfl::PDEImageGetMask(image);
            Samples bits = mask ? GetImageSamples(mask, statistics) : Samples();
            if (bits.IsValid()) {
                // In a mask image 1 means masked out, which is the meaning maskBits needs, so the
                // samples are taken over as they are.
                maskBits.assign(bits.bytes.begin(), bits.bytes.begin() + static_cast<std::ptrdiff_t>(
                                                                            static_cast<std::size_t>(bits.width) * bits.height));
                if (bits.width != width || bits.height != height) {
                    // Masks are often finer than their image: brought to its size.
                    statistics.Increment(kStatImageMaskResized);
                    // Unlike alpha, the mask has no size of its own: ConvertImageRows reads it
                    // with the picture's width and height.
                    maskBits = ScalePlane(maskBits, bits.width, bits.height, width, height);
                }
            }
        } catch (const pdfl::PdflError& error) {
            Log("[images] mask ignored: %s", error.what());
            complete = false;
        }
    } else if (attrs.flags & pdfl::kPDEImageMaskedByColor) {
        const std::vector<std::int32_t>& ranges = image->colorKeyMask;
        // There must be one lowest and one highest value for each component; a list of any other
        // length is ignored and the picture stays unmasked.
        if (ranges.size() == static_cast<std::size_t>(2 * samples.components)) {
            maskBits.assign(pixelCount, 0);
            const std::size_t bytesPerSample = samples.bitsPerComponent == 16 ? 2 : 1;
            for (std::size_t p = 0; p < pixelCount; ++p) {
                bool inside = true;
                for (int c = 0; c < samples.components; ++c) {
                    const std::size_t at = (p * samples.components + c) * bytesPerSample;
                    // Compared as raw sample values, before any Decode array applies; the 16-bit
                    // bytes 0x12 and 0x34 make 0x1234.
                    const int v = bytesPerSample == 2 ? (samples.bytes[at] << 8) | samples.bytes[at + 1]
                                                      : samples.bytes[at];
                    // Every component must lie in its range, limits included. With 250 to 255 for
                    // all three, the pixel (252, 255, 250) is masked out and (252, 255, 249) is
                    // kept.
                    inside = inside && v >= ranges[2 * c] && v <= ranges[2 * c + 1];
                }
                maskBits[p] = inside ? 1 : 0;
            }
        }
    }
    // The fill opacity goes into the plane itself: at one half, an alpha of 200 becomes 100. A
    // picture without a plane gets an even one, here 127 throughout.
    if (fillFactor != kFixedOne) {
        if (!alpha.empty()) {
            for (std::uint8_t& a : alpha)
                a = static_cast<std::uint8_t>(static_cast<std::int64_t>(a) * fillFactor / kFixedOne);
        } else {
            alphaWidth = width;
            alphaHeight = height;
            alpha.assign(pixelCount, static_cast<std::uint8_t>(static_cast<std::int64_t>(255) * fillFactor / kFixedOne));
        }
    }
    // A mask that hides nothing is dropped, so that no key colour is set below and true magenta
    // pixels in the picture stay visible. An empty vector passes the test too and is unchanged.
    if (std::all_of(maskBits.begin(), maskBits.end(), [](std::uint8_t b) { return b == 0; }))
        maskBits.clear();
    // Likewise a fully opaque plane is dropped; this has to follow the multiplication by the fill
    // factor, which can change the values.
    if (std::all_of(alpha.begin(), alpha.end(), [](std::uint8_t a) { return a == 255; }))
        alpha.clear();

    PDFColorCollector collector(GetColorTransforms());
    if (!collector.SetColorSpace(space, attrs.intent)) {
        statistics.Increment(kStatImageUnsupported);
        Log("[images] picture skipped: colour space refused");
        return nullptr;
    }
    std::vector<DecodePair> decode;
    if (attrs.flags & pdfl::kPDEImageHaveDecode) {
        for (int c = 0; c < samples.components && c < 16; ++c)
            decode.push_back(DecodePair{attrs.decode[2 * c], attrs.decode[2 * c + 1]});
    }
    // Pixels marked in maskBits come out in the key colour. A null decode pointer stands for an
    // image without a Decode array.
    PackedDib dib = collector.ConvertImageRows(samples.bytes, maskBits, kMaskColour, width, height,
                                               samples.bitsPerComponent, decode.empty() ? nullptr : decode.data());
    // The samples are no longer needed, and clear alone would keep their memory while the DIB is
    // being encoded.
    samples.bytes.clear();
    samples.bytes.shrink_to_fit();
    if (!dib.IsValid()) {
        statistics.Increment(kStatImageFailed);
        Log("[images] picture skipped: colours cannot be converted");
        return nullptr;
    }
    // -1 means that no colour is transparent.
    const std::int32_t key = maskBits.empty() ? -1 : kMaskColour;
    PDF_IMAGE_DATA* record = BuildImageData(id, std::move(dib.bytes), width, height, 24, key, std::move(alpha),
                                            alphaWidth, alphaHeight, false, 0);
    if (record == nullptr) {
        statistics.Increment(kStatImageFailed);
        Log("[images] picture skipped: it cannot be encoded");
        return nullptr;
    }
    return record;
}

// Turns a record into a page object. The object merely points at the record, which several objects
// may share, so nothing here may change it.
std::unique_ptr<PDFObject> PDFDocument::MakeImageObject(PDF_IMAGE_DATA* record, const pdfl::ASFixedMatrix& matrix,
                                                        const PDFGraphicState* state, pdfl::ASFixed fillFactor,
                                                        pdfl::ASFixed strokeFactor, bool interpolate,
                                                        PDFClipContainer* clip, bool opaqueContext)
{
    if (record == nullptr)
        return nullptr;
    // One single colour that is also the transparent one shows nothing, as with a stencil that
    // paints no pixel. Tested before the rectangle case, which would otherwise deal with a picture
    // that should not appear.
    if (record->uniformColor != -1 && static_cast<std::uint32_t>(record->uniformColor) == record->keyColor) {
        GetStatistics().Increment(kStatImageInvisible);
        return nullptr;
    }
    // Requires full opacity because a plain fill cannot reproduce a key colour or an alpha plane.
    if (record->uniformColor != -1 && record->hasTransparency == 0) {
        GetStatistics().Increment(kStatImageAsRectangle);
        auto shape = std::make_unique<PDFShape>();
        shape->paintOp = kPaintFill;
        shape->fillColor = record->uniformColor;
        shape->strokeColor = -1;
        shape->SetGraphicState(nullptr, fillFactor, strokeFactor);
        shape->matrix = matrix;
        shape->UpdateStrokeWidth();
        PATH_SEGMENT rect;
        rect.type = kSegRect;
        rect.pointCount = 4;
        rect.hasPdfPoints = 1;
        // A PDF image fills the unit square, which the matrix carries to the page. Scaling by 200
        // x 100 and moving by (50, 50) gives the corners (50, 50), (250, 50), (250, 150) and (50,
        // 150).
        const pdfl::ASFixedPoint unit[4] = {{0, 0}, {kFixedOne, 0}, {kFixedOne, kFixedOne}, {0, kFixedOne}};
        for (int i = 0; i < 4; ++i)
            rect.pdfPoints[i] = pdfl::ASFixedMatrixTransform(matrix, unit[i]);
        // A plain pointer back to the shape; it stays valid when the unique_ptr is returned, since
        // the shape itself does not move.
        rect.owner = shape.get();
        if (!shape->AddSegment(rect, true))
            return nullptr;
        shape->SetClipContainer(clip);
        shape->SetOpaqueContext(opaqueContext);
        return shape;
    }
    auto picture = std::make_unique<PDFImage>();
    picture->SetGraphicState(state, fillFactor, strokeFactor);
    // The colours of a picture are in its record, so the object carries neither a fill nor a
    // stroke colour.
    picture->fillColor = kColorNone;
    picture->strokeColor = kColorNone;
    picture->SetMatrix(matrix);
    picture->interpolate = interpolate ? 1 : 0;
    picture->SetImageData(record);
    picture->SetClipContainer(clip);
    picture->SetOpaqueContext(opaqueContext);
    return picture;
}
