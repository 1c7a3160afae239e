/*
 * Raises two null-string reports with different texts and expects a single message box with the
 * first, so the wording does not matter for suppression.
 */
#include "foundation/ProgramDiagnostics.h"

#include "platform/ui/MessageBox.h"

#include <gtest/gtest.h>

TEST(ProgramDiagnostics, OnlyTheFirstConversionErrorIsShown)
{
    ui::ScopedMessageBoxAnswers answers;
    ReportNullStringOnce(u"NULL string detected (utf8to16)");
    ReportNullStringOnce(u"NULL string detected (utf16to8)");
    const auto requests = answers.Requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].text, u"NULL string detected (utf8to16)");
}
