/*
 * Turns a caller's request block into typed values, opens a source PDF under one set of refusals,
 * and writes a finished document to disk. A tool reads its values from a ToolRequest, passes both
 * paths through CheckOutputPath, gets the document from OpenSource, changes it, and hands it to
 * WriteOutput. Failures found here are thrown as ToolError with an outcome code, and exceptions
 * from qpdf are translated into that type on the way. The output is built in memory and reaches
 * its final name by a rename, so a failed write leaves an existing target as it was.
 */
#include "platform/pdftoolsplugin/ToolDocument.h"

#include "platform/os/Unicode.h"
#include "platform/pdfl/CryptoStart.h"
#include "platform/pdftoolsplugin/PdfToolsPluginInterface.h"

#include <qpdf/QPDFExc.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

namespace molvira {

std::string ToUtf8(const std::u16string& text) { return os::EncodeUtf8(text); }

// Splits the block at its zero units. Each entry is cut at its first '=', so "a=b=c" gives key "a"
// with value "b=c", and "a=" is kept with an empty value. A key given twice keeps the later value.
ToolRequest::ToolRequest(const char16_t* block)
{
    if (!block)
        throw ToolError(MOLVIRA_BAD_REQUEST, "the tool was called without a request");
    std::size_t used = 0;
    while (*block) {
        std::u16string entry;
        for (; *block; ++block) {
            // Counted across the whole block, not per entry, so many short entries reach the limit
            // too.
            if (++used > kMaxUnits)
                throw ToolError(MOLVIRA_BAD_REQUEST, "the request has no end");
            entry += *block;
        }
        // Steps over the zero that ended this entry; a second zero right behind it ends the outer
        // loop.
        ++block;
        const std::size_t equals = entry.find(u'=');
        if (equals == std::u16string::npos || equals == 0)
            throw ToolError(MOLVIRA_BAD_REQUEST, "a request entry is not key=value");
        m_values[ToUtf8(entry.substr(0, equals))] = entry.substr(equals + 1);
    }
}

std::optional<std::u16string> ToolRequest::Find(const std::string& key) const
{
    const auto found = m_values.find(key);
    if (found == m_values.end())
        return std::nullopt;
    return found->second;
}

std::u16string ToolRequest::Required(const std::string& key) const
{
    auto value = Find(key);
    if (!value || value->empty())
        throw ToolError(MOLVIRA_BAD_REQUEST, "the request lacks \"" + key + "\"");
    return *value;
}

// The fallback serves only a missing key. A key that is present with an empty value returns the
// empty text, unlike Number and Colour, which treat empty as missing.
std::u16string ToolRequest::Text(const std::string& key, const std::u16string& fallback) const
{
    auto value = Find(key);
    return value ? *value : fallback;
}

int ToolRequest::Number(const std::string& key, int fallback, int low, int high) const
{
    const auto value = Find(key);
    if (!value || value->empty())
        return fallback;
    const std::string text = ToUtf8(*value);
    char* end = nullptr;
    // strtol sets errno on overflow but does not clear it on success, so an older error would
    // otherwise look like a bad number.
    errno = 0;
    const long number = std::strtol(text.c_str(), &end, 10);
    // The whole text must be consumed: "12x" stops at the 'x' and is refused. The range is tested
    // while the value is still a long, so the cast to int below cannot cut it.
    if (errno != 0 || end == text.c_str() || *end != '\0' || number < low || number > high)
        throw ToolError(MOLVIRA_BAD_REQUEST, "\"" + key + "\" must be a whole number from " + std::to_string(low) +
                                                 " to " + std::to_string(high));
    return static_cast<int>(number);
}

std::vector<double> ToolRequest::Colour(const std::string& key, uint32_t fallback) const
{
    uint32_t rgb = fallback;
    if (const auto value = Find(key); value && !value->empty()) {
        const std::string text = ToUtf8(*value);
        char* end = nullptr;
        const unsigned long parsed = std::strtoul(text.c_str(), &end, 16);
        if (text.size() != 6 || *end != '\0')
            throw ToolError(MOLVIRA_BAD_REQUEST, "\"" + key + "\" must be a colour RRGGBB");
        rgb = static_cast<uint32_t>(parsed);
    }
    // Red is the top byte of the 24 bits: FF8000 gives 1.0, about 0.502 and 0.0. The same split
    // applies to the fallback, whose bits above the 24th are ignored.
    return {((rgb >> 16) & 0xFF) / 255.0, ((rgb >> 8) & 0xFF) / 255.0, (rgb & 0xFF) / 255.0};
}

// Returns a document with at least one page, so callers may take the first page without checking.
// The caller owns the result.
std::unique_ptr<QPDF> OpenSource(const std::string& path)
{
    std::error_code error;
    if (!std::filesystem::is_regular_file(path, error))
        throw ToolError(MOLVIRA_SOURCE_UNREADABLE, "the source is not a file: " + path);
    auto pdf = std::make_unique<QPDF>();
    pdf->setSuppressWarnings(true);
    try {
        // The host may have left GnuTLS unstarted; an encrypted source needs it to be
        // recognised as one.
        pdfl::StartCrypto();
        // Without a password, an encrypted file opens only when its user password is
        // empty; either way it is refused below.
        pdf->processFile(path.c_str());
    } catch (const QPDFExc& failure) {
        // A file that needs a password fails inside processFile, while one with an empty user
        // password opens and is caught by isEncrypted below; both end in the same outcome code.
        if (failure.getErrorCode() == qpdf_e_password)
            throw ToolError(MOLVIRA_SOURCE_ENCRYPTED, "the source is encrypted: " + path);
        throw ToolError(MOLVIRA_SOURCE_UNREADABLE, std::string("the source cannot be read: ") + failure.what());
    } catch (const std::exception& failure) {
        throw ToolError(MOLVIRA_SOURCE_UNREADABLE, std::string("the source cannot be read: ") + failure.what());
    }
    if (pdf->isEncrypted())
        throw ToolError(MOLVIRA_SOURCE_ENCRYPTED, "the source is encrypted: " + path);
    try {
        // Walking the page tree can itself throw on a damaged file, so it happens here, where the
        // failure still becomes a source error.
        if (QPDFPageDocumentHelper(*pdf).getAllPages().empty())
            throw ToolError(MOLVIRA_SOURCE_UNREADABLE, "the source has no pages: " + path);
    } catch (const ToolError&) {
        // ToolError is a std::exception too; without this clause the handler below would catch the
        // refusal and reword it.
        throw;
    } catch (const std::exception& failure) {
        throw ToolError(MOLVIRA_SOURCE_UNREADABLE, std::string("the source's pages cannot be read: ") + failure.what());
    }
    return pdf;
}

void CheckOutputPath(const std::string& source, const std::string& output)
{
    std::error_code error;
    // Comparing texts misses two spellings or links that lead to one file; equivalent compares the
    // files themselves. An output that does not exist yet only sets the error code and counts as
    // different.
    const bool same = source == output || std::filesystem::equivalent(source, output, error);
    if (same)
        throw ToolError(MOLVIRA_BAD_REQUEST, "the output is the source file: " + output);
    const std::filesystem::path target(output);
    if (target.filename().empty() || std::filesystem::is_directory(target, error))
        throw ToolError(MOLVIRA_BAD_REQUEST, "the output is not a file name: " + output);
}

namespace {

// A temporary file beside the target, removed unless it was renamed over the target.
class TemporaryOutput {
public:
    explicit TemporaryOutput(const std::filesystem::path& target)
    {
        // The temporary file shares the target's folder because rename cannot move a file between
        // file systems. For "out/a.pdf" the template is "out/.a.pdf.XXXXXX", and mkstemp writes
        // the chosen name back into m_path.
        const std::filesystem::path folder = target.parent_path().empty() ? "." : target.parent_path();
        m_path = (folder / ("." + target.filename().string() + ".XXXXXX")).string();
        m_fd = ::mkstemp(m_path.data());
        if (m_fd < 0)
            throw ToolError(MOLVIRA_OUTPUT_UNWRITABLE,
                            "no temporary file can be made beside " + target.string() + ": " + std::strerror(errno));
        // The finished file gets the permissions of any new file of the user.
        const mode_t mask = ::umask(0);
        ::umask(mask);
        ::fchmod(m_fd, 0666 & ~mask);
    }
    ~TemporaryOutput()
    {
        if (m_fd >= 0)
            ::close(m_fd);
        if (!m_renamed)
            ::unlink(m_path.c_str());
    }
    TemporaryOutput(const TemporaryOutput&) = delete;
    TemporaryOutput& operator=(const TemporaryOutput&) = delete;

    void Write(const std::string& bytes)
    {
        // write may accept fewer bytes than offered, so the loop continues from what was taken; an
        // interrupted call is simply repeated.
        std::size_t done = 0;
        while (done < bytes.size()) {
            const ssize_t wrote = ::write(m_fd, bytes.data() + done, bytes.size() - done);
            if (wrote < 0 && errno == EINTR)
                continue;
            if (wrote <= 0)
                throw ToolError(MOLVIRA_OUTPUT_UNWRITABLE, "the output cannot be written: " + std::string(std::strerror(errno)));
            done += static_cast<std::size_t>(wrote);
        }
        // The data is forced to disk and the descriptor closed before RenameTo, so an error
        // reported this late still stops the replacement. Write therefore works once per object.
        if (::fsync(m_fd) != 0 || ::close(m_fd) != 0) {
            m_fd = -1;
            throw ToolError(MOLVIRA_OUTPUT_UNWRITABLE, "the output cannot be written: " + std::string(std::strerror(errno)));
        }
        // Keeps the destructor from closing a descriptor number that may by now belong to another
        // file.
        m_fd = -1;
    }

    void RenameTo(const std::filesystem::path& target)
    {
        if (::rename(m_path.c_str(), target.c_str()) != 0)
            throw ToolError(MOLVIRA_OUTPUT_UNWRITABLE, "the output cannot be put in place: " + std::string(std::strerror(errno)));
        // From here on the temporary name is gone, and the destructor must not unlink it.
        m_renamed = true;
    }

private:
    std::string m_path;
    int m_fd = -1;
    bool m_renamed = false;
};

} // namespace

void WriteOutput(QPDF& pdf, const std::string& output, const std::function<void(QPDFWriter&)>& adjust,
                 const std::function<void(QPDFWriter&, std::string&)>& patch)
{
    // The complete file is held here before anything on disk is touched, which also lets patch
    // alter bytes at any offset.
    std::string bytes;
    try {
        pdfl::StartCrypto();  // the writer hashes the /ID
        QPDFWriter writer(pdf);
        writer.setOutputMemory();
        // Streams of the source go out as they are; only the new ones are compressed.
        writer.setDecodeLevel(qpdf_dl_none);
        if (adjust)
            adjust(writer);
        writer.write();
        const Buffer* buffer = writer.getBuffer();
        bytes.assign(reinterpret_cast<const char*>(buffer->getBuffer()), buffer->getSize());
        // getBuffer passes ownership to the caller, so the copy is taken first and the buffer then
        // freed.
        delete buffer;
        // Runs after write() because the writer's new object numbers and offsets are known only
        // then.
        if (patch)
            patch(writer, bytes);
    } catch (const ToolError&) {
        throw;
    } catch (const std::exception& failure) {
        throw ToolError(MOLVIRA_SOURCE_UNREADABLE, std::string("the document cannot be written out: ") + failure.what());
    }
    const std::filesystem::path target(output);
    TemporaryOutput temporary(target);
    temporary.Write(bytes);
    temporary.RenameTo(target);
}

std::vector<int> SelectPages(const std::u16string& ranges, int pageCount)
{
    std::vector<int> pages;
    std::vector<bool> taken(static_cast<std::size_t>(pageCount), false);
    // Takes 1-based inclusive bounds and stores 0-based indexes. Stopping at pageCount drops pages
    // beyond the end and keeps a range such as 1-999999999 cheap.
    auto take = [&](long first, long last) {
        for (long page = first; page <= last && page <= pageCount; ++page) {
            if (!taken[static_cast<std::size_t>(page - 1)]) {
                taken[static_cast<std::size_t>(page - 1)] = true;
                pages.push_back(static_cast<int>(page - 1));
            }
        }
    };
    const std::string text = ToUtf8(ranges);
    if (text.find_first_not_of(" \t") == std::string::npos) {
        take(1, pageCount);
        return pages;
    }
    const auto bad = [] { return ToolError(MOLVIRA_BAD_REQUEST, "the page list does not parse"); };
    std::size_t at = 0;
    auto skipBlanks = [&] {
        while (at < text.size() && (text[at] == ' ' || text[at] == '\t'))
            ++at;
    };
    // Reads at most nine digits, which fit even a 32-bit long; a tenth digit is refused, as are
    // zero and a missing number.
    auto number = [&]() -> long {
        skipBlanks();
        std::size_t start = at;
        while (at < text.size() && text[at] >= '0' && text[at] <= '9' && at - start < 9)
            ++at;
        if (at == start || (at < text.size() && text[at] >= '0' && text[at] <= '9'))
            throw bad();
        const long value = std::stol(text.substr(start, at - start));
        if (value < 1)
            throw bad();
        return value;
    };
    // Each round reads one page or range, then needs the end of the text or a comma. With four
    // pages, "3, 1-9" gives 2, 0, 1, 3: the order is as written and page 3 is not repeated. A
    // trailing comma fails, since number() then finds no digit.
    while (true) {
        const long first = number();
        long last = first;
        skipBlanks();
        if (at < text.size() && text[at] == '-') {
            ++at;
            last = number();
            if (last < first)
                throw bad();
            skipBlanks();
        }
        take(first, last);
        if (at == text.size())
            break;
        if (text[at] != ',')
            throw bad();
        ++at;
    }
    // Reached when the text parses but names only pages past the end, such as "9" for a three-page
    // document.
    if (pages.empty())
        throw ToolError(MOLVIRA_BAD_REQUEST, "the page list selects no page of the document");
    return pages;
}

} // namespace molvira
