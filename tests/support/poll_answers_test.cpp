// The hook through which the remote's polls are answered between instrument
// calls: called when installed, never from within itself.

#include "PollAnswers.h"

#include <QScopeGuard>
#include <gtest/gtest.h>

TEST(PollAnswers, AnswerCallsWhatIsInstalledButNeverFromWithinItself) {
    PollAnswers::Answer(); // nothing installed: nothing happens

    int calls = 0;
    // An answer whose reply leads back into Answer, as a sent reply may.
    PollAnswers::SetHook([&calls] {
        if (++calls < 10) PollAnswers::Answer();
    });
    const auto uninstall = qScopeGuard([] { PollAnswers::SetHook({}); });
    PollAnswers::Answer();
    EXPECT_EQ(calls, 1);
    PollAnswers::Answer(); // the next answer is given again
    EXPECT_EQ(calls, 2);

    PollAnswers::SetHook({});
    PollAnswers::Answer();
    EXPECT_EQ(calls, 2);
}
