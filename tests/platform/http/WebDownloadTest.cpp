/*
 * Exercises the download client over real sockets on the loopback address, along with the file
 * hash helper. One plain and one TLS server live for a whole suite and answer fixed paths with a
 * body or a particular kind of failure; the tests compare what arrives with the payload or with an
 * exact error text. Shared helpers build the options, read a body to its end with a limited number
 * of resumes, and turn a failed open into its text. The proxy tests use a small stub instead and
 * point the environment at it, a setting that holds for the whole process while such a test runs.
 */
#include "platform/http/WebDownload.h"

#include "platform/os/Process.h"
#include "tests/support/LoopbackDownloadServer.h"
#include "tests/support/ScopedTempFolder.h"

#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <csignal>
#include <fstream>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <optional>
#include <string>
#include <vector>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

using namespace http;
using namespace std::chrono_literals;

namespace {

std::vector<uint8_t> Payload()
{
    return LoopbackPayload();
}

// Must equal the number of bytes /cutalways delivers before breaking off, because the resume test
// compares GetBytesRead with it.
constexpr std::size_t kCutAt = 80000;

class WebDownloadTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // The folder comes first because both servers are given its path; teardown deletes in the
        // reverse order for the same reason.
        s_folder = new ScopedTempFolder;
        s_plain = new LoopbackServer(s_folder->Path(), false);
        s_tls = new LoopbackServer(s_folder->Path(), true);
    }
    static void TearDownTestSuite()
    {
        delete s_tls;
        delete s_plain;
        delete s_folder;
    }
    void SetUp() override
    {
        // A fatal failure here keeps the test body from running. The TLS port is checked only in
        // the HTTPS test, so a zero there fails that test alone.
        ASSERT_NE(s_plain->Port(), 0) << "the loopback server did not start";
    }

    static std::string Url(const std::string& path, bool tls = false)
    {
        return std::string(tls ? "https" : "http") + "://127.0.0.1:" +
               std::to_string(tls ? s_tls->Port() : s_plain->Port()) + path;
    }

    static DownloadOptions Plain()
    {
        DownloadOptions options;
        // The plain server is reached over http, which is refused as an unparsable URL when this
        // is false.
        options.allowPlainHttp = true;
        options.connectRetries = 0;
        options.stallSeconds = 5;
        return options;
    }

    // Reads until the end; resumes at most `resumes` times after a broken transfer.
    static std::vector<uint8_t> ReadAll(WebDownload& download, int resumes = 0)
    {
        std::vector<uint8_t> body;
        uint8_t buffer[16384];
        for (;;) {
            try {
                const std::size_t got = download.Read(buffer);
                // Zero bytes means the end of the body; a broken transfer arrives as an exception
                // instead, so a short body is not mistaken for a complete one.
                if (got == 0) {
                    return body;
                }
                body.insert(body.end(), buffer, buffer + got);
            } catch (const TransferError&) {
                // The count is tested before it is lowered: with resumes at 1 the first break
                // continues and leaves 0, and the second is rethrown. With 0 the first break
                // already reaches the caller.
                if (resumes-- == 0) {
                    throw;
                }
                // Continues at the first byte not yet in body, so nothing is skipped or stored
                // twice. An exception from Seek itself leaves ReadAll without using up another
                // resume, since it is thrown inside the handler.
                download.Seek(body.size());
            }
        }
    }

    static std::string OpenError(const std::string& url, DownloadOptions options)
    {
        try {
            // Constructed inside the try block so that a failing constructor is reported by its
            // text too.
            WebDownload download(std::move(options));
            download.Open(url);
        } catch (const std::exception& error) {
            return error.what();
        }
        return "opened";
    }

    static ScopedTempFolder* s_folder;
    static LoopbackServer* s_plain;
    static LoopbackServer* s_tls;
};

ScopedTempFolder* WebDownloadTest::s_folder = nullptr;
LoopbackServer* WebDownloadTest::s_plain = nullptr;
LoopbackServer* WebDownloadTest::s_tls = nullptr;

TEST_F(WebDownloadTest, WholeBodyWithAndWithoutLength)
{
    for (const char* path : {"/file", "/nolength"}) {
        WebDownload download(Plain());
        download.Open(Url(path));
        EXPECT_EQ(ReadAll(download), Payload()) << path;
        EXPECT_EQ(download.GetBytesRead(), Payload().size());
        // Without a length there is no total to measure against, so the percentage stays 0 even
        // after the whole body has been read.
        EXPECT_EQ(download.GetPercent(), std::string(path) == "/file" ? 100 : 0) << path;
    }
}

TEST_F(WebDownloadTest, OpenFailuresCarryTheirTexts)
{
    DownloadOptions httpsOnly = Plain();
    httpsOnly.allowPlainHttp = false;
    // A port nobody listens on.
    int probe = ::socket(AF_INET, SOCK_STREAM, 0);
    // The port stays zero, so bind picks a free one and getsockname reads it back. Closing the
    // socket then leaves a port number where a connection is refused.
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ::bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::getsockname(probe, reinterpret_cast<sockaddr*>(&address), &length);
    const int closedPort = ntohs(address.sin_port);
    ::close(probe);

    const std::pair<std::string, std::string> cases[] = {
        {"not a url", "Could not parse URL"},
        {"ftp://127.0.0.1/file", "Could not parse URL"},
        {"file:///etc/passwd", "Could not parse URL"},
        {"http://127.0.0.1:" + std::to_string(closedPort) + "/file", "HTTP connection failed"},
        {Url("/missing"), "URL was denied by server"},
        {Url("/loop"), "URL was denied by server"},
        {Url("/garbage"), "HTTP GET request failed"},
    };
    for (const auto& [url, text] : cases) {
        EXPECT_EQ(OpenError(url, Plain()), text) << url;
    }
    // The other tests open this same URL with plain HTTP allowed, so the refusal here comes from
    // that option alone.
    EXPECT_EQ(OpenError(Url("/file"), httpsOnly), "Could not parse URL");
}

TEST_F(WebDownloadTest, ResumesWhereTheTransferBrokeOff)
{
    for (const char* path : {"/cut", "/ignorerange"}) {
        WebDownload download(Plain());
        download.Open(Url(path));
        // One resume is allowed, and the joined body must match exactly: a gap or a repeated
        // stretch at the break would fail here.
        EXPECT_EQ(ReadAll(download, 1), Payload()) << path;
    }
}

TEST_F(WebDownloadTest, ResumeWithoutProgressOrWithAWrongRangeFails)
{
    WebDownload again(Plain());
    again.Open(Url("/cutalways"));
    EXPECT_THROW(ReadAll(again, 1), TransferError);
    // The resumed attempt broke off before adding a byte, so the count still stands at the first
    // cut.
    EXPECT_EQ(again.GetBytesRead(), kCutAt);

    WebDownload wrongRange(Plain());
    wrongRange.Open(Url("/badrange"));
    try {
        ReadAll(wrongRange, 1);
        FAIL() << "a range answered from the wrong position was accepted";
    } catch (const std::runtime_error& error) {
        // The text is compared as well as the type, to show that the wrong range was refused
        // rather than the transfer merely breaking again.
        EXPECT_STREQ(error.what(), "URL was denied by server");
    }
}

TEST_F(WebDownloadTest, StallAndStopEndTheTransfer)
{
    DownloadOptions stalling = Plain();
    stalling.stallSeconds = 1;
    WebDownload download(stalling);
    download.Open(Url("/stall"));
    const auto start = std::chrono::steady_clock::now();
    EXPECT_THROW(ReadAll(download), TransferError);
    // A generous bound over the one-second stall limit: it allows for a slow machine but still
    // catches a read that waits far too long.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 20s);

    bool stop = false;
    DownloadOptions stoppable = Plain();
    // Captures the flag by reference, so setting it later affects a transfer already under way.
    // The flag is declared before the download and so outlives it.
    stoppable.stopRequested = [&] { return stop; };
    WebDownload stopped(stoppable);
    stopped.Open(Url("/stall"));
    uint8_t buffer[4096];
    // A first read has to succeed while the flag is still false, which shows that the later
    // exception comes from the stop request.
    EXPECT_GT(stopped.Read(buffer), 0u);
    stop = true;
    EXPECT_THROW(ReadAll(stopped), StoppedError);
}

TEST_F(WebDownloadTest, SizeLimit)
{
    DownloadOptions limited = Plain();
    limited.maxBytes = 1000;
    // With a known length the limit is applied at opening; without one, as below, opening succeeds
    // and the limit can only strike while reading.
    EXPECT_EQ(OpenError(Url("/file"), limited), "The download is larger than expected");
    WebDownload unknownLength(limited);
    unknownLength.Open(Url("/nolength"));
    EXPECT_THROW(ReadAll(unknownLength), std::runtime_error);
}

TEST_F(WebDownloadTest, HttpsTrustsOnlyItsAuthorities)
{
    ASSERT_NE(s_tls->Port(), 0);
    DownloadOptions trusted;
    // The server's own certificate serves as the authority. The same URL fails below without it,
    // so the success here depends on this setting.
    trusted.caFile = s_tls->Cert();
    trusted.connectRetries = 0;
    WebDownload download(trusted);
    download.Open(Url("/file", true));
    EXPECT_EQ(ReadAll(download), Payload());

    DownloadOptions systemTrust;
    systemTrust.connectRetries = 0;
    EXPECT_EQ(OpenError(Url("/file", true), systemTrust), "HTTP connection failed");
}

TEST(Sha256Test, KnownDigestsAndMissingFile)
{
    ScopedTempFolder folder;
    const auto path = (folder.Path() / "abc").string();
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before it is hashed.
    std::ofstream(path) << "abc";
    EXPECT_EQ(Sha256OfFile(path), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    EXPECT_EQ(Sha256OfFile((folder.Path() / "missing").string()), "");
}

} // namespace

namespace {

// A proxy on 127.0.0.1 that asks who the user is (407) until a request carries the
// expected Basic credentials, then answers the request itself with a short body.
class ProxyStub {
public:
    explicit ProxyStub(std::string expectedAuthorization) : m_expected(std::move(expectedAuthorization))
    {
        m_socket = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        // Any failure leaves the port at 0 and starts no thread, which is why the tests assert the
        // port before going on.
        if (m_socket < 0 || ::bind(m_socket, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            ::listen(m_socket, 8) != 0 || ::getsockname(m_socket, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            return;
        m_port = ntohs(address.sin_port);
        m_thread = std::thread([this] { Serve(); });
    }
    ~ProxyStub()
    {
        // Set before the socket is shut down, which wakes a blocked accept so that Serve returns
        // and the join can finish.
        m_stop = true;
        ::shutdown(m_socket, SHUT_RDWR);
        ::close(m_socket);
        if (m_thread.joinable())
            m_thread.join();
    }
    int Port() const { return m_port; }
    int Refused() const { return m_refused; }
    int Served() const { return m_served; }

private:
    // Handles one connection at a time and one request on each; both answers close the connection,
    // so a retry with credentials comes in through a new accept.
    void Serve()
    {
        while (!m_stop) {
            const int client = ::accept(m_socket, nullptr, nullptr);
            if (client < 0)
                return;
            std::string request;
            char buffer[4096];
            // The blank line ends the headers, and they may arrive in several pieces. If the
            // client leaves early, the partial request is still judged below.
            while (request.find("\r\n\r\n") == std::string::npos) {
                const ssize_t got = ::recv(client, buffer, sizeof buffer, 0);
                if (got <= 0)
                    break;
                request.append(buffer, static_cast<std::size_t>(got));
            }
            std::string answer;
            // The closing line break is part of the match, so a longer value that merely starts
            // with the expected one is refused.
            if (request.find("Proxy-Authorization: " + m_expected + "\r\n") != std::string::npos) {
                // Counted before the answer is sent, so a test that has received the answer
                // already sees it in the count.
                ++m_served;
                answer = "HTTP/1.1 200 OK\r\nContent-Length: 5\r\nConnection: close\r\n\r\nhello";
            } else {
                ++m_refused;
                answer = "HTTP/1.1 407 Proxy Authentication Required\r\nProxy-Authenticate: Basic realm=\"stub\"\r\n"
                         "Content-Length: 0\r\nConnection: close\r\n\r\n";
            }
            (void)::send(client, answer.data(), answer.size(), MSG_NOSIGNAL);
            ::close(client);
        }
    }

    std::string m_expected;
    int m_socket = -1;
    int m_port = 0;
    std::atomic<bool> m_stop{false};
    std::atomic<int> m_refused{0};
    std::atomic<int> m_served{0};
    std::thread m_thread;
};

// The process's proxy setting for one test.
class ScopedProxy {
public:
    explicit ScopedProxy(int port)
    {
        const std::string address = "http://127.0.0.1:" + std::to_string(port);
        ::setenv("http_proxy", address.c_str(), 1);
        ::unsetenv("no_proxy");
        ::unsetenv("NO_PROXY");
    }
    ~ScopedProxy() { ::unsetenv("http_proxy"); }
};

} // namespace

TEST(WebDownloadProxy, AsksForProxyCredentialsUntilTheProxyTakesThemAndNeverLogsThem)
{
    // "folvane:s3cret" in Basic form.
    ProxyStub proxy("Basic Zm9sdmFuZTpzM2NyZXQ=");
    ASSERT_NE(proxy.Port(), 0);
    ScopedProxy scoped(proxy.Port());
    DownloadOptions options;
    options.allowPlainHttp = true;
    options.connectRetries = 0;
    std::vector<std::string> lines;
    options.log = [&](const std::string& line) { lines.push_back(line); };
    std::vector<int> asked;
    options.askProxyCredentials = [&](const std::string& url, int refused) -> std::optional<ProxyCredentials> {
        // Names under .invalid are reserved and never resolve, so the body can only have come from
        // the stub.
        EXPECT_EQ(url, "http://example.invalid/data");
        asked.push_back(refused);
        // The argument counts the answers refused so far: the first call gets 0 and gives a wrong
        // password, the second gets 1 and gives the right one.
        return refused == 0 ? ProxyCredentials("folvane", "wrong") : ProxyCredentials("folvane", "s3cret");
    };
    WebDownload download(options);
    download.Open("http://example.invalid/data");
    std::vector<uint8_t> buffer(64);
    const std::size_t got = download.Read(buffer);
    EXPECT_EQ(std::string(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(got)), "hello");
    EXPECT_EQ(asked, (std::vector<int>{0, 1}));
    EXPECT_EQ(proxy.Served(), 1);
    // One request without credentials and one with the wrong password make two refusals; more are
    // tolerated.
    EXPECT_GE(proxy.Refused(), 2);
    // Proves that the log callback was called, so the password checks below do not pass on an
    // empty list.
    EXPECT_NE(std::find(lines.begin(), lines.end(), "authenticating proxy"), lines.end());
    for (const std::string& line : lines) {
        EXPECT_EQ(line.find("s3cret"), std::string::npos) << line;
        EXPECT_EQ(line.find("wrong"), std::string::npos) << line;
    }
}

TEST(WebDownloadProxy, AProxyAskingAUserWhoGivesNothingIsARefusal)
{
    ProxyStub proxy("Basic Zm9sdmFuZTpzM2NyZXQ=");
    ASSERT_NE(proxy.Port(), 0);
    ScopedProxy scoped(proxy.Port());
    // Having no prompt and having one that returns nothing must end in the same refusal; the
    // prompt is asked just once.
    for (const bool prompt : {false, true}) {
        DownloadOptions options;
        options.allowPlainHttp = true;
        options.connectRetries = 0;
        int asked = 0;
        if (prompt)
            options.askProxyCredentials = [&](const std::string&, int) -> std::optional<ProxyCredentials> {
                ++asked;
                return std::nullopt;
            };
        WebDownload download(options);
        try {
            download.Open("http://example.invalid/data");
            ADD_FAILURE() << "the request went through";
        } catch (const std::runtime_error& error) {
            EXPECT_STREQ(error.what(), "URL was denied by server");
        }
        EXPECT_EQ(asked, prompt ? 1 : 0);
    }
    // A prompt that keeps giving wrong answers is not asked for ever.
    DownloadOptions options;
    options.allowPlainHttp = true;
    options.connectRetries = 0;
    int asked = 0;
    options.askProxyCredentials = [&](const std::string&, int) -> std::optional<ProxyCredentials> {
        ++asked;
        return ProxyCredentials("folvane", "wrong");
    };
    WebDownload download(options);
    EXPECT_THROW(download.Open("http://example.invalid/data"), std::runtime_error);
    // The stub refuses this password however often it is sent, so only a limit in the client can
    // end the exchange.
    EXPECT_LE(asked, 5);
}
