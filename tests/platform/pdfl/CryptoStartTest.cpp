/*
 * Checks that GnuTLS stays unstarted until something needs it, and that opening an encrypted
 * document, writing a file or asking for it directly starts it. Each body runs in a child process
 * and reports through its exit code: 0 is success, other numbers name the step that failed. The
 * parent only compares that code, so nothing it started itself can affect the result.
 */
#include "platform/pdfl/CryptoStart.h"

#include "platform/pdfl/PDDocWrite.h"
#include "platform/pdfl/PdflError.h"
#include "tests/platform/pdfl/PdflTestSupport.h"

#include <gnutls/crypto.h>
#include <gnutls/gnutls.h>

#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

namespace pdfl::testing {
namespace {

// GnuTLS refuses every step until it is started: a random byte tells whether it is.
bool GnutlsWorks()
{
    unsigned char byte = 0;
    return gnutls_rnd(GNUTLS_RND_NONCE, &byte, 1) == 0;
}

// Each case runs in a process of its own (the death-test child), where nothing has started
// GnuTLS yet whatever ran before in this one.
class CryptoStartTest : public PdflTest {
protected:
    // This style runs the test program afresh for the child instead of continuing from a fork, so
    // the child does not inherit a started GnuTLS.
    void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

TEST_F(CryptoStartTest, WaitsForTheFirstEncryptedDocument)
{
    // The steps must stay in this order, because once the encrypted file is open the unstarted
    // state cannot be seen again in this process. Leaving through _Exit skips destructors and exit
    // handlers.
    EXPECT_EXIT(
        {
            if (GnutlsWorks() || CryptoStarted()) std::_Exit(1);  // started when loaded
            PDDoc plain = PDDocOpenEx(PdfFixture("content-gs.pdf"));
            if (GnutlsWorks() || PDDocGetNumPages(plain) != 1) std::_Exit(2);
            // Its trailer names an encryption dictionary: GnuTLS starts before qpdf reads it.
            PDDoc encrypted = PDDocOpenEx(PdfFixture("enc-aes256-nocopy.pdf"));
            if (!GnutlsWorks() || !CryptoStarted()) std::_Exit(3);
            if (!PDDocIsEncrypted(encrypted) || PDEContentGetNumElems(ContentOf(encrypted)) <= 5) std::_Exit(4);
            std::_Exit(0);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST_F(CryptoStartTest, AWrongPasswordIsStillTheAnswerBeforeTheStart)
{
    EXPECT_EXIT(
        {
            try {
                // No authorisation procedure is given, so the open must fail. The code has to say
                // that a password is needed, and GnuTLS must be running by then; an open that
                // succeeds ends with 2.
                PDDocOpenEx(PdfFixture("enc-rc4-user.pdf"));
            } catch (const PdflError& e) {
                std::_Exit(e.Code() == kErrNeedPassword && GnutlsWorks() ? 0 : 1);
            }
            std::_Exit(2);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST_F(CryptoStartTest, WritingAFileStartsIt)
{
    // Creating and saving a document involves no encrypted input, so the start must come from the
    // creating or writing itself. The process number in the file name keeps parallel runs from
    // writing to the same file.
    EXPECT_EXIT(
        {
            PDDoc doc = PDDocCreate();
            PDDocCreatePage(doc, PDBeforeFirstPage, ASFixedRect{0, ASFloatToFixed(200), ASFloatToFixed(200), 0});
            const std::filesystem::path target = std::filesystem::temp_directory_path() /
                                                 ("crypto-start-" + std::to_string(::getpid()) + ".pdf");
            PDDocSaveParams params;
            params.newPath = target;
            PDDocSaveWithParams(doc, params);
            const bool written = std::filesystem::file_size(target) > 100;
            std::filesystem::remove(target);
            std::_Exit(written && GnutlsWorks() ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST_F(CryptoStartTest, EveryThreadFindsItStartedWhenItsStartReturns)
{
    EXPECT_EXIT(
        {
            std::atomic<int> working{0};
            std::vector<std::thread> threads;
            for (int i = 0; i < 8; ++i) {
                // Each of the eight threads tests GnuTLS directly after its own call returns. A
                // thread that returned early while another was still starting it would leave the
                // count below 8.
                threads.emplace_back([&working] {
                    StartCrypto();
                    if (GnutlsWorks()) ++working;
                });
            }
            for (std::thread& t : threads) t.join();
            std::_Exit(working == 8 && CryptoStarted() ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace pdfl::testing
