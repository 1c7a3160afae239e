/*
 * Checks the two ways a worker thread reaches the UI thread: calls posted or sent to a receiver,
 * and message boxes asked for by the worker. The test's own thread is the UI thread, so it has to
 * keep processing events in WaitUntil while the worker waits for an answer. Joining the worker
 * before that would block both threads.
 */
#include "ui/UiThread.h"

#include "platform/ui/MessageBox.h"
#include "ui/QtMessageBoxPresenter.h"
#include "tests/ui/UiTestSupport.h"

#include <QMessageBox>
#include <QPushButton>

#include <atomic>
#include <thread>
#include <vector>

TEST(UiThread, SendRunsOnTheUiThreadWhileTheWorkerWaitsAndPostsKeepTheirOrder)
{
    QObject receiver;
    std::vector<int> seen;
    // Only this flag is read while the worker runs, so it is atomic; the plain variables are read
    // after join().
    std::atomic<bool> workerDone = false;
    Qt::HANDLE uiThread = QThread::currentThreadId();
    Qt::HANDLE ranOn = nullptr;
    int answer = 0;
    std::thread worker([&]() {
        for (int i = 0; i < 5; ++i)
            PostToUiThread(&receiver, [&seen, i]() { seen.push_back(i); });
        // The send runs after the posts queued before it, and the worker gets its result.
        answer = SendToUiThread(&receiver, [&]() {
            ranOn = QThread::currentThreadId();
            // All five posts have run by now, so the result is 5 + 100 = 105, which proves the
            // order and the way back together.
            return static_cast<int>(seen.size()) + 100;
        });
        workerDone = true;
    });
    ASSERT_TRUE(WaitUntil([&]() { return workerDone.load(); }));
    worker.join();
    EXPECT_EQ(ranOn, uiThread);
    EXPECT_EQ(answer, 105);
    EXPECT_EQ(seen, (std::vector<int> {0, 1, 2, 3, 4}));
    // On the UI thread itself the call runs directly.
    EXPECT_EQ(SendToUiThread(&receiver, []() { return 7; }), 7);
}

TEST(QtMessageBoxPresenter, AWorkersQuestionIsAnsweredInAWindowOnTheUiThread)
{
    QtMessageBoxPresenter::Install();
    struct Case {
        unsigned type;
        QMessageBox::StandardButton click; // NoButton: close with Escape
        int expected;
    };
    const Case cases[] = {
        {ui::MB_YESNO | ui::MB_ICONEXCLAMATION, QMessageBox::Yes, ui::IDYES},
        {ui::MB_YESNO, QMessageBox::No, ui::IDNO},
        {ui::MB_RETRYCANCEL | ui::MB_ICONERROR, QMessageBox::Retry, ui::IDRETRY},
        {ui::MB_YESNOCANCEL, QMessageBox::NoButton, ui::IDCANCEL},
        {ui::MB_OK, QMessageBox::NoButton, ui::IDOK},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        // Zero means no answer yet; the wait below ends when the worker stores another value.
        std::atomic<int> answer = 0;
        QString shownText;
        Qt::HANDLE shownOn = nullptr;
        auto* watcher = WhenShown::Watch<QMessageBox>([&](QMessageBox* box) {
            shownText = box->text();
            shownOn = QThread::currentThreadId();
            // Escape picks the box's way out: Cancel for yes/no/cancel, OK where that is the only
            // button.
            if (c.click == QMessageBox::NoButton)
                QTest::keyClick(box, Qt::Key_Escape);
            else
                box->button(c.click)->click();
        });
        std::thread worker([&]() { answer = ui::MessageBox(u"Replace \u00e9t\u00e9.doc?", u"Folvane", c.type); });
        EXPECT_TRUE(WaitUntil([&]() { return answer.load() != 0; }));
        worker.join();
        // The watcher holds references to this round's locals and would also act on the next box,
        // so it goes before the next case.
        delete watcher;
        EXPECT_EQ(answer.load(), c.expected);
        EXPECT_EQ(shownText, QString::fromUtf8("Replace \xC3\xA9t\xC3\xA9.doc?"));
        EXPECT_EQ(shownOn, QThread::currentThreadId());
    }
    ui::SetMessageBoxPresenter(nullptr);
}
