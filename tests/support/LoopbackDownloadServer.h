#pragma once
// The loopback HTTP(S) server of the download tests (tests/platform/http/fixtures/
// download_server.py), one process per instance: each path misbehaves in its own way.

#include "platform/os/Process.h"

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

// A loopback server process, plain HTTP or HTTPS with a certificate made for it.
class LoopbackServer {
public:
    LoopbackServer(const std::filesystem::path& folder, bool tls)
    {
        using namespace std::chrono_literals;
        const std::string portFile = (folder / (tls ? "tls.port" : "plain.port")).string();
        std::vector<std::string> args = {std::string(FOLVANE_SOURCE_DIR) + "/tests/platform/http/fixtures/download_server.py",
                                         portFile};
        if (tls) {
            m_cert = (folder / "cert.pem").string();
            const std::string key = (folder / "key.pem").string();
            const std::vector<std::string> openssl = {"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-keyout", key,
                                                      "-out", m_cert, "-days", "1", "-subj", "/CN=127.0.0.1",
                                                      "-addext", "subjectAltName=IP:127.0.0.1"};
            auto made = os::SpawnProcess("openssl", openssl);
            if (!made.IsStarted() || made.Wait(60s) != 0) {
                return;
            }
            args.push_back(m_cert);
            args.push_back(key);
        }
        m_process = os::SpawnProcess("/usr/bin/python3", args);
        for (int i = 0; i < 300 && m_process.IsStarted(); ++i) {
            std::ifstream file(portFile);
            if (file >> m_port) {
                break;
            }
            std::this_thread::sleep_for(20ms);
        }
    }
    ~LoopbackServer()
    {
        using namespace std::chrono_literals;
        if (m_process.IsStarted()) {
            ::kill(m_process.GetPid(), SIGTERM);
            m_process.Wait(5s);
        }
    }
    int Port() const { return m_port; }
    const std::string& Cert() const { return m_cert; }

private:
    os::ChildProcess m_process;
    int m_port = 0;
    std::string m_cert;
};


// The server's body for its file paths: 200,000 bytes of a fixed pattern.
inline std::vector<uint8_t> LoopbackPayload()
{
    std::vector<uint8_t> bytes(200000);
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        bytes[i] = static_cast<uint8_t>((i * 7) % 251);
    }
    return bytes;
}
