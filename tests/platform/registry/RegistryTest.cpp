/*
 * Checks a registry kept in a file, from two sides: most tests go through Key, while one drives
 * SerializeStore and ParseStore directly on bytes. The fixture points XDG_CONFIG_HOME at a
 * temporary folder, so a test's store is absent until its first write. What was written is then
 * checked through a second handle, through the raw bytes of the store file or from a forked
 * process, which shows that changes reach the file and are not just held by the handle that made
 * them.
 */
#include "platform/registry/Registry.h"

#include "platform/registry/RegistryStore.h"
#include "tests/support/ScopedTempFolder.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>

using namespace registry;

namespace {

// The order of the members matters: m_config is initialised from m_folder, so the folder has to be
// declared first. Destruction runs the other way round, and the environment override ends before
// the folder object does.
class RegistryTest : public ::testing::Test {
protected:
    ScopedTempFolder m_folder;
    ScopedEnvironment m_config {"XDG_CONFIG_HOME", m_folder.Path().string()};

    std::string StoreFile() const { return GetStoreFilePath(RootKey::CurrentUser); }

    // A file that cannot be opened yields an empty string, so a missing file shows up as a failed
    // comparison and not as an exception.
    std::string ReadBytes(const std::string& path) const
    {
        std::stringstream bytes;
        bytes << std::ifstream(path, std::ios::binary).rdbuf();
        return bytes.str();
    }
};

// Joins byte pairs with the low byte first, so {'a', 0} becomes u'a'. An odd last byte is dropped,
// and a stored terminating null stays in the result.
std::u16string AsText(const Value& value)
{
    std::u16string text;
    for (size_t i = 0; i + 1 < value.data.size(); i += 2) {
        text += static_cast<char16_t>(value.data[i] | value.data[i + 1] << 8);
    }
    return text;
}

} // namespace

TEST_F(RegistryTest, StoreLivesInTheBrenvikConfigFolder)
{
    EXPECT_EQ(StoreFile(), m_folder / "brenvik/registry.dat");
}

TEST_F(RegistryTest, ValuesSurviveAndKeepTheirTypes)
{
    auto key = Key::Create(RootKey::CurrentUser, u"Software\\Brenvik\\Folvane");
    ASSERT_TRUE(key);
    ASSERT_TRUE(key->SetString(u"OutputFolder", u"/home/ann/Documents"));
    ASSERT_TRUE(key->SetDword(u"OutputFormat", 8));
    const uint8_t blob[] = {1, 2, 3};
    ASSERT_TRUE(key->SetValue(u"Blob", REG_BINARY, blob));

    // The same key in another spelling: forward slashes, other letter case and a trailing
    // separator must all lead to the key created above.
    auto again = Key::Open(RootKey::CurrentUser, u"software/brenvik/FOLVANE/");
    ASSERT_TRUE(again);
    auto folder = again->QueryValue(u"outputfolder");
    ASSERT_TRUE(folder);
    EXPECT_EQ(folder->type, REG_SZ);
    EXPECT_EQ(folder->data.size(), (19u + 1) * 2); // terminating null included
    // c_str() cuts the text at its first null. AsText keeps the stored terminator, so comparing
    // the string itself would set 20 characters against 19.
    EXPECT_EQ(AsText(*folder).c_str(), std::u16string(u"/home/ann/Documents"));
    auto format = again->QueryValue(u"OutputFormat");
    ASSERT_TRUE(format);
    EXPECT_EQ(format->type, REG_DWORD);
    EXPECT_EQ(format->data, (std::vector<uint8_t> {8, 0, 0, 0}));
    EXPECT_EQ(again->QueryValue(u"Blob")->data, (std::vector<uint8_t> {1, 2, 3}));
    EXPECT_FALSE(again->QueryValue(u"Missing"));
    // Names come back in the order and spelling they were written with; sorted, Blob would come
    // first.
    EXPECT_EQ(again->ValueNames(), (std::vector<std::u16string> {u"OutputFolder", u"OutputFormat", u"Blob"}));
}

TEST_F(RegistryTest, OpenFindsOnlyExistingKeysAndTheirParents)
{
    EXPECT_FALSE(Key::Open(RootKey::CurrentUser, u"Software\\Brenvik"));
    EXPECT_FALSE(std::filesystem::exists(StoreFile())); // reading creates nothing
    ASSERT_TRUE(Key::Create(RootKey::CurrentUser, u"Software\\Brenvik\\Folvane"));
    // Only the full path was created, yet its parent can be opened too.
    EXPECT_TRUE(Key::Open(RootKey::CurrentUser, u"Software\\Brenvik"));
    EXPECT_TRUE(Key::Open(RootKey::CurrentUser, u"Software\\Brenvik")->OpenSubKey(u"Folvane"));
    // Folv is a prefix of Folvane but not a whole path component, so matching on the bare string
    // would wrongly succeed here.
    EXPECT_FALSE(Key::Open(RootKey::CurrentUser, u"Software\\Brenvik\\Folv"));
    EXPECT_FALSE(Key::Open(RootKey::LocalMachine, u"Software\\Brenvik\\Folvane"));
}

TEST_F(RegistryTest, DeletesValuesAndKeyTrees)
{
    auto key = Key::Create(RootKey::CurrentUser, u"A\\B");
    ASSERT_TRUE(key);
    ASSERT_TRUE(key->SetDword(u"x", 1));
    ASSERT_TRUE(key->CreateSubKey(u"C")->SetDword(u"y", 2));
    // Value names match regardless of case, so X removes x and the second call finds nothing left
    // to delete.
    EXPECT_TRUE(key->DeleteValue(u"X"));
    EXPECT_FALSE(key->DeleteValue(u"x"));
    EXPECT_TRUE(DeleteKey(RootKey::CurrentUser, u"A\\B"));
    EXPECT_FALSE(Key::Open(RootKey::CurrentUser, u"A\\B\\C"));
    // A was never created by itself. Once A\B and its subkey C are gone, nothing below A is left
    // to make it open.
    EXPECT_FALSE(Key::Open(RootKey::CurrentUser, u"A"));
}

TEST_F(RegistryTest, TwoProcessesWritingOneKeyKeepEveryValue)
{
    // The key has to exist before the fork, because both children use Open, which does not create
    // it.
    ASSERT_TRUE(Key::Create(RootKey::CurrentUser, u"Shared"));
    constexpr int kValuesEach = 40;
    pid_t children[2];
    for (int child = 0; child < 2; ++child) {
        children[child] = ::fork();
        ASSERT_GE(children[child], 0);
        // A child reports through its exit status and leaves with _exit, so it neither runs the
        // parent's checks below nor destroys the fixture the parent still uses.
        if (children[child] == 0) {
            auto key = Key::Open(RootKey::CurrentUser, u"Shared");
            bool ok = key.has_value();
            for (int i = 0; i < kValuesEach && ok; ++i) {
                // The children use distinct names, first0 to first39 and second0 to second39. A
                // writer that saved a stale copy of the store would drop some of the other's
                // values, and the total would fall below 80.
                std::u16string name = child == 0 ? u"first" : u"second";
                for (char c : std::to_string(i)) {
                    name += static_cast<char16_t>(c);
                }
                ok = key->SetDword(name, static_cast<uint32_t>(i));
            }
            ::_exit(ok ? 0 : 1);
        }
    }
    for (pid_t pid : children) {
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    auto key = Key::Open(RootKey::CurrentUser, u"Shared");
    ASSERT_TRUE(key);
    EXPECT_EQ(key->ValueNames().size(), 2u * kValuesEach);
    EXPECT_EQ(key->QueryValue(u"second39")->data, (std::vector<uint8_t> {39, 0, 0, 0}));
    // No temporary file is left behind.
    for (const auto& entry : std::filesystem::directory_iterator(m_folder.Path() / "brenvik")) {
        EXPECT_EQ(entry.path().filename().string().find(".tmp"), std::string::npos) << entry.path();
    }
}

TEST_F(RegistryTest, EveryTruncatedOrAlteredStoreIsRejected)
{
    StoreData data;
    // The map is indexed by the lower-case path and value name, while the entries carry the
    // original spelling.
    data[u"software\\brenvik"].path = u"Software\\Brenvik";
    data[u"software\\brenvik"].values[u"name"] = {u"Name", {REG_SZ, {'a', 0, 0, 0}}, 0};
    const std::vector<uint8_t> bytes = SerializeStore(data);
    ASSERT_TRUE(ParseStore(bytes));
    for (size_t length = 0; length < bytes.size(); ++length) {
        SCOPED_TRACE(length);
        EXPECT_FALSE(ParseStore(std::span(bytes).first(length)));
    }
    for (size_t at = 0; at < bytes.size(); ++at) {
        std::vector<uint8_t> altered = bytes;
        // Flips one bit of a single byte, for example 'a' (0x61) to '!' (0x21). Such a change
        // inside a name or value can still look well formed, so rejecting it takes a check over
        // the contents and not just over the structure.
        altered[at] ^= 0x40;
        SCOPED_TRACE(at);
        EXPECT_FALSE(ParseStore(altered));
    }
}

TEST_F(RegistryTest, CorruptStoreReadsAsMissingAndIsKeptBeforeTheNextWrite)
{
    auto key = Key::Create(RootKey::CurrentUser, u"Software\\Brenvik\\Folvane");
    ASSERT_TRUE(key);
    for (int i = 0; i < 10; ++i) {
        // Building the digit as u'0' + i works for one-digit numbers, which the bound of 10
        // guarantees.
        ASSERT_TRUE(key->SetDword(u"v" + std::u16string(1, static_cast<char16_t>(u'0' + i)), static_cast<uint32_t>(i)));
    }
    const std::string whole = ReadBytes(StoreFile());
    const std::string truncated = whole.substr(0, whole.size() / 2);
    // The unnamed stream is closed at the end of the statement, so the damaged bytes are in the
    // file before the next read.
    std::ofstream(StoreFile(), std::ios::binary | std::ios::trunc) << truncated;

    EXPECT_FALSE(Key::Open(RootKey::CurrentUser, u"Software\\Brenvik\\Folvane"));
    // A handle opened before the damage loses its values as well, which shows that queries go back
    // to the file.
    EXPECT_FALSE(key->QueryValue(u"v1"));
    EXPECT_EQ(ReadBytes(StoreFile()), truncated); // reading never rewrites

    // Writing through the old handle still works: it starts a new store after the damaged bytes
    // have been set aside.
    ASSERT_TRUE(key->SetDword(u"fresh", 5));
    EXPECT_EQ(ReadBytes(StoreFile() + ".corrupt"), truncated);
    EXPECT_EQ(key->QueryValue(u"fresh")->data, (std::vector<uint8_t> {5, 0, 0, 0}));

    // A second damage keeps the first copy and adds another.
    std::ofstream(StoreFile(), std::ios::binary | std::ios::trunc) << "garbage";
    ASSERT_TRUE(key->SetDword(u"again", 6));
    EXPECT_EQ(ReadBytes(StoreFile() + ".corrupt"), truncated);
    EXPECT_EQ(ReadBytes(StoreFile() + ".corrupt-1"), "garbage");
}

TEST_F(RegistryTest, ReadersSeeChangesOfOtherWriters)
{
    auto reader = Key::Create(RootKey::CurrentUser, u"K");
    ASSERT_TRUE(reader);
    ASSERT_TRUE(reader->SetDword(u"n", 1));
    EXPECT_EQ(reader->QueryValue(u"n")->data[0], 1);
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::_exit(Key::Open(RootKey::CurrentUser, u"K")->SetDword(u"n", 2) ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // The reader has already seen 1 through this same handle, so a value remembered from that
    // query would fail here.
    EXPECT_EQ(reader->QueryValue(u"n")->data[0], 2);
}
