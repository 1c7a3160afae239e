/*
 * Runs one HTTP GET through libcurl's multi interface and lets the caller pull the body in pieces.
 * Open checks the URL and calls Start, which sets up a Transfer and has Pump drive it until the
 * headers are in; Read pumps again whenever the buffer is empty. The header and body callbacks run
 * inside Pump and report through the Transfer's flags, which Start and Read turn into exceptions.
 * Seek repeats Start with the stored URL and proxy credentials, so Open has to come first. The
 * file hash at the end stands apart from the download.
 */
#include "platform/http/WebDownload.h"

#include "platform/http/CurlLibrary.h"

#include <curl/curl.h>
#include <openssl/evp.h>
#include <string.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <thread>
#include <vector>

namespace http {
namespace {

constexpr const char* kUserAgent = "GetWebFile/1.0";
constexpr const char* kAcceptHeader =
    "Accept: audio/x-aiff, audio/basic, audio/midi, audio/mpeg, audio/wav, image/jpeg, image/gif, image/jpg, "
    "image/png, image/mng, image/bmp, text/plain, text/html, text/htm";
constexpr long kMaxRedirects = 5;
// Answers a proxy may refuse before the request is given up.
constexpr int kMaxProxyPrompts = 5;
// Longest single wait in Pump, and so the pause between two questions to stopRequested while
// nothing arrives.
constexpr int kPollMilliseconds = 100;
constexpr int kLoggedReads = 10;
constexpr auto kConnectBackOff = std::chrono::milliseconds(1000);

// The loaded library; only used once Open has found it (a transfer or a parsed URL needs it).
const CurlLibrary& Lib() { return *Curl(); }

// These codes are retried by Start before it gives up with "HTTP connection failed"; other codes
// end the request at once. A certificate that fails verification is among them.
bool IsConnectFailure(CURLcode code)
{
    return code == CURLE_COULDNT_CONNECT || code == CURLE_COULDNT_RESOLVE_HOST ||
           code == CURLE_COULDNT_RESOLVE_PROXY || code == CURLE_OPERATION_TIMEDOUT ||
           code == CURLE_SSL_CONNECT_ERROR || code == CURLE_PEER_FAILED_VERIFICATION;
}

} // namespace

// The state of one request. Curl holds its address as callback data and for the error buffer, so
// the object must not move while the easy handle lives; the unique_ptr can change hands without
// moving it.
struct WebDownload::Transfer {
    CURLM* multi = nullptr;
    CURL* easy = nullptr;
    curl_slist* headers = nullptr;
    std::vector<uint8_t> pending;  // body bytes received and not yet read
    // Index of the first unread byte in `pending`; it never passes pending.size().
    std::size_t pendingStart = 0;
    uint64_t requestedFrom = 0;
    uint64_t skip = 0;            // bytes to drop: the server ignored the range
    uint64_t received = 0;        // body bytes received from the position asked for
    uint64_t maxBytes = 0;
    long status = 0;
    bool headersDone = false;
    bool proxyCredentialsSent = false;
    bool tooLarge = false;
    bool rangeMismatch = false;
    bool done = false;
    CURLcode result = CURLE_OK;
    char error[CURL_ERROR_SIZE] = {};

    // The easy handle has to leave the multi handle before either is cleaned up. The header list
    // goes last because curl keeps only a pointer to it, not a copy.
    ~Transfer()
    {
        if (multi && easy) {
            Lib().multi_remove_handle(multi, easy);
        }
        if (easy) {
            Lib().easy_cleanup(easy);
        }
        if (multi) {
            Lib().multi_cleanup(multi);
        }
        Lib().slist_free_all(headers);
    }

    std::size_t Buffered() const { return pending.size() - pendingStart; }

    // Curl calls this once for each header line, those of redirects included, so the status is
    // settled only at the blank line that ends a block. Returning the full size tells curl to go
    // on.
    static std::size_t OnHeader(char* data, std::size_t size, std::size_t count, void* user)
    {
        auto* self = static_cast<Transfer*>(user);
        const std::string_view line(data, size * count);
        long code = 0;
        Lib().easy_getinfo(self->easy, CURLINFO_RESPONSE_CODE, &code);
        if (line == "\r\n" || line == "\n") {
            // The end of one response's headers; redirects and interim answers go on.
            // With credentials given, the proxy's 407 is the first step of the library's
            // own exchange with it; the answer after it counts.
            if (code >= 200 && !(code >= 300 && code < 400) && !(code == 407 && self->proxyCredentialsSent)) {
                self->status = code;
                self->headersDone = true;
                if (code == 200 && self->requestedFrom > 0) {
                    self->skip = self->requestedFrom;  // the server sends the whole body again
                }
            }
        } else if (code == 206 && line.size() > 14) {
            // "content-range:" is 14 characters long; it is lower-cased because header names
            // ignore case.
            std::string lower(line.substr(0, 14));
            std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
            if (lower == "content-range:") {
                // "Content-Range: bytes START-END/TOTAL" must start where we asked.
                unsigned long long start = 0;
                const std::string rest(line.substr(14));
                // After a request from byte 500, "bytes 500-999/1000" passes, while "bytes
                // 0-999/1000" sets the mismatch flag, which makes OnBody refuse the data and Start
                // refuse the answer.
                if (std::sscanf(rest.c_str(), " bytes %llu-", &start) != 1 || start != self->requestedFrom) {
                    self->rangeMismatch = true;
                }
            }
        }
        return size * count;
    }

    static std::size_t OnBody(char* data, std::size_t size, std::size_t count, void* user)
    {
        auto* self = static_cast<Transfer*>(user);
        const std::size_t length = size * count;
        // A body can come after a header block that OnHeader passed over, such as a 3xx answer
        // that leads nowhere. Taking the status here lets Pump stop waiting for headers.
        if (!self->headersDone) {
            Lib().easy_getinfo(self->easy, CURLINFO_RESPONSE_CODE, &self->status);
            self->headersDone = true;
        }
        if ((self->status != 200 && self->status != 206) || self->rangeMismatch) {
            // Accepting fewer bytes than offered makes curl end the transfer with a write error.
            return 0;  // no body of an error page reaches the reader
        }
        std::size_t offset = 0;
        if (self->skip > 0) {
            // With 500 bytes to skip and blocks of 400 and 300, the first is dropped whole and
            // leaves 100; the second loses its first 100 and passes on 200.
            offset = static_cast<std::size_t>(std::min<uint64_t>(self->skip, length));
            self->skip -= offset;
        }
        self->received += length - offset;
        // The limit applies to the position in the whole body: resumed at 900 with a limit of
        // 1000, only 100 more bytes fit. The block that crosses the limit is not buffered at all.
        if (self->maxBytes > 0 && self->requestedFrom + self->received > self->maxBytes) {
            self->tooLarge = true;
            return 0;
        }
        // The buffer is emptied only when everything in it was read, so unread bytes keep their
        // place and the storage is used again.
        if (self->pendingStart == self->pending.size()) {
            self->pending.clear();
            self->pendingStart = 0;
        }
        self->pending.insert(self->pending.end(), data + offset, data + length);
        return length;
    }
};

// A plain memset just before the strings are freed could be dropped as a dead store;
// explicit_bzero may not be.
ProxyCredentials::~ProxyCredentials()
{
    for (std::string* text : {&user, &password})
        if (!text->empty())
            ::explicit_bzero(text->data(), text->size());
}

WebDownload::WebDownload(DownloadOptions options) : m_options(std::move(options)) {}

// Defined here because Transfer is complete only in this source, and the unique_ptr needs the
// complete type to delete it.
WebDownload::~WebDownload() = default;

void WebDownload::Close()
{
    m_transfer.reset();
}

int WebDownload::GetPercent() const
{
    if (m_contentLength == 0) {
        return 0;
    }
    // Half the length is added to round to the nearest percent: 2 of 3 bytes give (200 + 1) / 3 =
    // 67. The cap holds the result at 100 if more bytes arrive than were announced.
    return static_cast<int>(std::min<uint64_t>(100, (m_bytesRead * 100 + m_contentLength / 2) / m_contentLength));
}

void WebDownload::Open(const std::string& url)
{
    if (m_options.log) {
        m_options.log("download url= \"" + url + "\"");
    }
    m_loggedReads = 0;
    m_url = url;
    std::string problem;
    if (Curl(&problem) == nullptr) {
        throw std::runtime_error("HTTP connection failed: " + problem);
    }
    CURLU* parsed = Lib().url();
    char* scheme = nullptr;
    char* host = nullptr;
    // The chain stops at the first failure, so `host` and `scheme` are looked at only once they
    // are set. With flags 0, a URL without a scheme is refused. The pointers may still be null
    // when freed below, which curl_free allows.
    const bool valid = Lib().url_set(parsed, CURLUPART_URL, url.c_str(), 0) == CURLUE_OK &&
                       Lib().url_get(parsed, CURLUPART_SCHEME, &scheme, 0) == CURLUE_OK &&
                       Lib().url_get(parsed, CURLUPART_HOST, &host, 0) == CURLUE_OK && host[0] != '\0' &&
                       (std::string_view(scheme) == "https" ||
                        (m_options.allowPlainHttp && std::string_view(scheme) == "http"));
    Lib().free(scheme);
    Lib().free(host);
    Lib().url_cleanup(parsed);
    if (!valid) {
        throw std::runtime_error("Could not parse URL");
    }
    Start(0);
    m_bytesRead = 0;
    curl_off_t length = -1;
    Lib().easy_getinfo(m_transfer->easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
    // Curl reports -1 for an unknown length; it is stored as 0, which GetPercent takes as "no
    // length".
    m_contentLength = length > 0 ? static_cast<uint64_t>(length) : 0;
    if (m_options.log) {
        m_options.log("download url size= " + std::to_string(m_contentLength) + " bytes");
    }
    // Refuses an announced length up front; the count in OnBody covers a server that announces
    // none.
    if (m_options.maxBytes > 0 && m_contentLength > m_options.maxBytes) {
        Close();
        throw std::runtime_error("The download is larger than expected");
    }
}

// The content length stays as Open found it, so GetPercent goes on measuring against the whole
// body after a resume.
void WebDownload::Seek(uint64_t position)
{
    Start(position);
    m_bytesRead = position;
}

// Loops until a request gets a usable status, or throws. On return m_transfer has its headers, and
// possibly some body bytes already buffered for Read. Connection retries and refused proxy answers
// are counted apart.
void WebDownload::Start(uint64_t position)
{
    std::string problem;
    if (Curl(&problem) == nullptr) {
        throw std::runtime_error("HTTP connection failed: " + problem);
    }
    int proxyRefusals = 0;
    for (int attempt = 0;; ++attempt) {
        auto transfer = std::make_unique<Transfer>();
        transfer->requestedFrom = position;
        transfer->maxBytes = m_options.maxBytes;
        transfer->multi = Lib().multi_init();
        transfer->easy = Lib().easy_init();
        if (!transfer->multi || !transfer->easy) {
            throw std::runtime_error("HTTP connection failed");
        }
        CURL* easy = transfer->easy;
        const char* protocols = m_options.allowPlainHttp ? "http,https" : "https";
        transfer->headers = Lib().slist_append(nullptr, kAcceptHeader);
        Lib().easy_setopt(easy, CURLOPT_URL, m_url.c_str());
        Lib().easy_setopt(easy, CURLOPT_PROTOCOLS_STR, protocols);
        // The protocol list above covers only the first URL; redirects need their own, or they
        // could leave HTTPS.
        Lib().easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, protocols);
        Lib().easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 1L);
        Lib().easy_setopt(easy, CURLOPT_MAXREDIRS, kMaxRedirects);
        Lib().easy_setopt(easy, CURLOPT_USERAGENT, kUserAgent);
        Lib().easy_setopt(easy, CURLOPT_HTTPHEADER, transfer->headers);
        Lib().easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, m_options.connectTimeoutMs);
        Lib().easy_setopt(easy, CURLOPT_LOW_SPEED_LIMIT, 1L);
        Lib().easy_setopt(easy, CURLOPT_LOW_SPEED_TIME, m_options.stallSeconds);
        // Keeps libcurl from using signals, which do not go well with several threads.
        Lib().easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
        Lib().easy_setopt(easy, CURLOPT_ERRORBUFFER, transfer->error);
        Lib().easy_setopt(easy, CURLOPT_HEADERFUNCTION, &Transfer::OnHeader);
        Lib().easy_setopt(easy, CURLOPT_HEADERDATA, transfer.get());
        Lib().easy_setopt(easy, CURLOPT_WRITEFUNCTION, &Transfer::OnBody);
        Lib().easy_setopt(easy, CURLOPT_WRITEDATA, transfer.get());
        if (!m_options.caFile.empty()) {
            Lib().easy_setopt(easy, CURLOPT_CAINFO, m_options.caFile.c_str());
        }
        if (m_proxyCredentials) {
            // OnHeader needs this flag to pass over a 407 that belongs to the authentication
            // exchange.
            transfer->proxyCredentialsSent = true;
            Lib().easy_setopt(easy, CURLOPT_PROXYAUTH, CURLAUTH_ANY);
            Lib().easy_setopt(easy, CURLOPT_PROXYUSERNAME, m_proxyCredentials->user.c_str());
            Lib().easy_setopt(easy, CURLOPT_PROXYPASSWORD, m_proxyCredentials->password.c_str());
        }
        const std::string range = std::to_string(position) + "-";
        if (position > 0) {
            // A plain range request: a server that answers with the whole body is handled
            // here (the bytes before the position are dropped) instead of failing.
            Lib().easy_setopt(easy, CURLOPT_RANGE, range.c_str());
        }
        Lib().multi_add_handle(transfer->multi, easy);
        // Pump works on m_transfer, so the new transfer has to be in place first; the one before
        // it is destroyed here.
        m_transfer = std::move(transfer);
        Pump(true);

        Transfer& t = *m_transfer;
        long connectCode = 0;
        long responseCode = 0;
        Lib().easy_getinfo(t.easy, CURLINFO_HTTP_CONNECTCODE, &connectCode);
        Lib().easy_getinfo(t.easy, CURLINFO_RESPONSE_CODE, &responseCode);
        // A 407 can show in three places: as the status of a plain request, as the answer to
        // CONNECT when tunnelling to an HTTPS server, or only in curl's last response code when
        // OnHeader passed it over.
        const bool proxyAsks = t.status == 407 || connectCode == 407 || (!t.headersDone && responseCode == 407);
        if (proxyAsks && m_options.askProxyCredentials) {
            // The proxy wants to know who the user is: ask, and send the request again
            // with the answer, until the user gives up (or too many answers were refused).
            if (m_options.log) {
                m_options.log("authenticating proxy");
            }
            // Without stored credentials the first question carries 0. Each refused answer then
            // raises the count, so the prompt sees 1 to 4 and the fifth refusal ends the asking.
            const int refused = m_proxyCredentials ? ++proxyRefusals : 0;
            std::optional<ProxyCredentials> answer;
            if (refused < kMaxProxyPrompts) {
                answer = m_options.askProxyCredentials(m_url, refused);
            }
            if (answer) {
                m_proxyCredentials = std::move(answer);
                Close();
                // Undoes the loop's increment, so a proxy question uses up none of the connection
                // retries.
                --attempt;
                continue;
            }
        }
        if (proxyAsks) {
            Close();
            throw std::runtime_error("URL was denied by server");
        }
        // `attempt` starts at 0, so connectRetries = 2 allows three requests in all, with a
        // second's pause before each repeat.
        if (!t.headersDone && t.done && IsConnectFailure(t.result) && attempt < m_options.connectRetries) {
            std::this_thread::sleep_for(kConnectBackOff);
            continue;
        }
        if (!t.headersDone && t.done) {
            // Copied out first, because Close destroys the transfer that `t` refers to.
            const CURLcode code = t.result;
            Close();
            if (code == CURLE_URL_MALFORMAT) {
                throw std::runtime_error("Could not parse URL");
            }
            if (IsConnectFailure(code)) {
                throw std::runtime_error("HTTP connection failed");
            }
            if (code == CURLE_TOO_MANY_REDIRECTS) {
                throw std::runtime_error("URL was denied by server");
            }
            throw std::runtime_error("HTTP GET request failed");
        }
        const bool ranged = position > 0;
        // A 206 counts only if a range was asked for. A 200 is fine in both cases, since OnBody
        // drops the bytes before the position.
        if (!(t.status == 200 || (t.status == 206 && ranged)) || t.rangeMismatch) {
            Close();
            throw std::runtime_error("URL was denied by server");
        }
        return;
    }
}

// Needs a live m_transfer. It returns when the headers or the first unread byte are there, or when
// the transfer is over; a failure of the transfer is only recorded, for the caller to judge. A
// stop closes the transfer before throwing, so references to it are dead by then.
void WebDownload::Pump(bool untilHeaders)
{
    Transfer& t = *m_transfer;
    while (!t.done && (untilHeaders ? !t.headersDone : t.Buffered() == 0)) {
        if (m_options.stopRequested && m_options.stopRequested()) {
            Close();
            throw StoppedError();
        }
        int running = 0;
        Lib().multi_perform(t.multi, &running);
        int queued = 0;
        // Completion is reported only through this queue. The result is copied at once because the
        // message belongs to curl.
        while (CURLMsg* message = Lib().multi_info_read(t.multi, &queued)) {
            if (message->msg == CURLMSG_DONE) {
                t.done = true;
                t.result = message->data.result;
            }
        }
        // Tested again because multi_perform may just have delivered what was wanted; polling then
        // could wait for nothing.
        if (!t.done && (untilHeaders ? !t.headersDone : t.Buffered() == 0)) {
            Lib().multi_poll(t.multi, nullptr, 0, kPollMilliseconds, nullptr);
        }
    }
}

std::size_t WebDownload::Read(std::span<uint8_t> buffer)
{
    if (!m_transfer) {
        return 0;
    }
    // Returns at once while bytes are still buffered. Those bytes are handed out even if the
    // transfer has since failed; the error shows only when the buffer is empty.
    Pump(false);
    Transfer& t = *m_transfer;
    if (t.Buffered() == 0) {
        // Checked before the result: refusing the block made curl report a write error, which
        // would otherwise surface as a TransferError and invite a resume.
        if (t.tooLarge) {
            throw std::runtime_error("The download is larger than expected");
        }
        if (t.result != CURLE_OK || t.rangeMismatch) {
            throw TransferError(t.error[0] ? t.error : Lib().easy_strerror(t.result));
        }
        return 0;
    }
    const std::size_t count = std::min(buffer.size(), t.Buffered());
    std::copy_n(t.pending.begin() + static_cast<std::ptrdiff_t>(t.pendingStart), count, buffer.begin());
    // With 10000 bytes buffered and room for 4096, this leaves 5904 for the next call, which then
    // needs no network.
    t.pendingStart += count;
    m_bytesRead += count;
    if (m_options.log && m_loggedReads < kLoggedReads) {
        ++m_loggedReads;
        m_options.log(std::to_string(count) + " [" + std::to_string(buffer.size()) + "] bytes were downloaded");
    }
    return count;
}

std::string Sha256OfFile(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        return {};
    }
    EVP_MD_CTX* context = EVP_MD_CTX_new();
    if (!context || EVP_DigestInit_ex(context, EVP_sha256(), nullptr) != 1) {
        EVP_MD_CTX_free(context);
        return {};
    }
    // Reading in blocks of 64 KiB keeps memory use the same for a file of any size.
    std::vector<char> block(1 << 16);
    while (file) {
        file.read(block.data(), static_cast<std::streamsize>(block.size()));
        // The last read usually comes up short and sets the fail state, yet its bytes count: 70000
        // bytes arrive as 65536 and then 4464.
        if (file.gcount() > 0) {
            EVP_DigestUpdate(context, block.data(), static_cast<std::size_t>(file.gcount()));
        }
    }
    // The loop ends on a read error as well as at the end of the file; without this test the hash
    // of a part would pass for that of the whole.
    if (file.bad()) {
        EVP_MD_CTX_free(context);
        return {};
    }
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_DigestFinal_ex(context, digest, &length);
    EVP_MD_CTX_free(context);
    static constexpr char kHex[] = "0123456789abcdef";
    std::string hex;
    for (unsigned int i = 0; i < length; ++i) {
        // High half first, so that 0x3F becomes "3f".
        hex += kHex[digest[i] >> 4];
        hex += kHex[digest[i] & 15];
    }
    return hex;
}

} // namespace http
