/*
 * Checks how the user's folders are worked out from HOME, the XDG variables, user-dirs.dirs and
 * TMPDIR, and how folders are created. Each test that depends on the environment points the
 * variables into a temporary folder first, so the expected paths are known and the real home
 * folder stays out of it. Returned paths are expected without a slash at the end, even where the
 * input has one.
 */
#include "platform/os/SpecialFolders.h"

#include "tests/support/ScopedTempFolder.h"

#include <fstream>
#include <gtest/gtest.h>
#include <sys/stat.h>

TEST(SpecialFolders, FollowTheXdgVariables)
{
    ScopedTempFolder folder;
    ScopedEnvironment home("HOME", folder.Path().string());
    ScopedEnvironment config("XDG_CONFIG_HOME", folder / "config");
    ScopedEnvironment cache("XDG_CACHE_HOME", folder / "cache");
    EXPECT_EQ(os::GetHomeFolder(), folder.Path().string());
    EXPECT_EQ(os::GetAppDataFolder(), folder / "config");
    EXPECT_EQ(os::GetCacheFolder(), folder / "cache");
}

TEST(SpecialFolders, IgnoreRelativeXdgPathsAndUseDefaults)
{
    ScopedTempFolder folder;
    // The slash at the end must not lead to a double slash in the default paths built from HOME.
    ScopedEnvironment home("HOME", folder.Path().string() + "/");
    ScopedEnvironment config("XDG_CONFIG_HOME", "relative/config");
    // An empty variable counts as unset, so the default below HOME applies, as it does for the
    // relative path above.
    ScopedEnvironment state("XDG_STATE_HOME", "");
    EXPECT_EQ(os::GetAppDataFolder(), folder / ".config");
    EXPECT_EQ(os::GetStateFolder(), folder / ".local/state");
}

TEST(SpecialFolders, DocumentsFolderComesFromUserDirs)
{
    ScopedTempFolder folder;
    ScopedEnvironment home("HOME", folder.Path().string());
    ScopedEnvironment config("XDG_CONFIG_HOME", folder / "config");
    // There is no user-dirs.dirs yet, so the default name below HOME is used.
    EXPECT_EQ(os::GetDocumentsFolder(), folder / "Documents");

    ASSERT_TRUE(os::CreateFolders(folder / "config"));
    std::ofstream(folder / "config/user-dirs.dirs") << "# written by xdg-user-dirs-update\n"
                                                    << "XDG_DOCUMENTS_DIR=\"$HOME/Papiere\"\n"
                                                    << "XDG_VIDEOS_DIR=\"/srv/videos/\"\n";
    // The second call must see the file written since the first one, so an earlier answer may not
    // be kept. $HOME in the value is expanded.
    EXPECT_EQ(os::GetDocumentsFolder(), folder / "Papiere");
    EXPECT_EQ(os::GetVideosFolder(), "/srv/videos");
}

TEST(SpecialFolders, TempFolderNeedsAnExistingFolder)
{
    ScopedTempFolder folder;
    {
        ScopedEnvironment tmp("TMPDIR", folder.Path().string() + "/");
        EXPECT_EQ(os::GetTempFolder(), folder.Path().string());
    }
    // A TMPDIR that names no existing folder is passed over in favour of /tmp.
    ScopedEnvironment tmp("TMPDIR", folder / "missing");
    EXPECT_EQ(os::GetTempFolder(), "/tmp");
}

TEST(SpecialFolders, ProgramFolderHoldsTheRunningProgram)
{
    const std::string path = os::GetProgramPath();
    ASSERT_FALSE(path.empty());
    // The extra character takes in the slash, so a folder that merely shares the beginning of its
    // name would not match.
    EXPECT_EQ(path.substr(0, os::GetProgramFolder().size() + 1), os::GetProgramFolder() + "/");
    struct stat info {};
    EXPECT_EQ(::stat(path.c_str(), &info), 0);
}

TEST(SpecialFolders, CreateFoldersMakesMissingParentsPrivate)
{
    ScopedTempFolder folder;
    const std::string deep = folder / "a/b/c";
    ASSERT_TRUE(os::CreateFolders(deep));
    struct stat info {};
    ASSERT_EQ(::stat(deep.c_str(), &info), 0);
    EXPECT_TRUE(S_ISDIR(info.st_mode));
    // The mask drops the file type bits and leaves the permissions: access for the owner alone.
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    EXPECT_TRUE(os::CreateFolders(deep)); // existing is fine
    std::ofstream(folder / "file") << "x";
    // A regular file stands where a parent folder is needed, so creation must report failure.
    EXPECT_FALSE(os::CreateFolders(folder / "file/sub"));
}
