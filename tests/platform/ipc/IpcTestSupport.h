#pragma once
// A private IPC folder per test (XDG_RUNTIME_DIR pointed at a fresh temporary folder) and
// a way to run the independent Python peer.

#include "platform/ipc/IpcFolder.h"
#include "tests/platform/olestorage/RunProgram.h"
#include "tests/support/ScopedTempFolder.h"

#include <future>
#include <string>
#include <vector>

class IpcTestFolder {
public:
    IpcTestFolder() : m_runtime("XDG_RUNTIME_DIR", m_folder.Path().string()) {}
    std::string Folder() const { return (m_folder.Path() / "brenvik").string(); }
    std::string PathOf(const std::string& fileName) const { return Folder() + "/" + fileName; }

private:
    ScopedTempFolder m_folder;
    ScopedEnvironment m_runtime;
};

inline std::future<testsupport::ProgramResult> StartPythonPeer(const std::string& socketPath,
                                                               std::vector<std::string> actions)
{
    std::vector<std::string> args = {"/usr/bin/python3", FOLVANE_SOURCE_DIR "/tests/platform/ipc/pipe_peer.py",
                                      socketPath};
    args.insert(args.end(), actions.begin(), actions.end());
    return std::async(std::launch::async, [args] { return testsupport::RunProgram(args); });
}
