#pragma once

// Writes one ZIP archive (PKWARE format, entries stored or deflated). Entries appear in
// the order they are added. Nothing is final until Commit(), which writes the archive
// under a temporary name beside the target and renames it over the target: the target
// is either left as it was or is the complete new archive. An archive destroyed
// without a successful Commit is discarded and leaves no file behind, so a failed job
// never leaves a half-written archive. One writer belongs to one thread.
//
// Each entry is compressed (by libdeflate) when it is added and kept compressed in
// memory until the archive is written, so an entry's sizes and CRC stand in its local
// header. Archives past the classic format's limits (65,535 entries, 4 GB) get the
// ZIP64 records.

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

struct libdeflate_compressor;

namespace ziparchive {

// A failure to make the archive, with an errno-style code (0 when there is none).
class ZipError : public std::runtime_error {
public:
    ZipError(int code, const std::string& what) : std::runtime_error(what), m_code(code) {}
    int Code() const noexcept { return m_code; }

private:
    int m_code;
};

class ZipWriter {
public:
    // Starts a new archive that will replace any file at path on Commit.
    explicit ZipWriter(const std::filesystem::path& path);
    // Starts an archive held in memory; Finish gives its bytes (Commit is not for it).
    ZipWriter();
    ~ZipWriter();

    ZipWriter(const ZipWriter&) = delete;
    ZipWriter& operator=(const ZipWriter&) = delete;

    // Adds one file entry holding a copy of data; '\' in name is written as '/'.
    // Short entries (20 bytes or less) and names of already-compressed kinds are
    // stored, everything else deflated. Entries carry no extra fields (unless ZIP64
    // needs one), so a stored first entry (an EPUB "mimetype") sits at a fixed offset as
    // OCF readers expect.
    void AddFile(std::string_view name, std::span<const std::uint8_t> data);
    void AddFile(std::string_view name, std::string_view text);
    // Adds one file entry with the contents of file, read now; stored or deflated as
    // AddFile decides from its length. Throws ZipError when the file cannot be read.
    void AddFileFrom(std::string_view name, const std::filesystem::path& file);
    // Adds a stored folder entry; a trailing '/' is added when missing.
    void AddFolder(std::string_view name);

    // Writes the central directory and puts the archive in place. Throws ZipError on
    // failure (also for an archive without entries), after which the archive is
    // discarded.
    void Commit();

    // Writes the central directory of an archive held in memory and returns the whole
    // archive. Throws ZipError as Commit does, and when entries were handed out by Flush.
    [[nodiscard]] std::string Finish();
    // The same, the archive handed to sink in pieces of at most 64 KB, in order: the
    // archive is then never copied whole (sink may throw; the archive is discarded).
    // After Flush, what follows the entries it handed out.
    void Finish(const std::function<void(std::span<const std::uint8_t>)>& sink);
    // Hands the entries of an archive held in memory added since the last Flush to sink,
    // as Finish would hand them, and keeps only what the central directory needs of
    // them: an archive made entry by entry into its output is never held whole. Finish
    // with the same sink then hands out the rest.
    void Flush(const std::function<void(std::span<const std::uint8_t>)>& sink);

    // Whether a name is stored rather than deflated (see AddFile).
    static bool IsStored(std::string_view name, std::size_t length) noexcept;

    struct CompressorDeleter {
        void operator()(libdeflate_compressor* compressor) const noexcept;
    };

    // A file compressed as AddFile compresses it, apart from any archive.
    struct PackedFile {
        std::string name;  // as the archive holds it
        std::uint32_t crc = 0;
        std::uint64_t size = 0;
        std::uint16_t method = 0;
        std::vector<std::uint8_t> bytes;  // stored or deflated
    };
    // Compresses files for AddPacked, each to the bytes AddFile gives it. Threads that
    // each own a Packer compress several files at once, to be added in the archive's
    // order.
    class Packer {
    public:
        [[nodiscard]] PackedFile Pack(std::string_view name, std::span<const std::uint8_t> data);

    private:
        // For text and for pictures, made when first needed.
        std::array<std::unique_ptr<libdeflate_compressor, CompressorDeleter>, 2> m_compressors;
    };
    // Adds a file a Packer compressed.
    void AddPacked(const PackedFile& file);

private:
    struct Entry {
        std::string name;
        std::uint32_t crc = 0;
        std::uint64_t size = 0;
        std::uint64_t packedSize = 0;
        std::uint64_t offset = 0;  // of the local header
        std::uint16_t method = 0;
        bool folder = false;
    };

    void CheckOpen() const;
    // Appends an entry's local header and data (already compressed when deflated).
    void AddEntry(Entry entry, std::span<const std::uint8_t> packed);
    // Appends the central directory; the archive is complete after it.
    void Close();
    // Where the next byte appended lands in the archive.
    [[nodiscard]] std::uint64_t End() const noexcept { return m_flushed + m_bytes.size(); }
    // Hands m_bytes to sink in pieces and empties it.
    void HandOut(const std::function<void(std::span<const std::uint8_t>)>& sink);

    std::filesystem::path m_target;  // empty for an archive held in memory
    bool m_open = true;
    std::vector<std::uint8_t> m_bytes;  // the archive so far, less what Flush handed out
    std::uint64_t m_flushed = 0;        // bytes handed out by Flush
    std::vector<Entry> m_entries;
    Packer m_packer;
    std::uint16_t m_dosTime = 0;  // local time of packing, MS-DOS form
    std::uint16_t m_dosDate = 0;
};

}  // namespace ziparchive
