/*
 * Calls PageProgressCallback with a receiver that records what reaches it, then checks the
 * recorded texts and steps and the answer, which is true to go on and false once the stop flag is
 * set.
 */
#include "engine/PageProgressCallbackClass.h"

#include "engine/Receiver.h"
#include "engine/StopFlag.h"

#include <gtest/gtest.h>

namespace {

class ProgressReceiver : public Receiver {
public:
    int Receive(int, Sender*) override { return 0; }
    void SetProgress(int page, int total, bool ocr) override { progress.push_back({page, total, ocr}); }
    void SetStatusText(std::u16string_view text) override { statuses.emplace_back(text); }

    struct Step {
        int page;
        int total;
        bool ocr;
    };
    std::vector<Step> progress;
    std::vector<std::u16string> statuses;
};

} // namespace

TEST(PageProgressCallback, ReportsPagesAndOcrPercentages)
{
    ProgressReceiver receiver;
    PageProgressCallbackClass callback(&receiver, u"/docs/report.pdf");
    EXPECT_TRUE(PageProgressCallback(&callback, 3, 10, false));
    EXPECT_TRUE(PageProgressCallback(&callback, 250, 1000, true));
    // The size is asserted, not just expected, because the indexing below would run past the end
    // of a shorter list.
    ASSERT_EQ(receiver.statuses.size(), 2u);
    EXPECT_EQ(receiver.statuses[0], u"Converting page 3/10 of file report.pdf...");
    // 250 of 1000 is 25%; the folder is dropped from the name.
    EXPECT_EQ(receiver.statuses[1], u"Performing OCR. Recognized 25% of report.pdf...");
    ASSERT_EQ(receiver.progress.size(), 2u);
    EXPECT_TRUE(receiver.progress[1].ocr);
    EXPECT_EQ(receiver.progress[1].total, 1000);
}

TEST(PageProgressCallback, AnswersStopOnceTheStopFlagIsSet)
{
    ProgressReceiver receiver;
    PageProgressCallbackClass callback(&receiver, u"a.pdf");
    EXPECT_TRUE(PageProgressCallback(&callback, 2, 10, false));
    GetStopFlag() = true;
    EXPECT_FALSE(PageProgressCallback(&callback, 3, 10, false));
    // Cleared so that the stop does not carry into the next call, which must answer true even
    // without a callback object.
    GetStopFlag() = false;
    EXPECT_TRUE(PageProgressCallback(nullptr, 4, 10, false));
}
