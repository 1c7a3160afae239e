#pragma once
// The program log: one UTF-16 text file per process that every thread appends to with a
// printf-style call, plus the diagnostics around it (system information, logged message
// boxes, the error report handed to the reporter program Halvesk).
//
// The file starts with a byte-order mark and the line
// " --------- Log Started - dd.mm.yyyy HH:MM:SS ----------"; each Log call adds one line
// ending in CR LF, optionally prefixed with the time since the log was opened
// ("hh:mm:ss.mmm'uuu - "). Formats and arguments are UTF-8.
//
// Thread safety: every function may be called from any thread; lines never interleave.

#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

// Opens (creates or truncates) the log file. An empty path means the program's own path
// followed by "_log.txt". The path is kept even when the open fails. False when the file
// cannot be opened; every Log call then does nothing.
bool OpenLog(std::u16string_view path = {});
// Writes the closing line " --------- Log Stopped - ... ----------" and closes the file.
void CloseLog();
bool IsLogOpen();

// Prefixes each line with the time since the log was opened.
void EnableLogElapsedTime(bool enable);

// The log's clock: a monotonic counter and its ticks per second.
uint64_t GetLogCounter();
uint64_t GetLogCounterFrequency();

// Writes a counter difference as "%02d:%02d:%02d.%03d'%03d" (hours, minutes, seconds,
// milliseconds, microseconds) with a terminating null. Writes nothing and returns 0 when
// the buffer holds 25 characters or fewer; otherwise the number of characters written.
size_t FormatElapsedTime(std::span<char> buffer, uint64_t counterDifference);

// Appends one line (cut to 10,240 characters). Does nothing while no log is open.
void Log(const char* format, ...) __attribute__((format(printf, 1, 2)));
void LogV(const char* format, va_list arguments) __attribute__((format(printf, 1, 0)));

// Whether Log keeps its line as the last message (on by default).
void EnableLogLastMessage(bool enable);
bool IsLogLastMessageEnabled();
// The last line kept by Log (without the time prefix).
std::string GetLastLogMessage();

// Logs the text as "MessageBox: <text>" and shows it. Without a reporter path the box
// has an OK button; with one, the question "\nDo you want to send an error report?" is
// appended, the box asks Yes or No with the stop icon, and Yes sends the error report.
// Returns the box's answer (ui::IDOK, ui::IDYES, ...).
int LogMessageBox(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Full path of the reporter program; empty disables the error-report question.
void SetReporterPath(std::u16string_view path);
std::u16string GetReporterPath();
// The application name the error and crash reports pass to the reporter
// ("Folvane 6.3.0.495"); when empty, the program's file name is used.
void SetReportApplicationName(std::u16string_view name);
std::u16string GetReportApplicationName();
// Extra files the error report attaches, in order.
void AddReportAttachment(std::u16string_view path);

// Closes the log for good and starts the reporter with the log and the attachments:
//   <reporter> "<application name>" /s "<log path>" "<attachment>"...
// When the reporter cannot be started the log is reopened for appending. False when no
// reporter path is set or no log is open.
bool SendProblemReport();

// The path of the open log; nothing while no log is open.
std::optional<std::u16string> CopyLogFilePath();

// For the crash handler: the open log's path and the reports' application name as UTF-8,
// read without locks (async-signal-safe); null when there is none.
const char* GetLogPathForCrashReport();
const char* GetReportApplicationNameForCrashReport();

// The system's text for an error number, or "Unknown error: %08x (%d)" when it has none.
std::u16string GetSystemErrorText(int error);

// What the log writes about the screens. The user interface installs a provider; without
// one the display block says that no display is in use.
struct DisplayInfo {
    int monitorCount = 0;
    int width = 0;
    int height = 0;
    int virtualWidth = 0;
    int virtualHeight = 0;
    int bitsPerPixel = 0;
};
void SetDisplayInfoProvider(std::function<std::optional<DisplayInfo>()> provider);

// System-information blocks, one Log line each.
void LogSystemInfo(); // all four, in this order:
void LogOsVersion();
void LogProcessorInfo();
void LogDisplayInfo();
void LogMemoryInfo();

// Logs its text when made and "End <text> - <elapsed time>" when it ends (that last line
// is not kept as the last message).
class ScopedLogTimer {
public:
    explicit ScopedLogTimer(const char* format, ...) __attribute__((format(printf, 2, 3)));
    ~ScopedLogTimer();
    ScopedLogTimer(const ScopedLogTimer&) = delete;
    ScopedLogTimer& operator=(const ScopedLogTimer&) = delete;

private:
    std::string m_text;
    uint64_t m_start = 0;
};
