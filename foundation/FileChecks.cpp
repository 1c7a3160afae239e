/*
 * Tests whether a named file can be used by really opening it, and turns failures into message
 * boxes. One helper makes the attempt and returns an error number; the reading and writing checks
 * put the system's text for it into the message, and only the reading check can loop for another
 * try. Paths arrive as UTF-16 and are converted to UTF-8 for the system calls.
 */
#include "foundation/FileChecks.h"

#include "foundation/TextConversions.h"
#include "platform/os/SystemError.h"
#include "platform/ui/MessageBox.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Opens the file as fopen would for the mode, but refuses folders, which open() accepts
// for reading on Linux. Returns 0 or the error number.
int TryOpen(const std::string& path, int flags)
{
    // O_NONBLOCK keeps the open from hanging on a named pipe that has no writer; 0666 matters only
    // with O_CREAT and is narrowed by the umask.
    int fd = ::open(path.c_str(), flags | O_CLOEXEC | O_NONBLOCK, 0666);
    if (fd < 0) {
        return errno;
    }
    struct stat info {};
    int error = 0;
    if (::fstat(fd, &info) != 0) {
        // Saved here because close may overwrite errno.
        error = errno;
    } else if (S_ISDIR(info.st_mode)) {
        error = EISDIR;
    }
    ::close(fd);
    return error;
}

std::u16string OpenFailureText(std::u16string_view path, const char16_t* purpose, int error)
{
    return u"Could not open file " + std::u16string(path) + purpose + GetSystemErrorMessage(error);
}

} // namespace

std::u16string GetSystemErrorMessage(int error)
{
    return Utf8ToUtf16(os::GetErrorText(error));
}

bool IsPdfFile(std::u16string_view path)
{
    struct stat info {};
    if (path.empty() || ::stat(Utf16ToUtf8(path).c_str(), &info) != 0 || S_ISDIR(info.st_mode)) {
        return false;
    }
    // A name that is nothing but ".pdf" has four characters and passes.
    if (path.size() < 4) {
        return false;
    }
    std::u16string_view extension = path.substr(path.size() - 4);
    auto lower = [](char16_t c) { return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c + 0x20) : c; };
    return extension[0] == u'.' && lower(extension[1]) == u'p' && lower(extension[2]) == u'd' &&
           lower(extension[3]) == u'f';
}

bool CheckFileReadable(std::u16string_view path, const void* owner)
{
    const std::string osPath = Utf16ToUtf8(path);
    struct stat info {};
    if (::stat(osPath.c_str(), &info) != 0) {
        ui::MessageBox(GetSystemErrorMessage(errno), {}, ui::MB_OK, owner);
        return false;
    }
    // A folder passes the stat above but fails here with EISDIR, so it gets the Retry box.
    for (;;) {
        int error = TryOpen(osPath, O_RDONLY);
        if (error == 0) {
            return true;
        }
        int answer = ui::MessageBox(OpenFailureText(path, u" for reading. ", error), {},
                                    ui::MB_RETRYCANCEL | ui::MB_ICONEXCLAMATION, owner);
        if (answer != ui::IDRETRY) {
            return false;
        }
    }
}

bool CheckFileWritable(std::u16string_view path, const void* owner)
{
    // O_APPEND without O_TRUNC leaves existing contents untouched; a file created by the check
    // stays behind.
    int error = TryOpen(Utf16ToUtf8(path), O_WRONLY | O_CREAT | O_APPEND);
    if (error == 0) {
        return true;
    }
    ui::MessageBox(OpenFailureText(path, u" for writing. ", error), {}, ui::MB_OK, owner);
    return false;
}
