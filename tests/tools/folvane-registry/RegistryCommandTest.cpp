/*
 * Runs the registry command in-process and checks its exit code and the text it writes to two
 * string streams. The fixture points XDG_CONFIG_HOME at a fresh folder before a test's first
 * command. Later commands read what earlier ones in the same test stored, so the order of the Run
 * calls matters.
 */
#include "tools/folvane-registry/RegistryCommand.h"

#include "platform/registry/Registry.h"
#include "tests/support/ScopedTempFolder.h"

#include <gtest/gtest.h>
#include <sstream>
#include <string>
#include <vector>

using namespace folvane_registry;

namespace {

class RegistryCommandTest : public ::testing::Test {
protected:
    ScopedTempFolder m_folder;
    // Needs the folder's path, so it is declared after it; the variable is then restored before
    // the folder is removed.
    ScopedEnvironment m_config {"XDG_CONFIG_HOME", m_folder.Path().string()};
    std::ostringstream m_out;
    std::ostringstream m_err;

    int Run(std::vector<std::string> args)
    {
        // Emptying both streams first means a check sees the output of the latest command alone.
        m_out.str({});
        m_err.str({});
        return RunRegistryCommand(args, m_out, m_err);
    }
};

constexpr const char* kKey = "Software\\Brenvik\\Folvane";

TEST_F(RegistryCommandTest, SetThenGetEachType)
{
    struct Case {
        std::vector<std::string> set;
        std::string printed;
    };
    // The first text has a space and a two-byte UTF-8 character. 0xFFFFFFFF is the largest 32-bit
    // value and is printed in decimal, whatever base it was typed in.
    const Case cases[] = {
        {{"set", kKey, "CreatorOutputFolder", "/tmp/out dir/\xc3\xa9"}, "/tmp/out dir/\xc3\xa9\n"},
        {{"set", "--dword", kKey, "Format", "7"}, "7\n"},
        {{"set", "--dword", kKey, "Flags", "0xFFFFFFFF"}, "4294967295\n"},
        {{"set", "--binary", kKey, "Blob", "00ff10"}, "00ff10\n"},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(Run(c.set), kExitOk) << m_err.str();
        // The value name is the last argument but one in both forms: with --dword there are five
        // arguments and index 3 is the name, without an option four and index 2.
        EXPECT_EQ(Run({"get", kKey, c.set[c.set.size() - 2]}), kExitOk);
        EXPECT_EQ(m_out.str(), c.printed);
    }
    // The value is really in the store, typed, for the programs to read.
    const auto key = registry::Key::Open(registry::RootKey::CurrentUser, u"Software/Brenvik/Folvane");
    ASSERT_TRUE(key);
    EXPECT_EQ(key->QueryValue(u"Format")->type, registry::REG_DWORD);

    // Without a value name, get prints name=value lines, here in the order in which the values
    // were set.
    EXPECT_EQ(Run({"get", kKey}), kExitOk);
    EXPECT_EQ(m_out.str(), "CreatorOutputFolder=/tmp/out dir/\xc3\xa9\nFormat=7\nFlags=4294967295\nBlob=00ff10\n");
}

TEST_F(RegistryCommandTest, DeleteValueAndKey)
{
    ASSERT_EQ(Run({"set", kKey, "A", "1"}), kExitOk);
    ASSERT_EQ(Run({"set", std::string(kKey) + "\\Sub", "B", "2"}), kExitOk);
    EXPECT_EQ(Run({"delete", kKey, "A"}), kExitOk);
    EXPECT_EQ(Run({"get", kKey, "A"}), kExitMissing);
    EXPECT_EQ(Run({"delete", kKey, "A"}), kExitMissing);
    // Deleting a key two levels above B must take the whole tree below it. A is already gone, so B
    // is what proves it.
    EXPECT_EQ(Run({"delete", "Software\\Brenvik"}), kExitOk);
    EXPECT_EQ(Run({"get", std::string(kKey) + "\\Sub", "B"}), kExitMissing);
}

TEST_F(RegistryCommandTest, MachineRootIsSeparate)
{
    ASSERT_EQ(Run({"--machine", "set", kKey, "A", "m"}), kExitOk);
    EXPECT_EQ(Run({"get", kKey, "A"}), kExitMissing);
    EXPECT_EQ(Run({"--machine", "get", kKey, "A"}), kExitOk);
    EXPECT_EQ(m_out.str(), "m\n");
}

TEST_F(RegistryCommandTest, BadUsageAndValues)
{
    // 4294967296 is one more than 32 bits can hold, "abc" has an odd number of hex digits, and
    // "zz" has none.
    const std::vector<std::vector<std::string>> bad = {
        {},
        {"frobnicate", kKey},
        {"get"},
        {"get", kKey, "A", "B"},
        {"set", kKey, "A"},
        {"set", "--dword", kKey, "A", "12x"},
        {"set", "--dword", kKey, "A", "4294967296"},
        {"set", "--dword", kKey, "A", ""},
        {"set", "--binary", kKey, "A", "abc"},
        {"set", "--binary", kKey, "A", "zz"},
        {"delete"},
    };
    for (const auto& args : bad) {
        EXPECT_EQ(Run(args), kExitUsage) << ::testing::PrintToString(args);
        EXPECT_NE(m_err.str(), "");
    }
    // Nothing half-written by the refused commands.
    EXPECT_EQ(Run({"get", kKey, "A"}), kExitMissing);
}

} // namespace
