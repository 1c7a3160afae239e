#pragma once
// WebDownload: one HTTP download at a time, read in pieces like a file.
//
// Open sends the GET request and waits for the status (a proxy that asks who the user is
// gets the credentials the prompt gives, as long as the user gives them); Read hands out the body as it
// arrives; Seek asks the server for the rest from a byte position (a server that ignores
// the range and sends the whole body again has the bytes before the position dropped, so
// the reader always continues exactly where it asked). Failures throw std::runtime_error
// with the texts "Could not parse URL", "HTTP connection failed", "HTTP GET request failed"
// or "URL was denied by server"; a transfer that breaks off while reading throws
// TransferError, so a caller can resume it with Seek.
//
// Only HTTPS is allowed (redirects included) unless the options say otherwise; a server
// that sends nothing for `stallSeconds` or more than `maxBytes` ends the transfer; the stop
// probe is asked while waiting and ends the transfer with StoppedError.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>

namespace http {

class TransferError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class StoppedError : public std::runtime_error {
public:
    StoppedError() : std::runtime_error("Stop") {}
};

// What a user typed when a proxy asked who they are. Held in memory only, wiped when
// dropped; never logged.
struct ProxyCredentials {
    std::string user;
    std::string password;
    ProxyCredentials() = default;
    ProxyCredentials(std::string u, std::string p) : user(std::move(u)), password(std::move(p)) {}
    ProxyCredentials(const ProxyCredentials&) = default;
    ProxyCredentials& operator=(const ProxyCredentials&) = default;
    ~ProxyCredentials();
};

struct DownloadOptions {
    long connectTimeoutMs = 15000;
    int connectRetries = 2;
    long stallSeconds = 30;
    // Largest body accepted (0: no limit).
    uint64_t maxBytes = 0;
    // Plain HTTP is for tests against a loopback server only.
    bool allowPlainHttp = false;
    // Certificate authorities to trust instead of the system's (tests' own server).
    std::string caFile;
    std::function<bool()> stopRequested;
    // Diagnostic lines (the URL, its size, the first reads); none when empty.
    std::function<void(const std::string&)> log;
    // Asked when the proxy answers 407 (proxy authentication required), with the address
    // asked for and how many answers it already refused; nothing leaves the request
    // refused. None: a 407 is a refusal.
    std::function<std::optional<ProxyCredentials>(const std::string& url, int refused)> askProxyCredentials;
};

class WebDownload {
public:
    explicit WebDownload(DownloadOptions options = {});
    WebDownload(const WebDownload&) = delete;
    WebDownload& operator=(const WebDownload&) = delete;
    ~WebDownload();

    // Sends the request; afterwards Read gives the body from its start.
    void Open(const std::string& url);
    // Up to buffer.size() bytes of the body; 0 at its end.
    std::size_t Read(std::span<uint8_t> buffer);
    // Restarts the transfer at an absolute byte position of the body.
    void Seek(uint64_t position);
    void Close();

    // Bytes read x 100 / content length; 0 when the server gave no length.
    int GetPercent() const;
    uint64_t GetBytesRead() const { return m_bytesRead; }
    // The body's whole length (0 when the server gave none).
    uint64_t GetContentLength() const { return m_contentLength; }

private:
    struct Transfer;

    void Start(uint64_t position);
    // Runs the transfer until data is buffered, the body ends, or it fails.
    void Pump(bool untilHeaders);

    DownloadOptions m_options;
    std::string m_url;
    std::unique_ptr<Transfer> m_transfer;
    uint64_t m_contentLength = 0;
    uint64_t m_bytesRead = 0;
    int m_loggedReads = 0;
    // The proxy credentials the user gave for this download, for its resumed requests.
    std::optional<ProxyCredentials> m_proxyCredentials;
};

// SHA-256 of a file as 64 lower-case hex digits; empty when the file cannot be read.
std::string Sha256OfFile(const std::string& path);

} // namespace http
