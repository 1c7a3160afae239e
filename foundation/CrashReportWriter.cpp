/*
 * Writes a UTF-16 report and starts a reporter program when a fatal signal or an unhandled
 * exception ends the process. Ordinary code gathers paths, names and settings beforehand into a
 * Prepared snapshot and publishes it through an atomic pointer. At a crash the first thread to
 * claim the report reads that snapshot, fills static buffers with register, module, backtrace and
 * stack text, and flushes them to the report file. Install has to run first: it publishes the
 * snapshot, sets up the handlers and then locks them against replacement by later sigaction or
 * signal calls.
 */
#include "foundation/CrashReportWriter.h"

#include "foundation/Log.h"
#include "foundation/ModuleVersionInfo.h"
#include "foundation/TextConversions.h"
#include "platform/os/SignalStack.h"
#include "platform/os/SpecialFolders.h"
#include "platform/os/SystemInfo.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <ctime>
#include <exception>
#include <execinfo.h>
#include <dlfcn.h>
#include <elf.h>
#include <fcntl.h>
#include <memory>
#include <mutex>
#include <sys/syscall.h>
#include <sys/sysinfo.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <ucontext.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

// ---------------------------------------------------------------------------------------
// Prepared data: built outside the handler, published whole, never changed or freed after.

struct Prepared {
    std::string reportFolder;
    std::string reportPath;
    std::string programName;
    std::string programPath;
    std::string programFolder;
    std::string userName;
    std::string osName;
    std::string osVersion;
    std::string servicePack;
    std::string machine;
    int processorCount = 1;
    // Local time is worked out from this offset, because localtime_r may take locks and cannot be
    // called in the handler. It is refreshed only when a new snapshot is prepared.
    long utcOffsetSeconds = 0;
    std::string reporterPath;
    std::string defaultApplicationName; // when the log module has none published
    std::vector<std::string> attachments;
};

// What the setters have collected so far. The lock guards every field; the crash handler never
// reads this, only the published snapshot.
struct Settings {
    std::mutex lock;
    std::string folderName;
    std::string reporterPath;
    std::vector<std::string> attachments;
    std::vector<std::unique_ptr<Prepared>> published; // kept alive for the handler
    bool installed = false;
};

Settings& GetSettings()
{
    static Settings settings;
    return settings;
}

// Null until the first snapshot is published, in which case no report is written.
std::atomic<const Prepared*> g_prepared {nullptr};
std::atomic<bool> g_reportRunning {false};

long LocalUtcOffset()
{
    std::time_t now = std::time(nullptr);
    std::tm local {};
    return ::localtime_r(&now, &local) ? local.tm_gmtoff : 0;
}

// The caller holds settings.lock. Each call builds a whole new snapshot instead of changing the
// published one, which a crashing thread may be reading at that moment.
void PrepareLocked(Settings& settings)
{
    if (!settings.installed) {
        return;
    }
    auto prepared = std::make_unique<Prepared>();
    prepared->reportFolder = os::GetAppDataFolder() + "/" + settings.folderName;
    os::CreateFolders(prepared->reportFolder);
    prepared->reportPath = prepared->reportFolder + "/ERRORLOG.TXT";
    prepared->programPath = os::GetProgramPath();
    std::string name = prepared->programPath.substr(prepared->programPath.rfind('/') + 1);
    if (size_t dot = name.rfind('.'); dot != std::string::npos && dot > 0) {
        name.resize(dot);
    }
    prepared->programName = name.empty() ? "Unknown" : name;
    prepared->userName = os::GetUserName();
    if (prepared->userName.empty()) {
        prepared->userName = "Unknown";
    }
    prepared->programFolder = os::GetProgramFolder();
    GetSystemVersionName(prepared->osName, prepared->osVersion, prepared->servicePack);
    prepared->machine = os::GetOsVersion().machine;
    prepared->processorCount = os::GetProcessorInfo().processorCount;
    prepared->utcOffsetSeconds = LocalUtcOffset();

    prepared->reporterPath =
        settings.reporterPath.empty() ? os::GetProgramFolder() + "/Halvesk" : settings.reporterPath;
    prepared->defaultApplicationName = Utf16ToUtf8(GetReportApplicationName());
    prepared->attachments = settings.attachments;
    // Moving the unique_ptr into the vector leaves the object where it is, so the published raw
    // pointer stays valid. Older snapshots stay in the vector too, for a handler that loaded one
    // before this store.
    g_prepared.store(prepared.get());
    settings.published.push_back(std::move(prepared));
}

// ---------------------------------------------------------------------------------------
// Report writing. From here on only async-signal-safe calls.

constexpr size_t kBufferChars = 81920;
// Line flushes above this mark, which leaves at least 1024 units for the text that follows: 81920
// - 80896 = 1024.
constexpr size_t kFlushThreshold = 80896;
constexpr size_t kMaxStackDwords = 3072;
constexpr int kMaxFrames = 64;

// The buffers and the counters below are static, since the handler must neither allocate nor put
// this much on its stack. They have no lock: ClaimReport lets just one thread reach the code that
// uses them.
char16_t g_text[kBufferChars];
uint8_t g_bytes[kBufferChars * 2];
size_t g_used = 0;
int g_fd = -1;

// Goes on after a short write and repeats an interrupted one. On other errors it gives up without
// a word, as the handler has nowhere to report them.
void WriteFully(int fd, const void* data, size_t size)
{
    const auto* bytes = static_cast<const uint8_t*>(data);
    while (size > 0) {
        ssize_t written = ::write(fd, bytes, size);
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written <= 0) {
            return;
        }
        bytes += written;
        size -= static_cast<size_t>(written);
    }
}

// Turns the pending UTF-16 units into bytes, low byte first, and empties the buffer even when the
// write fails, so that later text always has room.
void Flush()
{
    for (size_t i = 0; i < g_used; ++i) {
        g_bytes[2 * i] = static_cast<uint8_t>(g_text[i]);
        g_bytes[2 * i + 1] = static_cast<uint8_t>(g_text[i] >> 8);
    }
    if (g_fd >= 0) {
        WriteFully(g_fd, g_bytes, g_used * 2);
    }
    g_used = 0;
}

void Put(char16_t c)
{
    if (g_used >= kBufferChars) {
        Flush();
    }
    g_text[g_used++] = c;
}

// Starts a new line item: writes out pending text first when the buffer is nearly full.
void Line()
{
    if (g_used > kFlushThreshold) {
        Flush();
    }
}

// Decodes UTF-8 into UTF-16 units. The lead byte tells how many continuation bytes follow: E2 82
// AC keeps 0x2 from the lead, then becomes 0x82 and 0x20AC, the euro sign. Malformed input gives
// U+FFFD and decoding goes on.
void PutUtf8(const char* text)
{
    if (!text) {
        return;
    }
    const auto* p = reinterpret_cast<const unsigned char*>(text);
    while (*p) {
        char32_t c = *p++;
        const bool stray = c >= 0x80 && c < 0xC0;
        int extra = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : c >= 0xC0 ? 1 : 0;
        if (extra) {
            c &= 0x3F >> extra;
        }
        // The terminating null is not a continuation byte, so a sequence cut off at the end of the
        // text stops here and is never read past.
        for (; extra > 0 && (*p & 0xC0) == 0x80; --extra) {
            c = (c << 6) | (*p++ & 0x3F);
        }
        if (extra > 0 || stray) {
            c = 0xFFFD;
        }
        // Above 0xFFFF a surrogate pair is needed: U+1F600 leaves 0xF600, whose upper and lower
        // ten bits give D83D and DE00.
        if (c >= 0x10000 && c <= 0x10FFFF) {
            c -= 0x10000;
            Put(static_cast<char16_t>(0xD800 + (c >> 10)));
            Put(static_cast<char16_t>(0xDC00 + (c & 0x3FF)));
        } else {
            Put(static_cast<char16_t>(c > 0xFFFF ? 0xFFFD : c));
        }
    }
}

// Digits are collected from the last to the first and then put out in reverse. The width is a
// minimum, filled with zeros and not counting the sign: 7 with width 2 gives 07.
void PutDec(long long value, int width = 0)
{
    char digits[24];
    int count = 0;
    unsigned long long magnitude = value < 0 ? 0ULL - static_cast<unsigned long long>(value) : value;
    do {
        digits[count++] = static_cast<char>('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude > 0);
    if (value < 0) {
        Put(u'-');
    }
    for (int pad = count; pad < width; ++pad) {
        Put(u'0');
    }
    while (count > 0) {
        Put(static_cast<char16_t>(digits[--count]));
    }
}

void PutHex(unsigned long long value, int width)
{
    static constexpr char kHex[] = "0123456789abcdef";
    char digits[16];
    int count = 0;
    do {
        digits[count++] = kHex[value & 0xF];
        value >>= 4;
    } while (value > 0 && count < 16);
    for (int pad = count; pad < width; ++pad) {
        Put(u'0');
    }
    while (count > 0) {
        Put(static_cast<char16_t>(digits[--count]));
    }
}

// Copies memory that may be unmapped; false when any of it cannot be read.
bool ReadMemory(uintptr_t address, void* out, size_t size)
{
    // The kernel does the copying, so an unmapped address gives an error or a short count instead
    // of a second fault in the handler.
    iovec local {out, size};
    iovec remote {reinterpret_cast<void*>(address), size};
    return ::process_vm_readv(::getpid(), &local, 1, &remote, 1, 0) == static_cast<ssize_t>(size);
}

// The mapped files of the process, read from /proc/self/maps.
struct Mapping {
    uintptr_t start;
    uintptr_t end;
    uintptr_t base; // start of the file's first mapping
    bool executable;
    char path[256];
};
constexpr size_t kMaxMappings = 2048;
// With 256 bytes of path in each of 2048 entries the table takes over 512 KiB, far more than a
// signal stack should hold.
Mapping g_mappings[kMaxMappings];
size_t g_mappingCount = 0;

uintptr_t ParseHex(const char*& p)
{
    uintptr_t value = 0;
    for (;; ++p) {
        char c = *p;
        int digit = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
        if (digit < 0) {
            return value;
        }
        value = value * 16 + static_cast<uintptr_t>(digit);
    }
}

bool SamePath(const char* a, const char* b)
{
    while (*a && *a == *b) {
        ++a, ++b;
    }
    return *a == *b;
}

// Reads one line such as "7f10a000-7f10c000 r-xp 00002000 08:01 131 /lib/x.so". The entry is
// filled in place but counted only at the end, so a malformed line leaves its slot to the next
// one.
void ParseMapsLine(const char* line)
{
    if (g_mappingCount >= kMaxMappings) {
        return;
    }
    Mapping& m = g_mappings[g_mappingCount];
    const char* p = line;
    m.start = ParseHex(p);
    if (*p++ != '-') {
        return;
    }
    m.end = ParseHex(p);
    if (*p++ != ' ' || !p[0] || !p[1] || !p[2]) {
        return;
    }
    m.executable = p[2] == 'x';
    // Skip permissions, offset, device and inode to the path.
    for (int field = 0; field < 4 && *p; ++field) {
        while (*p && *p != ' ') {
            ++p;
        }
        while (*p == ' ') {
            ++p;
        }
    }
    size_t length = 0;
    while (p[length] && length + 1 < sizeof m.path) {
        m.path[length] = p[length];
        ++length;
    }
    m.path[length] = '\0';
    m.base = m.start;
    // Later mappings of the same file take over the base of the one before. Only the previous
    // entry is compared, so a file's mappings must stand next to each other, and a nameless
    // mapping keeps its own start as base.
    if (g_mappingCount > 0 && m.path[0] == '/' && SamePath(g_mappings[g_mappingCount - 1].path, m.path)) {
        m.base = g_mappings[g_mappingCount - 1].base;
    }
    ++g_mappingCount;
}

void ReadMappings()
{
    g_mappingCount = 0;
    int fd = ::open("/proc/self/maps", O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return;
    }
    // Static to spare the signal stack. lineLength carries over from one read to the next, because
    // a line may be split between two chunks.
    static char chunk[4096];
    static char line[512];
    size_t lineLength = 0;
    for (;;) {
        ssize_t got = ::read(fd, chunk, sizeof chunk);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            break;
        }
        for (ssize_t i = 0; i < got; ++i) {
            if (chunk[i] == '\n') {
                line[lineLength] = '\0';
                ParseMapsLine(line);
                lineLength = 0;
            } else if (lineLength + 1 < sizeof line) {
                line[lineLength++] = chunk[i];
            }
        }
    }
    ::close(fd);
}

const Mapping* FindMapping(uintptr_t address)
{
    for (size_t i = 0; i < g_mappingCount; ++i) {
        if (address >= g_mappings[i].start && address < g_mappings[i].end) {
            return &g_mappings[i];
        }
    }
    return nullptr;
}

// The result points into g_mappings, so it holds until the mappings are read again. Nameless
// mappings and ones such as [stack] count as unknown.
const char* ModuleName(uintptr_t address)
{
    const Mapping* mapping = FindMapping(address);
    if (!mapping || mapping->path[0] != '/') {
        return "Unknown";
    }
    const char* name = mapping->path;
    for (const char* p = mapping->path; *p; ++p) {
        if (*p == '/') {
            name = p + 1;
        }
    }
    return name;
}

// The signal as the report names it, in the words of the exception table.
const char* DescribeSignal(int signal, int code, bool stackOverflow)
{
    switch (signal) {
    case SIGSEGV: return stackOverflow ? "a Stack Overflow" : "an Access Violation";
    case SIGBUS: return code == BUS_ADRALN ? "a Datatype Misalignment" : "an In Page Error";
    case SIGILL: return code == ILL_PRVOPC || code == ILL_PRVREG ? "a Privileged Instruction" : "an Illegal Instruction";
    case SIGTRAP: return "a Breakpoint";
    case SIGABRT: return "an Abort";
    case SIGFPE:
        switch (code) {
        case FPE_INTDIV: return "an Integer Divide by Zero";
        case FPE_INTOVF: return "an Integer Overflow";
        case FPE_FLTDIV: return "a Float Divide by Zero";
        case FPE_FLTOVF: return "a Float Overflow";
        case FPE_FLTUND: return "a Float Underflow";
        case FPE_FLTRES: return "a Float Inexact Result";
        case FPE_FLTINV: return "a Float Invalid Operation";
        case FPE_FLTSUB: return "a Array Bounds Exceeded";
        default: return "an Unknown exception type";
        }
    default: return "an Unknown exception type";
    }
}

// Civil date from days since 1970-01-01 (proleptic Gregorian calendar).
void CivilFromDays(long long days, long long& year, unsigned& month, unsigned& day)
{
    // Counting from 1 March of year 0 puts the leap day at the end of the year. Day 0 becomes
    // 719468: era 4, day 135080 of the era, year 369, day 306 of the year, mp 10, which gives 1
    // January and year 369 + 1600 + 1 = 1970.
    days += 719468;
    const long long era = (days >= 0 ? days : days - 146096) / 146097;
    const unsigned dayOfEra = static_cast<unsigned>(days - era * 146097);
    const unsigned yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const unsigned dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    const unsigned mp = (5 * dayOfYear + 2) / 153;
    day = dayOfYear - (153 * mp + 2) / 5 + 1;
    // mp counts months from March, so 0 to 9 are March to December, and 10 and 11 are January and
    // February, which belong to the next calendar year.
    month = mp < 10 ? mp + 3 : mp - 9;
    year = static_cast<long long>(yearOfEra) + era * 400 + (month <= 2);
}

// "month/day/year hh:mm:ss" of a time in seconds since 1970, in local time.
void PutTime(long long utcSeconds, const Prepared& prepared)
{
    long long seconds = utcSeconds + prepared.utcOffsetSeconds;
    // Rounds down before 1970 too: -1 second gives day -1 and second 86399, which is 23:59:59 of
    // the day before.
    long long days = seconds >= 0 ? seconds / 86400 : (seconds - 86399) / 86400;
    long long secondOfDay = seconds - days * 86400;
    long long year = 0;
    unsigned month = 0, day = 0;
    CivilFromDays(days, year, month, day);
    PutDec(month), Put(u'/'), PutDec(day), Put(u'/'), PutDec(year), Put(u' ');
    PutDec(secondOfDay / 3600, 2), Put(u':'), PutDec(secondOfDay / 60 % 60, 2), Put(u':'), PutDec(secondOfDay % 60, 2);
}

void PutLocalTime(const Prepared& prepared)
{
    timespec now {};
    if (::clock_gettime(CLOCK_REALTIME, &now) == 0) {
        PutTime(now.tv_sec, prepared);
    }
}

void PutMegabytes(unsigned long long bytes, const char* label)
{
    Line();
    PutDec(static_cast<long long>((bytes + (1 << 20) - 1) >> 20));
    PutUtf8(label);
}

void WriteSystemSummary(const Prepared& prepared)
{
    Line(), PutUtf8("Error occurred at "), PutLocalTime(prepared), PutUtf8(".\n");
    Line(), PutUtf8(prepared.programPath.c_str()), PutUtf8(", run by "), PutUtf8(prepared.userName.c_str()),
        PutUtf8(".\n");
    Line(), PutUtf8("Operating system:  "), PutUtf8(prepared.osName.c_str()), PutUtf8(" ("),
        PutUtf8(prepared.osVersion.c_str()), PutUtf8(").\n");
    Line(), PutUtf8("Service Pack:  "), PutUtf8(prepared.servicePack.c_str()), PutUtf8(".\n");
    Line(), PutDec(prepared.processorCount), PutUtf8(" processor(s), type "), PutUtf8(prepared.machine.c_str()),
        PutUtf8(".\n");
    struct sysinfo memory {};
    if (::sysinfo(&memory) == 0) {
        const unsigned long long unit = memory.mem_unit;
        const unsigned long long total = memory.totalram * unit;
        const unsigned long long free = (memory.freeram + memory.bufferram) * unit;
        Line(), PutDec(total ? static_cast<long long>((total - free) * 100 / total) : 0), PutUtf8("% memory in use.\n");
        PutMegabytes(total, " MBytes physical memory.\n");
        PutMegabytes(free, " MBytes physical memory free.\n");
        PutMegabytes(memory.totalswap * unit, " MBytes paging file.\n");
        PutMegabytes(memory.freeswap * unit, " MBytes paging file free.\n");
    }
}

#if defined(__x86_64__)
void PutRegister(const char* name, unsigned long long value)
{
    PutUtf8(name), PutUtf8("0x"), PutHex(value, 16);
}

void WriteRegisters(const ucontext_t& context)
{
    const greg_t* r = context.uc_mcontext.gregs;
    Line(), PutUtf8("\nContext:\n");
    Line(), PutRegister("RDI:    ", r[REG_RDI]), PutRegister("  RSI: ", r[REG_RSI]), PutRegister("  RAX: ", r[REG_RAX]),
        Put(u'\n');
    Line(), PutRegister("RBX:    ", r[REG_RBX]), PutRegister("  RCX: ", r[REG_RCX]), PutRegister("  RDX: ", r[REG_RDX]),
        Put(u'\n');
    Line(), PutRegister("R8:     ", r[REG_R8]), PutRegister("  R9:  ", r[REG_R9]), PutRegister("  R10: ", r[REG_R10]),
        Put(u'\n');
    Line(), PutRegister("R11:    ", r[REG_R11]), PutRegister("  R12: ", r[REG_R12]), PutRegister("  R13: ", r[REG_R13]),
        Put(u'\n');
    Line(), PutRegister("R14:    ", r[REG_R14]), PutRegister("  R15: ", r[REG_R15]), PutRegister("  RBP: ", r[REG_RBP]),
        Put(u'\n');
    Line(), PutRegister("RIP:    ", r[REG_RIP]), PutRegister("  RSP: ", r[REG_RSP]),
        PutRegister("  EFlags: ", r[REG_EFL]), Put(u'\n');
}

uintptr_t InstructionPointer(const ucontext_t* context)
{
    return context ? static_cast<uintptr_t>(context->uc_mcontext.gregs[REG_RIP]) : 0;
}

uintptr_t StackPointer(const ucontext_t* context)
{
    return context ? static_cast<uintptr_t>(context->uc_mcontext.gregs[REG_RSP]) : 0;
}

bool IsWriteFault(const ucontext_t* context)
{
    // Bit 1 of the page-fault error code is set for a write access.
    return context && (context->uc_mcontext.gregs[REG_ERR] & 2) != 0;
}
#else
void WriteRegisters(const ucontext_t&) {}
uintptr_t InstructionPointer(const ucontext_t*) { return 0; }
uintptr_t StackPointer(const ucontext_t*) { return 0; }
bool IsWriteFault(const ucontext_t*) { return false; }
#endif

void WriteCodeBytes(uintptr_t address)
{
    Line(), PutUtf8("\nBytes at instruction pointer:\n");
    for (int i = 0; i < 16; ++i) {
        uint8_t byte = 0;
        // One byte at a time, so that when the address lies just before the end of a mapped page
        // the bytes up to there are still shown.
        if (address && ReadMemory(address + static_cast<uintptr_t>(i), &byte, 1)) {
            PutHex(byte, 2), Put(u' ');
        } else {
            PutUtf8("?? ");
        }
    }
    Put(u'\n');
}

// The GNU build id of the ELF module whose first page is mapped at base, as hex into out
// (empty when it has none or its headers cannot be read). It identifies the exact build,
// as a version resource's checksum and time stamp do.
void ReadBuildId(uintptr_t base, char* out, size_t outSize)
{
    out[0] = '\0';
    Elf64_Ehdr header {};
    // These tests also protect the array below: its entries match the file's entry size, and at
    // most 64 of them are read.
    if (!ReadMemory(base, &header, sizeof header) || header.e_ident[EI_MAG0] != ELFMAG0 ||
        header.e_ident[EI_MAG1] != ELFMAG1 || header.e_ident[EI_MAG2] != ELFMAG2 ||
        header.e_ident[EI_MAG3] != ELFMAG3 || header.e_ident[EI_CLASS] != ELFCLASS64 ||
        header.e_phentsize != sizeof(Elf64_Phdr) || header.e_phnum > 64) {
        return;
    }
    Elf64_Phdr programHeaders[64];
    if (!ReadMemory(base + header.e_phoff, programHeaders, header.e_phnum * sizeof(Elf64_Phdr))) {
        return;
    }
    // The load bias: the first loaded segment starts the mapping.
    uintptr_t bias = base;
    for (int i = 0; i < header.e_phnum; ++i) {
        if (programHeaders[i].p_type == PT_LOAD) {
            // The bias turns the file's virtual addresses into real ones. With p_offset 0, p_vaddr
            // 0x400000 and base 0x400000 it is 0; with both p_offset and p_vaddr 0 it equals base.
            bias = base - (programHeaders[i].p_vaddr - programHeaders[i].p_offset);
            break;
        }
    }
    for (int i = 0; i < header.e_phnum; ++i) {
        const Elf64_Phdr& note = programHeaders[i];
        if (note.p_type != PT_NOTE || note.p_memsz > 4096) {
            continue;
        }
        uint8_t notes[4096];
        if (!ReadMemory(bias + note.p_vaddr, notes, note.p_memsz)) {
            continue;
        }
        for (size_t offset = 0; offset + sizeof(Elf64_Nhdr) <= note.p_memsz;) {
            Elf64_Nhdr entry;
            __builtin_memcpy(&entry, notes + offset, sizeof entry);
            const size_t name = offset + sizeof entry;
            // Name and descriptor are each padded to four bytes. A GNU note with a 20-byte id has
            // its descriptor at 12 + 4 = 16 and ends at 36.
            const size_t descriptor = name + ((entry.n_namesz + 3) & ~3u);
            const size_t next = descriptor + ((entry.n_descsz + 3) & ~3u);
            if (next > note.p_memsz) {
                break;
            }
            if (entry.n_type == NT_GNU_BUILD_ID && entry.n_namesz == 4 && __builtin_memcmp(notes + name, "GNU", 4) == 0) {
                static constexpr char kHex[] = "0123456789abcdef";
                size_t k = 0;
                // Leaves room for two digits and the null: an 80-character buffer takes at most 39
                // bytes of the id.
                for (size_t b = 0; b < entry.n_descsz && k + 2 < outSize; ++b) {
                    out[k++] = kHex[notes[descriptor + b] >> 4];
                    out[k++] = kHex[notes[descriptor + b] & 0xF];
                }
                out[k] = '\0';
                return;
            }
            offset = next;
        }
    }
}

void PutVersion(const uint16_t* parts)
{
    for (int i = 0; i < 4; ++i) {
        if (i > 0) {
            Put(u'.');
        }
        PutDec(parts[i]);
    }
}

// Written once per crash, so kept out of the (alternate) stack.
ModuleVersionInfo g_versions[ModuleVersionInfo::kMaxModules];
const char* g_modulePaths[ModuleVersionInfo::kMaxModules];
// Entries with the same index in these three arrays describe the same module. The pointers lead
// into g_mappings and hold until it is read again.
const Mapping* g_modules[ModuleVersionInfo::kMaxModules];

void WriteModules(const Prepared& prepared)
{
    Line(), PutUtf8("\nModules:\n");
    size_t count = 0;
    for (size_t i = 0; i < g_mappingCount && count < ModuleVersionInfo::kMaxModules; ++i) {
        const Mapping& m = g_mappings[i];
        // A module whose code is mapped in several pieces is listed once.
        if (m.executable && m.path[0] == '/' && (count == 0 || g_modules[count - 1]->base != m.base)) {
            g_modules[count] = &m;
            g_modulePaths[count++] = m.path;
        }
    }
    ModuleVersionInfo::LookUp(g_modulePaths, g_versions, count, prepared.programFolder.c_str());
    for (size_t i = 0; i < count; ++i) {
        const Mapping& m = *g_modules[i];
        const ModuleVersionInfo& version = g_versions[i];
        Line(), PutUtf8("Module "), PutDec(static_cast<long long>(i + 1)), Put(u'\n');
        Line(), PutUtf8(m.path), Put(u'\n');
        Line(), PutUtf8("Image Base: 0x"), PutHex(m.base, 16), PutUtf8("  Image Size: 0x"), PutHex(m.end - m.base, 8),
            Put(u'\n');
        char buildId[80];
        ReadBuildId(m.base, buildId, sizeof buildId);
        Line(), PutUtf8("Build ID:   "), PutUtf8(buildId[0] ? buildId : "none"), Put(u'\n');
        struct stat file {};
        if (::stat(m.path, &file) == 0) {
            Line(), PutUtf8("File Size:  "), PutDec(static_cast<long long>(file.st_size));
            int digits = 1;
            for (long long size = file.st_size; size >= 10; size /= 10) {
                ++digits;
            }
            for (; digits < 10; ++digits) {
                Put(u' ');
            }
            PutUtf8("  File Time:  "), PutTime(file.st_mtim.tv_sec, prepared), Put(u'\n');
        }
        Line(), PutUtf8("Version Information:\n");
        Line(), PutUtf8("   Company:    "), PutUtf8(version.GetCompanyName()), Put(u'\n');
        Line(), PutUtf8("   Product:    "), PutUtf8(version.GetProductName()), Put(u'\n');
        Line(), PutUtf8("   FileDesc:   "), PutUtf8(version.GetFileDescription()), Put(u'\n');
        Line(), PutUtf8("   FileVer:    "), PutVersion(version.GetFileVersion()), Put(u'\n');
        Line(), PutUtf8("   ProdVer:    "), PutVersion(version.GetProductVersion()), PutUtf8("\n\n");
    }
}

// The number after the plus sign is counted from the file's first mapping, so it stays the same
// when the module is loaded at another address in the next run.
void WriteBacktrace(void* const* frames, int count)
{
    Line(), PutUtf8("\nBacktrace:\n");
    for (int i = 0; i < count; ++i) {
        const auto address = reinterpret_cast<uintptr_t>(frames[i]);
        const Mapping* mapping = FindMapping(address);
        Line(), Put(u'#'), PutDec(i), PutUtf8(" 0x"), PutHex(address, 16);
        if (mapping && mapping->path[0] == '/') {
            Put(u' '), PutUtf8(mapping->path), PutUtf8("+0x"), PutHex(address - mapping->base, 1);
        }
        Put(u'\n');
    }
}

// Dumps upwards from the stack pointer to the end of its mapping or to the dword limit, whichever
// comes first. The pointer is that of the interrupted code, taken from the signal's context, not
// the handler's own.
void WriteStack(uintptr_t stackPointer)
{
    Line(), PutUtf8("\n\nStack:\n");
    const Mapping* stack = FindMapping(stackPointer);
    if (!stackPointer || !stack) {
        Line(), PutUtf8("Exception encountered during stack dump.\n");
        return;
    }
    size_t dwords = (stack->end - stackPointer) / 4;
    if (dwords > kMaxStackDwords) {
        dwords = kMaxStackDwords;
    }
    for (size_t first = 0; first < dwords; first += 4) {
        const uintptr_t address = stackPointer + first * 4;
        const size_t count = dwords - first < 4 ? dwords - first : 4;
        uint8_t bytes[16] = {};
        if (!ReadMemory(address, bytes, count * 4)) {
            Line(), PutUtf8("Exception encountered during stack dump.\n");
            return;
        }
        Line(), PutUtf8("0x"), PutHex(address, 16), PutUtf8(": ");
        for (size_t k = 0; k < 4; ++k) {
            if (k < count) {
                uint32_t value = uint32_t(bytes[4 * k]) | uint32_t(bytes[4 * k + 1]) << 8 |
                                 uint32_t(bytes[4 * k + 2]) << 16 | uint32_t(bytes[4 * k + 3]) << 24;
                PutHex(value, 8), Put(u' ');
            } else {
                PutUtf8("         ");
            }
        }
        for (size_t k = 0; k < count * 4; ++k) {
            Put(bytes[k] >= 32 && bytes[k] <= 126 ? static_cast<char16_t>(bytes[k]) : u'.');
        }
        Put(u'\n');
    }
    Put(u'\n');
}

// Looks for the TracerPid field, which is 0 when nothing traces the process. When the status
// cannot be read the answer is no, so the reporter still starts.
bool DebuggerAttached()
{
    int fd = ::open("/proc/self/status", O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    static char status[8192];
    ssize_t length = ::read(fd, status, sizeof status - 1);
    ::close(fd);
    if (length <= 0) {
        return false;
    }
    status[length] = '\0';
    static constexpr char kKey[] = "TracerPid:";
    // sizeof kKey counts the null as well, so at least one character follows a key found here.
    for (ssize_t i = 0; i + static_cast<ssize_t>(sizeof kKey) < length; ++i) {
        size_t k = 0;
        while (kKey[k] && status[i + static_cast<ssize_t>(k)] == kKey[k]) {
            ++k;
        }
        if (!kKey[k]) {
            const char* p = status + i + k;
            while (*p == ' ' || *p == '\t') {
                ++p;
            }
            return *p >= '1' && *p <= '9';
        }
    }
    return false;
}

// The reporter's command line: the application name, the attachments, the open log and the
// report. The log path and application name are read at the time of the crash.
constexpr size_t kMaxArguments = 256;
char* g_argv[kMaxArguments];

void StartReporter(const Prepared& prepared)
{
    size_t count = 0;
    g_argv[count++] = const_cast<char*>(prepared.reporterPath.c_str());
    const char* application = GetReportApplicationNameForCrashReport();
    g_argv[count++] = const_cast<char*>(application ? application : prepared.defaultApplicationName.c_str());
    for (const std::string& attachment : prepared.attachments) {
        // Keeps three slots for the log, the report and the closing null. The last attachment can
        // go in at index 252, the report then at most at 254 and the null at 255.
        if (count + 3 >= kMaxArguments) {
            break;
        }
        g_argv[count++] = const_cast<char*>(attachment.c_str());
    }
    if (const char* log = GetLogPathForCrashReport()) {
        g_argv[count++] = const_cast<char*>(log);
    }
    g_argv[count++] = const_cast<char*>(prepared.reportPath.c_str());
    g_argv[count] = nullptr;

    // A raw clone: the C library's fork runs handlers that may take locks the crashed
    // thread holds.
    long pid = ::syscall(SYS_clone, SIGCHLD, nullptr, nullptr, nullptr, nullptr);
    if (pid == 0) {
        // The child inherits the handler's mask, with the fatal signals blocked, and a mask
        // outlives execve. Unblocking everything lets the reporter start with normal signal
        // delivery.
        sigset_t none;
        sigemptyset(&none);
        ::sigprocmask(SIG_SETMASK, &none, nullptr);
        ::execve(g_argv[0], g_argv, environ);
        ::_exit(127);
    }
}

// Writes the report and starts the reporter. `info` and `context` are null for the
// terminate handler, which passes the exception's message instead.
void WriteReport(int signal, const siginfo_t* info, const ucontext_t* context, const char* caller,
                 const char* exceptionMessage)
{
    const Prepared* prepared = g_prepared.load();
    if (!prepared) {
        return;
    }
    void* frames[kMaxFrames];
    const int frameCount = ::backtrace(frames, kMaxFrames);

    // O_TRUNC drops the previous report, O_NOFOLLOW refuses a symbolic link at this path, and
    // O_SYNC has each write reach the disk before it returns, as the process is about to end. Mode
    // 0600 lets only the owner read a newly made file.
    g_fd = ::open(prepared->reportPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW | O_SYNC, 0600);
    if (g_fd < 0) {
        static constexpr char kMessage[] = "Error creating exception report\n";
        WriteFully(STDERR_FILENO, kMessage, sizeof kMessage - 1);
        return;
    }
    // Has to come before the module name, the backtrace text, the module list and the stack dump,
    // which all look addresses up in this table.
    ReadMappings();
    g_used = 0;
    // The byte order mark tells readers that the text is little-endian UTF-16.
    Put(0xFEFF);

    const uintptr_t ip = InstructionPointer(context);
    const uintptr_t sp = StackPointer(context);
    const uintptr_t faultAddress = info ? reinterpret_cast<uintptr_t>(info->si_addr) : 0;
    // A fault within 64 KiB of the stack pointer on either side counts as a stack overflow: with
    // the pointer at 0x7ffd00010000 an access at 0x7ffd0000fff8 does, one at 0 does not. Both
    // comparisons add the 64 KiB, because subtracting could wrap below zero.
    const bool stackOverflow = signal == SIGSEGV && sp && faultAddress + 65536 > sp && faultAddress < sp + 65536;
    const char* description = signal ? DescribeSignal(signal, info ? info->si_code : 0, stackOverflow)
                                     : "an Unhandled C++ Exception";

    Line(), PutUtf8(prepared->programName.c_str()), PutUtf8(" caused "), PutUtf8(description);
    if (signal) {
        PutUtf8(" (signal "), PutDec(signal), PutUtf8(", code "), PutDec(info ? info->si_code : 0), PutUtf8(") ");
    } else {
        Put(u' ');
    }
    PutUtf8("\nin module "), PutUtf8(ip ? ModuleName(ip) : "Unknown"), PutUtf8(" at 0x"), PutHex(ip, 16),
        PutUtf8(".\n\n");
    Line(), PutUtf8("Exception handler called in "), PutUtf8(caller), PutUtf8(".\n");
    WriteSystemSummary(*prepared);
    if (signal == SIGSEGV && info) {
        Line(), PutUtf8(IsWriteFault(context) ? "Write to" : "Read from"), PutUtf8(" location "),
            PutHex(faultAddress, 16), PutUtf8(" caused an access violation.\n");
    }
    if (exceptionMessage) {
        Line(), PutUtf8("Exception message: "), PutUtf8(exceptionMessage), Put(u'\n');
    }
    if (context) {
        WriteRegisters(*context);
        WriteCodeBytes(ip);
    }
    WriteModules(*prepared);
    WriteBacktrace(frames, frameCount);
    if (context) {
        WriteStack(sp);
    }
    Line(), PutUtf8("\n===== [end of "), PutUtf8(prepared->reportPath.c_str()), PutUtf8("] =====\n");
    Flush();
    ::close(g_fd);
    g_fd = -1;

    if (!DebuggerAttached()) {
        StartReporter(*prepared);
    }
}

// Only the first fatal event writes a report; another thread failing meanwhile waits for
// the first to end the process.
bool ClaimReport()
{
    // exchange sets the flag and returns the old value in one step, so two threads failing
    // together cannot both see false.
    if (!g_reportRunning.exchange(true)) {
        return true;
    }
    // nanosleep writes the remaining time back, so an interrupted wait goes on where it stopped.
    // The limit of ten seconds also ends a thread that fails with a signal while writing the
    // terminate report, which would otherwise wait for itself.
    timespec wait {10, 0};
    while (::nanosleep(&wait, &wait) != 0 && errno == EINTR) {
    }
    ::_exit(255);
}

// Never returns. _exit skips exit handlers and static destructors, which could touch whatever the
// crash has damaged.
void OnFatalSignal(int signal, siginfo_t* info, void* context)
{
    if (ClaimReport()) {
        WriteReport(signal, info, static_cast<const ucontext_t*>(context), "signal handler", nullptr);
    }
    ::_exit(255);
}

// Rethrowing the current exception is the way to reach its message; one not derived from
// std::exception keeps the first text. The string lives until the report is written, so message
// stays valid. Signal 0 and the null pointers make WriteReport leave out the signal, register and
// stack parts.
void OnTerminate()
{
    const char* message = "unknown exception";
    std::string text;
    if (std::exception_ptr current = std::current_exception()) {
        try {
            std::rethrow_exception(current);
        } catch (const std::exception& error) {
            text = error.what();
            message = text.c_str();
        } catch (...) {
        }
    } else {
        message = "std::terminate called without an exception";
    }
    if (ClaimReport()) {
        WriteReport(0, nullptr, nullptr, "terminate handler", message);
    }
    ::_exit(255);
}

// This one list decides which signals get the handler, which are blocked while it runs and which
// are locked against changes.
constexpr int kFatalSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT, SIGTRAP, SIGSYS};

// Set once the handlers are in place: from then on nothing may replace them (see sigaction
// below).
std::atomic<bool> g_handlersLocked {false};

bool IsFatalSignal(int signal)
{
    return std::find(std::begin(kFatalSignals), std::end(kFatalSignals), signal) != std::end(kFatalSignals);
}

bool IsOurHandler(const struct sigaction& action)
{
    // The flag is tested first, because on Linux sa_sigaction and sa_handler share storage and
    // only the flag tells which one is meant.
    return (action.sa_flags & SA_SIGINFO) != 0 && action.sa_sigaction == OnFatalSignal;
}

using SigactionFunction = int (*)(int, const struct sigaction*, struct sigaction*);

// The C library's sigaction (or the sanitizer's, which comes before it).
SigactionFunction NextSigaction()
{
    // RTLD_NEXT looks past this program's own sigaction; a plain call from there would end in
    // itself.
    static const auto next = reinterpret_cast<SigactionFunction>(::dlsym(RTLD_NEXT, "sigaction"));
    return next;
}

struct sigaction OurAction()
{
    struct sigaction action {};
    action.sa_sigaction = OnFatalSignal;
    // SA_RESETHAND: a fault inside the handler meets the default action, never the handler again.
    action.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_RESETHAND;
    sigemptyset(&action.sa_mask);
    // Blocks the other fatal signals too while the handler runs, so that none of them starts it
    // again in the same thread.
    for (int signal : kFatalSignals) {
        sigaddset(&action.sa_mask, signal);
    }
    return action;
}

// Puts our handlers back where something replaced them without asking sigaction (a raw
// system call); true when all of them are ours.
bool RestoreHandlers()
{
    const SigactionFunction next = NextSigaction();
    if (!next) {
        return false;
    }
    const struct sigaction ours = OurAction();
    bool all = true;
    for (int signal : kFatalSignals) {
        struct sigaction current {};
        if (next(signal, nullptr, &current) != 0 || !IsOurHandler(current)) {
            // The call stands before && all, so the remaining signals are still set after one has
            // failed.
            all = next(signal, &ours, nullptr) == 0 && all;
        }
    }
    return all;
}

} // namespace

// The lock against later code replacing the crash handlers. A library or plug-in loaded
// later that calls sigaction or signal for one of the fatal signals reaches these
// definitions first (the program's own symbols come before every shared library's, and
// the program exports them for modules loaded later; see foundation/CMakeLists.txt).
// Once the handlers are installed such a change is refused: the call succeeds, changes
// nothing and reports our handler as the old one, so a library that chains to the old
// handler chains to the crash report. Reading the handler, and every other signal, pass
// through unchanged. Changes by raw system calls bypass this; RestoreHandlers, run as each
// worker thread starts, puts the handlers back then.
extern "C" int sigaction(int signal, const struct sigaction* __restrict action, struct sigaction* __restrict old) noexcept
{
    const SigactionFunction next = NextSigaction();
    if (!next) {
        errno = ENOSYS;
        return -1;
    }
    // Our own handler is let through, so Install can run a second time after the lock is set.
    if (action && g_handlersLocked.load(std::memory_order_acquire) && IsFatalSignal(signal) && !IsOurHandler(*action)) {
        return next(signal, nullptr, old);
    }
    return next(signal, action, old);
}

// Goes through the sigaction above, so the same lock covers both ways of setting a handler.
// SA_RESTART and the empty mask give the usual behaviour of signal on Linux.
extern "C" sighandler_t signal(int signal, sighandler_t handler) noexcept
{
    struct sigaction action {};
    action.sa_handler = handler;
    action.sa_flags = SA_RESTART;
    sigemptyset(&action.sa_mask);
    struct sigaction old {};
    if (::sigaction(signal, &action, &old) != 0) {
        return SIG_ERR;
    }
    return old.sa_handler;
}

// The order matters: the snapshot, the unwinder and the alternate stack must be in place before
// the first handler can run. The lock comes last and is set only when all handlers went in;
// otherwise the result is false.
bool CrashReportWriter::Install(std::u16string_view folderName)
{
    Settings& settings = GetSettings();
    {
        std::lock_guard guard(settings.lock);
        settings.folderName = Utf16ToUtf8(folderName);
        settings.installed = true;
        PrepareLocked(settings);
    }
    // Load the unwinder now: its first use allocates, which the handler must not do.
    void* warmUp[4];
    ::backtrace(warmUp, 4);

    // After a stack overflow the normal stack has no room for the handler, so it runs on one of
    // its own. This covers only the calling thread; others call ProtectThread.
    os::UseAlternateSignalStack();

    const struct sigaction action = OurAction();
    bool installed = true;
    for (int signal : kFatalSignals) {
        installed = ::sigaction(signal, &action, nullptr) == 0 && installed;
    }
    std::set_terminate(OnTerminate);
    g_handlersLocked.store(installed, std::memory_order_release);
    return installed;
}

// To be called by each new thread, as an alternate signal stack is not inherited. Handlers belong
// to the whole process, so putting them back here helps every thread.
void CrashReportWriter::ProtectThread()
{
    os::UseAlternateSignalStack();
    if (g_handlersLocked.load(std::memory_order_acquire)) {
        RestoreHandlers();
    }
}

void GetSystemVersionName(std::string& name, std::string& version, std::string& servicePack)
{
    const os::OsVersion system = os::GetOsVersion();
    name = system.prettyName.empty() ? "unknown Linux version" : system.prettyName;
    // The kernel release's leading numbers: "6.1.0-18-amd64" gives "6.1.0".
    int parts[3] = {};
    int count = 0;
    bool inNumber = false;
    // At most three numbers are kept and missing ones stay 0: "6.1-rc2" gives 6.1.0, and text
    // without a leading number gives 0.0.0.
    for (char c : system.kernelRelease) {
        if (c >= '0' && c <= '9') {
            parts[count] = parts[count] * 10 + (c - '0');
            inNumber = true;
        } else if (inNumber && c == '.' && count < 2) {
            ++count;
            inNumber = false;
        } else {
            break;
        }
    }
    version = std::to_string(parts[0]) + "." + std::to_string(parts[1]) + "." + std::to_string(parts[2]);
    servicePack = system.kernelVersion;
}

void CrashReportWriter::AddAttachment(std::u16string_view path)
{
    Settings& settings = GetSettings();
    std::lock_guard guard(settings.lock);
    settings.attachments.push_back(Utf16ToUtf8(path));
    // Publishes a new snapshot, so an attachment added after Install is passed on as well; before
    // Install the path is only stored.
    PrepareLocked(settings);
}

void CrashReportWriter::SetReporterPath(std::u16string_view path)
{
    Settings& settings = GetSettings();
    std::lock_guard guard(settings.lock);
    // An empty path brings back the default reporter in the program's folder.
    settings.reporterPath = Utf16ToUtf8(path);
    PrepareLocked(settings);
}

std::u16string CrashReportWriter::GetReportPath()
{
    const Prepared* prepared = g_prepared.load();
    return prepared ? Utf8ToUtf16(prepared->reportPath) : std::u16string();
}

// The name given here becomes the report's folder under the application data folder.
bool InstallCrashHandler()
{
    return CrashReportWriter::Install(u"Folvane");
}
