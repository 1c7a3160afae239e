/*
 * Runs the conversion settings through their life: defaults, saving and loading by stored names,
 * the format page and setting single values by name. Tests that touch the store first create a
 * ScopedConfigHome, so each starts without saved settings. DOC and RTF work on one shared block,
 * while EPUB and MOBI have separate blocks whose stored values bear the same names. That is why
 * several checks change one block and then look at the other.
 */
#include "engine/ConversionSettings.h"

#include "foundation/CRegistryHelper.h"
#include "tests/engine/EngineTestSupport.h"

#include <gtest/gtest.h>

TEST(ConversionSettings, FirstRunHasTheDefaultsAndEpub)
{
    ScopedConfigHome home;
    ConversionSettings settings;
    EXPECT_FALSE(settings.Exchange(false)); // no key yet
    EXPECT_EQ(settings.m_outputFormat, OF_EPUB);
    EXPECT_EQ(settings.GetExtension(), u".epub");
    EXPECT_EQ(settings.m_rtf.exportOption, 1);
    EXPECT_EQ(settings.m_rtf.show, 0);
    EXPECT_EQ(settings.m_jpeg.level, 6);
    EXPECT_EQ(settings.m_jpeg.resolution, 2);
    EXPECT_EQ(settings.m_tiff.level, 2);
    EXPECT_EQ(settings.m_excel.exportSheet, 1);
    EXPECT_EQ(settings.m_ppt.time, 1);
    EXPECT_EQ(settings.m_epub.keepFormatting, 1);
    EXPECT_EQ(settings.m_mobi.keepHyperlinks, 1);
}

TEST(ConversionSettings, ExtensionTableFollowsTheFormatNumbers)
{
    const std::u16string_view expected[] = {u".doc", u".html", u".rtf", u".txt", u".xls",
                                            u".jpeg", u".tiff", u".ppt", u".epub", u".mobi"};
    for (int format = 0; format < kOutputFormatCount; ++format) {
        SCOPED_TRACE(format);
        EXPECT_EQ(ConversionSettings::GetExtension(format), expected[format]);
    }
    // The table has ten entries, 0 to 9, so 10 is the first number past it and gives an empty
    // text.
    EXPECT_EQ(ConversionSettings::GetExtension(10), u"");
}

TEST(ConversionSettings, SavedRecordLoadsBackWithMobiInItsSubkey)
{
    ScopedConfigHome home;
    ConversionSettings saved;
    saved.m_outputFormat = OF_DOC;
    saved.m_rtf.exportOption = 3;
    saved.m_jpeg.optimized = 1;
    saved.m_epub.author = u"Ada";
    saved.m_mobi.title = u"Mobi title";
    saved.m_mobi.color = 2;
    ASSERT_TRUE(saved.Exchange(true));

    ConversionSettings loaded;
    ASSERT_TRUE(loaded.Exchange(false));
    EXPECT_EQ(loaded.m_outputFormat, OF_DOC);
    EXPECT_EQ(loaded.m_rtf.exportOption, 3);
    EXPECT_EQ(loaded.m_jpeg.optimized, 1);
    EXPECT_EQ(loaded.m_epub.author, u"Ada");
    EXPECT_EQ(loaded.m_epub.color, 0);
    EXPECT_EQ(loaded.m_mobi.title, u"Mobi title");
    EXPECT_EQ(loaded.m_mobi.color, 2);

    // Both book blocks store their colour as "Epub Color"; only the subkey keeps MOBI's 2 from
    // mixing with EPUB's 0, as checked above.
    CRegistryHelper mobi(u"Software\\Brenvik\\Folvane\\Mobi", HKEY_CURRENT_USER, false);
    // Starts at -1, so the 2 expected below can only come from the store.
    int color = -1;
    ASSERT_TRUE(mobi.ExchangeInt(u"Epub Color", color));
    EXPECT_EQ(color, 2);
}

TEST(ConversionSettings, NumberStoredAsTextLoadsAndMissingValuesKeepTheirMember)
{
    ScopedConfigHome home;
    {
        CRegistryHelper key(ConversionSettings::kRegistryKey, HKEY_CURRENT_USER, true);
        std::u16string level = u"7";
        ASSERT_TRUE(key.ExchangeString(u"Jpeg Level", level));
    }
    ConversionSettings settings;
    // 0 differs from the default of 2, so a load that reset missing values to their defaults would
    // fail here.
    settings.m_tiff.level = 0;
    ASSERT_TRUE(settings.Exchange(false));
    EXPECT_EQ(settings.m_jpeg.level, 7);
    EXPECT_EQ(settings.m_tiff.level, 0);
}

TEST(ConversionSettings, BookDetailsFlagIsSharedByEveryCopy)
{
    ConversionSettings first;
    ConversionSettings second = first;
    // The copy holds a pointer to the same flag, so a store through one shows in the other; the
    // MOBI block's flag is separate and stays 1.
    first.m_epub.showBookDetails->store(0);
    EXPECT_EQ(second.m_epub.showBookDetails->load(), 0);
    EXPECT_EQ(second.m_mobi.showBookDetails->load(), 1);
    // Puts 1 back, so that settings sharing this flag later do not find the 0.
    first.m_epub.showBookDetails->store(1);
}

TEST(ConversionSettings, FormatPageShowsOnlyWithItsFlagAndCancelLeavesTheBlock)
{
    int shownFor = -1;
    bool answer = false;
    // The handler changes the block whether it accepts or cancels, so a cancelled edit that leaked
    // would show. It holds references to this test's locals and must be removed before they go.
    ConversionSettings::SetFormatPageHandler([&](int format, ConversionSettings& edited) {
        shownFor = format;
        edited.m_rtf.exportOption = 0;
        return answer;
    });

    ConversionSettings settings;
    settings.m_outputFormat = OF_TXT;
    EXPECT_TRUE(settings.ShowFormatPage());
    EXPECT_EQ(shownFor, -1);

    settings.m_outputFormat = OF_RTF;
    EXPECT_TRUE(settings.ShowFormatPage()); // Show Rtf is off by default
    EXPECT_EQ(shownFor, -1);

    settings.m_rtf.show = 1;
    // The handler ran and set the option to 0 but answered false, so the settings must still hold
    // the default 1.
    EXPECT_FALSE(settings.ShowFormatPage());
    EXPECT_EQ(shownFor, OF_RTF);
    EXPECT_EQ(settings.m_rtf.exportOption, 1);

    answer = true;
    // DOC uses the RTF block, so the show flag set above opens its page too, and the accepted edit
    // lands in m_rtf.
    settings.m_outputFormat = OF_DOC;
    EXPECT_TRUE(settings.ShowFormatPage());
    EXPECT_EQ(shownFor, OF_DOC);
    EXPECT_EQ(settings.m_rtf.exportOption, 0);
    ConversionSettings::SetFormatPageHandler({});
}

TEST(ConversionSettings, SetsValuesOfTheChosenFormatByTheirStoredNames)
{
    ConversionSettings settings;
    settings.m_outputFormat = OF_DOC;
    EXPECT_TRUE(settings.SetValueByName(u"Rtf Export Option", u"2"));
    EXPECT_EQ(settings.m_rtf.exportOption, 2);
    EXPECT_FALSE(settings.SetValueByName(u"Rtf Export Option", u"two"));
    // A name from another format's block is refused while DOC is chosen, even with a valid number.
    EXPECT_FALSE(settings.SetValueByName(u"Epub Color", u"1"));

    settings.m_outputFormat = OF_MOBI;
    EXPECT_TRUE(settings.SetValueByName(u"Epub Color", u"1"));
    EXPECT_TRUE(settings.SetValueByName(u"Epub Title", u"A title"));
    EXPECT_EQ(settings.m_mobi.color, 1);
    EXPECT_EQ(settings.m_epub.color, 0);
    EXPECT_EQ(settings.m_mobi.title, u"A title");
}

TEST(ConversionSettings, ExchangeFunctionsCopyInBothDirections)
{
    std::u16string shown = u"12";
    int stored = 0;
    ExchangeIntText(shown, stored, true);
    EXPECT_EQ(stored, 12);
    // Text that is no number stores 0 and does not keep the earlier 12.
    shown = u"x";
    ExchangeIntText(shown, stored, true);
    EXPECT_EQ(stored, 0);
    stored = -5;
    ExchangeIntText(shown, stored, false);
    EXPECT_EQ(shown, u"-5");

    // Letters outside ASCII show whether the narrow form loses anything on the way there and back.
    std::u16string wide = u"\u00e9t\u00e9";
    std::string narrow;
    ExchangeStringA(wide, narrow, true);
    std::u16string back;
    ExchangeStringA(back, narrow, false);
    EXPECT_EQ(back, wide);
}
