#pragma once
// Socket steps shared by the pipes and the events. Internal to the IPC stand-in.

#include "platform/ipc/IpcWait.h"

#include <string>
#include <string_view>

namespace ipc::internal {

// Waits until the descriptor is ready for `events` (poll flags), in slices short enough
// to notice the stop flag soon. Ok, TimedOut or Stopped (Failed on a poll error).
IpcStatus WaitReady(int fd, short events, const WaitOptions& wait);

// True when the socket's peer runs as this process's effective user.
bool PeerIsSameUser(int fd);

// A new SOCK_SEQPACKET socket (close-on-exec); -1 on failure.
int NewSeqPacketSocket();

// Connects a socket to the path. Ok, NotFound (no file, nobody listening), Refused (the
// listener runs as another user) or Failed. On Ok `fd` holds the connected socket.
IpcStatus ConnectTo(const std::string& path, int& fd);

// Binds and listens on the path. A socket file left by a program that ended is removed
// first; a live listener gives AlreadyExists. On Ok `fd` holds the listening socket.
IpcStatus Listen(const std::string& path, int& fd);

// Listens on the file of a named object (see MakeIpcPath); on Ok also gives the file's
// path and inode, so only that file is removed later.
IpcStatus ListenOnName(std::u16string_view name, std::string_view suffix, int& fd, std::string& path,
                       unsigned long& inode);

// Accepts one peer of this user; peers of other users are closed and the wait goes on.
IpcStatus AcceptSameUser(int listenFd, const WaitOptions& wait, int& fd);

void CloseFd(int& fd);

// The inode number of the socket file at the path, 0 when there is none.
unsigned long SocketFileInode(const std::string& path);

// Removes the socket file when it is still the one with that inode.
void RemoveSocketFile(const std::string& path, unsigned long inode);

} // namespace ipc::internal
