/*
 * Fetches the recogniser's English language data once the user agrees and puts it where
 * IsInstalled looks. LoadOcrDownloadSource settles on a complete configured source or the pinned
 * published one, and Install takes it from there: question, download to a temporary file in the
 * work folder, check of size and digest, rename to the final name. The final name is therefore
 * filled only by a file that passed the check. A stop reported by the transfer leaves as
 * user_cancel_error, while a failed ping is merely logged.
 */
#include "engine/OcrProvisioning.h"

#include "engine/Receiver.h"
#include "engine/StopFlag.h"
#include "engine/UserCancelError.h"
#include "foundation/Log.h"
#include "foundation/ResourceStrings.h"
#include "platform/ocrplugin/OcrLanguageData.h"
#include "platform/registry/Registry.h"
#include "platform/ui/MessageBox.h"

#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <unistd.h>
#include <vector>

namespace {

constexpr unsigned kAskScannedString = 335;
constexpr unsigned kDownloadingString = 336;
constexpr unsigned kUnpackingString = 337;
constexpr unsigned kAskGlyphsString = 349;
constexpr const char* kStartPing = "/ocr/start.gif";
// Despite its name, what is fetched here is stored as eng.traineddata once size and digest match;
// it is not started.
constexpr const char* kPackage = "/ocr/Yestrel.exe";
constexpr const char* kEndPing = "/ocr/end.gif";
constexpr std::size_t kReadBlock = 128 * 1024;
constexpr std::size_t kPingBytes = 64 * 1024;

std::u16string Text(unsigned id)
{
    return LoadResString(id);
}

// An ASCII REG_SZ value (addresses and digests); empty when missing or not ASCII.
std::string AsciiString(const registry::Key& key, std::u16string_view name)
{
    const std::u16string text = key.QueryString(name).value_or(u"");
    std::string narrow;
    for (char16_t c : text) {
        // One character beyond ASCII voids the whole value instead of being skipped, so an altered
        // address or digest cannot slip through to the checks in LoadOcrDownloadSource.
        if (c > 0x7F) {
            return {};  // addresses and digests are ASCII
        }
        narrow += static_cast<char>(c);
    }
    return narrow;
}

// Removes the partial download however the installation ends.
class TemporaryDownload {
public:
    explicit TemporaryDownload(const std::string& folder)
    {
        std::string pattern = folder + "/.download-XXXXXX";
        // mkstemp writes the chosen name over the X's and so needs a writable, null-terminated
        // copy. It also creates the file; the descriptor is closed because DownloadFile opens the
        // path again.
        std::vector<char> name(pattern.begin(), pattern.end());
        name.push_back('\0');
        const int fd = ::mkstemp(name.data());
        if (fd < 0) {
            throw std::runtime_error("The OCR plugin's data cannot be saved in " + folder);
        }
        ::close(fd);
        m_path = name.data();
    }
    ~TemporaryDownload()
    {
        if (!m_path.empty()) {
            std::remove(m_path.c_str());
        }
    }
    const std::string& Path() const { return m_path; }
    // Called once the file has been renamed: with an empty path the destructor removes nothing.
    void Release() { m_path.clear(); }

private:
    std::string m_path;
};

} // namespace

std::string OcrDownloadSource::DataAddress() const
{
    // kPackage begins with a slash, so baseAddress must not end in one; LoadOcrDownloadSource
    // strips trailing slashes for that reason.
    return dataAddress.empty() ? baseAddress + kPackage : dataAddress;
}

OcrDownloadSource PublishedOcrDownloadSource()
{
    // tessdata_fast's eng.traineddata at the revision Debian packages as 4.1.0.
    OcrDownloadSource source;
    source.dataAddress = "https://raw.githubusercontent.com/tesseract-ocr/tessdata_fast/"
                         "65727574dfcd264acbb0c3e07860e4e9e9b22185/eng.traineddata";
    source.sha256 = "7d4322bd2a7749724879683fc3912cb542f19906c83bcc1a52132556427170b2";
    source.size = 4113088;
    return source;
}

OcrDownloadSource LoadOcrDownloadSource()
{
    const auto key = registry::Key::Open(registry::RootKey::CurrentUser, u"Software\\Brenvik\\Folvane\\OCR");
    if (!key) {
        return PublishedOcrDownloadSource();
    }
    OcrDownloadSource source;
    source.baseAddress = AsciiString(*key, u"DownloadAddress");
    source.sha256 = AsciiString(*key, u"DownloadSha256");
    // A value of another type or length leaves the size at 0, which the completeness test below
    // refuses.
    if (const auto size = key->QueryValue(u"DownloadSize"); size && size->type == registry::REG_DWORD &&
                                                            size->data.size() == 4) {
        // Little-endian: the bytes C0 C2 3E 00 give 0x3EC2C0, or 4113088. The cast keeps a top
        // byte of 0x80 or more out of the sign bit, which would widen to a huge 64-bit size.
        source.size = size->data[0] | size->data[1] << 8 | size->data[2] << 16 | static_cast<uint32_t>(size->data[3]) << 24;
    }
    while (source.baseAddress.ends_with('/')) {
        source.baseAddress.pop_back();
    }
    // Upper-case digits are refused too, since Install compares the digest as text.
    const bool digestValid = source.sha256.size() == 64 &&
                             source.sha256.find_first_not_of("0123456789abcdef") == std::string::npos;
    // The configured values stand or fall together: one bad value drops them all, so a configured
    // address is never paired with the published digest.
    if (!source.baseAddress.starts_with("https://") || !digestValid || source.size == 0) {
        Log("No complete https download source is configured for the OCR plugin's data; using the published data\n");
        return PublishedOcrDownloadSource();
    }
    return source;
}

bool OcrProvisioning::IsInstalled() const
{
    // Only presence is tested, not content. With the error code, a folder that cannot be examined
    // counts as not installed instead of throwing.
    std::error_code error;
    return std::filesystem::exists(ocrplugin::UserLanguageFolder(m_workFolder) / "eng.traineddata", error);
}

void OcrProvisioning::SetStatus(unsigned stringId)
{
    if (m_receiver) {
        m_receiver->SetStatusText(Text(stringId));
        m_receiver->StartMarquee();
    }
}

void OcrProvisioning::Install(int reason, const OcrDownloadSource& source, const http::DownloadOptions& options)
{
    const int answer = ui::MessageBox(Text(reason == 0 ? kAskScannedString : kAskGlyphsString), {},
                                      ui::MB_YESNO | ui::MB_ICONQUESTION);
    if (answer != ui::IDYES) {
        throw user_cancel_error();
    }
    std::error_code error;
    // A failure here is not reported on its own; the temporary file then cannot be created, and
    // its constructor throws.
    std::filesystem::create_directories(m_workFolder, error);
    TemporaryDownload download(m_workFolder);

    // Works on a copy: the caller's other settings are kept, but its stop and log handlers are
    // replaced by the program's own.
    http::DownloadOptions transfer = options;
    transfer.stopRequested = [] { return GetStopFlag().load(); };
    transfer.log = [](const std::string& line) { Log("%s\n", line.c_str()); };
    // The pings count installations on a configured server of ours; the published data's
    // host is not ours to count on.
    const bool pings = !source.baseAddress.empty();
    if (pings)
        DownloadPing(source.baseAddress + kStartPing, transfer);
    transfer.maxBytes = source.size;
    DownloadFile(source.DataAddress(), download.Path(), transfer);
    if (pings)
        DownloadPing(source.baseAddress + kEndPing, transfer);

    SetStatus(kUnpackingString);
    const auto size = std::filesystem::file_size(download.Path(), error);
    // Checks the file as it lies on disk, the cheap size test first, so that a file of the wrong
    // length is not hashed.
    if (error || size != source.size || http::Sha256OfFile(download.Path()) != source.sha256) {
        throw std::runtime_error("The downloaded OCR plugin data is damaged; it was deleted.");
    }
    const auto folder = ocrplugin::UserLanguageFolder(m_workFolder);
    // The rename overwrites this call's error, so a folder that could not be made shows up as a
    // failed rename.
    std::filesystem::create_directories(folder, error);
    std::filesystem::rename(download.Path(), folder / "eng.traineddata", error);
    if (error) {
        throw std::runtime_error("Could not unpack the OCR plugin.");
    }
    download.Release();
}

// Only a stop gets out of here; other standard exceptions are logged, so an unreachable counter
// does not block the installation. The options are a copy, and the limit set below leaves the
// caller's limit for the data file alone.
void OcrProvisioning::DownloadPing(const std::string& url, http::DownloadOptions options)
{
    options.maxBytes = 0;
    try {
        http::WebDownload ping(options);
        ping.Open(url);
        std::vector<uint8_t> buffer(kPingBytes);
        ping.Read(buffer);
    } catch (const http::StoppedError&) {
        throw user_cancel_error();
    } catch (const std::exception&) {
        Log("failed to download GIF\n");
    }
}

void OcrProvisioning::DownloadFile(const std::string& url, const std::string& path, http::DownloadOptions options)
{
    SetStatus(kDownloadingString);
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) {
        throw std::runtime_error("The OCR plugin's data cannot be saved in " + path);
    }
    const std::unique_ptr<std::FILE, int (*)(std::FILE*)> closer(file, &std::fclose);
    std::vector<uint8_t> buffer(kReadBlock);
    http::WebDownload download(options);
    uint64_t resumeAt = 0;
    try {
        download.Open(url);
        for (;;) {
            // The inner try makes a broken read resumable. A failure in Open lies outside it and
            // ends the download at once, as does a failed write, which is no TransferError.
            try {
                const std::size_t got = download.Read(buffer);
                if (got == 0) {
                    break;
                }
                if (std::fwrite(buffer.data(), 1, got, file) != got) {
                    throw std::runtime_error("The OCR plugin's data cannot be saved in " + path);
                }
                ThrowIfStopped();
                if (m_receiver) {
                    m_receiver->SetStatusText(Text(kDownloadingString));
                    m_receiver->SetProgress(download.GetPercent(), 100, false);
                }
            } catch (const http::TransferError&) {
                // Resume where the bytes stopped, but only while each attempt brings more.
                if (download.GetBytesRead() <= resumeAt) {
                    throw;
                }
                // Example: a break after 1000000 bytes resumes there; a second break at the same
                // count rethrows. The file is not repositioned, so the bytes counted must be
                // exactly those already written.
                resumeAt = download.GetBytesRead();
                download.Seek(resumeAt);
            }
        }
    } catch (const http::StoppedError&) {
        throw user_cancel_error();
    }
    // The closer discards the result of fclose, so buffered bytes are forced out here, where a
    // full disk can still be reported.
    if (std::fflush(file) != 0) {
        throw std::runtime_error("The OCR plugin's data cannot be saved in " + path);
    }
}
