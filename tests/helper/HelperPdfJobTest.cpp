// folvane-helper given a print job that the print service handed over as PDF: its pages
// become the output document's pages whole, under the profile's information and security.

#include "creator/PrintPdfSettings.h"
#include "platform/registry/Registry.h"
#include "tests/support/RunCommand.h"
#include "tests/support/ScopedTempFolder.h"
#include "tests/support/TestResources.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace {

// Ends in a slash so that a fixture's file name can be appended directly.
const std::string kFixtures = std::string(FOLVANE_SOURCE_DIR) + "/tests/fixtures/pdf/";

class HelperPdfJobTest : public ::testing::Test {
protected:
    // Stores what the helper has to know before it starts: it runs as a separate process, and its
    // command line carries just the job and a name. The environment members are constructed before
    // SetUp runs, so the folder variables already point into the temporary folder when the profile
    // is written.
    void SetUp() override
    {
        for (const char* tool : {"qpdf", "pdfinfo", "pdftotext"})
            if (!folvane::testing::HaveProgram(tool))
                FOLVANE_SKIP_UNLESS_REQUIRED(std::string(tool) + " is not installed");
        PrintPdfSettings profile;
        profile.m_description.Title = u"Printed from elsewhere";
        profile.m_security.EncryptLevel = 3;
        profile.m_security.ContentCopyingOrExtraction = 0;
        ASSERT_TRUE(profile.Exchange(true));
        auto key = registry::Key::Create(registry::RootKey::CurrentUser, PrintPdfSettings::GetProfilesKey());
        ASSERT_TRUE(key);
        // Each byte of the path is widened to one UTF-16 unit, which gives the right text for
        // ASCII paths only.
        ASSERT_TRUE(key->SetString(u"PrinterOutputPath", std::u16string(m_pdf.begin(), m_pdf.end())));
    }

    int RunHelper(const std::string& job)
    {
        // The shell sees the job path inside single quotes, so the path must not contain one
        // itself.
        return RunCommand(std::string(FOLVANE_BIN_DIR) + "/folvane-helper '" + job + "' 'letter.txt'").status;
    }

    // Must stay the first member: the ones below take its path in their initializers, and members
    // are initialized in declaration order.
    ScopedTempFolder m_folder;
    ScopedEnvironment m_config {"XDG_CONFIG_HOME", m_folder.Path().string()};
    ScopedEnvironment m_runtime {"XDG_RUNTIME_DIR", m_folder.Path().string()};
    ScopedEnvironment m_temp {"TMPDIR", m_folder.Path().string()};
    std::string m_pdf = m_folder / "letter.pdf";
};

TEST_F(HelperPdfJobTest, PagesArriveWholeUnderTheProfile)
{
    const std::string job = m_folder / "job";
    // Each fixture gives one page, so the job's second page is the font fixture's; the text
    // comparison at the end relies on this order.
    ASSERT_EQ(RunCommand("qpdf --empty --pages '" + kFixtures + "content-gs.pdf' '" + kFixtures +
                         "fonts-libreoffice-truetype.pdf' -- '" + job + "'").status, 0);
    ASSERT_EQ(RunHelper(job), 0);
    const std::string info = RunCommand("pdfinfo '" + m_pdf + "'").output;
    EXPECT_NE(info.find("Pages:           2"), std::string::npos) << info;
    EXPECT_NE(info.find("Title:           Printed from elsewhere"), std::string::npos) << info;
    const std::string encryption = RunCommand("qpdf --show-encryption '" + m_pdf + "'").output;
    EXPECT_NE(encryption.find("R = 4"), std::string::npos) << encryption;
    EXPECT_NE(encryption.find("extract for any purpose: not allowed"), std::string::npos) << encryption;
    EXPECT_EQ(RunCommand("pdftotext -f 2 -l 2 '" + m_pdf + "' -").output,
              RunCommand("pdftotext '" + kFixtures + "fonts-libreoffice-truetype.pdf' -").output);
}

TEST_F(HelperPdfJobTest, AJobThatCannotBeReadWritesNothing)
{
    const std::string damaged = m_folder / "damaged";
    std::ofstream(damaged) << "%PDF-1.4\nnothing of a PDF follows\n";
    // Both jobs aim at the same output path, so a file left by the first would fail the second
    // check as well.
    for (const std::string& job : {damaged, kFixtures + "enc-rc4-user.pdf"}) {
        EXPECT_EQ(RunHelper(job), 1) << job;
        EXPECT_FALSE(std::filesystem::exists(m_pdf)) << job;
    }
}

} // namespace
