#include "platform/zip/ZipWriter.h"

#include <zip.h>

#include <algorithm>
#include <array>
#include <memory>
#include <vector>

namespace ziparchive {
namespace {

// Entries at most this long gain nothing from deflating.
constexpr std::size_t kStoreUpTo = 20;  // bytes

constexpr std::array<std::string_view, 8> kCompressedSuffixes{
    ".Z", ".zip", ".zoo", ".arc", ".lzh", ".arj", ".gz", ".tgz"};

std::string EntryName(std::string_view name)
{
    std::string result(name);
    std::replace(result.begin(), result.end(), '\\', '/');
    return result;
}

std::string ErrorText(zip_error_t* error)
{
    const char* text = zip_error_strerror(error);
    return text ? text : "unknown error";
}

}  // namespace

void ZipWriter::Discard::operator()(zip* archive) const noexcept
{
    zip_discard(archive);
}

ZipWriter::ZipWriter(const std::filesystem::path& path)
{
    int code = 0;
    zip_t* archive = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &code);
    if (!archive) {
        zip_error_t error;
        zip_error_init_with_code(&error, code);
        const std::string text = ErrorText(&error);
        zip_error_fini(&error);
        throw ZipError(code, "cannot create archive " + path.string() + ": " + text);
    }
    m_archive.reset(archive);
}

ZipWriter::ZipWriter()
{
    zip_error_t error;
    zip_error_init(&error);
    m_memory = zip_source_buffer_create(nullptr, 0, 0, &error);
    if (m_memory) {
        zip_source_keep(m_memory);  // the archive's close must leave the bytes to Finish
        if (zip_t* archive = zip_open_from_source(m_memory, ZIP_TRUNCATE, &error))
            m_archive.reset(archive);
    }
    if (!m_archive) {
        const int code = zip_error_code_zip(&error);
        const std::string text = ErrorText(&error);
        zip_error_fini(&error);
        if (m_memory)
            zip_source_free(m_memory);
        m_memory = nullptr;
        throw ZipError(code, "cannot start an archive in memory: " + text);
    }
    zip_error_fini(&error);
}

ZipWriter::~ZipWriter()
{
    m_archive.reset();
    if (m_memory)
        zip_source_free(m_memory);
}

bool ZipWriter::IsStored(std::string_view name, std::size_t length) noexcept
{
    if (length <= kStoreUpTo)
        return true;
    return std::any_of(kCompressedSuffixes.begin(), kCompressedSuffixes.end(),
                       [name](std::string_view suffix) { return name.ends_with(suffix); });
}

void ZipWriter::CheckOpen() const
{
    if (!m_archive)
        throw ZipError(ZIP_ER_INVAL, "archive already finished");
}

void ZipWriter::Fail(std::string_view step)
{
    const int code = zip_error_code_zip(zip_get_error(m_archive.get()));
    throw ZipError(code, std::string(step) + ": " + ErrorText(zip_get_error(m_archive.get())));
}

void ZipWriter::ClearExtraFields(std::int64_t index)
{
    if (zip_file_extra_field_delete(m_archive.get(), static_cast<zip_uint64_t>(index), ZIP_EXTRA_FIELD_ALL,
                                     ZIP_FL_LOCAL | ZIP_FL_CENTRAL) < 0)
        Fail("cannot clear extra fields");
}

void ZipWriter::AddFile(std::string_view name, std::string_view text)
{
    AddFile(name, std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

void ZipWriter::AddFile(std::string_view name, std::span<const std::uint8_t> data)
{
    CheckOpen();
    const std::string entry = EntryName(name);
    auto& buffer = m_buffers.emplace_back(data.begin(), data.end());
    AddSource(entry, zip_source_buffer(m_archive.get(), buffer.data(), buffer.size(), 0), buffer.size());
}

void ZipWriter::AddFileFrom(std::string_view name, const std::filesystem::path& file)
{
    CheckOpen();
    const std::string entry = EntryName(name);
    std::error_code error;
    const std::uintmax_t length = std::filesystem::file_size(file, error);
    if (error)
        throw ZipError(ZIP_ER_OPEN, "cannot add " + entry + ": " + error.message());
    AddSource(entry, zip_source_file(m_archive.get(), file.c_str(), 0, -1), static_cast<std::size_t>(length));
}

void ZipWriter::AddSource(const std::string& entry, zip_source* source, std::size_t length)
{
    if (!source)
        Fail("cannot add " + entry);
    const zip_int64_t index = zip_file_add(m_archive.get(), entry.c_str(), source, ZIP_FL_ENC_UTF_8);
    if (index < 0) {
        zip_source_free(source);
        Fail("cannot add " + entry);
    }
    const zip_int32_t method = IsStored(entry, length) ? ZIP_CM_STORE : ZIP_CM_DEFLATE;
    if (zip_set_file_compression(m_archive.get(), static_cast<zip_uint64_t>(index), method, 0) < 0)
        Fail("cannot set compression of " + entry);
    ClearExtraFields(index);
    ++m_entries;
}

void ZipWriter::AddFolder(std::string_view name)
{
    CheckOpen();
    std::string entry = EntryName(name);
    if (!entry.ends_with('/'))
        entry += '/';
    const zip_int64_t index = zip_dir_add(m_archive.get(), entry.c_str(), ZIP_FL_ENC_UTF_8);
    if (index < 0)
        Fail("cannot add folder " + entry);
    ClearExtraFields(index);
    ++m_entries;
}

void ZipWriter::Commit()
{
    if (m_memory)
        throw ZipError(ZIP_ER_INVAL, "an archive in memory is finished, not committed");
    Close();
}

void ZipWriter::Close()
{
    CheckOpen();
    if (m_entries == 0) {
        m_archive.reset();
        throw ZipError(ZIP_ER_INVAL, "archive has no entries");
    }
    if (zip_close(m_archive.get()) < 0)
        Fail("cannot write archive");  // m_archive still owns it and discards it
    m_archive.release();  // zip_close freed it
    m_buffers.clear();
}

std::string ZipWriter::Finish()
{
    std::string bytes;
    Finish([&bytes](std::span<const std::uint8_t> piece) {
        bytes.append(reinterpret_cast<const char*>(piece.data()), piece.size());
    });
    return bytes;
}

void ZipWriter::Finish(const std::function<void(std::span<const std::uint8_t>)>& sink)
{
    if (!m_memory)
        throw ZipError(ZIP_ER_INVAL, "the archive is not held in memory");
    Close();
    zip_stat_t stat;
    zip_stat_init(&stat);
    if (zip_source_stat(m_memory, &stat) < 0 || zip_source_open(m_memory) < 0)
        throw ZipError(ZIP_ER_READ, "cannot read the archive back: " + ErrorText(zip_source_error(m_memory)));
    // Closed however the reading ends.
    const std::unique_ptr<zip_source, int (*)(zip_source*)> open(m_memory, zip_source_close);
    std::vector<std::uint8_t> piece(static_cast<std::size_t>(std::min<zip_uint64_t>(stat.size, 64 * 1024)));
    zip_uint64_t done = 0;
    while (done < stat.size) {
        const zip_int64_t read = zip_source_read(m_memory, piece.data(), piece.size());
        if (read <= 0)
            break;
        done += static_cast<zip_uint64_t>(read);
        sink(std::span<const std::uint8_t>(piece.data(), static_cast<std::size_t>(read)));
    }
    if (done != stat.size)
        throw ZipError(ZIP_ER_READ, "cannot read the archive back");
}

}  // namespace ziparchive
