/*
 * Checks the helper that moves settings between variables and the registry store through one set
 * of Exchange calls, whose direction is fixed by the last constructor argument: true saves, false
 * loads. The fixture points the configuration folder at a temporary one, so a test finds only the
 * keys it made itself. Two tests write values through registry::Key and load them through the
 * helper, which lets them store text and byte patterns that the helper's own saving is not asked
 * to produce here. A load that finds nothing usable has to return false, and the number and string
 * tests also check that the variable keeps its earlier value.
 */
#include "foundation/CRegistryHelper.h"

#include "tests/support/ScopedTempFolder.h"

#include <filesystem>
#include <gtest/gtest.h>

namespace {

constexpr std::u16string_view kKey = u"Software\\Brenvik\\Folvane";

class CRegistryHelperTest : public ::testing::Test {
protected:
    ScopedTempFolder m_folder;
    // Must stay below m_folder: members are initialised in the order they are declared, and this
    // one reads the folder's path. Destruction runs the other way, so the variable is dealt with
    // before the folder object goes.
    ScopedEnvironment m_config {"XDG_CONFIG_HOME", m_folder.Path().string()};
};

} // namespace

TEST_F(CRegistryHelperTest, OneExchangeRoutineSavesAndLoads)
{
    struct Settings {
        int format = 8;
        bool keepImages = true;
        uint32_t quality = 80;
        std::u16string folder = u"/home/ann/Documents";
        uint8_t blob[6] = {1, 2, 3, 4, 5, 6};
    };
    auto exchange = [](CRegistryHelper& reg, Settings& s) {
        bool ok = reg.ExchangeInt(u"Output Format", s.format);
        // The call stands to the left of && so that it runs even after an earlier exchange failed.
        // With ok first, one missing value would skip the rest.
        ok = reg.ExchangeBool(u"Keep Images", s.keepImages) && ok;
        ok = reg.ExchangeDword(u"Quality", s.quality) && ok;
        ok = reg.ExchangeString(u"Output Folder", s.folder) && ok;
        return reg.ExchangeBinary(u"Blob", s.blob, sizeof s.blob) && ok;
    };
    Settings saved;
    // A negative number shows that the sign survives being stored and read back.
    saved.format = -3;
    {
        CRegistryHelper reg(kKey, HKEY_CURRENT_USER, true);
        ASSERT_TRUE(reg.IsOpen());
        EXPECT_TRUE(reg.IsSaving());
        EXPECT_TRUE(exchange(reg, saved));
    }
    Settings loaded;
    // The defaults of Settings equal most of the saved values, so each field is first set to
    // something else. Otherwise a load that did nothing could pass.
    loaded.format = 0;
    loaded.keepImages = false;
    loaded.quality = 0;
    loaded.folder.clear();
    std::fill(std::begin(loaded.blob), std::end(loaded.blob), 0);
    CRegistryHelper reg(kKey, HKEY_CURRENT_USER, false);
    ASSERT_TRUE(reg.IsOpen());
    EXPECT_FALSE(reg.IsSaving());
    EXPECT_TRUE(exchange(reg, loaded));
    EXPECT_EQ(loaded.format, -3);
    EXPECT_TRUE(loaded.keepImages);
    EXPECT_EQ(loaded.quality, 80u);
    EXPECT_EQ(loaded.folder, u"/home/ann/Documents");
    EXPECT_TRUE(std::equal(std::begin(loaded.blob), std::end(loaded.blob), std::begin(saved.blob)));
}

TEST_F(CRegistryHelperTest, NumbersLoadFromDecimalText)
{
    auto key = registry::Key::Create(registry::RootKey::CurrentUser, kKey);
    ASSERT_TRUE(key);
    ASSERT_TRUE(key->SetString(u"Text42", u"42"));
    // A leading blank is skipped and the text after the digits is ignored, so this loads as 7.
    // "x42" has no number at its start and must fail.
    ASSERT_TRUE(key->SetString(u"Padded", u" 7 pages"));
    ASSERT_TRUE(key->SetString(u"Word", u"x42"));
    ASSERT_TRUE(key->SetString(u"Empty", u""));
    // Two bytes are too few for a REG_DWORD, which holds four, so the load has to refuse the
    // value.
    const uint8_t shortDword[] = {1, 2};
    ASSERT_TRUE(key->SetValue(u"Short", registry::REG_DWORD, shortDword));

    CRegistryHelper reg(kKey, HKEY_CURRENT_USER, false);
    int number = -1;
    EXPECT_TRUE(reg.ExchangeInt(u"Text42", number));
    EXPECT_EQ(number, 42);
    EXPECT_TRUE(reg.ExchangeInt(u"Padded", number));
    EXPECT_EQ(number, 7);
    for (const char16_t* name : {u"Word", u"Empty", u"Short", u"Missing"}) {
        // Set again on each turn, so that a failed load which still wrote to the variable is
        // caught for every name.
        number = -1;
        EXPECT_FALSE(reg.ExchangeInt(name, number));
        EXPECT_EQ(number, -1); // unchanged
    }
    bool flag = true;
    EXPECT_FALSE(reg.ExchangeBool(u"Missing", flag));
    EXPECT_TRUE(flag);
}

TEST_F(CRegistryHelperTest, StringsAndBinariesNeedTheirOwnTypeAndSize)
{
    auto key = registry::Key::Create(registry::RootKey::CurrentUser, kKey);
    ASSERT_TRUE(key);
    ASSERT_TRUE(key->SetString(u"Empty", u""));
    ASSERT_TRUE(key->SetDword(u"Number", 5));
    const uint8_t twelve[12] = {};
    ASSERT_TRUE(key->SetValue(u"Twelve", registry::REG_BINARY, twelve));
    // One byte is only half of a UTF-16 unit. The load still succeeds and gives an empty string.
    const uint8_t oneByte[] = {'a'};
    ASSERT_TRUE(key->SetValue(u"OneByte", registry::REG_SZ, oneByte));
    // Two little-endian units, 'a' and 'b', with no closing null: the loaded text must end where
    // the data ends.
    const uint8_t noTerminator[] = {'a', 0, 'b', 0};
    ASSERT_TRUE(key->SetValue(u"NoTerminator", registry::REG_SZ, noTerminator));
    // The units are 'a', null, 'b', null. Reading stops at the first null, so only "a" comes out.
    const uint8_t embeddedNull[] = {'a', 0, 0, 0, 'b', 0, 0, 0};
    ASSERT_TRUE(key->SetValue(u"EmbeddedNull", registry::REG_SZ, embeddedNull));

    CRegistryHelper reg(kKey, HKEY_CURRENT_USER, false);
    std::u16string text = u"unchanged";
    EXPECT_TRUE(reg.ExchangeString(u"Empty", text));
    EXPECT_EQ(text, u"");
    text = u"unchanged";
    EXPECT_FALSE(reg.ExchangeString(u"Number", text));
    EXPECT_EQ(text, u"unchanged");
    EXPECT_TRUE(reg.ExchangeString(u"OneByte", text));
    EXPECT_EQ(text, u"");
    EXPECT_TRUE(reg.ExchangeString(u"NoTerminator", text));
    EXPECT_EQ(text, u"ab");
    EXPECT_TRUE(reg.ExchangeString(u"EmbeddedNull", text));
    EXPECT_EQ(text, u"a");

    // The buffer is larger than the twelve stored bytes, and that alone makes the exchange fail.
    // The exact size below succeeds.
    uint8_t sixteen[16] = {};
    EXPECT_FALSE(reg.ExchangeBinary(u"Twelve", sixteen, sizeof sixteen));
    uint8_t exact[12];
    EXPECT_TRUE(reg.ExchangeBinary(u"Twelve", exact, sizeof exact));
}

TEST_F(CRegistryHelperTest, MissingKeyLoadsNothingAndWritesNothing)
{
    // Nothing has created this key in the fresh folder, and opening it for loading must not create
    // it either.
    CRegistryHelper reg(u"Software\\Brenvik\\Nothing", HKEY_CURRENT_USER, false);
    EXPECT_FALSE(reg.IsOpen());
    int number = 1;
    bool flag = true;
    uint32_t dword = 2;
    std::u16string text = u"t";
    uint8_t blob[2] = {};
    EXPECT_FALSE(reg.ExchangeInt(u"a", number));
    EXPECT_FALSE(reg.ExchangeBool(u"a", flag));
    EXPECT_FALSE(reg.ExchangeDword(u"a", dword));
    EXPECT_FALSE(reg.ExchangeString(u"a", text));
    EXPECT_FALSE(reg.ExchangeBinary(u"a", blob, sizeof blob));
    EXPECT_FALSE(reg.OpenSubKey(u"b").IsOpen());
    EXPECT_EQ(text, u"t");
    // The store would appear under the fixture's folder, so its absence shows that neither the
    // opening nor the failed loads wrote a file.
    EXPECT_FALSE(std::filesystem::exists(m_folder / "brenvik/registry.dat"));
}

TEST_F(CRegistryHelperTest, SubKeysKeepTheDirection)
{
    {
        CRegistryHelper reg(kKey, HKEY_CURRENT_USER, true);
        CRegistryHelper sub = reg.OpenSubKey(u"Epub");
        ASSERT_TRUE(sub.IsOpen());
        EXPECT_TRUE(sub.IsSaving());
        int level = 2;
        EXPECT_TRUE(sub.ExchangeInt(u"Level", level));
    }
    // The parent is a temporary that is destroyed at the end of this statement, so the sub key has
    // to work without it.
    CRegistryHelper sub = CRegistryHelper(kKey, HKEY_CURRENT_USER, false).OpenSubKey(u"Epub");
    ASSERT_TRUE(sub.IsOpen());
    EXPECT_FALSE(sub.IsSaving());
    int level = 0;
    EXPECT_TRUE(sub.ExchangeInt(u"Level", level));
    EXPECT_EQ(level, 2);
}
