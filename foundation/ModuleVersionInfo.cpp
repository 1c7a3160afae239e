/*
 * Names maker, product, description and version for a batch of files given by path. Files inside
 * the program's own folder get fixed values; the rest go through dpkg's records in two steps: the
 * package lists tell which package installed each file, then one pass over the status file fills
 * in that package's fields. Both steps use plain system calls and fixed buffers on the stack
 * instead of the heap. A file that no package claims keeps its default values.
 */
#include "foundation/ModuleVersionInfo.h"

#include "foundation/ProductVersion.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

constexpr char kPackageLists[] = "/var/lib/dpkg/info";
constexpr char kPackageStatus[] = "/var/lib/dpkg/status";
constexpr size_t kNameSize = 128;

size_t Length(const char* text)
{
    size_t n = 0;
    while (text[n]) {
        ++n;
    }
    return n;
}

bool StartsWith(const char* text, const char* prefix)
{
    while (*prefix && *text == *prefix) {
        ++text, ++prefix;
    }
    return *prefix == '\0';
}

// Compares a counted text, which need not end in a null, with a null-terminated one; both must end
// at the same place.
bool Equal(const char* a, size_t aLength, const char* b)
{
    size_t i = 0;
    for (; i < aLength && b[i] && a[i] == b[i]; ++i) {
    }
    return i == aLength && b[i] == '\0';
}

// Cuts to the buffer and always terminates. outSize must be at least 1, since outSize - 1 would
// wrap at 0.
void Copy(char* out, size_t outSize, const char* text, size_t length)
{
    size_t n = length < outSize - 1 ? length : outSize - 1;
    for (size_t i = 0; i < n; ++i) {
        out[i] = text[i];
    }
    out[n] = '\0';
}

// Lines of a file through a fixed buffer; longer lines are cut.
class LineReader {
public:
    // A failed open leaves a negative descriptor; callers ask IsOpen before reading.
    explicit LineReader(const char* path) : m_fd(::open(path, O_RDONLY | O_CLOEXEC)) {}
    ~LineReader()
    {
        if (m_fd >= 0) {
            ::close(m_fd);
        }
    }
    LineReader(const LineReader&) = delete;
    LineReader& operator=(const LineReader&) = delete;

    bool IsOpen() const { return m_fd >= 0; }

    // The next line without its line feed; false at the end.
    bool Next(const char*& line, size_t& length)
    {
        length = 0;
        // Tells an unfinished last line from the end of the file: a last line without a line feed
        // is still returned, and the call after it gives false. The returned pointer leads into
        // m_line, which the next call overwrites and which has no terminating null, so callers
        // must go by the length.
        bool any = false;
        for (;;) {
            if (m_position == m_filled) {
                if (!Fill()) {
                    line = m_line;
                    return any;
                }
            }
            any = true;
            const char c = m_buffer[m_position++];
            if (c == '\n') {
                line = m_line;
                return true;
            }
            // Characters beyond 1023 are read and dropped, so the next call still starts at the
            // next real line.
            if (length < sizeof m_line - 1) {
                m_line[length++] = c;
            }
        }
    }

private:
    bool Fill()
    {
        for (;;) {
            const ssize_t got = ::read(m_fd, m_buffer, sizeof m_buffer);
            // A read interrupted by a signal is repeated; every other error ends the file like a
            // normal end.
            if (got < 0 && errno == EINTR) {
                continue;
            }
            m_filled = got > 0 ? static_cast<size_t>(got) : 0;
            m_position = 0;
            return m_filled > 0;
        }
    }

    int m_fd;
    char m_buffer[8192];
    char m_line[1024];
    size_t m_filled = 0;
    size_t m_position = 0;
};

// Is the line (a path a package installed) the module's path? Debian lists the files of
// merged folders by their old names (/lib/x for /usr/lib/x).
bool SamePath(const char* line, size_t length, const char* path)
{
    // For "/usr/lib/x", path + 4 skips "/usr" and leaves "/lib/x", the older spelling.
    return Equal(line, length, path) || (StartsWith(path, "/usr/") && Equal(line, length, path + 4));
}

// Finds the package that installed each path still unnamed; packages[i] gets the name
// (with its ":arch" suffix when the list has one).
void FindPackages(const char* const* paths, char (*packages)[kNameSize], const bool* pending, size_t count)
{
    const int folder = ::open(kPackageLists, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder < 0) {
        return;
    }
    // Counts the paths still without a package, so the search through the folder can stop once all
    // are found.
    size_t left = 0;
    for (size_t i = 0; i < count; ++i) {
        left += pending[i] ? 1 : 0;
    }
    alignas(8) char entries[4096];
    // sizeof counts the terminating null, whose place the slash takes. The 257 further bytes hold
    // a name of up to 250 characters and its null.
    char listPath[sizeof kPackageLists + 1 + 256];
    while (left > 0) {
        // Reads raw directory records into the stack buffer, without the allocation opendir makes.
        const long got = ::syscall(SYS_getdents64, folder, entries, sizeof entries);
        if (got <= 0) {
            break;
        }
        for (long offset = 0; offset < got && left > 0;) {
            const char* entry = entries + offset;
            unsigned short recordLength = 0;
            // In a getdents64 record the length of the record is at byte 16 and the name starts at
            // byte 19, after the type byte.
            __builtin_memcpy(&recordLength, entry + 16, sizeof recordLength);
            const char* name = entry + 19;
            // Advanced before the name is tested, so that continue goes on to the next record.
            offset += recordLength;
            const size_t nameLength = Length(name);
            if (nameLength <= 5 || nameLength > 250 || !Equal(name + nameLength - 5, 5, ".list")) {
                continue;
            }
            Copy(listPath, sizeof listPath, kPackageLists, sizeof kPackageLists - 1);
            listPath[sizeof kPackageLists - 1] = '/';
            Copy(listPath + sizeof kPackageLists, sizeof listPath - sizeof kPackageLists, name, nameLength);
            LineReader list(listPath);
            const char* line = nullptr;
            size_t length = 0;
            while (list.IsOpen() && list.Next(line, length)) {
                for (size_t i = 0; i < count; ++i) {
                    if (pending[i] && packages[i][0] == '\0' && SamePath(line, length, paths[i])) {
                        // Drops the ".list" ending: "libc6:amd64.list" gives "libc6:amd64". The
                        // first package that lists a path keeps it.
                        Copy(packages[i], kNameSize, name, nameLength - 5);
                        --left;
                    }
                }
            }
        }
    }
    ::close(folder);
}

} // namespace

// Treats this object as an array of one; LookUp resets it before filling it.
ModuleVersionInfo::ModuleVersionInfo(const char* path, const char* ownFolder)
{
    LookUp(&path, this, 1, ownFolder);
}

void ModuleVersionInfo::SetVersion(const char* text, size_t length)
{
    // "[epoch:]upstream[-revision]": up to three numbers of the upstream version, then the
    // revision's first number ("2.36-9+deb12u4" is 2.36.0.9, "6.3.0.495" is 6.3.0.495).
    size_t start = 0;
    // Finds a colon right after the leading digits: in "1:2.3-4" the upstream version starts at
    // index 2. Without a colon it starts at 0.
    for (size_t i = 0; i < length && text[i] >= '0' && text[i] <= '9'; ++i) {
        if (i + 1 < length && text[i + 1] == ':') {
            start = i + 2;
        }
    }
    size_t revision = length;
    // The last hyphen wins, since an upstream version may contain hyphens itself.
    for (size_t i = start; i < length; ++i) {
        if (text[i] == '-') {
            revision = i;
        }
    }
    uint16_t parts[4] = {};
    int part = 0;
    bool inNumber = false;
    // With a revision the upstream part fills at most three numbers, so the fourth stays free for
    // it. A number followed by anything but a dot ends the scan: "1.0~rc2" gives 1.0.0.0.
    for (size_t i = start; i < revision && part < (revision < length ? 3 : 4); ++i) {
        if (text[i] >= '0' && text[i] <= '9') {
            // Each part keeps its low 16 bits, so 20230311 becomes 45223.
            parts[part] = static_cast<uint16_t>(parts[part] * 10 + (text[i] - '0'));
            inNumber = true;
        } else if (inNumber) {
            ++part;
            inNumber = false;
            if (text[i] != '.') {
                break;
            }
        }
    }
    // Without a hyphen revision equals length, so this loop does not run and a fourth upstream
    // number stays in place.
    for (size_t i = revision + 1; i < length && text[i] >= '0' && text[i] <= '9'; ++i) {
        parts[3] = static_cast<uint16_t>(parts[3] * 10 + (text[i] - '0'));
    }
    for (int i = 0; i < 4; ++i) {
        m_fileVersion[i] = m_productVersion[i] = parts[i];
    }
}

void ModuleVersionInfo::SetOwn()
{
    m_found = true;
    // The lengths are counted by hand and must change with the texts.
    Copy(m_company, kTextSize, "Brenvik", 7);
    Copy(m_product, kTextSize, "Folvane", 7);
    Copy(m_description, kTextSize, "Folvane PDF converter", 21);
    SetVersion(kProductVersion.data(), kProductVersion.size());
}

void ModuleVersionInfo::LookUp(const char* const* paths, ModuleVersionInfo* infos, size_t count, const char* ownFolder)
{
    // Entries beyond the limit are not touched, not even reset.
    if (count > kMaxModules) {
        count = kMaxModules;
    }
    bool pending[kMaxModules] = {};
    char packages[kMaxModules][kNameSize] = {};
    const size_t ownLength = ownFolder ? Length(ownFolder) : 0;
    bool anyPending = false;
    for (size_t i = 0; i < count; ++i) {
        infos[i] = ModuleVersionInfo();
        // The slash test keeps "/opt/app2/x" from counting as part of "/opt/app"; the folder must
        // therefore come without a trailing slash. A null or empty folder matches nothing.
        if (ownLength > 0 && StartsWith(paths[i], ownFolder) && paths[i][ownLength] == '/') {
            infos[i].SetOwn();
        } else {
            pending[i] = anyPending = true;
        }
    }
    if (!anyPending) {
        return;
    }
    FindPackages(paths, packages, pending, count);

    // One pass over the package database: each stanza's fields, given to every module of
    // its package when the stanza ends.
    LineReader status(kPackageStatus);
    char package[kNameSize] = {};
    char architecture[32] = {};
    char version[kTextSize] = {};
    char maintainer[kTextSize] = {};
    char description[kTextSize] = {};
    const char* line = nullptr;
    size_t length = 0;
    bool more = status.IsOpen();
    // A stanza ends at an empty line or at the end of the file. When Next gives false the loop
    // body still runs once to its end, so a last stanza without an empty line after it is handled
    // too.
    while (more) {
        more = status.Next(line, length);
        if (more && length > 0) {
            auto field = [&](const char* key, char* out, size_t outSize) {
                const size_t keyLength = Length(key);
                // The length is tested first because the line has no terminating null.
                // Continuation lines start with a space and match no key, so only the first line
                // of a description is kept.
                if (length > keyLength && StartsWith(line, key)) {
                    size_t from = keyLength;
                    while (from < length && line[from] == ' ') {
                        ++from;
                    }
                    Copy(out, outSize, line + from, length - from);
                }
            };
            field("Package:", package, sizeof package);
            field("Architecture:", architecture, sizeof architecture);
            field("Version:", version, sizeof version);
            field("Maintainer:", maintainer, sizeof maintainer);
            field("Description:", description, sizeof description);
            continue;
        }
        // End of a stanza.
        const size_t packageLength = Length(package);
        for (size_t i = 0; i < count && packageLength > 0; ++i) {
            const char* owner = packages[i];
            // An owner without a suffix matches by package name alone; "libc6:amd64" needs package
            // "libc6" and architecture "amd64", which tells apart the stanzas of one package
            // installed for two architectures.
            const bool same = Equal(package, packageLength, owner) ||
                              (StartsWith(owner, package) && owner[packageLength] == ':' &&
                               Equal(architecture, Length(architecture), owner + packageLength + 1));
            if (pending[i] && owner[0] && same) {
                ModuleVersionInfo& info = infos[i];
                info.m_found = true;
                Copy(info.m_company, kTextSize, maintainer, Length(maintainer));
                Copy(info.m_product, kTextSize, package, packageLength);
                Copy(info.m_description, kTextSize, description, Length(description));
                info.SetVersion(version, Length(version));
                // The first matching stanza settles the entry; later ones leave it alone.
                pending[i] = false;
            }
        }
        package[0] = architecture[0] = version[0] = maintainer[0] = description[0] = '\0';
    }
}
