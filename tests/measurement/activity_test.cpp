// The one activity state: what it tells the entry points, and the work it
// holds until nothing is under way.

#include "../support/event_pump.h"
#include "Activity.h"
#include "OperatorWait.h"

#include <QCoreApplication>
#include <gtest/gtest.h>
#include <string>
#include <vector>

TEST(Activity, WorkHeldUntilIdleRunsOnceEveryActivityHasEnded) {
    using Lines = std::vector<std::string>;
    Lines done;
    Activity::WhenIdle([&] { done.push_back("at once"); });
    EXPECT_EQ(done, Lines{"at once"});
    {
        const Activity::Scope run(Activity::Kind::Running);
        EXPECT_FALSE(Activity::MayBegin());
        EXPECT_EQ(Activity::Refusal("start"), "start refused: a measurement is still running");
        Activity::WhenIdle([&] { done.push_back("after the run"); });
    }
    EXPECT_EQ(done.size(), 1u) << "not from inside the handler that held the run";
    {
        // Another action begun before the event loop came round holds it
        // again, through the events that run inside it.
        const Activity::Scope discovering(Activity::Kind::Discovering);
        EXPECT_EQ(Activity::Refusal("setup"),
                  "setup refused: the instrument discovery is still running");
        QCoreApplication::processEvents();
        EXPECT_EQ(done.size(), 1u);
    }
    EXPECT_TRUE(PumpUntil([&] { return done.size() == 2; }));
    EXPECT_EQ(done, (Lines{"at once", "after the run"}));

    // Once the exit has been asked for, nothing begins any more.
    Activity::AskExit();
    EXPECT_TRUE(Activity::Idle());
    EXPECT_FALSE(Activity::MayBegin());
    EXPECT_EQ(Activity::Refusal("START"), "START refused: the program is ending");
    Activity::ForgetExit();
    EXPECT_TRUE(Activity::MayBegin());
    EXPECT_EQ(Activity::Refusal("start"), "");
}

// A window that waits for the operator is under way of its own when nothing
// else is, and part of the action that opened it otherwise.
TEST(Activity, AWindowWaitingForTheOperatorCountsOnlyOutsideAnAction) {
    bool done = false;
    {
        const OperatorWait::Scope asking;
        EXPECT_EQ(Activity::Current(), Activity::Kind::AwaitingAnswer);
        EXPECT_FALSE(Activity::MayBegin());
        EXPECT_EQ(Activity::Refusal("start"),
                  "start refused: a window still waits for the operator's answer");
        Activity::WhenIdle([&] { done = true; });
    }
    EXPECT_TRUE(Activity::Idle());
    EXPECT_TRUE(PumpUntil([&] { return done; }));
    {
        const Activity::Scope run(Activity::Kind::Running);
        const OperatorWait::Scope asking;
        EXPECT_EQ(Activity::Current(), Activity::Kind::Running);
    }
    EXPECT_TRUE(Activity::Idle());
}
