#include "platform/pdfl/CosObj.h"

#include "platform/pdfl/internal/QpdfBridge.h"

#include <qpdf/Buffer.hh>
#include <qpdf/Pipeline.hh>

#include <libdeflate.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string_view>

namespace pdfl {

using detail::CosAccess;
using detail::Guarded;
using detail::Qpdf;
using detail::ToCos;
using detail::TypeOf;

static_assert(sizeof(QPDFObjectHandle) <= 16, "CosObj storage too small for a qpdf handle");
static_assert(alignof(QPDFObjectHandle) <= 8, "CosObj storage misaligned for a qpdf handle");

CosObj::CosObj() noexcept { new (m_storage) QPDFObjectHandle(); }
CosObj::CosObj(const CosObj& other) noexcept { new (m_storage) QPDFObjectHandle(CosAccess::Handle(other)); }
CosObj::CosObj(CosObj&& other) noexcept
{
    new (m_storage) QPDFObjectHandle(std::move(CosAccess::Handle(other)));
}
CosObj& CosObj::operator=(const CosObj& other) noexcept
{
    CosAccess::Handle(*this) = CosAccess::Handle(other);
    return *this;
}
CosObj& CosObj::operator=(CosObj&& other) noexcept
{
    CosAccess::Handle(*this) = std::move(CosAccess::Handle(other));
    return *this;
}
CosObj::~CosObj() { CosAccess::Handle(*this).~QPDFObjectHandle(); }

namespace detail {

void RethrowAsPdflError(ASErrorCode fallback, const char* context)
{
    try {
        throw;
    } catch (const PdflError&) {
        throw;
    } catch (const std::bad_alloc&) {
        ASRaise(kErrNoMemory, context);
    } catch (const QPDFExc& e) {
        ASRaise(fallback, std::string(context) + ": " + e.getMessageDetail());
    } catch (const std::exception& e) {
        ASRaise(fallback, std::string(context) + ": " + e.what());
    } catch (...) {
        ASRaise(fallback, context);
    }
}

CosType TypeOf(QPDFObjectHandle h) noexcept
{
    try {
        switch (h.getTypeCode()) {
        case ::ot_integer: return CosInteger;
        case ::ot_real: return CosReal;
        case ::ot_boolean: return CosBoolean;
        case ::ot_name: return CosName;
        case ::ot_string: return CosString;
        case ::ot_dictionary: return CosDict;
        case ::ot_array: return CosArray;
        case ::ot_stream: return CosStream;
        default: return CosNull;
        }
    } catch (...) {
        return CosNull;
    }
}

void RequireType(QPDFObjectHandle h, CosType t, const char* what)
{
    if (TypeOf(h) != t) ASRaise(kErrBadType, what);
}

}  // namespace detail

namespace {

bool IsNumber(CosType t) { return t == CosInteger || t == CosReal; }

double NumberOf(const CosObj& obj, const char* what)
{
    QPDFObjectHandle h = Qpdf(obj);
    const CosType t = TypeOf(h);
    if (t == CosInteger) return static_cast<double>(h.getIntValue());
    if (t == CosReal) {
        // qpdf keeps reals as text; a malformed one reads as 0.
        return Guarded(kErrBadType, what, [&] { return h.getNumericValue(); });
    }
    ASRaise(kErrBadType, what);
}

QPDFObjectHandle DictOf(const CosObj& obj, const char* what)
{
    QPDFObjectHandle h = Qpdf(obj);
    const CosType t = TypeOf(h);
    if (t == CosStream) return h.getDict();
    if (t != CosDict) ASRaise(kErrBadType, what);
    return h;
}

// Collects decoded stream data and refuses to grow beyond a bound; qpdf swallows
// exceptions thrown from pipelines into warnings, so the overflow is remembered here.
class BoundedSink final : public Pipeline {
public:
    BoundedSink(std::string& out, size_t limit) : Pipeline("pdfl-sink", nullptr), m_out(out), m_limit(limit) {}
    void write(unsigned char const* data, size_t len) override
    {
        if (m_overflow) return;
        if (len > m_limit - m_out.size()) {
            m_overflow = true;
            throw std::length_error("decoded stream too large");
        }
        m_out.append(reinterpret_cast<const char*>(data), len);
    }
    void finish() override {}
    bool Overflow() const { return m_overflow; }

private:
    std::string& m_out;
    size_t m_limit;
    bool m_overflow = false;
};

struct FreeDecompressor {
    void operator()(libdeflate_decompressor* d) const { libdeflate_free_decompressor(d); }
};

// What a stream's filters are when ReadPlainFlate can decode it: FlateDecode without
// parameters, alone or after ASCII85Decode.
enum class PlainFlate { kNo, kFlate, kAscii85Flate };

PlainFlate PlainFlateKind(QPDFObjectHandle dict)
{
    if (!dict.getKey("/DecodeParms").isNull()) return PlainFlate::kNo;
    QPDFObjectHandle filter = dict.getKey("/Filter");
    if (filter.isNameAndEquals("/FlateDecode")) return PlainFlate::kFlate;
    if (!filter.isArray()) return PlainFlate::kNo;
    const int count = filter.getArrayNItems();
    if (count == 1 && filter.getArrayItem(0).isNameAndEquals("/FlateDecode")) return PlainFlate::kFlate;
    if (count == 2 && filter.getArrayItem(0).isNameAndEquals("/ASCII85Decode") &&
        filter.getArrayItem(1).isNameAndEquals("/FlateDecode"))
        return PlainFlate::kAscii85Flate;
    return PlainFlate::kNo;
}

bool IsAscii85Space(unsigned char c)
{
    return c == ' ' || c == '\n' || c == '\r' || c == '\t' || c == '\f' || c == '\v';
}

// Base-85 text in its plain form decoded: groups of five digits ('!' to 'u') or 'z' for
// four zero bytes, white space anywhere, a last group of two to five digits, "~>" at the
// end with only white space after it, and no group above 2^32 - 1. False for anything
// else, where decoders differ in what they make of it: qpdf's then decodes it, as it
// always has.
bool DecodePlainAscii85(std::string_view text, std::string& out)
{
    // Five digits make four bytes, a 'z' four: room for every byte, then cut to size.
    out.resize(text.size() + 3 * static_cast<size_t>(std::count(text.begin(), text.end(), 'z')));
    char* next = out.data();
    std::uint64_t value = 0;
    int digits = 0;
    const auto put = [&](int bytes) {
        for (int k = 0; k < bytes; ++k) *next++ = static_cast<char>(value >> (24 - 8 * k));
    };
    size_t i = 0;
    for (; i < text.size() && text[i] != '~'; ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c >= '!' && c <= 'u') {
            value = value * 85 + (c - '!');
            if (++digits < 5) continue;
            if (value > 0xFFFFFFFFu) return false;
            put(4);
            value = 0;
            digits = 0;
        } else if (c == 'z' && digits == 0) {
            next = std::fill_n(next, 4, '\0');
        } else if (!IsAscii85Space(c)) {
            return false;
        }
    }
    if (i + 1 >= text.size() || text[i + 1] != '>' || digits == 1) return false;
    for (i += 2; i < text.size(); ++i)
        if (!IsAscii85Space(static_cast<unsigned char>(text[i]))) return false;
    if (digits > 0) {
        // The missing digits count as 'u', the highest.
        for (int k = digits; k < 5; ++k) value = value * 85 + 84;
        if (value > 0xFFFFFFFFu) return false;
        put(digits - 1);
    }
    out.resize(static_cast<size_t>(next - out.data()));
    return true;
}

// A FlateDecode stream without parameters (alone or after ASCII85Decode) decoded whole by
// libdeflate, which takes a fraction of the work of zlib fed through qpdf's pipeline. A
// complete zlib stream decodes to the same bytes either way (qpdf, like libdeflate,
// ignores what follows the stream's end). False, with `out` unspecified, for anything
// else: a damaged or truncated stream (qpdf keeps what it can recover of one, and says
// why it fails), or data past the limit; the caller then decodes the stream qpdf's way.
bool ReadPlainFlate(QPDFObjectHandle stream, size_t limit, std::string& out)
{
    std::string raw;
    try {
        if (PlainFlateKind(stream.getDict()) == PlainFlate::kNo) return false;
        BoundedSink sink(raw, limit);
        if (!stream.pipeStreamData(&sink, nullptr, 0, qpdf_dl_none, /*suppress_warnings=*/true,
                                   /*will_retry=*/false))
            return false;
    } catch (...) {
        return false;
    }
    return detail::DecodePlainFlate(stream.getDict(), std::move(raw), limit, out);
}

}  // namespace

bool detail::DecodePlainFlate(QPDFObjectHandle dict, std::string raw, size_t limit, std::string& out)
{
    try {
        const PlainFlate kind = PlainFlateKind(dict);
        if (kind == PlainFlate::kNo) return false;
        if (kind == PlainFlate::kAscii85Flate) {
            std::string packed;
            if (!DecodePlainAscii85(raw, packed)) return false;
            raw = std::move(packed);
        }
    } catch (...) {
        return false;
    }
    // One decompressor a thread, made on its first stream: making one costs a tenth of
    // inflating a page's contents.
    thread_local const std::unique_ptr<libdeflate_decompressor, FreeDecompressor> decompressor(
        libdeflate_alloc_decompressor());
    if (decompressor == nullptr) return false;
    // Page contents mostly inflate to two to six times their size; a larger stream is
    // tried again with twice the room (each try starts from the beginning).
    size_t room = std::min(limit, std::max<size_t>(6 * raw.size(), 4096));
    for (;;) {
        out.resize(room);
        size_t used = 0;
        size_t made = 0;
        const libdeflate_result result = libdeflate_zlib_decompress_ex(
            decompressor.get(), raw.data(), raw.size(), out.data(), out.size(), &used, &made);
        if (result == LIBDEFLATE_SUCCESS) {
            out.resize(made);
            // At most twice the size held, as the appending pipeline would have left it.
            if (out.capacity() / 2 > out.size()) out.shrink_to_fit();
            return true;
        }
        if (result != LIBDEFLATE_INSUFFICIENT_SPACE || room == limit) return false;
        room = limit / 2 < room ? limit : 2 * room;
    }
}

CosType CosObjGetType(const CosObj& obj) { return TypeOf(Qpdf(obj)); }

bool CosObjIsNull(const CosObj& obj) { return CosObjGetType(obj) == CosNull; }

bool CosObjIsIndirect(const CosObj& obj) noexcept
{
    try {
        return CosAccess::Handle(obj).isIndirect();
    } catch (...) {
        return false;
    }
}

int32_t CosObjGetID(const CosObj& obj) noexcept
{
    try {
        const QPDFObjectHandle& h = CosAccess::Handle(obj);
        return h.isIndirect() ? h.getObjectID() : 0;
    } catch (...) {
        return 0;
    }
}

int32_t CosObjGetGeneration(const CosObj& obj) noexcept
{
    try {
        const QPDFObjectHandle& h = CosAccess::Handle(obj);
        return h.isIndirect() ? h.getGeneration() : 0;
    } catch (...) {
        return 0;
    }
}

bool CosObjEqual(const CosObj& a, const CosObj& b)
{
    QPDFObjectHandle ha = Qpdf(a), hb = Qpdf(b);
    if (ha.isIndirect() || hb.isIndirect()) {
        return ha.isIndirect() && hb.isIndirect() && ha.getObjGen() == hb.getObjGen() &&
               ha.getOwningQPDF() == hb.getOwningQPDF();
    }
    const CosType ta = TypeOf(ha), tb = TypeOf(hb);
    if (IsNumber(ta) && IsNumber(tb)) return NumberOf(a, "CosObjEqual") == NumberOf(b, "CosObjEqual");
    if (ta != tb) return false;
    switch (ta) {
    case CosNull: return true;
    case CosBoolean: return ha.getBoolValue() == hb.getBoolValue();
    case CosName: return ha.getName() == hb.getName();
    case CosString: return ha.getStringValue() == hb.getStringValue();
    default: return ha.isSameObjectAs(hb);
    }
}

CosObj CosNewNull() noexcept { return CosObj(); }

int32_t CosIntegerValue(const CosObj& obj)
{
    QPDFObjectHandle h = Qpdf(obj);
    if (TypeOf(h) == CosInteger) {
        const long long v = h.getIntValue();
        return static_cast<int32_t>(std::clamp<long long>(v, INT32_MIN, INT32_MAX));
    }
    const double d = NumberOf(obj, "CosIntegerValue");
    if (std::isnan(d)) return 0;
    return static_cast<int32_t>(std::clamp(std::trunc(d), double(INT32_MIN), double(INT32_MAX)));
}

double CosFloatValue(const CosObj& obj) { return NumberOf(obj, "CosFloatValue"); }

ASFixed CosFixedValue(const CosObj& obj) { return ASFloatToFixed(NumberOf(obj, "CosFixedValue")); }

bool CosNumberIsWithinASFixedRange(const CosObj& obj)
{
    if (!IsNumber(CosObjGetType(obj))) return false;
    const double d = NumberOf(obj, "CosNumberIsWithinASFixedRange");
    return d >= -32768.0 && d < 32768.0;
}

bool CosBooleanValue(const CosObj& obj)
{
    QPDFObjectHandle h = Qpdf(obj);
    detail::RequireType(h, CosBoolean, "CosBooleanValue");
    return h.getBoolValue();
}

std::string CosNameBytes(const CosObj& obj)
{
    QPDFObjectHandle h = Qpdf(obj);
    detail::RequireType(h, CosName, "CosNameValue");
    std::string name = h.getName();
    if (!name.empty() && name[0] == '/') name.erase(0, 1);
    return name;
}

ASAtom CosNameValue(const CosObj& obj) { return ASAtomFromString(CosNameBytes(obj)); }

std::string CosStringValue(const CosObj& obj)
{
    QPDFObjectHandle h = Qpdf(obj);
    detail::RequireType(h, CosString, "CosStringValue");
    return Guarded(kErrBadPDF, "CosStringValue", [&] { return h.getStringValue(); });
}

CosObj CosDictGetKeyString(const CosObj& dict, std::string_view key)
{
    QPDFObjectHandle d = DictOf(dict, "CosDictGet");
    std::string k;
    k.reserve(key.size() + 1);
    k += '/';
    k += key;
    return Guarded(kErrBadPDF, "CosDictGet", [&] { return ToCos(d.getKey(k)); });
}

CosObj CosDictGet(const CosObj& dict, ASAtom key)
{
    return CosDictGetKeyString(dict, ASAtomGetString(key));
}

bool CosDictKnown(const CosObj& dict, std::string_view key)
{
    return CosObjGetType(CosDictGetKeyString(dict, key)) != CosNull;
}

int32_t CosDictLength(const CosObj& dict)
{
    QPDFObjectHandle d = DictOf(dict, "CosDictLength");
    return static_cast<int32_t>(d.getKeys().size());
}

int32_t CosArrayLength(const CosObj& array)
{
    QPDFObjectHandle h = Qpdf(array);
    detail::RequireType(h, CosArray, "CosArrayLength");
    return h.getArrayNItems();
}

CosObj CosArrayGet(const CosObj& array, int32_t index)
{
    QPDFObjectHandle h = Qpdf(array);
    detail::RequireType(h, CosArray, "CosArrayGet");
    if (index < 0 || index >= h.getArrayNItems()) return CosObj();
    return Guarded(kErrBadPDF, "CosArrayGet", [&] { return ToCos(h.getArrayItem(index)); });
}

bool CosObjEnum(const CosObj& obj, const CosObjEnumProc& proc)
{
    QPDFObjectHandle h = Qpdf(obj);
    const CosType t = TypeOf(h);
    if (t == CosArray) {
        const int n = h.getArrayNItems();
        for (int i = 0; i < n; ++i) {
            if (!proc(ToCos(h.getArrayItem(i)), CosObj())) return false;
        }
        return true;
    }
    if (t != CosDict && t != CosStream) return true;
    QPDFObjectHandle d = t == CosStream ? h.getDict() : h;
    for (auto [key, value] : d.getDictAsMap()) {
        if (TypeOf(value) == CosNull) continue;  // a null value means an absent key
        if (!proc(ToCos(QPDFObjectHandle::newName(key)), ToCos(value))) return false;
    }
    return true;
}

CosObj CosStreamDict(const CosObj& stream)
{
    QPDFObjectHandle h = Qpdf(stream);
    detail::RequireType(h, CosStream, "CosStreamDict");
    return ToCos(h.getDict());
}

int64_t CosStreamLength(const CosObj& stream)
{
    QPDFObjectHandle h = Qpdf(stream);
    detail::RequireType(h, CosStream, "CosStreamLength");
    QPDFObjectHandle len = h.getDict().getKey("/Length");
    if (len.isInteger() && len.getIntValue() >= 0) return len.getIntValue();
    return Guarded(kErrBadStream, "CosStreamLength",
                   [&] { return static_cast<int64_t>(h.getRawStreamData()->getSize()); });
}

namespace detail {

// Decodes a stream into out; shared by ASStm and the content and image readers.
void ReadStreamData(QPDFObjectHandle h, CosStreamOpenMode mode, size_t limit, std::string& out)
{
    RequireType(h, CosStream, "CosStreamOpenStm");
    out.clear();
    if (mode == cosOpenRaw) {
        // qpdf only hands out decrypted data; raw encrypted bytes are not kept apart.
        mode = cosOpenUnfiltered;
    }
    if (mode == cosOpenFiltered && ReadPlainFlate(h, limit, out)) return;
    out.clear();
    BoundedSink sink(out, limit);
    bool filtered = false;
    bool ok = false;
    try {
        ok = h.pipeStreamData(&sink, &filtered, 0,
                              mode == cosOpenFiltered ? qpdf_dl_all : qpdf_dl_none,
                              /*suppress_warnings=*/true, /*will_retry=*/false);
    } catch (...) {
        if (sink.Overflow()) ASRaise(kErrNoMemory, "decoded stream exceeds the size limit");
        RethrowAsPdflError(kErrBadStream, "CosStreamOpenStm");
    }
    if (sink.Overflow()) ASRaise(kErrNoMemory, "decoded stream exceeds the size limit");
    if (!ok) ASRaise(kErrBadStream, "stream data could not be read");
    if (mode == cosOpenFiltered && !filtered) {
        ASRaise(kErrBadStream, "stream uses a filter that cannot be decoded here");
    }
}

}  // namespace detail

ASStm CosStreamOpenStm(const CosObj& stream, CosStreamOpenMode mode)
{
    ASStm stm;
    detail::ReadStreamData(Qpdf(stream), mode, kMaxDecodedStreamBytes, CosAccess::Data(stm));
    CosAccess::SetOpen(stm);
    return stm;
}

std::string CosStreamReadAll(const CosObj& stream, CosStreamOpenMode mode)
{
    std::string out;
    detail::ReadStreamData(Qpdf(stream), mode, kMaxDecodedStreamBytes, out);
    return out;
}

size_t ASStmRead(std::span<std::byte> out, ASStm& stm) noexcept
{
    if (!stm.m_open) return 0;
    const size_t n = std::min(out.size(), stm.m_data.size() - stm.m_pos);
    if (n > 0) std::memcpy(out.data(), stm.m_data.data() + stm.m_pos, n);
    stm.m_pos += n;
    return n;
}

size_t ASStmRead(char* buffer, size_t itemSize, size_t nItems, ASStm& stm) noexcept
{
    if (itemSize == 0 || buffer == nullptr) return 0;
    const size_t available = stm.IsOpen() ? stm.Size() - stm.Position() : 0;
    const size_t items = std::min(nItems, available / itemSize);
    const size_t n = ASStmRead(std::span<std::byte>(reinterpret_cast<std::byte*>(buffer), items * itemSize), stm);
    return n / itemSize;
}

void ASStmClose(ASStm& stm) noexcept
{
    stm.m_data.clear();
    stm.m_data.shrink_to_fit();
    stm.m_pos = 0;
    stm.m_open = false;
}

}  // namespace pdfl
