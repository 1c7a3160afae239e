/*
 * Helpers for building a small PDF in memory: ImportObject brings objects over from another
 * document, AppendNumber writes operands into content text, and WriteToMemory turns the finished
 * document into bytes.
 */
#include "platform/pdfl/internal/OnePageCopy.h"

#include "platform/pdfl/CryptoStart.h"

#include <qpdf/QPDFWriter.hh>

#include <charconv>
#include <cmath>
#include <memory>
#include <mutex>

namespace pdfl::detail {

namespace {

constexpr int kMaxImportDepth = 64;

}  // namespace

QPDFObjectHandle ImportObject(QPDF& out, QPDFObjectHandle h, int depth)
{
    if (h.isIndirect()) return out.copyForeignObject(h);
    // Checked after the indirect case, so a reference is still copied at any depth, while a direct
    // value at depth 65 becomes null.
    if (depth > kMaxImportDepth) return QPDFObjectHandle::newNull();
    if (h.isArray()) {
        QPDFObjectHandle a = QPDFObjectHandle::newArray();
        for (QPDFObjectHandle item : h.aitems()) a.appendItem(ImportObject(out, item, depth + 1));
        return a;
    }
    if (h.isDictionary()) {
        QPDFObjectHandle d = QPDFObjectHandle::newDictionary();
        for (auto& [key, value] : h.ditems()) d.replaceKey(key, ImportObject(out, value, depth + 1));
        return d;
    }
    return h;
}

std::string WriteToMemory(QPDF& out)
{
    StartCrypto();  // the writer hashes the /ID
    QPDFWriter writer(out);
    writer.setOutputMemory();
    writer.setDecodeLevel(qpdf_dl_none);
    writer.setCompressStreams(false);
    writer.setMinimumPDFVersion("1.7");
    writer.write();
    std::shared_ptr<Buffer> buffer = writer.getBufferSharedPointer();
    return std::string(reinterpret_cast<const char*>(buffer->getBuffer()), buffer->getSize());
}

void AppendNumber(std::string& s, double v)
{
    // Without this, -1e-10 would print as -0.000000.
    if (std::fabs(v) < 1e-9) v = 0;
    char buf[64];
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, 6);
    // The digits may not fit the buffer: 1e60 needs 61 before the point and 7 characters after. A
    // 0 keeps the number of operands right.
    if (ec != std::errc()) {
        s += '0';
    } else {
        s.append(buf, end);
    }
    s += ' ';
}

}  // namespace pdfl::detail
