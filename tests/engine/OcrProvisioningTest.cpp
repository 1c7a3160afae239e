/*
 * Runs the OCR data installer against an HTTP server on the local machine and checks which files
 * end up in the work folder. The suite writes one payload, takes its SHA-256 and starts one
 * server, all shared by the tests, while each installation test works in a temporary folder of its
 * own. Source() and Options() describe a download the installer accepts; a test then spoils one
 * part of it or scripts the answer to the message box. Further tests check which source the stored
 * settings yield.
 */
#include "engine/OcrProvisioning.h"

#include "engine/StopFlag.h"
#include "engine/UserCancelError.h"
#include "platform/http/WebDownload.h"
#include "platform/registry/Registry.h"
#include "platform/ui/MessageBox.h"
#include "tests/support/LoopbackDownloadServer.h"
#include "tests/support/ScopedTempFolder.h"

#include <cstring>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>

namespace {

class OcrProvisioningTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        s_folder = new ScopedTempFolder;
        s_server = new LoopbackServer(s_folder->Path(), false);
        const auto payload = (s_folder->Path() / "payload").string();
        const auto bytes = LoopbackPayload();
        // The stream is a temporary, so the file is flushed and closed when this statement ends,
        // before its digest is taken below.
        std::ofstream(payload, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                       static_cast<std::streamsize>(bytes.size()));
        s_digest = http::Sha256OfFile(payload);
    }
    static void TearDownTestSuite()
    {
        delete s_server;
        delete s_folder;
    }
    void SetUp() override { ASSERT_NE(s_server->Port(), 0) << "the loopback server did not start"; }
    // The stop flag outlives the test; left set, it would cancel the next test's download.
    void TearDown() override { GetStopFlag() = false; }

    OcrDownloadSource Source(const std::string& prefix = "") const
    {
        // The prefix stands between the port and the path the installer adds, so "/cut" or
        // "/nothere" reaches another path on the same server, while digest and size stay those of
        // the payload.
        return {"http://127.0.0.1:" + std::to_string(s_server->Port()) + prefix, s_digest, LoopbackPayload().size(), {}};
    }
    static http::DownloadOptions Options()
    {
        http::DownloadOptions options;
        options.allowPlainHttp = true;
        options.connectRetries = 0;
        options.stallSeconds = 5;
        return options;
    }
    // Files left in the work folder, folders aside.
    std::vector<std::string> Files() const
    {
        std::vector<std::string> files;
        std::error_code error;
        // With an error_code, the iterator over a folder that was never created is simply at its
        // end, so the list comes out empty instead of the call throwing.
        for (const auto& entry : std::filesystem::recursive_directory_iterator(m_work, error)) {
            if (entry.is_regular_file()) {
                files.push_back(std::filesystem::relative(entry.path(), m_work).string());
            }
        }
        return files;
    }

    ScopedTempFolder m_folder;
    // Built from m_folder, so it must be declared after it. The path is only named here, not
    // created.
    std::string m_work = (m_folder.Path() / "BrenvikOCRHelper").string();
    static ScopedTempFolder* s_folder;
    static LoopbackServer* s_server;
    static std::string s_digest;
};

ScopedTempFolder* OcrProvisioningTest::s_folder = nullptr;
LoopbackServer* OcrProvisioningTest::s_server = nullptr;
std::string OcrProvisioningTest::s_digest;

TEST_F(OcrProvisioningTest, InstallsCheckedDataAfterAskingAndResumesABrokenTransfer)
{
    for (const char* prefix : {"", "/cut"}) {
        ScopedTempFolder folder;
        const std::string work = (folder.Path() / "BrenvikOCRHelper").string();
        ui::ScopedMessageBoxAnswers answers({ui::IDYES});
        OcrProvisioning provisioning(work, nullptr);
        EXPECT_FALSE(provisioning.IsInstalled());
        // The first argument decides the wording of the question: 0 gives the text on a scanned
        // document checked below, 1 the one on unrecognized characters.
        provisioning.Install(0, Source(prefix), Options());
        EXPECT_TRUE(provisioning.IsInstalled()) << prefix;
        // Equal digests show the file is whole: a resumed transfer that lost or repeated bytes
        // would change the digest.
        EXPECT_EQ(http::Sha256OfFile(work + "/OCR_Languages/Yestrel/eng.traineddata"), s_digest);
        ASSERT_EQ(answers.Requests().size(), 1u);
        EXPECT_NE(answers.Requests()[0].text.find(u"This document was scanned."), std::u16string::npos);
    }
}

TEST_F(OcrProvisioningTest, FailuresLeaveNothingBehind)
{
    struct Case {
        const char* what;
        OcrDownloadSource source;
        const char* error;
    };
    OcrDownloadSource wrongDigest = Source();
    // Changing one hex digit keeps the digest well formed, so only the comparison can fail: a
    // leading 0 becomes 1, any other digit becomes 0.
    wrongDigest.sha256[0] = wrongDigest.sha256[0] == '0' ? '1' : '0';
    OcrDownloadSource smaller = Source();
    // The digest is still right here, so it is the size limit that must refuse the data.
    smaller.size = 1000;
    const Case cases[] = {
        {"digest mismatch", wrongDigest, "damaged"},
        {"more than configured", smaller, "larger than expected"},
        {"not on the server", Source("/nothere"), "URL was denied by server"},
    };
    for (const Case& c : cases) {
        ui::ScopedMessageBoxAnswers answers({ui::IDYES});
        OcrProvisioning provisioning(m_work, nullptr);
        try {
            provisioning.Install(1, c.source, Options());
            ADD_FAILURE() << c.what << ": installed";
        } catch (const std::runtime_error& error) {
            EXPECT_NE(std::string(error.what()).find(c.error), std::string::npos) << c.what << ": " << error.what();
        }
        EXPECT_FALSE(provisioning.IsInstalled()) << c.what;
        EXPECT_EQ(Files(), std::vector<std::string>()) << c.what;
    }
}

TEST_F(OcrProvisioningTest, DeclinedOrStoppedDownloadsNothing)
{
    {
        ui::ScopedMessageBoxAnswers answers({ui::IDNO});
        OcrProvisioning provisioning(m_work, nullptr);
        EXPECT_THROW(provisioning.Install(1, Source(), Options()), user_cancel_error);
        ASSERT_EQ(answers.Requests().size(), 1u);
        EXPECT_NE(answers.Requests()[0].text.find(u"unrecognized characters"), std::u16string::npos);
    }
    {
        ui::ScopedMessageBoxAnswers answers({ui::IDYES});
        // The answer is yes this time, so the cancellation has to come from the flag.
        GetStopFlag() = true;
        OcrProvisioning provisioning(m_work, nullptr);
        EXPECT_THROW(provisioning.Install(0, Source(), Options()), user_cancel_error);
    }
    EXPECT_EQ(Files(), std::vector<std::string>());
}

TEST_F(OcrProvisioningTest, OnlyACompleteHttpsSourceIsTaken)
{
    // Set before the first registry call, so settings looked up through this variable come from
    // the test's folder and not from the user's own.
    ScopedEnvironment config("XDG_CONFIG_HOME", m_folder.Path().string());
    const std::string digest(64, 'a');
    struct Case {
        const char* address;
        std::string sha256;
        uint32_t size;
        bool taken;
    };
    // Each refused row spoils one value and keeps the others good: the scheme twice, then a digest
    // of 3 characters, one of 64 characters that are not hex digits, and a size of 0.
    const Case cases[] = {
        {"https://example.invalid/data/", digest, 100, true},
        {"http://example.invalid", digest, 100, false},
        {"file:///tmp", digest, 100, false},
        {"https://example.invalid", "abc", 100, false},
        {"https://example.invalid", std::string(64, 'G'), 100, false},
        {"https://example.invalid", digest, 0, false},
    };
    for (const Case& c : cases) {
        // All three values are written again in each pass, so no row inherits one from the row
        // before.
        auto key = registry::Key::Create(registry::RootKey::CurrentUser, u"Software\\Brenvik\\Folvane\\OCR");
        ASSERT_TRUE(key);
        key->SetString(u"DownloadAddress", std::u16string(c.address, c.address + std::strlen(c.address)));
        key->SetString(u"DownloadSha256", std::u16string(c.sha256.begin(), c.sha256.end()));
        key->SetDword(u"DownloadSize", c.size);
        const OcrDownloadSource source = LoadOcrDownloadSource();
        SCOPED_TRACE(std::string(c.address) + " " + c.sha256 + " " + std::to_string(c.size));
        if (c.taken) {
            // The trailing slash is dropped, so joining the path below gives one slash and not
            // two.
            EXPECT_EQ(source.baseAddress, "https://example.invalid/data");
            EXPECT_EQ(source.DataAddress(), "https://example.invalid/data/ocr/Yestrel.exe");
        } else {
            // An incomplete or unsafe setting leaves the published data in its place.
            EXPECT_EQ(source.DataAddress(), PublishedOcrDownloadSource().DataAddress());
        }
    }
    // With the key gone nothing is configured, and the published source comes back: no base
    // address, only a full data address.
    registry::DeleteKey(registry::RootKey::CurrentUser, u"Software\\Brenvik\\Folvane\\OCR");
    const OcrDownloadSource published = LoadOcrDownloadSource();
    EXPECT_TRUE(published.baseAddress.empty());
    EXPECT_TRUE(published.DataAddress().starts_with("https://raw.githubusercontent.com/tesseract-ocr/tessdata_fast/"));
    EXPECT_TRUE(published.DataAddress().ends_with("/eng.traineddata"));
    EXPECT_EQ(published.size, 4113088u);
    EXPECT_EQ(published.sha256.size(), 64u);
}

// The published source is pinned to the bytes of tessdata_fast's English data; Debian's
// tesseract-ocr-eng installs the same file, so where it is present its size and digest
// must be the pin's.
TEST_F(OcrProvisioningTest, ThePublishedDataPinMatchesTheEnginesOwnFile)
{
    const std::filesystem::path installed = "/usr/share/tesseract-ocr/5/tessdata/eng.traineddata";
    if (!std::filesystem::exists(installed))
        GTEST_SKIP() << "tesseract-ocr-eng is not installed";
    const OcrDownloadSource published = PublishedOcrDownloadSource();
    EXPECT_EQ(std::filesystem::file_size(installed), published.size);
    EXPECT_EQ(http::Sha256OfFile(installed.string()), published.sha256);
}

// A source with only a data address (the published one's form) is asked for and
// fetched from that address, with its size and digest checked.
TEST_F(OcrProvisioningTest, ASourceWithOnlyADataAddressIsFetchedFromIt)
{
    OcrDownloadSource source = Source();
    source.dataAddress = source.baseAddress + "/ocr/Yestrel.exe";
    // Cleared only after the data address was built from it. With no base left, a fetch that
    // ignored the data address could not reach the server.
    source.baseAddress.clear();
    ui::ScopedMessageBoxAnswers answers({ui::IDYES});
    OcrProvisioning provisioning(m_work, nullptr);
    provisioning.Install(0, source, Options());
    EXPECT_TRUE(provisioning.IsInstalled());
    EXPECT_EQ(answers.Requests().size(), 1u);
}

} // namespace
