/*
 * Asks for a password on the controlling terminal, so redirected standard streams play no part.
 * Terminal opens the device, turns echo off once the prompt is written, and restores the settings
 * and closes the device in its destructor, whichever way the function returns.
 */
#include "ui/ConsolePasswordPrompt.h"

#include "foundation/TextConversions.h"

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <string>

namespace {

// Longest password read; the rest of a longer line is dropped.
constexpr size_t kMaxPasswordBytes = 1024;

class Terminal {
public:
    Terminal() : m_fd(::open("/dev/tty", O_RDWR | O_CLOEXEC | O_NOCTTY)) {}
    ~Terminal()
    {
        // The settings must go back while the descriptor is still open, and only if EchoOff
        // changed them.
        if (m_echoOff)
            ::tcsetattr(m_fd, TCSAFLUSH, &m_saved);
        if (m_fd >= 0)
            ::close(m_fd);
    }
    Terminal(const Terminal&) = delete;
    Terminal& operator=(const Terminal&) = delete;

    bool IsOpen() const { return m_fd >= 0; }

    void Write(std::string_view text)
    {
        // A write may take only part of the text, so the loop sends the rest.
        while (!text.empty()) {
            ssize_t written = ::write(m_fd, text.data(), text.size());
            if (written <= 0)
                return;
            text.remove_prefix(static_cast<size_t>(written));
        }
    }

    bool EchoOff()
    {
        if (::tcgetattr(m_fd, &m_saved) != 0)
            return false;
        termios quiet = m_saved;
        quiet.c_lflag &= static_cast<tcflag_t>(~ECHO);
        // TCSAFLUSH discards keys typed before echo went off, so they do not become part of the
        // password.
        m_echoOff = ::tcsetattr(m_fd, TCSAFLUSH, &quiet) == 0;
        return m_echoOff;
    }

    std::optional<std::string> ReadLine()
    {
        std::string line;
        char c = 0;
        while (true) {
            ssize_t got = ::read(m_fd, &c, 1);
            // End of input or an error still returns the bytes read so far, if there are any.
            if (got <= 0)
                return line.empty() ? std::nullopt : std::optional(line);
            if (c == '\n' || c == '\r')
                return line;
            if (line.size() < kMaxPasswordBytes)
                line.push_back(c);
        }
    }

private:
    int m_fd;
    termios m_saved{};
    bool m_echoOff = false;
};

} // namespace

std::optional<std::u16string> AskPasswordOnConsole(std::u16string_view prompt)
{
    Terminal terminal;
    if (!terminal.IsOpen())
        return std::nullopt;
    terminal.Write(Utf16ToUtf8(prompt));
    terminal.Write("\nPassword (empty to cancel): ");
    if (!terminal.EchoOff())
        return std::nullopt;
    std::optional<std::string> line = terminal.ReadLine();
    // The user's own Enter was not echoed, so the line break is written here.
    terminal.Write("\n");
    if (!line || line->empty())
        return std::nullopt;
    std::u16string password = Utf8ToUtf16(*line);
    std::fill(line->begin(), line->end(), '\0');
    return password;
}
