#include "platform/pdfl/internal/UnpackedObjectStreams.h"

#include <qpdf/Buffer.hh>
#include <qpdf/QPDFXRefEntry.hh>

#include <charconv>
#include <cstdio>
#include <iterator>
#include <limits>
#include <map>
#include <optional>
#include <set>
#include <string_view>
#include <vector>

namespace pdfl::detail {

namespace {

bool IsPdfSpace(char c)
{
    return c == ' ' || c == '\n' || c == '\r' || c == '\t' || c == '\f' || c == '\0';
}

// The next unsigned integer of text from at, past white space; nothing for anything else.
std::optional<long long> NextNumber(std::string_view text, std::size_t& at)
{
    while (at < text.size() && IsPdfSpace(text[at])) ++at;
    long long value = 0;
    const auto [end, error] = std::from_chars(text.data() + at, text.data() + text.size(), value);
    if (error != std::errc() || end == text.data() + at || value < 0) return std::nullopt;
    at = static_cast<std::size_t>(end - text.data());
    if (at < text.size() && !IsPdfSpace(text[at])) return std::nullopt;
    return value;
}

// Where each object of an object stream begins and ends in its decoded bytes, by number.
// Nothing when the stream is not one qpdf would read plainly.
std::optional<std::map<int, std::string_view>> ObjectsOf(QPDFObjectHandle stream, const Buffer& data)
{
    QPDFObjectHandle dict = stream.getDict();
    if (!dict.isDictionaryOfType("/ObjStm") || !dict.getKey("/N").isInteger() || !dict.getKey("/First").isInteger())
        return std::nullopt;
    const long long count = dict.getKey("/N").getIntValue();
    const long long first = dict.getKey("/First").getIntValue();
    const std::string_view bytes(reinterpret_cast<const char*>(data.getBuffer()), data.getSize());
    if (count < 0 || first < 0 || static_cast<unsigned long long>(first) > bytes.size()) return std::nullopt;
    const std::string_view header = bytes.substr(0, static_cast<std::size_t>(first));
    std::map<int, std::size_t> starts;  // as qpdf reads the header, the last entry of a number wins
    std::set<std::size_t> edges{bytes.size()};
    std::size_t at = 0;
    for (long long i = 0; i < count; ++i) {
        const std::optional<long long> number = NextNumber(header, at);
        const std::optional<long long> offset = NextNumber(header, at);
        if (!number || !offset || *number > std::numeric_limits<int>::max() ||
            *offset > static_cast<long long>(bytes.size()) - first)
            return std::nullopt;
        const auto start = static_cast<std::size_t>(first + *offset);
        starts[static_cast<int>(*number)] = start;
        edges.insert(start);
    }
    std::map<int, std::string_view> objects;
    for (const auto& [number, start] : starts)
        objects.emplace(number, bytes.substr(start, *edges.upper_bound(start) - start));
    return objects;
}

// The trailer's entries other than those of the cross-reference section it came with
// (`table`), and other than those that read as null.
bool WriteTrailerEntries(QPDFObjectHandle trailer, const std::map<QPDFObjGen, QPDFXRefEntry>& table, std::string& out)
{
    static const std::set<std::string> kSectionKeys{"/Prev", "/XRefStm", "/Type", "/W", "/Index", "/Filter",
                                                    "/DecodeParms", "/Length", "/Size", "/Encrypt"};
    if (!trailer.isDictionary() || !trailer.getKey("/Size").isInteger()) return false;
    out += "trailer\n<< /Size " + std::to_string(trailer.getKey("/Size").getIntValue());
    // The entries as they stand: a reference is written as one, unresolved (resolving the
    // catalog and the information dictionary here parsed the object streams they lie in,
    // which the reading that unpacks the streams reads for nothing else). A reference to
    // an object the table does not hold reads as null.
    for (auto& [key, value] : trailer.getDictAsMap()) {
        const bool null = value.isIndirect() ? !table.contains(value.getObjGen()) : value.isNull();
        if (kSectionKeys.contains(key) || null) continue;
        out += ' ' + QPDFObjectHandle::newName(key).unparse() + ' ' + value.unparse();
    }
    out += " >>\n";
    return true;
}

}  // namespace

std::shared_ptr<const std::string> UnpackObjectStreams(QPDF& q, qpdf_offset_t fileSize, std::size_t limit)
{
    if (q.isEncrypted()) return nullptr;
    const std::map<QPDFObjGen, QPDFXRefEntry> table = q.getXRefTable();
    std::map<int, std::vector<int>> byStream;
    for (const auto& [objGen, entry] : table) {
        if (entry.getType() == 2)
            byStream[entry.getObjStreamNumber()].push_back(objGen.getObj());
        else if (entry.getType() != 1)
            return nullptr;
    }
    if (byStream.empty()) return nullptr;

    // Every stream decoded first, so that the bytes are written into one buffer of their
    // size: a buffer grown as it is written is copied, and its pages touched, again and again.
    struct Decoded {
        std::shared_ptr<Buffer> data;
        std::map<int, std::string_view> objects;
    };
    std::vector<Decoded> decoded;
    decoded.reserve(byStream.size());
    std::size_t size = 64;
    for (const auto& [streamNumber, numbers] : byStream) {
        QPDFObjectHandle stream = q.getObjectByID(streamNumber, 0);
        if (!stream.isStream()) return nullptr;
        std::shared_ptr<Buffer> data = stream.getStreamData(qpdf_dl_specialized);
        std::optional<std::map<int, std::string_view>> objects = ObjectsOf(stream, *data);
        if (!objects) return nullptr;
        size += data->getSize() + numbers.size() * 32;
        if (size > limit) return nullptr;
        decoded.push_back({std::move(data), std::move(*objects)});
    }
    size += table.size() * 20 + 1024;
    if (size > limit) return nullptr;

    auto out = std::make_shared<std::string>();
    out->reserve(size);
    *out += '\n';
    // Where every object of the file is, with its generation.
    std::map<int, std::pair<qpdf_offset_t, int>> places;
    auto stream = decoded.begin();
    for (const auto& inStream : byStream) {
        const std::map<int, std::string_view>* objects = &(stream++)->objects;
        for (const int number : inStream.second) {
            const auto found = objects->find(number);
            if (found == objects->end()) return nullptr;
            places[number] = {fileSize + static_cast<qpdf_offset_t>(out->size()), 0};
            *out += std::to_string(number) + " 0 obj\n";
            *out += found->second;
            *out += "\nendobj\n";
            if (out->size() > limit) return nullptr;
        }
    }
    for (const auto& [objGen, entry] : table) {
        if (entry.getType() != 1) continue;
        if (objGen.getObj() < 1) return nullptr;
        // A table names one generation of each number.
        if (!places.emplace(objGen.getObj(), std::pair{entry.getOffset(), objGen.getGen()}).second) return nullptr;
    }

    const qpdf_offset_t tableAt = fileSize + static_cast<qpdf_offset_t>(out->size());
    *out += "xref\n";
    // Subsections of consecutive numbers; the first starts with the free entry of object 0.
    char entry[24];
    for (auto run = places.begin(); run != places.end();) {
        auto end = std::next(run);
        while (end != places.end() && end->first == std::prev(end)->first + 1) ++end;
        const int from = run->first == 1 ? 0 : run->first;
        const int count = std::prev(end)->first - from + 1;
        *out += std::to_string(from) + ' ' + std::to_string(count) + '\n';
        if (from == 0) *out += "0000000000 65535 f\r\n";
        for (; run != end; ++run) {
            std::snprintf(entry, sizeof entry, "%010lld %05d n\r\n", static_cast<long long>(run->second.first),
                          run->second.second);
            *out += entry;
        }
    }
    if (!WriteTrailerEntries(q.getTrailer(), table, *out)) return nullptr;
    *out += "startxref\n" + std::to_string(tableAt) + "\n%%EOF\n";
    if (out->size() > limit) return nullptr;
    return out;
}

}  // namespace pdfl::detail
