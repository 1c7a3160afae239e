/*
 * Checks which answer MessageBox returns when no window is shown. Answers come either from a
 * ScopedMessageBoxAnswers, which hands out a list and records the requests, or from a presenter
 * installed with SetMessageBoxPresenter. When the list has no answer the box offers, the result is
 * the box's declining answer.
 */
#include "platform/ui/MessageBox.h"

#include <gtest/gtest.h>

using namespace ui;

TEST(MessageBox, WithoutWindowDeclinesWhatTheBoxOffers)
{
    struct Case {
        unsigned type;
        int expected;
    };
    const Case cases[] = {
        {MB_OK, IDOK},
        {MB_OKCANCEL, IDCANCEL},
        {MB_YESNO | MB_ICONQUESTION, IDNO},
        {MB_YESNOCANCEL, IDCANCEL},
        {MB_RETRYCANCEL | MB_ICONEXCLAMATION, IDCANCEL}, // never retries for ever
        {MB_ABORTRETRYIGNORE, IDABORT},
    };
    // Without a list each box gets its declining answer, and the requests are still recorded.
    ScopedMessageBoxAnswers answers;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        EXPECT_EQ(MessageBox(u"question", u"caption", c.type), c.expected);
    }
    EXPECT_EQ(answers.Requests().size(), std::size(cases));
}

TEST(MessageBox, ScriptedAnswersComeInOrderAndAreRecorded)
{
    ScopedMessageBoxAnswers answers({IDRETRY, IDYES, IDOK});
    EXPECT_EQ(MessageBox(u"one", u"", MB_RETRYCANCEL), IDRETRY);
    // An answer the box does not offer falls back to its declining answer.
    EXPECT_EQ(MessageBox(u"two", u"", MB_OKCANCEL), IDCANCEL);
    EXPECT_EQ(MessageBox(u"three", u"", MB_OK), IDOK);
    // This also shows that the IDYES refused by the second box was consumed: had it stayed in the
    // list, this box would offer it and return it.
    EXPECT_EQ(MessageBox(u"four", u"", MB_YESNO), IDNO); // list used up
    const auto requests = answers.Requests();
    ASSERT_EQ(requests.size(), 4u);
    EXPECT_EQ(requests[0].text, u"one");
    EXPECT_EQ(requests[0].caption, u"Folvane"); // the default caption
    EXPECT_EQ(requests[3].type, unsigned(MB_YESNO));
}

TEST(MessageBox, InstalledPresenterAnswers)
{
    struct Presenter : MessageBoxPresenter {
        int Show(const MessageBoxRequest& request) override
        {
            last = request.text;
            return IDYES;
        }
        std::u16string last;
    };
    auto presenter = std::make_shared<Presenter>();
    SetMessageBoxPresenter(presenter);
    EXPECT_EQ(MessageBox(u"Replace?", u"Folvane", MB_YESNO), IDYES);
    EXPECT_EQ(presenter->last, u"Replace?");
    // Removes the presenter again, so the same question now gets IDNO.
    SetMessageBoxPresenter(nullptr);
    ScopedMessageBoxAnswers answers;
    EXPECT_EQ(MessageBox(u"Replace?", u"Folvane", MB_YESNO), IDNO);
}

TEST(MessageBox, ParsesAnswerNames)
{
    EXPECT_EQ(ParseAnswerName(u"Yes"), IDYES);
    EXPECT_EQ(ParseAnswerName(u"RETRY"), IDRETRY);
    EXPECT_EQ(ParseAnswerName(u"cancel"), IDCANCEL);
    // Zero stands for an unknown name; known names match in any letter case.
    EXPECT_EQ(ParseAnswerName(u"maybe"), 0);
    EXPECT_TRUE(IsAnswerOffered(MB_YESNOCANCEL, IDCANCEL));
    EXPECT_FALSE(IsAnswerOffered(MB_YESNO, IDCANCEL));
}
