/*
 * Tests how the PDF profile is kept in the user's registry. Exchange(true) stores the fields of a
 * PrintPdfSettings object and Exchange(false) loads them, while BackupOrRestore keeps a second
 * copy under the Restore key. Passwords are stored sealed, with a key held in a file of its own
 * beside the registry data. Each test first creates a CreatorTestEnvironment, which points the
 * settings folder at a private place, so it starts with no profile.
 */
#include "creator/PrintPdfSettings.h"

#include "platform/registry/Registry.h"
#include "tests/creator/CreatorTestSupport.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

namespace {

// Reads a value directly from the registry, past PrintPdfSettings, so that tests see its stored
// type and bytes. Gives nullopt if either the key or the value is absent.
std::optional<registry::Value> Stored(const char16_t* key, std::u16string_view name)
{
    auto opened = registry::Key::Open(registry::RootKey::CurrentUser, key);
    return opened ? opened->QueryValue(name) : std::nullopt;
}

bool Contains(const std::vector<uint8_t>& bytes, const std::string& text)
{
    return std::search(bytes.begin(), bytes.end(), text.begin(), text.end()) != bytes.end();
}

} // namespace

TEST(PrintPdfSettings, FreshUserGetsEveryDefault)
{
    CreatorTestEnvironment env;
    PrintPdfSettings settings;
    // The result is false because no profile is stored yet; the fields must hold their defaults
    // all the same.
    EXPECT_FALSE(settings.Exchange(false));
    const PdfSecuritySettings& s = settings.m_security;
    const PdfAdvancedSettings& a = settings.m_advanced;
    EXPECT_TRUE(settings.m_description.Title.empty() && settings.m_description.Author.empty()
                && settings.m_description.Subject.empty() && settings.m_description.Keywords.empty());
    for (int value : {s.Commenting, s.ContentCopyingOrExtraction, s.DocumentAssembly, s.ModifyDoc, s.Printing,
                      s.FormFieldFillInOrSigning})
        EXPECT_EQ(value, 1);
    // The sum stands for three separate checks: with no negative values it is zero only if each of
    // them is zero.
    EXPECT_EQ(s.ReqPasswd1 + s.ReqPasswd2 + s.EncryptLevel, 0);
    EXPECT_TRUE(s.Passwd1.empty() && s.Passwd2.empty());
    EXPECT_EQ(a.DocumentCompression, 1);
    EXPECT_EQ(a.ImagesCompression, 0);
    EXPECT_EQ(a.JpegQuality, 80);
    EXPECT_EQ(a.PageLayout, 1);
    EXPECT_EQ(a.PageMode + a.PdfVersion + a.AlternateEmfRendering, 0);
}

TEST(PrintPdfSettings, EveryValueRoundTripsWithItsType)
{
    CreatorTestEnvironment env;
    PrintPdfSettings settings;
    // The fields are filled by position: author, keywords, subject, title. Changing their order in
    // the struct would silently swap them here.
    settings.m_description = {u"Ann", u"k1\r\nk2", u"Sub", u"T\u00eftle"};
    settings.m_security.Printing = 0;
    settings.m_security.ReqPasswd1 = 1;
    settings.m_security.EncryptLevel = 3;
    settings.m_security.Passwd1 = "open sesame";
    // The byte E9 alone is not valid UTF-8, so this shows that a password travels as raw bytes and
    // not as converted text.
    settings.m_security.Passwd2 = "owner\xE9";
    settings.m_advanced.JpegQuality = 65;
    settings.m_advanced.PageMode = 3;
    ASSERT_TRUE(settings.Exchange(true));

    // A second object is used so that the values can only come from the store, not from memory.
    PrintPdfSettings loaded;
    ASSERT_TRUE(loaded.Exchange(false));
    EXPECT_EQ(loaded.m_description.Keywords, u"k1\r\nk2");
    EXPECT_EQ(loaded.m_description.Title, u"T\u00eftle");
    EXPECT_EQ(loaded.m_security.Printing, 0);
    EXPECT_EQ(loaded.m_security.ReqPasswd1, 1);
    EXPECT_EQ(loaded.m_security.EncryptLevel, 3);
    EXPECT_EQ(loaded.m_security.Passwd1, "open sesame");
    EXPECT_EQ(loaded.m_security.Passwd2, "owner\xE9");
    EXPECT_EQ(loaded.m_advanced.JpegQuality, 65);
    EXPECT_EQ(loaded.m_advanced.PageMode, 3);

    const char16_t* key = PrintPdfSettings::GetProfilesKey();
    // Value names and types are part of the stored format. Some names carry the prefix "[0] " and
    // others, such as Printing, do not, so a change to either would lose profiles already saved.
    EXPECT_EQ(Stored(key, u"[0] Author")->type, registry::REG_SZ);
    EXPECT_EQ(Stored(key, u"Printing")->type, registry::REG_DWORD);
    EXPECT_EQ(Stored(key, u"[0] JPEG Quality")->type, registry::REG_DWORD);
    EXPECT_EQ(Stored(key, u"Passwd1")->type, registry::REG_BINARY);
}

TEST(PrintPdfSettings, PasswordsAreSealedWithThePrivateUserKey)
{
    CreatorTestEnvironment env;
    PrintPdfSettings settings;
    const std::string longPassword(40, 'p');
    settings.m_security.Passwd1 = longPassword;
    ASSERT_TRUE(settings.Exchange(true));
    auto first = Stored(PrintPdfSettings::GetProfilesKey(), u"Passwd1");
    ASSERT_TRUE(first);
    // Searching for a short piece of the password also finds a copy that is cut or split up.
    EXPECT_FALSE(Contains(first->data, "pppp"));
    ASSERT_TRUE(settings.Exchange(true));
    auto second = Stored(PrintPdfSettings::GetProfilesKey(), u"Passwd1");
    EXPECT_NE(first->data, second->data); // a fresh nonce for every save

    // Nothing in the registry file nor anywhere in the settings folder holds the password.
    for (const auto& entry : std::filesystem::recursive_directory_iterator(env.ConfigFolder())) {
        if (!entry.is_regular_file())
            continue;
        std::ifstream in(entry.path(), std::ios::binary);
        std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        EXPECT_EQ(content.find("pppp"), std::string::npos) << entry.path();
    }
    struct stat info {};
    // No step of the test makes this file, so it was created by the save above. Only its owner may
    // read or write it.
    ASSERT_EQ(::stat((env.ConfigFolder() + "/brenvik/profile-secret.key").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);

    PrintPdfSettings loaded;
    ASSERT_TRUE(loaded.Exchange(false));
    EXPECT_EQ(loaded.m_security.Passwd1, longPassword); // not cut to 31 characters

    settings.m_security.Passwd1 = std::string(300, 'x');
    ASSERT_TRUE(settings.Exchange(true));
    // The limit shows in the object that was saved, not just in the store, so after a save the
    // field holds the shortened password.
    EXPECT_EQ(settings.m_security.Passwd1.size(), kMaxProfilePasswordBytes);
}

TEST(PrintPdfSettings, ForeignOrDamagedPasswordValuesAreIgnored)
{
    CreatorTestEnvironment env;
    PrintPdfSettings settings;
    settings.m_security.Passwd1 = "secret";
    ASSERT_TRUE(settings.Exchange(true));
    auto key = registry::Key::Open(registry::RootKey::CurrentUser, PrintPdfSettings::GetProfilesKey());
    ASSERT_TRUE(key);
    // Kept as a good sample, from which the cases below build their damaged or misplaced values.
    std::vector<uint8_t> sealed = key->QueryValue(u"Passwd1")->data;

    struct Case {
        const char* what;
        std::function<void()> change;
    };
    // The cases run in order on the same registry key, and each sets up the values it needs. The
    // one that deletes the key file has to stay last, since without that file no sealed value
    // could be opened in a later case.
    const Case cases[] = {
        {"63 bytes", [&] { key->SetValue(u"Passwd1", registry::REG_BINARY, std::vector<uint8_t>(63, 1)); }},
        {"REG_SZ", [&] { key->SetString(u"Passwd1", u"secret"); }},
        {"one byte changed", [&] {
             auto changed = sealed;
             // Flipping a single bit must be noticed; the value is refused as a whole instead of
             // giving a slightly different password.
             changed[20] ^= 1;
             key->SetValue(u"Passwd1", registry::REG_BINARY, changed);
         }},
        {"moved from Passwd2", [&] {
             key->SetValue(u"Passwd1", registry::REG_BINARY, std::vector<uint8_t>());
             // The bytes sealed as Passwd1 are put under Passwd2 and must not open there, so a
             // sealed value is bound to the name it was made for.
             key->SetValue(u"Passwd2", registry::REG_BINARY, sealed);
         }},
        {"key file gone", [&] {
             // Puts the good value back, so that the missing key file is the only thing wrong.
             key->SetValue(u"Passwd1", registry::REG_BINARY, sealed);
             std::filesystem::remove(env.ConfigFolder() + "/brenvik/profile-secret.key");
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.change();
        PrintPdfSettings loaded;
        // The marker tells an ignored value from one that was loaded as empty: a field whose
        // stored value is refused keeps what it held.
        loaded.m_security.Passwd1 = "before";
        loaded.m_security.Passwd2 = "before";
        // One bad password does not make the load fail, so the rest of the profile stays usable.
        ASSERT_TRUE(loaded.Exchange(false));
        EXPECT_EQ(loaded.m_security.Passwd1, "before");
        if (std::string(c.what) == "moved from Passwd2") {
            EXPECT_EQ(loaded.m_security.Passwd2, "before");
        }
    }
}

TEST(PrintPdfSettings, UnsafeKeyFileIsNeverUsed)
{
    CreatorTestEnvironment env;
    // The folder is made by hand because the key file has to be in place before the settings code
    // first looks for it.
    std::filesystem::create_directories(env.ConfigFolder() + "/brenvik");
    const std::string keyPath = env.ConfigFolder() + "/brenvik/profile-secret.key";
    std::ofstream(keyPath) << std::string(32, 'k');
    ::chmod(keyPath.c_str(), 0644); // readable by others
    PrintPdfSettings settings;
    settings.m_security.Passwd1 = "secret";
    // The save still reports success. Only the password is left out, rather than being sealed with
    // a key that others can read.
    ASSERT_TRUE(settings.Exchange(true));
    EXPECT_FALSE(Stored(PrintPdfSettings::GetProfilesKey(), u"Passwd1").has_value());

    // The old file has to go first, as a link cannot be created over an existing path.
    std::filesystem::remove(keyPath);
    // The link points to a file that does not exist. Code that followed it while creating a key
    // would make that file, which the last check of this test would reveal.
    std::filesystem::create_symlink(env.Folder() / "elsewhere", keyPath);
    ASSERT_TRUE(settings.Exchange(true));
    EXPECT_FALSE(Stored(PrintPdfSettings::GetProfilesKey(), u"Passwd1").has_value());
    EXPECT_FALSE(std::filesystem::exists(env.Folder() / "elsewhere"));
}

TEST(PrintPdfSettings, RestoreCopiesTheSavedProfileBackOnce)
{
    CreatorTestEnvironment env;
    PrintPdfSettings profile;
    profile.m_description.Title = u"kept";
    ASSERT_TRUE(profile.Exchange(true));

    PrintPdfSettings restorer;
    restorer.BackupOrRestore(false); // no Restore key: nothing happens
    PrintPdfSettings loaded;
    ASSERT_TRUE(loaded.Exchange(false));
    EXPECT_EQ(loaded.m_description.Title, u"kept");

    PrintPdfSettings backup;
    // The backup object was never loaded, yet the title "kept" comes back later. The copy is
    // therefore taken from the stored profile, not from the object's own fields.
    backup.BackupOrRestore(true);
    profile.m_description.Title = u"changed";
    // This password is set only after the backup, so the restore has to remove it again and not
    // merely overwrite the values it knows.
    profile.m_security.Passwd2 = "pw";
    ASSERT_TRUE(profile.Exchange(true));

    PrintPdfSettings restore;
    restore.BackupOrRestore(false);
    PrintPdfSettings after;
    ASSERT_TRUE(after.Exchange(false));
    EXPECT_EQ(after.m_description.Title, u"kept");
    EXPECT_EQ(after.m_security.Passwd2, "");
    // The restore deletes its copy. A second call would find no Restore key and so could not undo
    // changes made since.
    EXPECT_FALSE(registry::Key::Open(registry::RootKey::CurrentUser, PrintPdfSettings::GetRestoreKey()).has_value());
}
