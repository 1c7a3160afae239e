// The password question of the window, driven as a user drives it: OK on an empty entry
// is refused with a message and the dialog stays open for the password.

#include "tests/ui/UiTestSupport.h"
#include "platform/ui/MessageBox.h"
#include "ui/QtPasswordPrompt.h"

#include <QDialogButtonBox>
#include <QInputDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

// The flag, the prompt and the round counter live outside the lambda because the dialog may be
// gone by the time the checks below read them.
TEST(CDialogPassword, OkWithAnEmptyPasswordAsksForOneAndKeepsTheDialogOpen)
{
    ui::SetMessageBoxPresenter(nullptr);
    ui::ScopedMessageBoxAnswers boxes;
    int round = 0;
    bool openAfterEmptyOk = false;
    QString prompt;
    // The watcher has to exist before AskPasswordInWindow is called: that call comes back once the
    // dialog has been answered, and this lambda is what answers it.
    std::unique_ptr<WhenShown> user(WhenShown::Watch<QInputDialog>([&](QInputDialog* dialog) {
        auto* edit = dialog->findChild<QLineEdit*>();
        auto* buttons = dialog->findChild<QDialogButtonBox*>();
        ASSERT_NE(edit, nullptr);
        ASSERT_NE(buttons, nullptr);
        EXPECT_EQ(edit->echoMode(), QLineEdit::Password);
        QPushButton* ok = buttons->button(QDialogButtonBox::Ok);
        // Counting rounds tells a dialog that stayed open from one that closed and was shown anew.
        // If it stays, round 0 does both the empty OK and the typing. If it closes, round 0
        // returns early with openAfterEmptyOk false, and a second dialog would get its password in
        // round 1.
        if (round++ == 0) {
            prompt = dialog->labelText();
            edit->clear();
            QTest::mouseClick(ok, Qt::LeftButton);
            openAfterEmptyOk = dialog->isVisible();
            if (!openAfterEmptyOk)
                return;
        }
        QTest::keyClicks(edit, QStringLiteral("secret"));
        QTest::mouseClick(ok, Qt::LeftButton);
    }));
    const std::optional<std::u16string> answer = AskPasswordInWindow(u"File \"locked.pdf\" is password protected.");

    EXPECT_EQ(prompt, QStringLiteral("File \"locked.pdf\" is password protected."));
    EXPECT_TRUE(openAfterEmptyOk);
    // Fatal on purpose, since the next line indexes the first request.
    ASSERT_EQ(boxes.Requests().size(), 1u);
    EXPECT_EQ(boxes.Requests()[0].text, u"Please enter a password.");
    ASSERT_TRUE(answer.has_value());
    EXPECT_EQ(*answer, u"secret");
}

TEST(CDialogPassword, CancelGivesNoPassword)
{
    std::unique_ptr<WhenShown> user(WhenShown::Watch<QInputDialog>([](QInputDialog* dialog) {
        // Text is typed before Cancel, so the missing answer cannot be put down to an empty entry.
        QTest::keyClicks(dialog->findChild<QLineEdit*>(), QStringLiteral("typed"));
        QTest::mouseClick(dialog->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Cancel), Qt::LeftButton);
    }));
    EXPECT_FALSE(AskPasswordInWindow(u"File \"locked.pdf\" is password protected.").has_value());
}

} // namespace
