#include "platform/http/WebDownload.h"

#include "platform/os/Process.h"
#include "tests/support/LoopbackDownloadServer.h"
#include "tests/support/ScopedTempFolder.h"

#include <arpa/inet.h>
#include <chrono>
#include <csignal>
#include <fstream>
#include <gtest/gtest.h>
#include <netinet/in.h>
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

constexpr std::size_t kCutAt = 80000;

class WebDownloadTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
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
                if (got == 0) {
                    return body;
                }
                body.insert(body.end(), buffer, buffer + got);
            } catch (const TransferError&) {
                if (resumes-- == 0) {
                    throw;
                }
                download.Seek(body.size());
            }
        }
    }

    static std::string OpenError(const std::string& url, DownloadOptions options)
    {
        try {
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
        EXPECT_EQ(download.GetPercent(), std::string(path) == "/file" ? 100 : 0) << path;
    }
}

TEST_F(WebDownloadTest, OpenFailuresCarryTheirTexts)
{
    DownloadOptions httpsOnly = Plain();
    httpsOnly.allowPlainHttp = false;
    // A port nobody listens on.
    int probe = ::socket(AF_INET, SOCK_STREAM, 0);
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
    EXPECT_EQ(OpenError(Url("/file"), httpsOnly), "Could not parse URL");
}

TEST_F(WebDownloadTest, ResumesWhereTheTransferBrokeOff)
{
    for (const char* path : {"/cut", "/ignorerange"}) {
        WebDownload download(Plain());
        download.Open(Url(path));
        EXPECT_EQ(ReadAll(download, 1), Payload()) << path;
    }
}

TEST_F(WebDownloadTest, ResumeWithoutProgressOrWithAWrongRangeFails)
{
    WebDownload again(Plain());
    again.Open(Url("/cutalways"));
    EXPECT_THROW(ReadAll(again, 1), TransferError);
    EXPECT_EQ(again.GetBytesRead(), kCutAt);

    WebDownload wrongRange(Plain());
    wrongRange.Open(Url("/badrange"));
    try {
        ReadAll(wrongRange, 1);
        FAIL() << "a range answered from the wrong position was accepted";
    } catch (const std::runtime_error& error) {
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
    EXPECT_LT(std::chrono::steady_clock::now() - start, 20s);

    bool stop = false;
    DownloadOptions stoppable = Plain();
    stoppable.stopRequested = [&] { return stop; };
    WebDownload stopped(stoppable);
    stopped.Open(Url("/stall"));
    uint8_t buffer[4096];
    EXPECT_GT(stopped.Read(buffer), 0u);
    stop = true;
    EXPECT_THROW(ReadAll(stopped), StoppedError);
}

TEST_F(WebDownloadTest, SizeLimit)
{
    DownloadOptions limited = Plain();
    limited.maxBytes = 1000;
    EXPECT_EQ(OpenError(Url("/file"), limited), "The download is larger than expected");
    WebDownload unknownLength(limited);
    unknownLength.Open(Url("/nolength"));
    EXPECT_THROW(ReadAll(unknownLength), std::runtime_error);
}

TEST_F(WebDownloadTest, HttpsTrustsOnlyItsAuthorities)
{
    ASSERT_NE(s_tls->Port(), 0);
    DownloadOptions trusted;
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
    std::ofstream(path) << "abc";
    EXPECT_EQ(Sha256OfFile(path), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    EXPECT_EQ(Sha256OfFile((folder.Path() / "missing").string()), "");
}

} // namespace
