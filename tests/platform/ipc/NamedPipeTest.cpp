/*
 * Checks message pipes built on Unix domain sockets: a server binds a socket file in a private
 * folder, and a client given the same pipe-style name connects to it. Tests first set up a folder
 * of their own, then a server, then a client or a Python peer, because a client that finds no
 * server fails instead of waiting. Connect takes a waiting client, after which Read and Write
 * carry whole messages. Failures return false or -1, and the reason is then read from
 * GetLastStatus. Waits are bounded by a time limit and an optional stop flag.
 */
#include "platform/ipc/NamedPipe.h"

#include "tests/platform/ipc/IpcTestSupport.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <thread>

using namespace std::chrono_literals;

namespace {

// The server drops the pipe prefix and uses the rest as the socket's file name, so kFile must stay
// equal to the part after the last backslash.
constexpr char16_t kName[] = u"\\\\.\\Pipe\\Brenvik PDF Printer Preprocess";
const std::string kFile = "Brenvik PDF Printer Preprocess";

ipc::WaitOptions Short()
{
    // Two seconds and no stop flag: a call that hangs fails its test instead of blocking the whole
    // run.
    return ipc::WaitOptions{2000ms, nullptr};
}

} // namespace

TEST(NamedPipe, ClientOpenFailsAtOnceWithoutServer)
{
    IpcTestFolder folder;
    auto start = std::chrono::steady_clock::now();
    ipc::NamedPipe client(kName);
    EXPECT_FALSE(client.IsValid());
    EXPECT_EQ(client.GetLastStatus(), ipc::IpcStatus::NotFound);
    // The bound separates an immediate failure from a client that waits or retries for a server to
    // appear.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 500ms);
}

TEST(NamedPipe, ServerSocketLivesInPrivateFolder)
{
    IpcTestFolder folder;
    ipc::NamedPipeServer server(kName);
    ASSERT_TRUE(server.IsValid());
    struct stat info {};
    // lstat reports a symbolic link as a link, so a link standing in for the folder or the socket
    // would fail the type checks.
    ASSERT_EQ(::lstat(folder.Folder().c_str(), &info), 0);
    EXPECT_TRUE(S_ISDIR(info.st_mode));
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    ASSERT_EQ(::lstat(folder.PathOf(kFile).c_str(), &info), 0);
    EXPECT_TRUE(S_ISSOCK(info.st_mode));
    // The folder must be exactly 0700, but for the socket it is enough that group and others have
    // no bits; the owner's bits are left open.
    EXPECT_EQ(info.st_mode & 0077, 0u);
    // A second live server of the same name is refused; the name goes with the server.
    ipc::NamedPipeServer second(kName);
    EXPECT_FALSE(second.IsValid());
    EXPECT_EQ(second.GetLastStatus(), ipc::IpcStatus::AlreadyExists);
}

TEST(NamedPipe, SymbolicLinkInPlaceOfFolderIsRefused)
{
    ScopedTempFolder runtime;
    ScopedEnvironment env("XDG_RUNTIME_DIR", runtime.Path().string());
    ScopedTempFolder elsewhere;
    // The link sits where the server expects its own folder. Following it would put the socket
    // into a folder chosen by someone else, which the last check rules out.
    ASSERT_EQ(::symlink(elsewhere.Path().c_str(), (runtime.Path() / "brenvik").c_str()), 0);
    ipc::NamedPipeServer server(kName);
    EXPECT_FALSE(server.IsValid());
    EXPECT_FALSE(std::filesystem::exists(elsewhere.Path() / kFile));
}

TEST(NamedPipe, NamesThatLeaveTheFolderAreRefused)
{
    IpcTestFolder folder;
    // The last name is the bare prefix: once that is removed nothing remains, so it has to fail
    // like the empty name.
    for (std::u16string_view name : {u"../escape", u"a/b", u"..", u"", u"\\\\.\\Pipe\\"}) {
        // Narrowing unit by unit is enough here because these names are plain ASCII.
        SCOPED_TRACE(std::string(name.begin(), name.end()));
        EXPECT_FALSE(ipc::MakeIpcPath(name).has_value());
        EXPECT_FALSE(ipc::NamedPipeServer(name).IsValid());
    }
    // A socket address on Linux holds 108 bytes of path, so 200 characters cannot fit even before
    // the folder is added.
    std::u16string longName(200, u'x');
    EXPECT_FALSE(ipc::MakeIpcPath(longName).has_value());
}

TEST(NamedPipe, StaleSocketFileIsReplaced)
{
    IpcTestFolder folder;
    // bind needs the folder to exist, and no server has been made yet in this test.
    ASSERT_TRUE(ipc::GetIpcFolder().has_value());
    // A socket bound by a program that has ended: the file remains, nobody listens.
    int fd = ::socket(AF_UNIX, SOCK_SEQPACKET, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strcpy(address.sun_path, folder.PathOf(kFile).c_str());
    // bind creates the file and close leaves it there. A plain second bind to that path would fail
    // with EADDRINUSE, so the server has to recognise the leftover and remove it.
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ::close(fd);
    ipc::NamedPipeServer server(kName);
    EXPECT_TRUE(server.IsValid());
}

TEST(NamedPipe, MessagesKeepTheirBoundariesBothWays)
{
    IpcTestFolder folder;
    ipc::NamedPipeServer server(kName);
    ASSERT_TRUE(server.IsValid());
    ipc::NamedPipe client(kName);
    ASSERT_TRUE(client.IsValid());
    ASSERT_TRUE(server.Connect(Short())); // the client connected first: at once

    // Strings travel as UTF-16 with a closing NUL, and the result counts bytes: the empty string
    // is the NUL alone, 2 bytes.
    EXPECT_EQ(server.WriteString(u""), 2);
    // The length limits the text to "/home/u": 7 units plus the NUL make 8, or 16 bytes.
    EXPECT_EQ(server.WriteString(u"/home/u/Report.pdf", 7), 16);
    const uint8_t go = 1;
    EXPECT_EQ(server.Write({&go, 1}), 1);

    uint8_t buffer[64];
    // Three messages of 2, 16 and 1 bytes are already queued. A byte stream could return all 19 in
    // this 64-byte buffer; here a read must stop at the first message's end.
    EXPECT_EQ(client.Read(buffer, Short()), 2);
    EXPECT_EQ(client.ReadString(Short()), u"/home/u");
    EXPECT_EQ(client.Read(buffer, Short()), 1);
    EXPECT_EQ(buffer[0], 1);

    // Six letters, a space and an emoji that takes a surrogate pair make 9 units; with the NUL
    // that is 10 units, 20 bytes.
    EXPECT_EQ(client.WriteString(u"r\u00e9sum\u00e9 \U0001F600"), 20);
    EXPECT_EQ(server.ReadString(Short()), u"r\u00e9sum\u00e9 \U0001F600");
}

TEST(NamedPipe, PythonPeerExchangesMessages)
{
    IpcTestFolder folder;
    ipc::NamedPipeServer server(kName);
    ASSERT_TRUE(server.IsValid());
    // The peer works through its steps in order, so the server must write twice before it reads.
    // The last step sends 12 bytes given in hex.
    auto peer = StartPythonPeer(folder.PathOf(kFile), {"recv", "recv", "sendstr:C:/out/\u00fcber.pdf",
                                                       "send:000000000100000002000000"});
    ASSERT_TRUE(server.Connect(Short()));
    const uint8_t go = 1;
    EXPECT_EQ(server.Write({&go, 1}), 1);
    // 12 characters plus the NUL are 13 units, 26 bytes.
    EXPECT_EQ(server.WriteString(u"/tmp/a b.pdf"), 26);
    EXPECT_EQ(server.ReadString(Short()), u"C:/out/\u00fcber.pdf");
    uint8_t record[12];
    EXPECT_EQ(server.Read(record, Short()), 12);
    // The record holds three little-endian 32-bit numbers, 0, 1 and 2, whose low bytes are at
    // offsets 0, 4 and 8.
    EXPECT_EQ(record[4], 1);
    EXPECT_EQ(record[8], 2);
    auto result = peer.get();
    EXPECT_EQ(result.status, 0);
    // The peer prints what it received as hex, one line a message. The second line shows the byte
    // order on the wire: 2f00 is the slash and the final 0000 is the NUL.
    EXPECT_EQ(result.output, "01\n2f0074006d0070002f006100200062002e007000640066000000\n");
}

TEST(NamedPipe, ShortAndOversizedMessages)
{
    IpcTestFolder folder;
    ipc::NamedPipeServer server(kName);
    ASSERT_TRUE(server.IsValid());
    auto peer = StartPythonPeer(folder.PathOf(kFile),
                                {"send:" + std::string(40, 'a'), "send:01", "send:00", "recv"});
    ASSERT_TRUE(server.Connect(Short()));
    uint8_t record[12];
    // 20 bytes where 12 are expected: refused, not cut.
    EXPECT_EQ(server.Read(record, Short()), -1);
    // The refused message is used up as a whole: the next read returns the following one-byte
    // message, not the remaining 8 bytes.
    EXPECT_EQ(server.GetLastStatus(), ipc::IpcStatus::TooLong);
    // A short message reads as what it is; the caller checks the size.
    EXPECT_EQ(server.Read(record, Short()), 1);
    // A message without a NUL yields what was received.
    EXPECT_EQ(server.ReadString(Short()), u"");
    // Messages beyond the protocol's buffer are never sent.
    std::vector<uint8_t> huge(ipc::kMaxPipeMessage + 1, 7);
    // The size is one byte over the limit, the smallest that must be refused.
    EXPECT_EQ(server.Write(huge), -1);
    EXPECT_EQ(server.GetLastStatus(), ipc::IpcStatus::TooLong);
    // The connection survives the refused write, and this byte also releases the peer from its
    // last step, so that it can exit with 0.
    EXPECT_EQ(server.Write({record, 1}), 1);
    EXPECT_EQ(peer.get().status, 0);
}

TEST(NamedPipe, ReadEndsWhenPeerGoesTimesOutOrStops)
{
    IpcTestFolder folder;
    ipc::NamedPipeServer server(kName);
    {
        ipc::NamedPipe client(kName);
        ASSERT_TRUE(server.Connect(Short()));
        uint8_t buffer[12];
        auto start = std::chrono::steady_clock::now();
        // The client is connected but silent, so the time limit alone can end this read.
        EXPECT_EQ(server.Read(buffer, {200ms, nullptr}), -1);
        EXPECT_EQ(server.GetLastStatus(), ipc::IpcStatus::TimedOut);
        EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);

        std::atomic<bool> stop{false};
        std::thread stopper([&] {
            std::this_thread::sleep_for(100ms);
            stop = true;
        });
        // With a limit of 30 seconds, the flag set after 100 ms is what has to end the wait.
        EXPECT_EQ(server.Read(buffer, {30s, &stop}), -1);
        EXPECT_EQ(server.GetLastStatus(), ipc::IpcStatus::Stopped);
        stopper.join();
    }
    uint8_t buffer[12];
    // The client was destroyed at the end of the block, which must be told apart from a client
    // that is merely silent.
    EXPECT_EQ(server.Read(buffer, Short()), -1);
    EXPECT_EQ(server.GetLastStatus(), ipc::IpcStatus::PeerGone);
    // No client at all: Connect gives up.
    EXPECT_FALSE(server.Connect({100ms, nullptr}));
    EXPECT_EQ(server.GetLastStatus(), ipc::IpcStatus::TimedOut);
}

TEST(NamedPipe, ConnectTakesEarlierClientEvenAfterItClosedAndDropsPrevious)
{
    IpcTestFolder folder;
    ipc::NamedPipeServer server(kName);
    ipc::NamedPipe first(kName);
    ASSERT_TRUE(server.Connect(Short()));
    { ipc::NamedPipe second(kName); } // connects and closes at once (the Printer Client signal)
    // The second client is already closed, but its connection still waits in the socket's queue,
    // so a client that comes and goes between two calls is not missed.
    ASSERT_TRUE(server.Connect(Short()));
    // The first client was dropped by the second Connect.
    uint8_t buffer[4];
    EXPECT_EQ(first.Read(buffer, Short()), -1);
    EXPECT_EQ(first.GetLastStatus(), ipc::IpcStatus::PeerGone);
    EXPECT_TRUE(server.Disconnect());
    // The first call ended the connection, so there is nothing left to disconnect.
    EXPECT_FALSE(server.Disconnect());
}

TEST(NamedPipe, QueuedMessagesSurviveServerDestruction)
{
    IpcTestFolder folder;
    // Declared outside the block so that it outlives the server and can read after the server is
    // gone.
    ipc::NamedPipe client;
    {
        ipc::NamedPipeServer server(kName);
        client = ipc::NamedPipe(kName);
        ASSERT_TRUE(server.Connect(Short()));
        const uint8_t go = 0;
        ASSERT_EQ(server.Write({&go, 1}), 1);
    }
    EXPECT_FALSE(std::filesystem::exists(folder.PathOf(kFile)));
    uint8_t buffer[4];
    EXPECT_EQ(client.Read(buffer, Short()), 1);
    EXPECT_EQ(buffer[0], 0);
    // After the queued message the closed connection shows, so a reader does not wait for more.
    EXPECT_EQ(client.Read(buffer, Short()), -1);
}

// A program of another user never gets a connection: the private folder keeps it out,
// and if the folder were opened up, the server's user check refuses it.
TEST(NamedPipe, PeerOfAnotherUserIsRefused)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to run a peer as another user";
    IpcTestFolder folder;
    ipc::NamedPipeServer server(kName);
    ASSERT_TRUE(server.IsValid());
    const std::string path = folder.PathOf(kFile);

    auto connectAsNobody = [&path]() {
        // A child process is needed because changing the user would affect the whole test program.
        // It leaves through _exit, which skips the exit handlers inherited from the parent. Its
        // exit codes are 9 for a failed user change, 3 for a failed connect, 4 for a connection
        // that ended without data and 5 for data received.
        pid_t child = ::fork();
        if (child == 0) {
            // The group goes first: once the process has given up root it may no longer change its
            // group.
            if (::setgid(65534) != 0 || ::setuid(65534) != 0)
                ::_exit(9);
            int fd = ::socket(AF_UNIX, SOCK_SEQPACKET, 0);
            sockaddr_un address{};
            address.sun_family = AF_UNIX;
            std::strcpy(address.sun_path, path.c_str());
            if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
                ::_exit(3);
            char byte;
            // Served: the server would send something or keep the line open.
            ssize_t got = ::recv(fd, &byte, 1, 0);
            ::_exit(got <= 0 ? 4 : 5);
        }
        int status = 0;
        ::waitpid(child, &status, 0);
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    };

    EXPECT_EQ(connectAsNobody(), 3); // the folder is closed to other users

    // Open the way on purpose: the user check is the second wall.
    const std::string parent = folder.Folder().substr(0, folder.Folder().rfind('/'));
    ASSERT_EQ(::chmod(parent.c_str(), 0711), 0);
    // 0711 lets other users pass through a folder without listing it, and connecting to a socket
    // file needs write permission on it, hence 0666 below.
    ASSERT_EQ(::chmod(folder.Folder().c_str(), 0711), 0);
    ASSERT_EQ(::chmod(path.c_str(), 0666), 0);
    // The peer needs its own thread because its connection attempt and the server's Connect must
    // run at the same time.
    std::thread peer([&] { EXPECT_EQ(connectAsNobody(), 4); });
    // A refused peer neither counts as a client nor ends the wait: Connect keeps waiting until its
    // time is up.
    EXPECT_FALSE(server.Connect({1500ms, nullptr}));
    EXPECT_EQ(server.GetLastStatus(), ipc::IpcStatus::TimedOut);
    EXPECT_FALSE(server.IsConnected());
    peer.join();
}
