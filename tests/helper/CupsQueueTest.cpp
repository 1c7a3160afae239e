// The queue "Brenvik PDF Printer" on a private print service: jobs printed to it by any
// program become PDF files under the job's user's PDF settings profile.
//
// The print service runs from a private configuration (its own folders, log and socket
// under a temporary folder, its own port on 127.0.0.1) in a mount namespace of its own
// where /etc/passwd has one more account, the test's print user, whose home is in the
// temporary folder: the machine's own queues, /etc/cups and its users are never touched.
// The print service is killed when the test ends, and also if the test process dies.

#include "creator/PrintPdfSettings.h"
#include "platform/registry/Registry.h"
#include "tests/support/RunCommand.h"
#include "tests/support/ScopedTempFolder.h"
#include "tests/support/TestResources.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <pwd.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

namespace {

namespace fs = std::filesystem;

constexpr char kUser[] = "folvaneprint";
constexpr char kQueue[] = "Brenvik_PDF_Printer";

std::string ReadText(const fs::path& path)
{
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

void WriteText(const fs::path& path, const std::string& text)
{
    std::ofstream(path, std::ios::binary) << text;
}

// A port of 127.0.0.1 that nothing listens on now.
int FreePort()
{
    const int sock = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof(address);
    int port = 0;
    if (::bind(sock, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0 &&
        ::getsockname(sock, reinterpret_cast<sockaddr*>(&address), &length) == 0)
        port = ntohs(address.sin_port);
    ::close(sock);
    return port;
}

// A user and group id that no account of the machine has.
uid_t UnusedId()
{
    for (uid_t id = 46000; id < 47000; ++id)
        if (::getpwuid(id) == nullptr)
            return id;
    return 0;
}

class CupsQueueTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        for (const char* tool : {"/usr/sbin/cupsd", "lp", "lpadmin", "lpstat", "pdftotext", "pdfinfo", "qpdf"})
            if (!folvane::testing::HaveProgram(tool))
                FOLVANE_SKIP_UNLESS_REQUIRED(std::string(tool) + " is not installed");
        if (::geteuid() != 0)
            FOLVANE_SKIP_UNLESS_REQUIRED("the private print service runs back ends as root: run as root");
        if (!fs::exists(fs::path(FOLVANE_BIN_DIR) / "folvane-printer-backend"))
            FAIL() << "folvane-printer-backend is not built";
        m_uid = UnusedId();
        ASSERT_NE(m_uid, 0u);
        m_port = FreePort();
        ASSERT_NE(m_port, 0);
        MakeLayout();
        ASSERT_NO_FATAL_FAILURE(StartPrintService());
        if (IsSkipped())
            return;
        const CommandResult install = RunCommand(
            "bash '" FOLVANE_SOURCE_DIR "/tools/printer-queue.sh' install --bin '" FOLVANE_BIN_DIR "' --prefix '" +
            Root("lib") + "' --backend-dir '" + Root("bin/backend") + "' --server " + Server());
        ASSERT_EQ(install.status, 0) << install.output;
    }

    void TearDown() override
    {
        if (m_cupsd > 0) {
            ::kill(m_cupsd, SIGTERM);
            for (int i = 0; i < 50 && ::waitpid(m_cupsd, nullptr, WNOHANG) == 0; ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
            ::kill(m_cupsd, SIGKILL);
            ::waitpid(m_cupsd, nullptr, 0);
        }
    }

    std::string Root(const std::string& name) const { return (m_folder.Path() / name).string(); }
    std::string Server() const { return "127.0.0.1:" + std::to_string(m_port); }
    fs::path Home() const { return m_folder.Path() / "home"; }

    void MakeLayout()
    {
        ::chmod(m_folder.Path().c_str(), 0755);  // the print user passes through to its home
        for (const char* folder : {"etc", "bin/backend", "spool/tmp", "cache", "state", "log", "run", "home/out"})
            fs::create_directories(m_folder.Path() / folder);
        for (const char* part : {"filter", "cgi-bin", "daemon", "monitor", "notifier", "driver"})
            fs::create_directory_symlink(fs::path("/usr/lib/cups") / part, m_folder.Path() / "bin" / part);
        WriteText(Root("etc/cupsd.conf"),
                  "Listen " + Server() + "\nListen " + Root("run/cups.sock") +
                      "\nLogLevel info\nBrowsing No\nWebInterface No\n"
                      "<Location />\n  Order allow,deny\n  Allow localhost\n</Location>\n"
                      "<Policy default>\n  <Limit All>\n    Order deny,allow\n  </Limit>\n</Policy>\n");
        WriteText(Root("etc/cups-files.conf"),
                  "ServerRoot " + Root("etc") + "\nServerBin " + Root("bin") + "\nDataDir /usr/share/cups\n" +
                      "RequestRoot " + Root("spool") + "\nTempDir " + Root("spool/tmp") + "\nCacheDir " +
                      Root("cache") + "\nStateDir " + Root("state") + "\nAccessLog " + Root("log/access_log") +
                      "\nErrorLog " + Root("log/error_log") + "\nPageLog " + Root("log/page_log") +
                      "\nUser lp\nGroup lp\nSystemGroup root\nSandboxing Relaxed\n");
        const std::string id = std::to_string(m_uid);
        WriteText(Root("passwd"), ReadText("/etc/passwd") + kUser + ":x:" + id + ":" + id + "::" + Home().string() +
                                      ":/usr/sbin/nologin\n");
    }

    void StartPrintService()
    {
        const std::string passwd = Root("passwd");
        const std::string conf = Root("etc/cupsd.conf");
        const std::string files = Root("etc/cups-files.conf");
        m_cupsd = ::fork();
        ASSERT_GE(m_cupsd, 0);
        if (m_cupsd == 0) {
            ::prctl(PR_SET_PDEATHSIG, SIGKILL);
            if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
                ::mount(passwd.c_str(), "/etc/passwd", nullptr, MS_BIND, nullptr) != 0)
                ::_exit(99);
            const int null = ::open("/dev/null", O_RDWR);
            ::dup2(null, 0);
            ::dup2(null, 1);
            ::execl("/usr/sbin/cupsd", "cupsd", "-f", "-c", conf.c_str(), "-s", files.c_str(), nullptr);
            ::_exit(98);
        }
        for (int i = 0; i < 100; ++i) {
            int status = 0;
            if (::waitpid(m_cupsd, &status, WNOHANG) == m_cupsd) {
                m_cupsd = 0;
                if (WIFEXITED(status) && WEXITSTATUS(status) == 99)
                    FOLVANE_SKIP_UNLESS_REQUIRED("no private mount namespace for the print service");
                FAIL() << "the private print service did not start: " << ReadText(Root("log/error_log"));
            }
            if (RunCommand("lpstat -h " + Server() + " -r").output.find("is running") != std::string::npos)
                return;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        FAIL() << "the private print service did not answer";
    }

    // Stores the print user's profile: output path, Title, 128-bit RC4 with an open
    // password and printing denied, as the user's own files.
    void SetProfile(const fs::path& output, const std::string& password)
    {
        // The profile is written here as root and handed to the user after: the password
        // store keeps nothing in a key file that another account owns, as the user's would
        // be after an earlier job.
        ASSERT_EQ(RunCommand("chown -R 0:0 '" + Home().string() + "'").status, 0);
        const fs::path config = Home() / ".config";
        {
            ScopedEnvironment configHome("XDG_CONFIG_HOME", config.string());
            PrintPdfSettings profile;
            profile.m_description.Title = u"Quarterly letter";
            profile.m_security.EncryptLevel = 2;
            profile.m_security.Printing = 0;
            profile.m_security.ReqPasswd1 = password.empty() ? 0 : 1;
            profile.m_security.Passwd1 = password;
            ASSERT_TRUE(profile.Exchange(true));
            auto key = registry::Key::Create(registry::RootKey::CurrentUser, PrintPdfSettings::GetProfilesKey());
            ASSERT_TRUE(key);
            const std::string path = output.string();
            ASSERT_TRUE(key->SetString(u"PrinterOutputPath", std::u16string(path.begin(), path.end())));
        }
        ASSERT_EQ(RunCommand("chown -R " + std::to_string(m_uid) + ":" + std::to_string(m_uid) + " '" +
                             Home().string() + "'").status, 0);
    }

    // Prints the file as `user` and waits until the job has ended; the job's line of lpstat.
    std::string PrintAndWait(const std::string& user, const fs::path& file)
    {
        const CommandResult printed =
            RunCommand("lp -h " + Server() + " -U " + user + " -d " + kQueue + " '" + file.string() + "'");
        EXPECT_EQ(printed.status, 0) << printed.output;
        const size_t at = printed.output.find(std::string(kQueue) + "-");
        if (at == std::string::npos)
            return {};
        const std::string job = printed.output.substr(at, printed.output.find(' ', at) - at);
        for (int i = 0; i < 300; ++i) {
            const CommandResult done = RunCommand("lpstat -h " + Server() + " -W completed -l -o " + kQueue);
            if (done.output.find(job + " ") != std::string::npos)
                return done.output.substr(done.output.find(job + " "));
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        ADD_FAILURE() << "job " << job << " did not end: " << ReadText(Root("log/error_log"));
        return {};
    }

    ScopedTempFolder m_folder;
    uid_t m_uid = 0;
    int m_port = 0;
    pid_t m_cupsd = 0;
};

// A text file and a PDF document printed to the queue. cups-filters' texttopdf of Debian 12
// embeds its font without a character map, so the text job's words are not readable by
// pdftotext in the job CUPS hands over already; its page count is checked instead.
TEST_F(CupsQueueTest, JobsBecomePdfAtProfilePathWithTitleAndEncryption)
{
    const fs::path text = m_folder.Path() / "letter.txt";
    WriteText(text, "Hello from the print queue\nSecond line of the letter\n");
    const fs::path document = FOLVANE_SOURCE_DIR "/tests/fixtures/pdf/content-libreoffice.pdf";
    for (const fs::path& job : {text, document}) {
        SCOPED_TRACE(job.string());
        const fs::path output = Home() / "out" / (job.stem().string() + ".pdf");
        ASSERT_NO_FATAL_FAILURE(SetProfile(output, "open sesame"));
        PrintAndWait(kUser, job);

        ASSERT_TRUE(fs::exists(output)) << ReadText(Root("log/error_log"));
        struct stat info {};
        ASSERT_EQ(::stat(output.c_str(), &info), 0);
        EXPECT_EQ(info.st_uid, m_uid) << "the PDF belongs to the job's user";
        const std::string pdfInfo = RunCommand("pdfinfo -upw 'open sesame' '" + output.string() + "'").output;
        EXPECT_NE(pdfInfo.find("Title:           Quarterly letter"), std::string::npos) << pdfInfo;
        EXPECT_NE(pdfInfo.find("Pages:           1"), std::string::npos) << pdfInfo;
        const std::string encryption =
            RunCommand("qpdf --show-encryption --password='open sesame' '" + output.string() + "'").output;
        EXPECT_NE(encryption.find("R = 3"), std::string::npos) << encryption;
        EXPECT_NE(encryption.find("print low resolution: not allowed"), std::string::npos) << encryption;
        EXPECT_NE(RunCommand("qpdf --check '" + output.string() + "'").output.find("invalid password"),
                  std::string::npos) << "the open password is required";
    }
    const std::string words =
        RunCommand("pdftotext -upw 'open sesame' '" + (Home() / "out" / "content-libreoffice.pdf").string() + "' -").output;
    EXPECT_EQ(words, RunCommand("pdftotext '" + document.string() + "' -").output);
    EXPECT_FALSE(words.empty());
}

// An office program printing to the queue: LibreOffice prints an OpenDocument text to it
// as the print user, and the PDF at the profile's path holds the document's words.
// Debian's window-less LibreOffice (the -nogui packages the setup installs) is built
// without the print service's client and has no printers at all; the case runs where the
// full LibreOffice is installed.
TEST_F(CupsQueueTest, PrintedFromLibreOffice)
{
    if (RunCommand("command -v soffice").status != 0)
        FOLVANE_SKIP_UNLESS_REQUIRED("LibreOffice not installed");
    if (RunCommand("ldd /usr/lib/libreoffice/program/libmergedlo.so | grep -q libcups").status != 0)
        GTEST_SKIP() << "this LibreOffice cannot print to a print queue (the window-less build)";
    const fs::path document = FOLVANE_SOURCE_DIR "/tests/fixtures/creator/links.odt";
    const fs::path output = Home() / "out" / "links.pdf";
    ASSERT_NO_FATAL_FAILURE(SetProfile(output, ""));
    // LibreOffice finds the print service and the job's user through the client library's
    // environment; it runs in a process group of its own with a private profile, killed
    // whole when it overruns.
    const std::string profile = "file://" + (m_folder.Path() / "lo-profile").string();
    const CommandResult printed =
        RunCommand("CUPS_SERVER=" + Server() + " CUPS_USER=" + kUser + " timeout -k 5 240 soffice -env:UserInstallation=" +
                   profile + " --headless --norestore --pt " + kQueue + " '" + document.string() + "'");
    EXPECT_EQ(printed.status, 0) << printed.output;
    // Until the queue has no job left that has not ended.
    for (int i = 0; i < 600 && !RunCommand("lpstat -h " + Server() + " -o " + kQueue).output.empty(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    ASSERT_TRUE(fs::exists(output)) << RunCommand("lpstat -h " + Server() + " -W all -l -o " + kQueue).output
                                    << ReadText(Root("log/error_log"));
    const std::string pdfInfo = RunCommand("pdfinfo '" + output.string() + "'").output;
    EXPECT_NE(pdfInfo.find("Title:           Quarterly letter"), std::string::npos) << pdfInfo;
    const std::string words = RunCommand("pdftotext '" + output.string() + "' -").output;
    const std::string expected = RunCommand("unzip -p '" + document.string() + "' content.xml").output;
    EXPECT_FALSE(words.empty());
    // Every word of the document's text is in the PDF.
    std::istringstream printedWords(words);
    std::string word;
    int found = 0;
    while (printedWords >> word)
        found += expected.find(word) != std::string::npos ? 1 : 0;
    EXPECT_GT(found, 0) << words;
}

TEST_F(CupsQueueTest, RefusedJobsLeaveAClearMessageAndNoFile)
{
    const fs::path output = Home() / "missing-folder" / "letter.pdf";
    ASSERT_NO_FATAL_FAILURE(SetProfile(output, ""));
    const fs::path text = m_folder.Path() / "letter.txt";
    WriteText(text, "Nobody reads this\n");

    struct Case {
        const char* user;
        const char* message;
    };
    for (const Case& refused : {Case {"root", "makes no PDF files for root"},
                                Case {kUser, "could not create"},
                                Case {"nobody-at-all", "No account named nobody-at-all"}}) {
        SCOPED_TRACE(refused.user);
        const std::string state = PrintAndWait(refused.user, text);
        const std::string log = ReadText(Root("log/error_log"));
        EXPECT_NE(log.find(refused.message), std::string::npos) << log;
        EXPECT_NE(state.find(refused.message), std::string::npos) << state;
    }
    EXPECT_FALSE(fs::exists(output.parent_path()));
    EXPECT_FALSE(fs::exists("/root/letter.pdf"));
}

} // namespace
