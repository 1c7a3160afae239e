/*
 * Writes a shared text log and builds message boxes and the error report on it. One state object
 * behind one mutex holds the file and the settings; atomics beside it let a log call return early
 * and the crash handler read path and name without locking. A log call formats its text outside
 * the lock and writes the finished line under it. Sending a report closes the file first and
 * reopens it only when the reporter does not start. The mutex is not recursive, so code holding it
 * must not call Log or another function that locks it.
 */
#include "foundation/Log.h"

#include "foundation/TextConversions.h"
#include "platform/os/Process.h"
#include "platform/os/SpecialFolders.h"
#include "platform/os/SystemError.h"
#include "platform/os/SystemInfo.h"
#include "platform/ui/MessageBox.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace {

// Counted in UTF-16 units: time prefix, message and the closing line feed together fit in 10240,
// before line feeds are written as CR LF.
constexpr size_t kLineCapacity = 10240;
constexpr size_t kMessageBoxCapacity = 1040;
constexpr char16_t kReportQuestion[] = u"\nDo you want to send an error report?";

struct LogState {
    std::mutex lock; // guards every field below
    std::FILE* file = nullptr;
    std::u16string path;
    uint64_t startCounter = 0;
    std::u16string reporterPath;
    std::u16string applicationName;
    std::vector<std::u16string> attachments;
    std::string lastMessage;
    std::function<std::optional<DisplayInfo>()> displayInfoProvider;
};

// Built on first use, so code that runs in a static initialiser can already log or set a path.
LogState& State()
{
    static LogState state;
    return state;
}

// Lets LogV return without locking or formatting while no log is open; state.file, checked again
// under the lock, is what decides.
std::atomic<bool> g_logOpen {false};

// Copies the crash handler reads at any moment without locks. A published text is never
// freed, so a pointer once read stays valid.
std::atomic<const char*> g_crashLogPath {nullptr};
std::atomic<const char*> g_crashApplicationName {nullptr};

// Each text lives in its own heap string, so growth of the vector moves only the owning pointers
// and the returned address stays good. Every successful open and every non-empty application name
// adds one entry that stays. The function has its own lock and takes no other inside it, so it can
// be called while the state's lock is held.
const char* Publish(std::string text)
{
    static std::mutex lock;
    static std::vector<std::unique_ptr<const std::string>> kept;
    std::lock_guard guard(lock);
    kept.push_back(std::make_unique<const std::string>(std::move(text)));
    return kept.back()->c_str();
}

// Call with the state's lock held, after the log file was opened or closed.
void PublishLogPath(const LogState& state)
{
    g_crashLogPath = state.file ? Publish(Utf16ToUtf8(state.path)) : nullptr;
}
std::atomic<bool> g_elapsedTime {false};
std::atomic<bool> g_keepLastMessage {true};

// Gives an empty text when the local time cannot be determined.
std::string LocalTimeText()
{
    std::time_t now = std::time(nullptr);
    std::tm local {};
    char text[64] = "";
    if (::localtime_r(&now, &local)) {
        std::strftime(text, sizeof text, "%d.%m.%Y %H:%M:%S", &local);
    }
    return text;
}

// The line as UTF-16 little-endian bytes, each "\n" written as CR LF.
void WriteUtf16Line(std::FILE* file, std::u16string_view text)
{
    std::string bytes;
    bytes.reserve(text.size() * 2 + 4);
    // Low byte first: u'A' (0x0041) becomes the bytes 41 00.
    auto put = [&bytes](char16_t c) {
        bytes += static_cast<char>(c & 0xFF);
        bytes += static_cast<char>(c >> 8);
    };
    for (char16_t c : text) {
        if (c == u'\n') {
            put(u'\r');
        }
        put(c);
    }
    // The whole line goes out in one write and is flushed at once, so it has left the process's
    // buffer if the program dies later.
    std::fwrite(bytes.data(), 1, bytes.size(), file);
    std::fflush(file);
}

std::FILE* OpenLogFile(const std::u16string& path, bool append)
{
    // "e": the descriptor is not inherited by the reporter or any other child.
    return std::fopen(Utf16ToUtf8(path).c_str(), append ? "abe" : "wbe");
}

std::u16string Cut(std::u16string text, size_t capacity);

// Formats into at most `capacity` - 1 UTF-16 characters (the buffers of the log are counted
// in characters, with room for a terminating null). A cut never splits a surrogate pair.
std::u16string FormatV(size_t capacity, const char* format, va_list arguments)
{
    // Four UTF-8 bytes per character always hold more than `capacity` characters, so the
    // byte cut of vsnprintf falls beyond the character cut below.
    std::string bytes(capacity * 4, '\0');
    // vsnprintf returns the length the uncut text would have, hence the min below; a negative
    // result means the formatting failed and gives an empty text.
    int length = std::vsnprintf(bytes.data(), bytes.size(), format, arguments);
    bytes.resize(length < 0 ? 0 : std::min(static_cast<size_t>(length), bytes.size() - 1));
    return Cut(Utf8ToUtf16(bytes), capacity);
}

std::u16string Cut(std::u16string text, size_t capacity)
{
    // With a capacity of 1040, at most 1039 units stay. If the last of them is a high surrogate,
    // its partner was just cut off, so it goes too and 1038 remain. The capacity must be at least
    // 2, because back() needs a unit to look at.
    if (text.size() > capacity - 1) {
        text.resize(capacity - 1);
        if (text.back() >= 0xD800 && text.back() <= 0xDBFF) {
            text.pop_back();
        }
    }
    return text;
}

std::u16string ProgramFileName()
{
    std::string path = os::GetProgramPath();
    // Without a slash rfind gives npos, and npos + 1 wraps to 0, so the whole path counts as the
    // name.
    std::string name = path.substr(path.rfind('/') + 1);
    return Utf8ToUtf16(name.empty() ? std::string("Unknown") : name);
}

// Logs the text before the box opens, so a report sent with Yes contains it. The text is passed as
// an argument of "%s", so percent signs in it are not taken for formats.
int ShowLoggedMessage(const std::u16string& text)
{
    Log("MessageBox: %s", Utf16ToUtf8(text).c_str());
    if (GetReporterPath().empty()) {
        return ui::MessageBox(text, {}, ui::MB_OK);
    }
    const std::u16string question = Cut(text + kReportQuestion, kMessageBoxCapacity);
    int answer = ui::MessageBox(question, {}, ui::MB_YESNO | ui::MB_ICONSTOP);
    if (answer == ui::IDYES) {
        SendProblemReport();
    }
    return answer;
}

} // namespace

uint64_t GetLogCounter()
{
    return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                     std::chrono::steady_clock::now().time_since_epoch())
                                     .count());
}

// Must match the unit GetLogCounter counts in (nanoseconds), since FormatElapsedTime divides by
// it.
uint64_t GetLogCounterFrequency()
{
    return 1'000'000'000;
}

bool OpenLog(std::u16string_view path)
{
    LogState& state = State();
    std::u16string logPath(path);
    if (logPath.empty()) {
        // The program has no ".exe" to replace on Linux: the suffix follows its name.
        logPath = Utf8ToUtf16(os::GetProgramPath()) + u"_log.txt";
    }
    std::lock_guard guard(state.lock);
    // A log that is still open is closed without the closing line; opening the same path again
    // truncates it.
    if (state.file) {
        std::fclose(state.file);
        state.file = nullptr;
        g_logOpen = false;
    }
    state.path = logPath;
    state.file = OpenLogFile(logPath, false);
    PublishLogPath(state);
    if (!state.file) {
        return false;
    }
    // The byte-order mark U+FEFF, low byte first. The start line after it bypasses Log, so it
    // carries no time prefix and does not become the last message.
    std::fwrite("\xFF\xFE", 1, 2, state.file);
    state.startCounter = GetLogCounter();
    WriteUtf16Line(state.file, Utf8ToUtf16(" --------- Log Started - " + LocalTimeText() + " ----------\n"));
    g_logOpen = true;
    return true;
}

void CloseLog()
{
    LogState& state = State();
    std::lock_guard guard(state.lock);
    // Also the case after SendProblemReport has closed the file: no closing line is written then.
    if (!state.file) {
        return;
    }
    WriteUtf16Line(state.file, Utf8ToUtf16(" --------- Log Stopped - " + LocalTimeText() + " ----------\n"));
    std::fclose(state.file);
    state.file = nullptr;
    g_logOpen = false;
    PublishLogPath(state);
}

bool IsLogOpen()
{
    return g_logOpen;
}

void EnableLogElapsedTime(bool enable)
{
    g_elapsedTime = enable;
}

// At nanosecond ticks a difference of 3,723,004,005,000 is 3,723,004,005 microseconds: 1 hour, 2
// minutes, 3 seconds and a rest of 4,005, written as 01:02:03.004'005. Hours do not wrap at 24 and
// may take more than two digits.
size_t FormatElapsedTime(std::span<char> buffer, uint64_t counterDifference)
{
    if (buffer.size() <= 25) {
        return 0;
    }
    const uint64_t frequency = GetLogCounterFrequency();
    // 128-bit product: a 64-bit one overflows after a few hours at nanosecond ticks.
    const uint64_t total = frequency == 0
        ? 0
        : static_cast<uint64_t>(static_cast<unsigned __int128>(counterDifference) * 1'000'000 / frequency);
    const uint64_t hours = total / 3'600'000'000ULL;
    uint64_t rest = total % 3'600'000'000ULL;
    const uint64_t minutes = rest / 60'000'000;
    rest %= 60'000'000;
    const uint64_t seconds = rest / 1'000'000;
    rest %= 1'000'000;
    int written = std::snprintf(buffer.data(), buffer.size(), "%02llu:%02llu:%02llu.%03llu'%03llu",
                                static_cast<unsigned long long>(hours), static_cast<unsigned long long>(minutes),
                                static_cast<unsigned long long>(seconds), static_cast<unsigned long long>(rest / 1000),
                                static_cast<unsigned long long>(rest % 1000));
    if (written < 0) {
        return 0;
    }
    // snprintf reports the uncut length, so the result is limited to what the buffer can hold
    // beside the null.
    return std::min(static_cast<size_t>(written), buffer.size() - 1);
}

void Log(const char* format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    LogV(format, arguments);
    va_end(arguments);
}

void LogV(const char* format, va_list arguments)
{
    if (!g_logOpen) {
        return;
    }
    LogState& state = State();
    const uint64_t now = GetLogCounter();
    std::u16string prefix;
    if (g_elapsedTime) {
        uint64_t start;
        {
            // Held only for this read: the lock is taken again for the write below, and the same
            // thread cannot take it twice.
            std::lock_guard guard(state.lock);
            start = state.startCounter;
        }
        char elapsed[64];
        size_t length = FormatElapsedTime(elapsed, now - start);
        prefix = Utf8ToUtf16(std::string_view(elapsed, length)) + u" - ";
    }
    // With a prefix of 19 units ("hh:mm:ss.mmm'uuu - ") the capacity is 10221, which leaves 10220
    // units for the message.
    const std::u16string message = FormatV(kLineCapacity - prefix.size(), format, arguments);
    const std::u16string line = prefix + message + u"\n";

    std::lock_guard guard(state.lock);
    // Another thread may have closed the log since the check at the top.
    if (!state.file) {
        return;
    }
    WriteUtf16Line(state.file, line);
    // Stored under the same lock as the write, so among threads that log at once the kept message
    // follows the order of the lines in the file.
    if (g_keepLastMessage) {
        state.lastMessage = Utf16ToUtf8(message);
    }
}

void EnableLogLastMessage(bool enable)
{
    g_keepLastMessage = enable;
}

bool IsLogLastMessageEnabled()
{
    return g_keepLastMessage;
}

std::string GetLastLogMessage()
{
    LogState& state = State();
    std::lock_guard guard(state.lock);
    return state.lastMessage;
}

int LogMessageBox(const char* format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    const std::u16string text = FormatV(kMessageBoxCapacity, format, arguments);
    va_end(arguments);
    return ShowLoggedMessage(text);
}

void SetReporterPath(std::u16string_view path)
{
    LogState& state = State();
    std::lock_guard guard(state.lock);
    state.reporterPath = path;
}

std::u16string GetReporterPath()
{
    LogState& state = State();
    std::lock_guard guard(state.lock);
    return state.reporterPath;
}

void SetReportApplicationName(std::u16string_view name)
{
    LogState& state = State();
    std::lock_guard guard(state.lock);
    state.applicationName = name;
    // An empty name publishes null to the crash handler, while GetReportApplicationName falls back
    // to the program's file name.
    g_crashApplicationName = name.empty() ? nullptr : Publish(Utf16ToUtf8(name));
}

std::u16string GetReportApplicationName()
{
    LogState& state = State();
    std::lock_guard guard(state.lock);
    if (!state.applicationName.empty()) {
        return state.applicationName;
    }
    return ProgramFileName();
}

void AddReportAttachment(std::u16string_view path)
{
    LogState& state = State();
    std::lock_guard guard(state.lock);
    state.attachments.emplace_back(path);
}

bool SendProblemReport()
{
    LogState& state = State();
    if (GetReporterPath().empty() || !IsLogOpen()) {
        return false;
    }
    // The memory block must be written while the log is still open. This call and the next lock
    // the state themselves, so both come before the lock below.
    LogMemoryInfo();
    const std::u16string applicationName = GetReportApplicationName();
    std::string reporter;
    std::vector<std::string> arguments;
    {
        std::lock_guard guard(state.lock);
        // The test at the top ran without this lock, so the log may have been closed since.
        if (!state.file) {
            return false;
        }
        // Closed without the closing line. From here on, Log calls from other threads are dropped,
        // not queued.
        std::fclose(state.file);
        state.file = nullptr;
        g_logOpen = false;
        PublishLogPath(state);
        reporter = Utf16ToUtf8(state.reporterPath);
        arguments = {Utf16ToUtf8(applicationName), "/s", Utf16ToUtf8(state.path)};
        for (const std::u16string& attachment : state.attachments) {
            arguments.push_back(Utf16ToUtf8(attachment));
        }
    }
    // Give the file system a moment so the reporter reads the log complete.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    // When the reporter does not start, logging goes on in the same file: append mode keeps its
    // contents, and no second byte-order mark is written. The result is true in this case too.
    if (!os::SpawnProcess(reporter, arguments).IsStarted()) {
        std::lock_guard guard(state.lock);
        state.file = OpenLogFile(state.path, true);
        g_logOpen = state.file != nullptr;
        PublishLogPath(state);
    }
    return true;
}

const char* GetLogPathForCrashReport()
{
    return g_crashLogPath.load();
}

const char* GetReportApplicationNameForCrashReport()
{
    return g_crashApplicationName.load();
}

std::optional<std::u16string> CopyLogFilePath()
{
    LogState& state = State();
    std::lock_guard guard(state.lock);
    // The path stays in the state after closing, so the file pointer tells whether a log is open.
    if (!state.file) {
        return std::nullopt;
    }
    return state.path;
}

std::u16string GetSystemErrorText(int error)
{
    std::string text = os::GetErrorText(error);
    if (text.empty()) {
        char buffer[64];
        // Error 70000 without a system text gives "Unknown error: 00011170 (4464)": the
        // hexadecimal part shows the full value, the decimal part only the low 16 bits.
        std::snprintf(buffer, sizeof buffer, "Unknown error: %08x (%d)", static_cast<unsigned>(error), error & 0xFFFF);
        return Utf8ToUtf16(std::string_view(buffer));
    }
    // Keeps the text up to the first carriage return; without one, find gives npos and substr
    // keeps everything.
    size_t cut = text.find('\r');
    return Utf8ToUtf16(std::string_view(text).substr(0, cut));
}

void SetDisplayInfoProvider(std::function<std::optional<DisplayInfo>()> provider)
{
    LogState& state = State();
    std::lock_guard guard(state.lock);
    state.displayInfoProvider = std::move(provider);
}

void LogSystemInfo()
{
    LogOsVersion();
    LogProcessorInfo();
    LogDisplayInfo();
    LogMemoryInfo();
}

void LogOsVersion()
{
    const os::OsVersion version = os::GetOsVersion();
    Log("--- OS Version Info ---");
    Log("\tOperating system: %s", version.prettyName.empty() ? version.kernelName.c_str() : version.prettyName.c_str());
    Log("\tKernel: %s %s", version.kernelName.c_str(), version.kernelRelease.c_str());
    Log("\tBuild: %s", version.kernelVersion.c_str());
}

void LogProcessorInfo()
{
    const os::ProcessorInfo info = os::GetProcessorInfo();
    Log("--- Processor info ---");
    // The second test accepts i386 to i686 by leaving the digit unchecked.
    if (info.machine == "x86_64") {
        Log("\tArchitecture: x64 (AMD or Intel)");
    } else if (info.machine.size() == 4 && info.machine[0] == 'i' && info.machine.substr(2) == "86") {
        Log("\tArchitecture: x86");
    } else if (!info.machine.empty()) {
        Log("\tArchitecture: %s", info.machine.c_str());
    } else {
        Log("\tArchitecture: Unknown architecture.");
    }
    Log("\tNumber of processors: %d", info.processorCount);
    if (!info.modelName.empty()) {
        Log("\tModel: %s", info.modelName.c_str());
    }
    // When the speed is unknown, the system's text for ENOENT takes the place of the number.
    if (info.speedMhz) {
        Log("\tProccessor speed: %d MHz", *info.speedMhz);
    } else {
        Log("\t%s", Utf16ToUtf8(GetSystemErrorText(ENOENT)).c_str());
    }
}

void LogDisplayInfo()
{
    // The provider is copied under the lock but called after its release, so it may itself log or
    // install another provider. An empty std::function throws when called, hence the test before
    // the call.
    std::function<std::optional<DisplayInfo>()> provider;
    {
        LogState& state = State();
        std::lock_guard guard(state.lock);
        provider = state.displayInfoProvider;
    }
    Log("--- Display info ---");
    std::optional<DisplayInfo> info = provider ? provider() : std::nullopt;
    if (!info) {
        Log("\tNo display in use");
        return;
    }
    Log("\tNumber of monitors: %d", info->monitorCount);
    Log("\tScreen resolution: %dx%d", info->width, info->height);
    Log("\tVirtual resolution: %dx%d", info->virtualWidth, info->virtualHeight);
    Log("\tBits per pixel: %d", info->bitsPerPixel);
}

void LogMemoryInfo()
{
    const os::MemoryInfo memory = os::GetMemoryInfo();
    // Whole megabytes of 1,048,576 bytes, rounded down: 1,572,864 bytes show as 1 MB.
    auto mb = [](uint64_t bytes) { return static_cast<long long>(bytes >> 20); };
    Log("--- Memory info ---");
    Log("\tMemory Load: %d %%", memory.memoryLoadPercent);
    Log("\tTotal Physical Memory: %lld MB", mb(memory.totalPhysical));
    Log("\tAvailable Pysical Memory: %lld MB", mb(memory.availablePhysical));
    Log("\tProcess Virtual Memory: %lld MB", mb(memory.processVirtual));
    Log("\tProcess Resident Memory: %lld MB", mb(memory.processResident));
    Log("\tTotal Swap: %lld MB", mb(memory.totalSwap));
    Log("\tAvailable Swap: %lld MB", mb(memory.freeSwap));
    for (const os::DriveInfo& drive : os::GetDrives()) {
        Log("\tDrive %s - %s; Available %lld MB", drive.mountPoint.c_str(), drive.removable ? "Removable" : "Fixed",
            mb(drive.availableBytes));
    }
}

// The text is formatted once and kept, because the arguments may be gone when the destructor runs.
// The clock starts after the first line is written, so that write is not part of the measured
// time.
ScopedLogTimer::ScopedLogTimer(const char* format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    m_text = Utf16ToUtf8(FormatV(kMessageBoxCapacity, format, arguments));
    va_end(arguments);
    Log("%s", m_text.c_str());
    m_start = GetLogCounter();
}

ScopedLogTimer::~ScopedLogTimer()
{
    char elapsed[260];
    FormatElapsedTime(elapsed, GetLogCounter() - m_start);
    // The switch is shared by the whole process, so its earlier value is put back; a program that
    // had turned it off finds it still off.
    const bool keep = IsLogLastMessageEnabled();
    EnableLogLastMessage(false);
    Log("End %s - %s", m_text.c_str(), elapsed);
    EnableLogLastMessage(keep);
}
