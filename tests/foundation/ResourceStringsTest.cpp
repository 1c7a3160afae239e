/*
 * Checks how texts are looked up by number, filled with inserts and shown when an exception is
 * reported. Lookup reads the string table that is currently selected, a state the tests share: the
 * expected texts belong to the Folvane table, so the test that switches to Helper has to switch
 * back. Formatting either returns the finished text or throws FormatError.
 */
#include "foundation/ResourceStrings.h"

#include "platform/ui/MessageBox.h"
#include "resources/StringTable.h"

#include <gtest/gtest.h>

TEST(ResourceStrings, LoadsTextsAndMarksMissingIds)
{
    EXPECT_EQ(LoadResString(51), u"MFC Error:\n%1");
    EXPECT_EQ(LoadResString(42), u"Ready.");
    EXPECT_EQ(LoadResString(9999), u"???");
    // The placeholder for an unknown id has no insert mark, so the argument is simply left unused.
    EXPECT_EQ(FormatResString(9999, u"x"), u"???");
}

TEST(ResourceStrings, FillsNumberedInserts)
{
    struct Case {
        std::u16string actual;
        std::u16string expected;
    };
    // Every pattern is formatted while this array is built, so a FormatError in one of them ends
    // the test before the first comparison.
    const Case cases[] = {
        {FormatResString(18, u"a.pdf"), u"Could not open file a.pdf"},
        {FormatResString(52, 3, 10, u"x.pdf"), u"Converting page 3/10 of file x.pdf..."},
        {FormatResString(53, 25, u"scan.pdf"), u"Performing OCR. Recognized 25% of scan.pdf..."},
        {FormatResString(314, 0), u"0 files converted"},
        {FormatResString(31, u"/tmp/a.doc", u"Writer"),
         u"/tmp/a.doc cannot be overwritten because it is open in another application (is it Writer?). Close this "
         u"application and click Retry."},
        {FormatResString(42), u"Ready."},
        {FormatString(u"%1 %2!d!-%3!d!.pdf", u"Report", 1, 5), u"Report 1-5.pdf"},
        {FormatString(u"%2 before %1", u"one", u"two"), u"two before one"},
        {FormatString(u"%1!04X!|%1!x!|%2!5s!|%2!-5s!|", 255, u"ab"), u"00FF|ff|   ab|ab   |"},
        {FormatString(u"100%% sure%nnext%tcol"), u"100% sure\nnext\tcol"},
        {FormatString(u"kept%0dropped"), u"kept"},
        {FormatString(u"%1", u"50% of %2 and %%"), u"50% of %2 and %%"}, // inserts are not re-read
        {FormatString(u"%1 %10", 1, 2, 3, 4, 5, 6, 7, 8, 9, 10), u"1 10"},
        {FormatString(u""), u""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.expected.begin(), c.expected.end()));
        EXPECT_EQ(c.actual, c.expected);
    }
}

TEST(ResourceStrings, RejectsPatternsTheInsertsCannotFill)
{
    // The four failures in order: an insert number without an argument, text for a number format,
    // a number for a text format, and a format whose closing '!' is absent.
    EXPECT_THROW(FormatString(u"%2", u"only one"), FormatError);
    EXPECT_THROW(FormatString(u"%1!d!", u"text"), FormatError);
    EXPECT_THROW(FormatString(u"%1!s!", 5), FormatError);
    EXPECT_THROW(FormatString(u"%1!d", 5), FormatError);
}

TEST(ResourceStrings, TableIsSortedAndHoldsTheHelperVariant)
{
    const auto table = resources::GetStringTable();
    ASSERT_FALSE(table.empty());
    // Strictly rising ids also rule out duplicates, which a plain sort check would let through.
    for (size_t i = 1; i < table.size(); ++i) {
        EXPECT_LT(table[i - 1].id, table[i].id);
    }
    EXPECT_EQ(LoadResString(313), u"1 file converted");
    resources::SelectStringTable(resources::StringTableKind::Helper);
    EXPECT_EQ(LoadResString(313), u"1 file was converted");
    EXPECT_EQ(LoadResString(314), u"%1!d! files converted");
    // The selection outlives this test, so it is put back for the tests that follow.
    resources::SelectStringTable(resources::StringTableKind::Folvane);
    EXPECT_EQ(LoadResString(313), u"1 file converted");
}

TEST(ResourceStrings, ReportsExceptionsInMessageBoxes)
{
    ui::ScopedMessageBoxAnswers answers;
    ReportStdException(std::runtime_error(""));
    // An exception with an empty message opens no box.
    EXPECT_TRUE(answers.Requests().empty());
    ReportStdException(std::runtime_error("Could not open file 100% broken.pdf"));
    ReportMfcException(u"Out of memory");
    const auto requests = answers.Requests();
    ASSERT_EQ(requests.size(), 2u);
    // The '%' in the message survives, so the exception's text is not read as a pattern.
    EXPECT_EQ(requests[0].text, u"Could not open file 100% broken.pdf");
    EXPECT_EQ(requests[0].type, unsigned(ui::MB_OK));
    EXPECT_EQ(requests[1].text, u"MFC Error:\nOut of memory");
}
