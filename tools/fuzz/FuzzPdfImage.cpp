// Fuzz entry: one input is the data of a picture in one of the formats the PDF library
// decodes itself (FOLVANE_FUZZ_IMAGE: 1 JBIG2, 2 JPEG 2000, 3 CCITT fax). For JBIG2 the
// input's first half-way split gives the global segments; for CCITT the first byte picks
// the parameters. The decoders' own limits apply (64 MB of pixels).

#include "platform/pdfl/internal/ImageFilters.h"

#include <array>

namespace {
constexpr size_t kMaxBytes = size_t(64) << 20;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace pdfl::detail;
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    try {
#if FOLVANE_FUZZ_IMAGE == 1
        // A first byte of 0 means no globals; otherwise it tells where they end (in 1/256ths).
        const size_t split = size == 0 ? 0 : (size - 1) * data[0] / 256;
        const std::string_view body = size == 0 ? bytes : bytes.substr(1);
        DecodeJBIG2(body.substr(split), body.substr(0, split), kMaxBytes);
#elif FOLVANE_FUZZ_IMAGE == 2
        const JpxInfo info = ReadJpxInfo(bytes);
        JpxInfo decoded;
        std::string alpha;
        DecodeJPX(bytes, info.colorComponents > 0 ? info.colorComponents : 3, kMaxBytes, &decoded, &alpha);
#else
        if (size < 1) return 0;
        static constexpr std::array<const char*, 8> kParms = {
            "<< /K -1 /Columns 64 /Rows 64 >>",
            "<< /K 0 /Columns 64 /Rows 64 /BlackIs1 true >>",
            "<< /K 4 /Columns 64 /Rows 64 /EncodedByteAlign true >>",
            "<< /K -1 /Columns 1728 /EndOfBlock false >>",
            "<< /K 0 /Columns 1728 /EndOfLine true /EncodedByteAlign true >>",
            "<< /K 1 /Columns 17 /Rows 5 /DamagedRowsBeforeError 2 >>",
            "<< /K -1 /Columns 8 /Rows 1000 /BlackIs1 true >>",
            "<< >>",
        };
        const QPDFObjectHandle parms = QPDFObjectHandle::parse(kParms[data[0] % kParms.size()]);
        DecodeCCITT(bytes.substr(1), parms, (data[0] >> 3) % 2 ? 64 : 0, (data[0] >> 4) % 2 ? 64 : 0, kMaxBytes);
#endif
    } catch (const pdfl::PdflError&) {
    }
    return 0;
}
