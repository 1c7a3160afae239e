#pragma once

// Cos objects: the PDF object layer. A CosObj is a small value (two words, like the
// library's handle) naming one object of an open document, or a direct value. Copies name
// the same object. A CosObj stays usable while its document is open; after PDDocClose of
// the last handle it reads as a null object (and typed calls raise PdflError).
//
// Reading calls resolve indirect references. Calls given an object of the wrong type raise
// PdflError(kErrBadType) unless stated otherwise; missing dictionary keys and array
// indexes out of range give a null object.

#include "platform/pdfl/ASAtom.h"
#include "platform/pdfl/ASFixed.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>

namespace pdfl {

class PDDoc;
namespace detail { struct CosAccess; }

class CosObj {
public:
    CosObj() noexcept;  // the null object
    CosObj(const CosObj& other) noexcept;
    CosObj(CosObj&& other) noexcept;
    CosObj& operator=(const CosObj& other) noexcept;
    CosObj& operator=(CosObj&& other) noexcept;
    ~CosObj();

private:
    friend struct detail::CosAccess;
    alignas(8) unsigned char m_storage[16];
};

// Type codes as the library numbers them.
using CosType = int32_t;
inline constexpr CosType CosNull = 0;
inline constexpr CosType CosInteger = 1;
inline constexpr CosType CosFixed = 2;  // a real number
inline constexpr CosType CosReal = 2;
inline constexpr CosType CosBoolean = 3;
inline constexpr CosType CosName = 4;
inline constexpr CosType CosString = 5;
inline constexpr CosType CosDict = 6;
inline constexpr CosType CosArray = 7;
inline constexpr CosType CosStream = 8;

CosType CosObjGetType(const CosObj& obj);  // never raises; broken references are CosNull
bool CosObjIsNull(const CosObj& obj);
bool CosObjIsIndirect(const CosObj& obj) noexcept;
// Object number and generation of an indirect object (0 for direct ones): cache keys.
int32_t CosObjGetID(const CosObj& obj) noexcept;
int32_t CosObjGetGeneration(const CosObj& obj) noexcept;
// Same indirect object, or equal direct scalars (numbers, names, strings, booleans, null).
bool CosObjEqual(const CosObj& a, const CosObj& b);
CosObj CosNewNull() noexcept;

// Numbers: integers and reals are interchangeable here.
int32_t CosIntegerValue(const CosObj& obj);  // reals truncate; clamped to int32
double CosFloatValue(const CosObj& obj);
ASFixed CosFixedValue(const CosObj& obj);  // clamped to the 16.16 range
bool CosNumberIsWithinASFixedRange(const CosObj& obj);  // false for non-numbers
bool CosBooleanValue(const CosObj& obj);
ASAtom CosNameValue(const CosObj& obj);
// The name's raw bytes without '/' (no atom created).
std::string CosNameBytes(const CosObj& obj);
// A string's bytes, decrypted, exactly as stored (no text conversion).
std::string CosStringValue(const CosObj& obj);

// Dictionaries (stream objects answer for their dictionary).
CosObj CosDictGet(const CosObj& dict, ASAtom key);
CosObj CosDictGetKeyString(const CosObj& dict, std::string_view key);
bool CosDictKnown(const CosObj& dict, std::string_view key);
int32_t CosDictLength(const CosObj& dict);

// Arrays.
int32_t CosArrayLength(const CosObj& array);
CosObj CosArrayGet(const CosObj& array, int32_t index);

// Calls proc for every entry: (key name, value) of a dictionary or stream dictionary,
// (element, null) of an array. Other objects: no call. proc returns false to stop; the
// result is false when it stopped.
using CosObjEnumProc = std::function<bool(const CosObj& key, const CosObj& value)>;
bool CosObjEnum(const CosObj& obj, const CosObjEnumProc& proc);

// Streams.
CosObj CosStreamDict(const CosObj& stream);
// Length of the stream's data as stored in the file (before decoding).
int64_t CosStreamLength(const CosObj& stream);

// Largest decoded stream CosStreamOpenStm accepts; more raises kErrNoMemory.
inline constexpr size_t kMaxDecodedStreamBytes = size_t(256) << 20;

enum CosStreamOpenMode : int32_t {
    cosOpenRaw = 0,         // as cosOpenUnfiltered: qpdf hands out stream data decrypted
    cosOpenUnfiltered = 1,  // decrypted, filters not applied
    cosOpenFiltered = 2,    // decrypted and decoded through every filter
};

// A stream opened for reading: its data is read in blocks with ASStmRead.
class ASStm {
public:
    ASStm() = default;
    ASStm(ASStm&&) noexcept = default;
    ASStm& operator=(ASStm&&) noexcept = default;
    ASStm(const ASStm&) = delete;
    ASStm& operator=(const ASStm&) = delete;

    bool IsOpen() const noexcept { return m_open; }
    size_t Size() const noexcept { return m_data.size(); }
    size_t Position() const noexcept { return m_pos; }

private:
    friend struct detail::CosAccess;
    friend size_t ASStmRead(std::span<std::byte> out, ASStm& stm) noexcept;
    friend void ASStmClose(ASStm& stm) noexcept;
    std::string m_data;
    size_t m_pos = 0;
    bool m_open = false;
};

// Raises kErrBadStream when a filter fails (or is unknown in filtered mode) and
// kErrNoMemory when the decoded data exceeds kMaxDecodedStreamBytes.
ASStm CosStreamOpenStm(const CosObj& stream, CosStreamOpenMode mode = cosOpenFiltered);
// Copies up to out.size() bytes; returns the count (0 at the end or when closed).
size_t ASStmRead(std::span<std::byte> out, ASStm& stm) noexcept;
// The library's form: reads up to itemSize * nItems bytes, returns whole items read.
size_t ASStmRead(char* buffer, size_t itemSize, size_t nItems, ASStm& stm) noexcept;
void ASStmClose(ASStm& stm) noexcept;

// Convenience: the whole decoded data at once (same failures as CosStreamOpenStm).
std::string CosStreamReadAll(const CosObj& stream, CosStreamOpenMode mode = cosOpenFiltered);

}  // namespace pdfl
