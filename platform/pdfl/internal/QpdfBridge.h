#pragma once

// Bridge between the public pdfl types and qpdf. Only sources of platform/pdfl include
// this header; nothing outside the folder may see qpdf.

#ifndef POINTERHOLDER_TRANSITION
#define POINTERHOLDER_TRANSITION 4
#endif

#include "platform/pdfl/CosObj.h"
#include "platform/pdfl/PdflError.h"

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFExc.hh>
#include <qpdf/QPDFObjectHandle.hh>

#include <exception>
#include <new>
#include <stdexcept>
#include <string>
#include <utility>

namespace pdfl::detail {

struct CosAccess {
    static QPDFObjectHandle& Handle(CosObj& obj) noexcept
    {
        return *std::launder(reinterpret_cast<QPDFObjectHandle*>(obj.m_storage));
    }
    static const QPDFObjectHandle& Handle(const CosObj& obj) noexcept
    {
        return *std::launder(reinterpret_cast<const QPDFObjectHandle*>(obj.m_storage));
    }
    static CosObj Make(QPDFObjectHandle h) noexcept
    {
        CosObj obj;
        Handle(obj) = std::move(h);
        return obj;
    }
    static std::string& Data(ASStm& stm) noexcept { return stm.m_data; }
    static void SetOpen(ASStm& stm) noexcept
    {
        stm.m_open = true;
        stm.m_pos = 0;
    }
};

// Copy of the handle (cheap: a shared pointer).
inline QPDFObjectHandle Qpdf(const CosObj& obj) noexcept { return CosAccess::Handle(obj); }
inline CosObj ToCos(QPDFObjectHandle h) noexcept { return CosAccess::Make(std::move(h)); }

// Turns whatever qpdf (or the C++ library) throws into PdflError; PdflError passes.
[[noreturn]] void RethrowAsPdflError(ASErrorCode fallback, const char* context);

// Runs f; exceptions other than PdflError become PdflError(fallback).
template <class F>
decltype(auto) Guarded(ASErrorCode fallback, const char* context, F&& f)
{
    try {
        return std::forward<F>(f)();
    } catch (...) {
        RethrowAsPdflError(fallback, context);
    }
}

// Type code of a qpdf handle, with references resolved; broken objects give CosNull.
CosType TypeOf(QPDFObjectHandle h) noexcept;

// Raises kErrBadType unless h has type t.
void RequireType(QPDFObjectHandle h, CosType t, const char* what);

}  // namespace pdfl::detail

namespace pdfl::detail {

// Decodes stream h (mode as CosStreamOpenStm) into out, refusing more than limit bytes
// (kErrNoMemory). Raises kErrBadStream on filter failures.
void ReadStreamData(QPDFObjectHandle h, CosStreamOpenMode mode, size_t limit, std::string& out);
// The data `raw` of a stream whose dictionary is dict decoded into out, when its filter is
// FlateDecode without parameters, alone or after ASCII85Decode, and the data decodes
// whole within limit bytes; false (out unspecified) otherwise.
bool DecodePlainFlate(QPDFObjectHandle dict, std::string raw, size_t limit, std::string& out);

}  // namespace pdfl::detail
