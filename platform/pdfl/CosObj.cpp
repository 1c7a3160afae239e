#include "platform/pdfl/CosObj.h"

#include "platform/pdfl/internal/QpdfBridge.h"

#include <qpdf/Buffer.hh>
#include <qpdf/Pipeline.hh>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>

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

}  // namespace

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
