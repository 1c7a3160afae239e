/*
 * Checks how an encrypted PDF gets its password and how long that password is kept. Open runs the
 * callback set on the document, the question reaches the prompt function that ScriptedPrompt has
 * installed, and the answer goes back the same way. The prompt function and the remembered
 * passwords outlive a single document, so ScriptedPrompt clears both when it is destroyed. The
 * tests then compare the questions recorded, the message boxes shown and the result of Open.
 */
#include "engine/PasswordCallbackClass.h"

#include "engine/ConvertPdfTaskList.h"
#include "engine/PDFDocument.h"
#include "engine/PasswordMemory.h"
#include "engine/PdfLibrarySession.h"
#include "engine/Receiver.h"
#include "platform/ui/MessageBox.h"
#include "tests/engine/EngineTestSupport.h"

#include <gtest/gtest.h>

#include <deque>

namespace {

// Answers password questions on the calling thread, as batch mode does.
class DirectReceiver : public Receiver {
public:
    // The question arrives as the sender itself, so its type picks it out and the message number
    // is ignored. Any other sender gets 0.
    int Receive(int, Sender* sender) override
    {
        if (auto* question = dynamic_cast<PasswordCallbackClass*>(sender))
            return question->AskPassword() ? 1 : 0;
        return 0;
    }
};

// Plays the user at the password dialog: gives the scripted answers in order
// (nothing = Cancel) and records the prompts.
class ScriptedPrompt {
public:
    // The installed function holds a pointer to this object, so the object must stay in place and
    // outlive every open that may ask.
    explicit ScriptedPrompt(std::deque<std::optional<std::u16string>> answers) : m_answers(std::move(answers))
    {
        SetPasswordPrompt([this](std::u16string_view prompt) -> std::optional<std::u16string> {
            // Recorded before an answer is looked for, so cancelled questions count too.
            prompts.emplace_back(prompt);
            // A script that has run out cancels, so an unexpected extra question ends the open and
            // shows up in the count.
            if (m_answers.empty())
                return std::nullopt;
            auto answer = m_answers.front();
            m_answers.pop_front();
            return answer;
        });
    }
    // Without the clearing, a later test on the same fixture would open with an old password and
    // its count of questions would be wrong.
    ~ScriptedPrompt()
    {
        SetPasswordPrompt({});
        ForgetPasswords();
    }

    std::vector<std::u16string> prompts;

private:
    std::deque<std::optional<std::u16string>> m_answers;
};

class PasswordTest : public ::testing::Test {
protected:
    // The callback has to be set before Open, because the password is asked for during Open.
    bool OpenEncrypted(PDFDocument& document)
    {
        document.SetPasswordCallback(ConvertPasswordCallback, &m_receiver);
        return document.Open(ToU16(EngineFixture("user-and-owner.pdf")));
    }

    // Documents are locals of the test bodies, so they are destroyed before this session ends.
    PdfLibrarySession m_session;
    DirectReceiver m_receiver;
    ui::ScopedMessageBoxAnswers m_boxes;
};

} // namespace

TEST_F(PasswordTest, UserAndOwnerPasswordsBothOpenTheFile)
{
    for (const char16_t* password : {u"user", u"owner"}) {
        SCOPED_TRACE(std::string(password, password + 4).c_str());
        // Created anew in each round: its destructor forgets "user", so the round with "owner" has
        // to ask again.
        ScriptedPrompt prompt({std::u16string(password)});
        PDFDocument document;
        ASSERT_TRUE(OpenEncrypted(document));
        EXPECT_EQ(document.GetPageCount(), 2);
        ASSERT_EQ(prompt.prompts.size(), 1u);
        EXPECT_EQ(prompt.prompts[0], u"File \"user-and-owner.pdf\" is password protected.");
    }
    EXPECT_TRUE(m_boxes.Requests().empty());
}

TEST_F(PasswordTest, ThreeWrongPasswordsEndWithOneMessageAndNoDocument)
{
    // The fourth answer is correct but must stay unused. A fourth question would open the file, so
    // this pins the limit at three.
    ScriptedPrompt prompt({u"a", u"b", u"c", u"user"});
    PDFDocument document;
    EXPECT_FALSE(OpenEncrypted(document));
    EXPECT_EQ(prompt.prompts.size(), 3u);
    ASSERT_EQ(m_boxes.Requests().size(), 1u);
    EXPECT_EQ(m_boxes.Requests()[0].text, u"Could not open file user-and-owner.pdf");
    // A document that failed to open reports -1 pages, not 0.
    EXPECT_EQ(document.GetPageCount(), -1);
}

TEST_F(PasswordTest, CancelEndsTheQuestionsAtOnce)
{
    ScriptedPrompt prompt({std::nullopt});
    PDFDocument document;
    EXPECT_FALSE(OpenEncrypted(document));
    EXPECT_EQ(prompt.prompts.size(), 1u);
    // Cancel is the user's own choice and gets no message, unlike three wrong passwords.
    EXPECT_TRUE(m_boxes.Requests().empty());
}

TEST_F(PasswordTest, EmptyUserPasswordOpensWithoutAQuestion)
{
    // With no answers scripted, any question would be cancelled as well as recorded.
    ScriptedPrompt prompt({});
    PDFDocument document;
    document.SetPasswordCallback(ConvertPasswordCallback, &m_receiver);
    ASSERT_TRUE(document.Open(ToU16(EngineFixture("owner-only.pdf"))));
    EXPECT_TRUE(prompt.prompts.empty());
}

TEST_F(PasswordTest, WithoutACallbackAnEncryptedFileStaysClosed)
{
    PDFDocument document;
    EXPECT_FALSE(document.Open(ToU16(EngineFixture("user-and-owner.pdf"))));
}

TEST_F(PasswordTest, OnlyThePasswordThatOpenedTheFileIsRemembered)
{
    ScriptedPrompt prompt({u"wrong", u"user"});
    const std::u16string path = ToU16(EngineFixture("user-and-owner.pdf"));
    // Two tasks on one encrypted file: the second opens with the remembered password.
    ScopedTempFolder outputs;
    ConversionSettings settings;
    settings.m_outputFormat = OF_TXT;
    ConvertPdfTaskList list({path, path}, {}, ToU16(outputs.Path()), false, settings, &m_receiver);
    list.Run();
    // The first task uses up both answers. Had "user" not been remembered, the second task would
    // have asked a third time and been cancelled.
    EXPECT_EQ(prompt.prompts.size(), 2u);

    EXPECT_EQ(AskPasswordCached(path, {}), u"user");
    // The count is still 2, so "user" came from memory and not from a new question.
    EXPECT_EQ(prompt.prompts.size(), 2u);
}

TEST_F(PasswordTest, AWrongAnswerIsNotRememberedWhenTheOpenFails)
{
    ScriptedPrompt prompt({u"x", u"y", u"z"});
    const std::u16string path = ToU16(EngineFixture("user-and-owner.pdf"));
    ScopedTempFolder outputs;
    ConvertPdfTaskList list({path}, {}, ToU16(outputs.Path()), false, ConversionSettings(), &m_receiver);
    list.Run();
    EXPECT_EQ(prompt.prompts.size(), 3u);
    // Committing after the failed open must not keep the last refused answer, "z". The lookup
    // below therefore asks again, which makes 3 + 1 = 4 questions.
    CommitPendingPassword(path);
    EXPECT_EQ(AskPasswordCached(path, {}), u""); // asked again, and cancelled
    EXPECT_EQ(prompt.prompts.size(), 4u);
}

TEST_F(PasswordTest, LatinPasswordOpensAnOlderEncryptedFile)
{
    // The letter ä is the single byte 0xE4 in Latin-1 but two bytes in UTF-8, so the conversion
    // from UTF-16 matters here.
    ScriptedPrompt prompt({u"p\u00e4sswort"});
    PDFDocument document;
    document.SetPasswordCallback(ConvertPasswordCallback, &m_receiver);
    ASSERT_TRUE(document.Open(ToU16(EngineFixture("latin-password-rc4.pdf"))));
    EXPECT_EQ(prompt.prompts.size(), 1u);
}

TEST_F(PasswordTest, AQuestionAfterAWrongPasswordSaysSo)
{
    ScriptedPrompt prompt({u"wrong", u"user"});
    PDFDocument document;
    ASSERT_TRUE(OpenEncrypted(document));
    ASSERT_EQ(prompt.prompts.size(), 2u);
    EXPECT_EQ(prompt.prompts[0], u"File \"user-and-owner.pdf\" is password protected.");
    EXPECT_EQ(prompt.prompts[1],
              u"The password is not correct. Please try again.\nFile \"user-and-owner.pdf\" is password protected.");
}

// Adding a file and showing its preview open it on the window's own thread, each with
// a document of its own: the password that opened it the first time serves the others.
TEST_F(PasswordTest, EveryOpenOfAFileAfterTheFirstUsesItsPassword)
{
    ScriptedPrompt prompt({u"user", u"user"});
    for (int open = 0; open < 3; ++open) {
        // A new document in each round, so the password cannot come from the document's own state.
        // Without the memory, the third open would find the script empty and fail.
        PDFDocument document;
        document.SetPasswordCallback(PreviewPasswordCallback, nullptr);
        ASSERT_TRUE(document.Open(ToU16(EngineFixture("user-and-owner.pdf")))) << open;
    }
    EXPECT_EQ(prompt.prompts.size(), 1u);
}

// A remembered password the file refuses (the file was replaced by one with another
// password) is not offered again: the question comes, with the hint.
TEST_F(PasswordTest, ARememberedPasswordTheFileRefusesIsAskedAgain)
{
    ScopedTempFolder folder;
    const std::filesystem::path file = folder.Path() / "locked.pdf";
    // Works on a copy because the file is overwritten later under the same path, the key by which
    // passwords are looked up.
    std::filesystem::copy_file(EngineFixture("user-and-owner.pdf"), file);
    const std::u16string path = ToU16(file);
    ScriptedPrompt prompt({u"user", u"p\u00e4sswort"});
    {
        // The inner block ends this document before the file it opened is replaced.
        PDFDocument document;
        document.SetPasswordCallback(ConvertPasswordCallback, &m_receiver);
        ASSERT_TRUE(document.Open(path));
    }
    std::filesystem::copy_file(EngineFixture("latin-password-rc4.pdf"), file,
                               std::filesystem::copy_options::overwrite_existing);
    PDFDocument document;
    document.SetPasswordCallback(ConvertPasswordCallback, &m_receiver);
    ASSERT_TRUE(document.Open(path));
    // One question belongs to each version of the file. Trying the remembered "user" on the second
    // costs no question but counts as a wrong password, so the hint appears at once.
    ASSERT_EQ(prompt.prompts.size(), 2u);
    EXPECT_EQ(prompt.prompts[1], u"The password is not correct. Please try again.\nFile \"locked.pdf\" is password protected.");
}
