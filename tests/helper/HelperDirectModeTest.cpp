// folvane-helper in the direct mode, run as the virtual printer runs it: a spool file of
// pictures becomes a PDF at the profile's output path, read back by poppler's tools.

#include "platform/imaging/CxImage.h"
#include "platform/printer/EmfPageRecorder.h"
#include "platform/registry/Registry.h"
#include "tests/helper/spool/SpoolFileBuilder.h"
#include "tests/support/ScopedTempFolder.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <sys/wait.h>

namespace {

std::string RunCommand(const std::string& command)
{
    std::string output;
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(::popen(command.c_str(), "r"), &::pclose);
    std::array<char, 4096> buffer;
    while (pipe && std::fgets(buffer.data(), buffer.size(), pipe.get())) {
        output += buffer.data();
    }
    return output;
}

// Without a window system, so a message goes to standard error instead of a box.
int RunHelper(const std::string& spool, const std::string& errors = "/dev/null")
{
    const std::string command = "env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM " + std::string(FOLVANE_BIN_DIR) +
                                "/folvane-helper '" + spool + "' 'Holiday photos' 2>'" + errors + "'";
    const int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A 4 x 2 picture: red, green, blue, white over black, grey, yellow, cyan (B, G, R).
std::vector<uint8_t> Picture()
{
    return {0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255, 0, 0, 0, 128, 128, 128, 0, 255, 255, 255, 255, 0};
}

class HelperDirectModeTest : public ::testing::Test {
protected:
    ScopedTempFolder m_folder;
    ScopedEnvironment m_config {"XDG_CONFIG_HOME", m_folder.Path().string()};
    ScopedEnvironment m_runtime {"XDG_RUNTIME_DIR", m_folder.Path().string()};
    ScopedEnvironment m_temp {"TMPDIR", m_folder.Path().string()};
    std::string m_pdf = (m_folder.Path() / "out" / "photos.pdf").string();

    void SetOutputPath(const std::string& path)
    {
        auto key = registry::Key::Create(registry::RootKey::CurrentUser,
                                         u"Software\\Brenvik\\Brenvik PDF Printer\\PDF Profiles");
        ASSERT_TRUE(key);
        ASSERT_TRUE(key->SetString(u"PrinterOutputPath", std::u16string(path.begin(), path.end())));
    }

    std::string WriteSpool(int pages)
    {
        helper::test::SpoolFileBuilder spool(u"C:\\Users\\ann\\Pictures\\photos.jpg");
        for (int i = 0; i < pages; ++i) {
            printer::EmfPageRecorder page(14800, 21000);  // A5
            page.StretchDIBits(100, 200, 400, 200, 4, 2, Picture());
            const auto bytes = page.Finish();
            spool.Record(12, bytes);
        }
        const std::string path = (m_folder.Path() / "job.spl").string();
        spool.Write(path);
        return path;
    }

    std::string StatusLog() const
    {
        std::ifstream file(m_folder.Path() / "Brenvik PDF Printer-status.log");
        std::stringstream text;
        text << file.rdbuf();
        return text.str();
    }
};

TEST_F(HelperDirectModeTest, PicturesBecomePdfPagesOfTheirPaperSize)
{
    std::filesystem::create_directories(m_folder.Path() / "out");
    SetOutputPath(m_pdf);
    ASSERT_EQ(RunHelper(WriteSpool(2)), 0);
    ASSERT_EQ(RunCommand("qpdf --check '" + m_pdf + "' >/dev/null 2>&1 && echo ok"), "ok\n");
    const std::string info = RunCommand("pdfinfo '" + m_pdf + "'");
    EXPECT_NE(info.find("Pages:           2"), std::string::npos) << info;
    EXPECT_NE(info.find("Page size:       419.528 x 595.276 pts"), std::string::npos) << info;
    EXPECT_NE(info.find("Creator:         photos.jpg"), std::string::npos) << info;
    const std::string images = RunCommand("pdfimages -list '" + m_pdf + "'");
    EXPECT_NE(images.find("   1     0 image       4     2  rgb     3   8"), std::string::npos) << images;
    // The picture lands where the printer put it (96 dots per inch: 75 points a pixel from
    // (75, 150) points), upright: red and green on top, black and grey below.
    const auto pixel = [&](int x, int y) {
        return RunCommand("pdftoppm -r 72 -f 1 -l 1 -x " + std::to_string(x) + " -y " + std::to_string(y) +
                          " -W 1 -H 1 '" + m_pdf + "' | tail -c 3 | od -An -tu1");
    };
    EXPECT_EQ(pixel(110, 185), " 255   0   0\n");
    EXPECT_EQ(pixel(185, 185), "   0 255   0\n");
    EXPECT_EQ(pixel(110, 260), "   0   0   0\n");
    EXPECT_EQ(pixel(185, 260), " 128 128 128\n");
    EXPECT_EQ(pixel(40, 100), " 255 255 255\n");
    EXPECT_EQ(StatusLog().substr(0, 3), "1\r\n");
}

TEST_F(HelperDirectModeTest, AFailedConversionLeavesNoPdfAndSaysSo)
{
    // The output folder does not exist; a damaged spool file; a spool without pages.
    SetOutputPath((m_folder.Path() / "missing" / "x.pdf").string());
    EXPECT_EQ(RunHelper(WriteSpool(1)), 1);
    EXPECT_EQ(StatusLog().substr(0, 3), "0\r\n");
    SetOutputPath(m_pdf);
    std::filesystem::create_directories(m_folder.Path() / "out");
    const std::string damaged = (m_folder.Path() / "damaged.spl").string();
    std::ofstream(damaged) << "garbage";
    EXPECT_EQ(RunHelper(damaged), 1);
    EXPECT_FALSE(std::filesystem::exists(m_pdf));
}

// The temporary folder can be shared: a link planted under the status log's name is not
// followed, and the file it points at keeps its content; a log of the user's own is
// rewritten.
TEST_F(HelperDirectModeTest, TheStatusLogIsNeverWrittenThroughALink)
{
    std::filesystem::create_directories(m_folder.Path() / "out");
    SetOutputPath(m_pdf);
    const std::filesystem::path log = m_folder.Path() / "Brenvik PDF Printer-status.log";
    const std::filesystem::path victim = m_folder.Path() / "victim.txt";
    std::ofstream(victim) << "precious";
    std::filesystem::create_symlink(victim, log);
    EXPECT_EQ(RunHelper(WriteSpool(1)), 0);
    EXPECT_TRUE(std::filesystem::is_symlink(log));
    std::ifstream in(victim);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "precious");

    std::filesystem::remove(log);
    std::ofstream(log) << "older status, longer than the new one\r\n";
    EXPECT_EQ(RunHelper(WriteSpool(1)), 0);
    EXPECT_EQ(StatusLog().substr(0, 3), "1\r\n");
    EXPECT_EQ(StatusLog().find("older"), std::string::npos);
}

TEST_F(HelperDirectModeTest, AFailedConversionNamesThePdfItCouldNotCreate)
{
    const std::string target = (m_folder.Path() / "missing" / "x.pdf").string();
    SetOutputPath(target);
    const std::string errors = (m_folder.Path() / "errors.txt").string();
    EXPECT_EQ(RunHelper(WriteSpool(1), errors), 1);
    std::ifstream in(errors);
    const std::string text {std::istreambuf_iterator<char>(in), {}};
    EXPECT_NE(text.find("Folvane could not create " + target + "."), std::string::npos) << text;
}

} // namespace

namespace {

// The whole road of a printed picture: folvane-print prints it to the virtual printer,
// whose spooler side starts folvane-helper; the helper takes the output path over the
// main program's pipe, reports its pages and writes the PDF.
TEST(HelperPipeModeTest, APrintedPictureArrivesAsAPdfThroughThePipes)
{
    ScopedTempFolder folder;
    ScopedEnvironment config("XDG_CONFIG_HOME", folder.Path().string());
    ScopedEnvironment runtime("XDG_RUNTIME_DIR", folder.Path().string());
    // A 3 x 2 PNG picture.
    const auto picture = folder.Path() / "picture.png";
    {
        imaging::CxImage image;
        ASSERT_TRUE(image.Create(3, 2, 24));
        const imaging::RGBQUAD colours[] = {{0, 0, 255, 0}, {0, 255, 0, 0}, {255, 0, 0, 0}, {0, 0, 0, 0}, {128, 128, 128, 0}, {255, 255, 255, 0}};
        for (int i = 0; i < 6; ++i) {
            image.SetPixelColor(i % 3, i / 3, colours[i]);
        }
        std::vector<uint8_t> bytes;
        ASSERT_TRUE(image.Encode(bytes, imaging::kTypePng));
        std::ofstream(picture, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                      static_cast<std::streamsize>(bytes.size()));
    }
    std::filesystem::create_directories(folder.Path() / "out");
    const std::string command = std::string(FOLVANE_BIN_DIR) + "/folvane-print --quiet --outdir '" +
                                (folder.Path() / "out").string() + "' '" + picture.string() + "' >/dev/null 2>&1";
    const int status = std::system(command.c_str());
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_EQ(WEXITSTATUS(status), 0);
    const std::string pdf = (folder.Path() / "out" / "picture.pdf").string();
    EXPECT_EQ(RunCommand("qpdf --check '" + pdf + "' >/dev/null 2>&1 && echo ok"), "ok\n");
    const std::string images = RunCommand("pdfimages -list '" + pdf + "'");
    EXPECT_NE(images.find("   1     0 image       3     2  rgb     3   8"), std::string::npos) << images;
}

} // namespace
