/*
 * Keeps each root's settings in one checksummed binary file and serves parsed snapshots of it.
 * Readers go through ReadStore, which compares the file's identity with a per-root cache and
 * parses again only when they differ. Writers go through ChangeStore, which bypasses the cache: it
 * takes the exclusive lock, loads the file, applies the callback and replaces the file by rename.
 * The new file has another identity, and that is what makes the next ReadStore drop its old
 * snapshot. The lock is held on a separate file, because the rename gives the store's name to a
 * new inode and a lock on the old one would then guard nothing.
 */
#include "platform/registry/RegistryStore.h"

#include "platform/crypto/Fnv1a.h"
#include "platform/os/Random.h"
#include "platform/os/SpecialFolders.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace registry {
namespace {

constexpr char kMagic[8] = {'B', 'R', 'V', 'K', 'R', 'E', 'G', '1'};
constexpr char kEnd[4] = {'E', 'N', 'D', '!'};
// A store larger than this is not a store of ours; reading it would only waste memory.
constexpr uint64_t kMaxStoreBytes = 64ull << 20;

// Builds the file's bytes low byte first, whatever the machine's own order. Text is preceded by
// its length in UTF-16 units, but Bytes writes no length, so the caller writes one where the
// reader needs it.
class Writer {
public:
    void U32(uint32_t value)
    {
        for (int i = 0; i < 4; ++i) {
            m_bytes.push_back(static_cast<uint8_t>(value >> (8 * i)));
        }
    }
    void U64(uint64_t value)
    {
        U32(static_cast<uint32_t>(value));
        U32(static_cast<uint32_t>(value >> 32));
    }
    void Text(std::u16string_view text)
    {
        U32(static_cast<uint32_t>(text.size()));
        for (char16_t c : text) {
            m_bytes.push_back(static_cast<uint8_t>(c));
            m_bytes.push_back(static_cast<uint8_t>(c >> 8));
        }
    }
    void Bytes(std::span<const uint8_t> bytes) { m_bytes.insert(m_bytes.end(), bytes.begin(), bytes.end()); }
    std::vector<uint8_t>& Result() { return m_bytes; }

private:
    std::vector<uint8_t> m_bytes;
};

// Reads back what Writer wrote. Each read checks what is left before it moves on, so m_offset
// never passes the end and the subtractions cannot wrap. After a failed read the offset may stand
// behind a length already taken, so parsing must stop there.
class Reader {
public:
    explicit Reader(std::span<const uint8_t> bytes) : m_bytes(bytes) {}
    bool U32(uint32_t& value)
    {
        if (m_bytes.size() - m_offset < 4) {
            return false;
        }
        value = 0;
        for (int i = 0; i < 4; ++i) {
            value |= uint32_t(m_bytes[m_offset + i]) << (8 * i);
        }
        m_offset += 4;
        return true;
    }
    bool Text(std::u16string& text)
    {
        uint32_t length = 0;
        // Halves the remaining bytes instead of doubling the length, and does so before the
        // resize, so a damaged length cannot cause a huge allocation. With 5 bytes left, a length
        // of 3 fails because 5 / 2 is 2.
        if (!U32(length) || (m_bytes.size() - m_offset) / 2 < length) {
            return false;
        }
        text.resize(length);
        for (uint32_t i = 0; i < length; ++i) {
            text[i] = static_cast<char16_t>(m_bytes[m_offset] | m_bytes[m_offset + 1] << 8);
            m_offset += 2;
        }
        return true;
    }
    bool Bytes(std::vector<uint8_t>& bytes)
    {
        uint32_t length = 0;
        if (!U32(length) || m_bytes.size() - m_offset < length) {
            return false;
        }
        bytes.assign(m_bytes.begin() + static_cast<ptrdiff_t>(m_offset),
                     m_bytes.begin() + static_cast<ptrdiff_t>(m_offset + length));
        m_offset += length;
        return true;
    }
    size_t Offset() const { return m_offset; }

private:
    std::span<const uint8_t> m_bytes;
    size_t m_offset = 0;
};

std::string StoreFolder()
{
    return os::GetAppDataFolder() + "/brenvik";
}

std::string LockFilePath()
{
    return StoreFolder() + "/registry.lock";
}

// A descriptor that closes itself (and so drops its lock).
class FileDescriptor {
public:
    explicit FileDescriptor(int fd) : m_fd(fd) {}
    ~FileDescriptor()
    {
        if (m_fd >= 0) {
            ::close(m_fd);
        }
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    int Get() const { return m_fd; }
    // Gives the descriptor to the caller, who must close it; the destructor then sees -1 and does
    // nothing.
    int Release()
    {
        int fd = m_fd;
        m_fd = -1;
        return fd;
    }

private:
    int m_fd;
};

// Locks the store folder's lock file; an invalid descriptor when that fails.
std::optional<int> LockStore(bool exclusive, bool createFolder)
{
    if (createFolder && !os::CreateFolders(StoreFolder())) {
        return std::nullopt;
    }
    // Each call opens the file anew, and flock belongs to the open file, so two threads of one
    // process exclude each other just as two processes do. Without createFolder, a missing folder
    // makes this open fail.
    int fd = ::open(LockFilePath().c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) {
        return std::nullopt;
    }
    // A signal can interrupt the wait; that is no failure, so the lock is asked for again.
    while (::flock(fd, exclusive ? LOCK_EX : LOCK_SH) != 0) {
        if (errno != EINTR) {
            ::close(fd);
            return std::nullopt;
        }
    }
    return fd;
}

// Tells one version of the store file from another without reading it. The default size of -1
// matches no real file.
struct FileIdentity {
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = -1;
    timespec modified {};
    bool operator==(const FileIdentity& o) const
    {
        return device == o.device && inode == o.inode && size == o.size && modified.tv_sec == o.modified.tv_sec &&
               modified.tv_nsec == o.modified.tv_nsec;
    }
};

// The difference matters to ChangeStore: Missing starts an empty store, Corrupt is set aside
// first, and Unreadable stops the change so that contents it could not see are not replaced.
enum class LoadResult { Missing, Loaded, Corrupt, Unreadable };

// Reads and parses the store file. With `keepOpen`, the file's descriptor is handed over
// on success (see Cache).
// Reads and parses the store file. With `keepOpen`, the file's descriptor is handed over
// when the file was read, whole or damaged (see Cache).
LoadResult LoadFile(const std::string& path, StoreData& data, FileIdentity* identity, int* keepOpen = nullptr)
{
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return errno == ENOENT ? LoadResult::Missing : LoadResult::Unreadable;
    }
    FileDescriptor file(fd);
    struct stat info {};
    if (::fstat(fd, &info) != 0) {
        return LoadResult::Unreadable;
    }
    // Taken from the open descriptor, so it describes the very file being read even if the path is
    // given to a new one meanwhile.
    if (identity) {
        *identity = {info.st_dev, info.st_ino, info.st_size, info.st_mtim};
    }
    auto corrupt = [&]() {
        if (keepOpen) {
            *keepOpen = file.Release();
        }
        return LoadResult::Corrupt;
    };
    // Checked before the buffer is allocated.
    if (static_cast<uint64_t>(info.st_size) > kMaxStoreBytes) {
        return corrupt();
    }
    std::vector<uint8_t> bytes(static_cast<size_t>(info.st_size));
    size_t done = 0;
    while (done < bytes.size()) {
        ssize_t got = ::read(fd, bytes.data() + done, bytes.size() - done);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        // Zero means the file ended before the size fstat gave, so it is not whole.
        if (got <= 0) {
            return corrupt();
        }
        done += static_cast<size_t>(got);
    }
    std::optional<StoreData> parsed = ParseStore(bytes);
    if (!parsed) {
        return corrupt();
    }
    data = std::move(*parsed);
    if (keepOpen) {
        *keepOpen = file.Release();
    }
    return LoadResult::Loaded;
}

bool WriteAll(int fd, std::span<const uint8_t> bytes)
{
    size_t done = 0;
    while (done < bytes.size()) {
        ssize_t written = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written <= 0) {
            return false;
        }
        done += static_cast<size_t>(written);
    }
    return true;
}

void SyncFolder(const std::string& folder)
{
    int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

// Writes the bytes beside `path` and renames them over it; the old file stays whole on failure.
bool ReplaceFile(const std::string& path, std::span<const uint8_t> bytes)
{
    // The temporary file lies in the same folder because rename replaces a file in one step only
    // within one file system. The process id and random number keep writers apart, and O_EXCL
    // refuses a name already in use.
    std::string temporary = path + ".tmp-" + std::to_string(::getpid()) + "-" + std::to_string(os::RandomUInt32());
    int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) {
        return false;
    }
    // The contents must reach the disk before the rename; otherwise a crash could leave the
    // store's name on an incomplete file.
    bool ok = WriteAll(fd, bytes) && ::fsync(fd) == 0;
    // close stands first so that it also runs after a failed write, and its own error counts as a
    // failure.
    ok = ::close(fd) == 0 && ok;
    if (ok && ::rename(temporary.c_str(), path.c_str()) == 0) {
        // The rename is an entry in the folder, so the folder is flushed too for it to survive a
        // crash.
        SyncFolder(StoreFolder());
        return true;
    }
    ::unlink(temporary.c_str());
    return false;
}

// Keeps the damaged store as "<path>.corrupt" (or ".corrupt-N" when that name is taken) so
// that replacing it loses nothing that could still be recovered by hand.
bool KeepCorruptStore(const std::string& path)
{
    for (int n = 0; n < 100; ++n) {
        std::string target = path + ".corrupt";
        if (n > 0) {
            target += '-';
            target += std::to_string(n);
        }
        // A hard link never overwrites an existing name and leaves the store in place. When
        // ReplaceFile later renames over the path, the old contents live on under this one. The
        // names tried run from ".corrupt" through ".corrupt-99"; if they are all taken, the change
        // is refused.
        if (::link(path.c_str(), target.c_str()) == 0) {
            return true;
        }
        if (errno != EEXIST) {
            return false;
        }
    }
    return false;
}

// The last store read, valid while the file has the same identity. The cached file is
// kept open so that its inode cannot be reused by a later version of the store, which
// could otherwise look unchanged.
struct Cache {
    // Guards the other fields, and is held while a changed file is read, so threads asking for the
    // same root wait for one parse instead of each doing it.
    std::mutex lock;
    std::string path;
    FileIdentity identity;
    std::shared_ptr<const StoreData> data;
    int fd = -1;
};

Cache& CacheOf(RootKey root)
{
    static Cache caches[2];
    return caches[root == RootKey::CurrentUser ? 0 : 1];
}

} // namespace

std::string GetStoreFilePath(RootKey root)
{
    return StoreFolder() + (root == RootKey::CurrentUser ? "/registry.dat" : "/registry-machine.dat");
}

std::u16string FoldName(std::u16string_view name)
{
    std::u16string folded(name);
    for (char16_t& c : folded) {
        // Besides ASCII letters this folds U+00C0 to U+00DE, so U+00C4 becomes U+00E4; U+00D7 is
        // the multiplication sign and has no lower case. Other characters stay as they are, and
        // the length never changes.
        if ((c >= u'A' && c <= u'Z') || (c >= 0xC0 && c <= 0xDE && c != 0xD7)) {
            c = static_cast<char16_t>(c + 0x20);
        }
    }
    return folded;
}

std::u16string NormalizeKeyPath(std::u16string_view path)
{
    std::u16string normal;
    std::u16string component;
    // Adds the finished component, if any, so leading, trailing and doubled separators vanish:
    // "/Software//Brenvik\" becomes "Software\Brenvik". A path of separators alone becomes the
    // root's empty path.
    auto flush = [&]() {
        if (!component.empty()) {
            if (!normal.empty()) {
                normal += u'\\';
            }
            normal += component;
            component.clear();
        }
    };
    for (char16_t c : path) {
        if (c == u'\\' || c == u'/') {
            flush();
        } else {
            component += c;
        }
    }
    flush();
    return normal;
}

std::vector<uint8_t> SerializeStore(const StoreData& data)
{
    Writer writer;
    // The order of fields here must match the reads in ParseStore. Only the original spellings are
    // written; the folded map keys are worked out again on loading.
    writer.Bytes(std::span(reinterpret_cast<const uint8_t*>(kMagic), sizeof kMagic));
    writer.U32(static_cast<uint32_t>(data.size()));
    for (const auto& [folded, key] : data) {
        writer.Text(key.path);
        writer.U32(static_cast<uint32_t>(key.values.size()));
        for (const auto& [foldedName, named] : key.values) {
            writer.Text(named.name);
            writer.U32(named.value.type);
            writer.U32(static_cast<uint32_t>(named.value.data.size()));
            writer.Bytes(named.value.data);
            writer.U32(static_cast<uint32_t>(named.order));
        }
    }
    // The hash covers everything written so far, magic included, and is computed before its own
    // bytes are added.
    writer.U64(crypto::Fnv1a(writer.Result()));
    writer.Bytes(std::span(reinterpret_cast<const uint8_t*>(kEnd), sizeof kEnd));
    // Result returns a reference, so without the move the whole buffer would be copied.
    return std::move(writer.Result());
}

std::optional<StoreData> ParseStore(std::span<const uint8_t> bytes)
{
    // Eight bytes of hash and four of end mark. The smallest whole file, a store without keys, is
    // 8 + 4 + 12 = 24 bytes.
    constexpr size_t kTrailer = 8 + sizeof kEnd;
    if (bytes.size() < sizeof kMagic + 4 + kTrailer || std::memcmp(bytes.data(), kMagic, sizeof kMagic) != 0 ||
        std::memcmp(bytes.data() + bytes.size() - sizeof kEnd, kEnd, sizeof kEnd) != 0) {
        return std::nullopt;
    }
    const std::span<const uint8_t> body = bytes.first(bytes.size() - kTrailer);
    uint64_t stored = 0;
    for (int i = 0; i < 8; ++i) {
        stored |= uint64_t(bytes[body.size() + i]) << (8 * i);
    }
    if (stored != crypto::Fnv1a(body)) {
        return std::nullopt;
    }
    Reader reader(body.subspan(sizeof kMagic));
    StoreData data;
    uint32_t keyCount = 0;
    if (!reader.U32(keyCount)) {
        return std::nullopt;
    }
    for (uint32_t k = 0; k < keyCount; ++k) {
        KeyData key;
        uint32_t valueCount = 0;
        if (!reader.Text(key.path) || !reader.U32(valueCount)) {
            return std::nullopt;
        }
        for (uint32_t v = 0; v < valueCount; ++v) {
            NamedValue named;
            uint32_t order = 0;
            if (!reader.Text(named.name) || !reader.U32(named.value.type) || !reader.Bytes(named.value.data) ||
                !reader.U32(order)) {
                return std::nullopt;
            }
            named.order = order;
            // FoldName reads the name before the assignment moves it away. Two names that fold
            // alike would end as one entry, the later one.
            key.values[FoldName(named.name)] = std::move(named);
        }
        data[FoldName(key.path)] = std::move(key);
    }
    // The counts must use up the body exactly; bytes left over mean it is not a whole store.
    if (reader.Offset() != body.size() - sizeof kMagic) {
        return std::nullopt;
    }
    return data;
}

std::shared_ptr<const StoreData> ReadStore(RootKey root)
{
    static const auto kEmpty = std::make_shared<const StoreData>();
    Cache& cache = CacheOf(root);
    const std::string path = GetStoreFilePath(root);
    std::lock_guard guard(cache.lock);
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) {
        return kEmpty;
    }
    FileIdentity current {info.st_dev, info.st_ino, info.st_size, info.st_mtim};
    // The path is compared as well, so a snapshot is not reused if the settings folder has
    // changed.
    if (cache.data && cache.path == path && cache.identity == current) {
        return cache.data;
    }
    // Reading goes on even without the lock, for instance where the lock file cannot be created;
    // since the store is replaced by rename, the opened file is still a complete version.
    std::optional<int> lock = LockStore(false, false);
    FileDescriptor lockFile(lock.value_or(-1));
    StoreData data;
    FileIdentity identity;
    int fd = -1;
    const LoadResult result = LoadFile(path, data, &identity, &fd);
    if (result == LoadResult::Corrupt) {
        // Remembered as empty, so a damaged store is not parsed again on every read.
        data.clear();
    } else if (result != LoadResult::Loaded) {
        // The cache is left alone here, so the next call tries the file again.
        return kEmpty;
    }
    // The old file is closed only now, with the new one already open, so the two cannot share an
    // inode number.
    if (cache.fd >= 0) {
        ::close(cache.fd);
    }
    cache.fd = fd;
    cache.path = path;
    // This is the identity of the file actually loaded, which may be newer than the one stat saw
    // above.
    cache.identity = identity;
    cache.data = std::make_shared<const StoreData>(std::move(data));
    return cache.data;
}

bool ChangeStore(RootKey root, const std::function<bool(StoreData&)>& change)
{
    const std::string path = GetStoreFilePath(root);
    // The lock is held until the function returns. `change` must not call ChangeStore or ReadStore
    // itself: a second lock request from the same thread would wait for this one forever.
    std::optional<int> lock = LockStore(true, true);
    if (!lock) {
        return false;
    }
    FileDescriptor lockFile(*lock);
    StoreData data;
    switch (LoadFile(path, data, nullptr)) {
    case LoadResult::Loaded:
    case LoadResult::Missing:
        break;
    case LoadResult::Corrupt:
        if (!KeepCorruptStore(path)) {
            return false;
        }
        data.clear();
        break;
    case LoadResult::Unreadable:
        return false;
    }
    // Nothing has been written yet, so refusing here leaves the store file as it was.
    if (!change(data)) {
        return false;
    }
    return ReplaceFile(path, SerializeStore(data));
}

} // namespace registry
