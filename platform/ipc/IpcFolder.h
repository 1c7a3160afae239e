#pragma once
// The private per-user folder that holds the sockets of the pipes and events and the lock
// files of the mutexes: $XDG_RUNTIME_DIR/brenvik, or <temp>/brenvik-<uid> when the runtime
// folder is not set. The folder is created with mode 0700 and checked on every use: it
// must be a real folder (no symbolic link), owned by this user and closed to everyone
// else, so no other user can plant, read or connect to the objects in it.

#include <optional>
#include <string>
#include <string_view>

namespace ipc {

// The folder (created when missing), or nothing when it cannot be made safe.
std::optional<std::string> GetIpcFolder();

// The file of an object in the folder: the pipe name without its "\\.\Pipe\" prefix,
// followed by `suffix`. Nothing when the name could leave the folder (a "/" or a NUL,
// "." or ".."), is empty, or gives a path too long for a socket address.
std::optional<std::string> MakeIpcPath(std::u16string_view name, std::string_view suffix = {});

} // namespace ipc
