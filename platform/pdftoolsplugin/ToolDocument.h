#pragma once
// What every tool of the PDF tools plug-in shares: the request, the refusals it raises,
// the opening of the source and the all-or-nothing writing of the output.

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFWriter.hh>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace molvira {

// A refusal with its outcome code (MOLVIRA_*); the text goes to the program's log, so it
// never holds a password.
class ToolError : public std::runtime_error {
public:
    ToolError(int32_t code, const std::string& message) : std::runtime_error(message), m_code(code) {}
    int32_t Code() const { return m_code; }

private:
    int32_t m_code;
};

std::string ToUtf8(const std::u16string& text);

// The request block: zero-ended "key=value" texts up to an empty one.
class ToolRequest {
public:
    // At most this many UTF-16 units are read, so a block without its end stops.
    static constexpr std::size_t kMaxUnits = 1 << 20;
    explicit ToolRequest(const char16_t* block);

    std::optional<std::u16string> Find(const std::string& key) const;
    // The value, or a bad-request refusal when it is missing or empty.
    std::u16string Required(const std::string& key) const;
    std::string RequiredPath(const std::string& key) const { return ToUtf8(Required(key)); }
    std::u16string Text(const std::string& key, const std::u16string& fallback = {}) const;
    // A whole number within [low, high]; fallback when the key is missing or empty.
    int Number(const std::string& key, int fallback, int low, int high) const;
    // An RRGGBB colour as three components 0..1.
    std::vector<double> Colour(const std::string& key, uint32_t fallback) const;

private:
    std::map<std::string, std::u16string> m_values;
};

// The source, opened for a tool: refused when it is missing, damaged beyond repair, has
// no pages or is encrypted.
std::unique_ptr<QPDF> OpenSource(const std::string& path);

// Refuses an output that is the source itself.
void CheckOutputPath(const std::string& source, const std::string& output);

// Writes the document to `output` through a temporary file in the output's folder,
// renamed over the target only when every byte is written. `adjust` may prepare the
// writer; `patch` may change the finished bytes in place (same length) before they go out.
void WriteOutput(QPDF& pdf, const std::string& output,
                 const std::function<void(QPDFWriter&)>& adjust = {},
                 const std::function<void(QPDFWriter&, std::string&)>& patch = {});

// The 0-based page indexes a range text such as "1-3, 5" selects, in order, each once; an
// empty text selects every page. Pages beyond the count are dropped; a text that does not
// parse, or selects no page, is a bad request.
std::vector<int> SelectPages(const std::u16string& ranges, int pageCount);

} // namespace molvira
