#pragma once
// Per-user folders of the desktop: where settings, documents, caches and temporary files
// live. Each answer is read from the environment at the time of the call, so a test can
// point a folder elsewhere by setting the variable. Paths are UTF-8, without a trailing
// slash (except "/").

#include <string>

namespace os {

// $HOME, else the password database entry, else "/".
std::string GetHomeFolder();
// $XDG_CONFIG_HOME, default ~/.config: where the program keeps its settings and logs.
std::string GetAppDataFolder();
// $XDG_CACHE_HOME, default ~/.cache.
std::string GetCacheFolder();
// $XDG_STATE_HOME, default ~/.local/state.
std::string GetStateFolder();
// XDG_DOCUMENTS_DIR of user-dirs.dirs (what `xdg-user-dir DOCUMENTS` answers), default
// ~/Documents.
std::string GetDocumentsFolder();
// XDG_VIDEOS_DIR of user-dirs.dirs, default ~/Videos.
std::string GetVideosFolder();
// $TMPDIR when it names a folder, else /tmp.
std::string GetTempFolder();
// The running program's full path (/proc/self/exe); empty when it cannot be read.
std::string GetProgramPath();
// The folder of the running program.
std::string GetProgramFolder();
// The data file `relative` (for example "help/index.html") of the running program: beside
// the program (the build tree), else in the data folder of the installed layout (the
// private program folder's ../../share/folvane), else in the build tree's program folder
// (test programs built elsewhere). When none exists, the path beside the program, so a
// caller that checks it finds it missing.
std::string FindDataFile(const std::string& relative);
// The process's current folder; empty when it cannot be read.
std::string GetCurrentFolder();

// Creates the folder and its missing parents with mode 0700; true when it exists after.
bool CreateFolders(const std::string& path);

} // namespace os
