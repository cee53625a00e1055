/*
 * Drives a scheduler by hand with chosen steps and compares what ran, in which order and with
 * which dt. A frame runs the per-frame updates by ascending priority, then the timers, then the
 * functions queued for the main loop. A timer's first update only starts its clock, so many tests
 * begin with a step of 0 and see timers fire from the second update on. Many tests change the
 * schedule from inside a running callback, which must neither skip nor repeat other entries. Where
 * a callback captures a shared_ptr token, its use count shows when the scheduler frees that
 * callback.
 */
#include "foundation/Scheduler.h"

#include <gtest/gtest.h>

#include <climits>
#include <memory>
#include <string>
#include <vector>

using namespace kite;

namespace {

// A stand-in for a node: something with an update and member callbacks that records calls.
class Target : public Ref {
public:
    // Without a trace the calls are not logged, but update and tick still collect their steps.
    explicit Target(std::vector<std::string>* trace = nullptr, std::string name = "")
        : _trace(trace), _name(std::move(name)) {}

    void update(float dt)
    {
        steps.push_back(dt);
        record("update");
    }
    void tick(float dt)
    {
        steps.push_back(dt);
        record("tick");
    }
    // Leaves steps alone, so a test that schedules both tick and tock can read tick's steps by
    // themselves.
    void tock(float) { record("tock"); }

    std::vector<float> steps;

private:
    void record(const char* what)
    {
        if (_trace) {
            _trace->push_back(_name + "." + what);
        }
    }
    std::vector<std::string>* _trace;
    std::string _name;
};

class SchedulerTest : public testing::Test {
protected:
    void SetUp() override { scheduler = new Scheduler(); }
    // Drops the scheduler while the fixture still exists, since stored callbacks use its trace.
    void TearDown() override { scheduler->release(); }

    // A per-frame update that appends its name to the trace.
    void tracedUpdate(void* target, int priority, const std::string& name)
    {
        // name is captured by value because the parameter is gone by the time the scheduler calls
        // back.
        scheduler->schedulePerFrame([this, name](float) { trace.push_back(name); }, target, priority, false);
    }

    Scheduler* scheduler = nullptr;
    std::vector<std::string> trace;
};

// One row of the table: the timer's settings, the steps fed to update, and the dt values its
// callback must receive in order.
struct TimerCase {
    const char* name;
    float interval;
    // Counts the firings after the first, so 0 fires once and 2 fires three times.
    unsigned int repeat;
    float delay;
    float timeScale;
    std::vector<float> frameSteps;
    std::vector<float> expectedFires;
};

class TimerFiring : public testing::TestWithParam<TimerCase> {};

} // namespace

TEST_P(TimerFiring, FiresWithTheExpectedSteps)
{
    const TimerCase& c = GetParam();
    auto* scheduler = new Scheduler();
    scheduler->setTimeScale(c.timeScale);
    // Only its address matters, as the identity the timer is filed under; its value is not read.
    int target = 0;
    std::vector<float> fires;
    scheduler->schedule([&fires](float dt) { fires.push_back(dt); }, &target, c.interval, c.repeat, c.delay,
                        false, "timer");
    for (float step : c.frameSteps) {
        scheduler->update(step);
    }
    // Exact comparison works because the steps are multiples of 0.25, which floats add without
    // rounding.
    EXPECT_EQ(fires, c.expectedFires);
    scheduler->release();
}

// In OnceAfterOneSecond the 0 step starts the clock, 0.5 + 0.25 + 0.25 reaches 1 and fires, and
// later steps do nothing. DelayThenInterval first fires after 2 s with dt 2, then every second
// with dt 1. In LargeStepFiresSeveralTimes a step of 3.5 fires three times and carries 0.5 over,
// which the next 0.5 completes. A zero interval passes on the step itself after scaling, so 2 at
// half speed arrives as 1.
INSTANTIATE_TEST_SUITE_P(
    Scheduler, TimerFiring,
    testing::Values(
        // The first update only starts the clock.
        TimerCase{"OnceAfterOneSecond", 1.f, 0, 0.f, 1.f, {0.f, 0.5f, 0.25f, 0.25f, 1.f, 1.f}, {1.f}},
        TimerCase{"RepeatTwoFiresThreeTimes", 1.f, 2, 0.f, 1.f, {0.f, 1.f, 1.f, 1.f, 1.f, 1.f}, {1.f, 1.f, 1.f}},
        TimerCase{"DelayThenInterval", 1.f, kRepeatForever, 2.f, 1.f, {0.f, 1.f, 1.f, 1.f, 1.f}, {2.f, 1.f, 1.f}},
        TimerCase{"ZeroIntervalEveryUpdate", 0.f, kRepeatForever, 0.f, 1.f, {0.f, 0.25f, 0.f, 0.5f},
                  {0.25f, 0.f, 0.5f}},
        TimerCase{"LargeStepFiresSeveralTimes", 1.f, kRepeatForever, 0.f, 1.f, {0.f, 3.5f, 0.5f},
                  {1.f, 1.f, 1.f, 1.f}},
        TimerCase{"TimeScaleHalvesSteps", 0.f, kRepeatForever, 0.f, 0.5f, {0.f, 2.f, 1.f}, {1.f, 0.5f}}),
    [](const testing::TestParamInfo<TimerCase>& info) { return std::string(info.param.name); });

TEST_F(SchedulerTest, ExhaustedTimerIsFreedAndItsTargetForgotten)
{
    int target = 0;
    // The stored callback holds a copy, so the use count falls back to 1 only when that callback
    // has been freed.
    auto token = std::make_shared<int>(0);
    int fired = 0;
    scheduler->schedule([token, &fired](float) { ++fired; }, &target, 0.f, 0, 0.f, false, "once");
    scheduler->update(0.f);
    scheduler->update(0.1f);
    EXPECT_EQ(fired, 1);
    EXPECT_EQ(token.use_count(), 1) << "the exhausted timer still holds its callback";

    // A fresh entry for the same target starts paused when asked to, so the old one is gone.
    scheduler->schedule([&fired](float) { ++fired; }, &target, 0.f, kRepeatForever, 0.f, true, "again");
    scheduler->update(0.f);
    scheduler->update(0.1f);
    // Had the old entry for this target survived, its unpaused state would have been kept and
    // fired would have reached 2.
    EXPECT_EQ(fired, 1);
}

TEST_F(SchedulerTest, FrameOrderIsUpdatesByPriorityThenTimersThenQueuedFunctions)
{
    // Only the addresses are used, to give each entry a target of its own.
    int a, b, c, d, e, f;
    scheduler->performFunctionInMainLoop([this] { trace.push_back("function1"); });
    scheduler->schedule([this](float) { trace.push_back("timer"); }, &f, 0.f, kRepeatForever, 0.f, false, "t");
    tracedUpdate(&a, -1, "-1");
    tracedUpdate(&b, 0, "0a");
    tracedUpdate(&c, 5, "5");
    tracedUpdate(&d, -3, "-3");
    tracedUpdate(&e, 0, "0b");
    scheduler->performFunctionInMainLoop([this] { trace.push_back("function2"); });

    scheduler->update(0.f);
    // The timer is only starting its clock here. The functions run last although function1 was
    // queued before anything else was scheduled.
    EXPECT_EQ(trace, (std::vector<std::string>{"-3", "-1", "0a", "0b", "5", "function1", "function2"}));
    trace.clear();
    scheduler->update(0.f);
    // The queued functions ran once and are gone, and the timer fires even with a step of 0.
    EXPECT_EQ(trace, (std::vector<std::string>{"-3", "-1", "0a", "0b", "5", "timer"}));
}

TEST_F(SchedulerTest, EqualPrioritiesKeepTheirOrderOfScheduling)
{
    int t[6];
    tracedUpdate(&t[0], 2, "2a");
    tracedUpdate(&t[1], -2, "-2a");
    tracedUpdate(&t[2], 1, "1");
    tracedUpdate(&t[3], 2, "2b");
    tracedUpdate(&t[4], -2, "-2b");
    // The lowest possible priority, scheduled last, must still run first; comparing priorities by
    // subtraction could overflow with this value.
    tracedUpdate(&t[5], INT_MIN, "min");
    scheduler->update(0.f);
    EXPECT_EQ(trace, (std::vector<std::string>{"min", "-2a", "-2b", "1", "2a", "2b"}));
}

TEST_F(SchedulerTest, SchedulingAgainKeepsOrMovesTheUpdate)
{
    int a, b;
    scheduler->schedulePerFrame([this](float) { trace.push_back("old"); }, &a, 0, false);
    tracedUpdate(&b, 3, "b");
    // Same priority: the old callback and its paused state stay.
    scheduler->schedulePerFrame([this](float) { trace.push_back("new"); }, &a, 0, true);
    scheduler->update(0.f);
    EXPECT_EQ(trace, (std::vector<std::string>{"old", "b"}));

    // Another priority replaces it.
    trace.clear();
    scheduler->schedulePerFrame([this](float) { trace.push_back("moved"); }, &a, 4, false);
    scheduler->update(0.f);
    // With priority 4, a now comes after b, which has 3.
    EXPECT_EQ(trace, (std::vector<std::string>{"b", "moved"}));
}

TEST_F(SchedulerTest, TemplateUpdateCallsTheTargetsUpdate)
{
    auto* target = new Target();
    scheduler->scheduleUpdate(target, 0, false);
    scheduler->update(0.25f);
    // Unlike a timer, a per-frame update runs in its first frame and receives that frame's step.
    EXPECT_EQ(target->steps, std::vector<float>{0.25f});
    scheduler->unscheduleUpdate(target);
    scheduler->update(0.25f);
    EXPECT_EQ(target->steps.size(), 1u);
    target->release();
}

TEST_F(SchedulerTest, UpdateRemovedDuringThePassIsSkippedAndFreedAfterIt)
{
    int a, b, c;
    auto token = std::make_shared<int>(0);
    long tokenUsesDuringPass = 0;
    scheduler->schedulePerFrame(
        [this, &b](float) {
            trace.push_back("a");
            // b is the next entry in the list being walked, so it has to be skipped without being
            // freed yet.
            scheduler->unscheduleUpdate(&b);
        },
        &a, 0, false);
    scheduler->schedulePerFrame([this, token](float) { trace.push_back("b"); }, &b, 0, false);
    scheduler->schedulePerFrame(
        [this, &token, &tokenUsesDuringPass](float) {
            trace.push_back("c");
            // The token is captured by reference here to add no use of its own; the 2 are the
            // test's copy and the one in b's callback.
            tokenUsesDuringPass = token.use_count();
        },
        &c, 0, false);

    scheduler->update(0.f);
    EXPECT_EQ(trace, (std::vector<std::string>{"a", "c"}));
    EXPECT_EQ(tokenUsesDuringPass, 2) << "the removed entry was freed while the list was walked";
    EXPECT_EQ(token.use_count(), 1) << "the removed entry was not freed after the walk";
}

TEST_F(SchedulerTest, UpdateThatRemovesItselfAndTheRestOfItsList)
{
    int a, b, c, d;
    tracedUpdate(&a, -1, "neg");
    scheduler->schedulePerFrame(
        [this, &b, &c, &d](float) {
            trace.push_back("b");
            // Removes the running entry and both that follow it, so the walk has to get past three
            // removed entries in a row.
            scheduler->unscheduleUpdate(&b);
            scheduler->unscheduleUpdate(&c);
            scheduler->unscheduleUpdate(&d);
            // Rescheduled elsewhere during the walk: runs in its new list this very frame.
            tracedUpdate(&c, 7, "c moved");
        },
        &b, 0, false);
    tracedUpdate(&c, 0, "c");
    tracedUpdate(&d, 0, "d");
    scheduler->update(0.f);
    scheduler->update(0.f);
    // Priority 7 comes after 0, so c still gets its turn in the first frame; in the second only
    // neg and c are left.
    EXPECT_EQ(trace, (std::vector<std::string>{"neg", "b", "c moved", "neg", "c moved"}));
}

TEST_F(SchedulerTest, TimerUnscheduledByItsOwnCallbackLivesUntilItsUpdateReturns)
{
    int target = 0;
    auto token = std::make_shared<int>(0);
    long usesAfterUnschedule = 0;
    scheduler->schedule(
        [this, &target, token, &usesAfterUnschedule](float) {
            trace.push_back("first");
            // Removes the timer whose callback is running. The next line still reads that
            // callback's captures, so it must not be destroyed yet.
            scheduler->unschedule("first", &target);
            usesAfterUnschedule = token.use_count();
        },
        &target, 0.f, kRepeatForever, 0.f, false, "first");
    scheduler->schedule([this](float) { trace.push_back("second"); }, &target, 0.f, kRepeatForever, 0.f, false,
                        "second");
    scheduler->update(0.f);
    scheduler->update(0.f);
    scheduler->update(0.f);
    // Both timers start their clocks in the first frame. In the second, the removal of first does
    // not cost its neighbour a turn.
    EXPECT_EQ(trace, (std::vector<std::string>{"first", "second", "second"}));
    // One use is the test's own, the other belongs to the callback that is still running.
    EXPECT_EQ(usesAfterUnschedule, 2);
    token.reset();
}

TEST_F(SchedulerTest, TimerReplacedUnderItsOwnKeyKeepsTheReplacement)
{
    // A one-shot timer that, when it fires, unschedules itself and schedules a successor under
    // the same key: the finished timer must not cancel the successor.
    int target = 0;
    // Declared before it is assigned, so the lambda can capture it by reference and schedule
    // itself again.
    std::function<void(float)> relay;
    int generation = 0;
    relay = [&](float) {
        trace.push_back("gen" + std::to_string(generation++));
        scheduler->unschedule("relay", &target);
        if (generation < 3) {
            scheduler->schedule(relay, &target, 0.f, 0, 0.f, false, "relay");
        }
    };
    scheduler->schedule(relay, &target, 0.f, 0, 0.f, false, "relay");
    // Eight updates give three generations room to start their clocks and fire, with some to spare
    // to show that no fourth follows.
    for (int i = 0; i < 8; ++i) {
        scheduler->update(0.1f);
    }
    EXPECT_EQ(trace, (std::vector<std::string>{"gen0", "gen1", "gen2"}));
}

TEST_F(SchedulerTest, TimerSetUpAgainByItsCallbackRestartsItsClock)
{
    int target = 0;
    std::vector<float> fires;
    int fired = 0;
    std::function<void(float)> callback = [&](float dt) {
        fires.push_back(dt);
        if (++fired == 1) {
            // The key and target are those of the running timer, so this sets it up again with a 2
            // s interval instead of adding another.
            scheduler->schedule(callback, &target, 2.f, kRepeatForever, 0.f, false, "k");
        }
    };
    scheduler->schedule(callback, &target, 1.f, kRepeatForever, 0.f, false, "k");
    // In order: start the clock, fire at 1, start it again, then two pairs of 1 s steps that each
    // add up to one firing of 2.
    const float steps[] = {0.f, 1.f, 0.f, 1.f, 1.f, 1.f, 1.f};
    for (float step : steps) {
        scheduler->update(step);
    }
    // Fires at 1 s; the next update restarts the clock; then every 2 s.
    EXPECT_EQ(fires, (std::vector<float>{1.f, 2.f, 2.f}));
}

TEST_F(SchedulerTest, UnscheduleAllForTargetFromItsOwnTimer)
{
    int target = 0;
    int other = 0;
    scheduler->schedule(
        [this, &target](float) {
            trace.push_back("a");
            // One call takes away the running timer, the timer b waiting behind it and the
            // target's per-frame update.
            scheduler->unscheduleAllForTarget(&target);
        },
        &target, 0.f, kRepeatForever, 0.f, false, "a");
    scheduler->schedule([this](float) { trace.push_back("b"); }, &target, 0.f, kRepeatForever, 0.f, false, "b");
    tracedUpdate(&target, 0, "update");
    scheduler->schedule([this](float) { trace.push_back("other"); }, &other, 0.f, kRepeatForever, 0.f, false, "o");

    scheduler->update(0.f);
    scheduler->update(0.f);
    scheduler->update(0.f);
    // The second update had already run when a fired, since updates come before timers. b was due
    // after a in that frame and never fires, while the other target is unaffected.
    EXPECT_EQ(trace, (std::vector<std::string>{"update", "update", "a", "other", "other"}));

    // The target can be scheduled again afterwards.
    trace.clear();
    scheduler->schedule([this](float) { trace.push_back("back"); }, &target, 0.f, kRepeatForever, 0.f, false, "a");
    scheduler->update(0.f);
    scheduler->update(0.f);
    // The other timer's clock is already running, so it fires in both frames; the new timer spends
    // the first one starting its own.
    EXPECT_EQ(trace, (std::vector<std::string>{"other", "other", "back"}));
}

TEST_F(SchedulerTest, TimerRemovingAnEarlierTimerDoesNotSkipTheNextOne)
{
    int target = 0;
    scheduler->schedule([this](float) { trace.push_back("a"); }, &target, 0.f, kRepeatForever, 0.f, false, "a");
    scheduler->schedule(
        [this, &target](float) {
            trace.push_back("b");
            // a stands before b, so removing it moves c one place forward; a walk going by
            // position alone would then skip c.
            scheduler->unschedule("a", &target);
        },
        &target, 0.f, kRepeatForever, 0.f, false, "b");
    scheduler->schedule([this](float) { trace.push_back("c"); }, &target, 0.f, kRepeatForever, 0.f, false, "c");
    scheduler->update(0.f);
    scheduler->update(0.f);
    scheduler->update(0.f);
    // a fires once before b removes it. In the third frame b asks for the removal again, which
    // finds nothing and changes nothing.
    EXPECT_EQ(trace, (std::vector<std::string>{"a", "b", "c", "b", "c"}));
}

TEST_F(SchedulerTest, TimerRemovingTheNextTargetsTimers)
{
    int first = 0;
    int second = 0;
    int third = 0;
    scheduler->schedule(
        [this, &second](float) {
            trace.push_back("first");
            // The entry removed here is the one the walk would visit next, so the walk must not go
            // on to it.
            scheduler->unscheduleAllForTarget(&second);
        },
        &first, 0.f, kRepeatForever, 0.f, false, "f");
    scheduler->schedule([this](float) { trace.push_back("second"); }, &second, 0.f, kRepeatForever, 0.f, false,
                        "s");
    scheduler->schedule([this](float) { trace.push_back("third"); }, &third, 0.f, kRepeatForever, 0.f, false, "t");
    scheduler->update(0.f);
    scheduler->update(0.f);
    // second started its clock in the first frame but was removed just before its turn in the next
    // one.
    EXPECT_EQ(trace, (std::vector<std::string>{"first", "third"}));
}

TEST_F(SchedulerTest, SelectorTimersMatchByMemberFunction)
{
    auto* target = new Target(&trace, "t");
    scheduler->schedule(KITE_SCHEDULE_SELECTOR(Target::tick), target, 1.f, false);
    scheduler->schedule(KITE_SCHEDULE_SELECTOR(Target::tock), target, 0.f, false);
    // The same selector again only changes the interval.
    scheduler->schedule(KITE_SCHEDULE_SELECTOR(Target::tick), target, 0.5f, false);
    scheduler->update(0.f);
    scheduler->update(0.5f);
    // A single tick at 0.5 s shows that the new interval replaced the old one and that no second
    // timer was added.
    EXPECT_EQ(trace, (std::vector<std::string>{"t.tick", "t.tock"}));
    EXPECT_EQ(target->steps, std::vector<float>{0.5f});

    trace.clear();
    scheduler->unschedule(KITE_SCHEDULE_SELECTOR(Target::tick), target);
    // A repeated removal, a null selector and a null target must all be ignored, which leaves tock
    // running.
    scheduler->unschedule(KITE_SCHEDULE_SELECTOR(Target::tick), target);
    scheduler->unschedule(nullptr, target);
    scheduler->unschedule(KITE_SCHEDULE_SELECTOR(Target::tock), nullptr);
    scheduler->update(0.5f);
    EXPECT_EQ(trace, std::vector<std::string>{"t.tock"});
    // Stops what is left before the target is released, so no timer goes on calling it.
    scheduler->unscheduleAllForTarget(target);
    target->release();
}

TEST_F(SchedulerTest, PausedTargetKeepsItsElapsedTime)
{
    int target = 0;
    std::vector<float> fires;
    scheduler->schedule([&fires](float dt) { fires.push_back(dt); }, &target, 1.f, kRepeatForever, 0.f, false,
                        "t");
    scheduler->schedulePerFrame([this](float) { trace.push_back("update"); }, &target, 0, false);
    scheduler->update(0.f);
    scheduler->update(0.75f);
    scheduler->pauseTarget(&target);
    // The paused target is passed over, so these 5 s are not added and its clock stays at 0.75.
    scheduler->update(5.f);
    EXPECT_TRUE(fires.empty());
    scheduler->resumeTarget(&target);
    scheduler->update(0.25f);
    // 0.75 from before the pause and 0.25 after it make up the interval of 1.
    EXPECT_EQ(fires, std::vector<float>{1.f});
    // Pausing covers the per-frame update too: it ran in the first two frames and the last.
    EXPECT_EQ(trace, (std::vector<std::string>{"update", "update", "update"}));
}

TEST_F(SchedulerTest, NewTimerEntryTakesThePausedFlagButAnExistingOneKeepsItsOwn)
{
    int target = 0;
    scheduler->schedule([this](float) { trace.push_back("a"); }, &target, 0.f, kRepeatForever, 0.f, true, "a");
    // The target already has a paused entry, so the false passed here has no effect and b waits as
    // well.
    scheduler->schedule([this](float) { trace.push_back("b"); }, &target, 0.f, kRepeatForever, 0.f, false, "b");
    scheduler->update(0.f);
    scheduler->update(0.f);
    EXPECT_TRUE(trace.empty());
    scheduler->resumeTarget(&target);
    // The clocks did not start while the target was paused, so this update starts them and the
    // next one fires.
    scheduler->update(0.f);
    scheduler->update(0.f);
    EXPECT_EQ(trace, (std::vector<std::string>{"a", "b"}));
}

TEST_F(SchedulerTest, UnscheduleAllWithMinPriorityZeroKeepsNegativeUpdates)
{
    int neg = 0;
    int zero = 0;
    int pos = 0;
    tracedUpdate(&neg, -5, "neg");
    tracedUpdate(&zero, 0, "zero");
    tracedUpdate(&pos, 2, "pos");
    // A target with a timer and a negative update loses only its timer.
    scheduler->schedule([this](float) { trace.push_back("timer"); }, &neg, 0.f, kRepeatForever, 0.f, false, "t");
    // Starts the timer's clock, so it would fire in the next update if it were not removed.
    scheduler->update(0.f);
    trace.clear();

    scheduler->unscheduleAllWithMinPriority(0);
    scheduler->update(0.f);
    EXPECT_EQ(trace, std::vector<std::string>{"neg"});

    trace.clear();
    // Also takes the negative priorities, which the call with 0 had spared.
    scheduler->unscheduleAll();
    scheduler->update(0.f);
    EXPECT_TRUE(trace.empty());
}

TEST_F(SchedulerTest, UnscheduleAllFromInsideAnUpdate)
{
    int a = 0;
    int b = 0;
    int c = 0;
    scheduler->schedulePerFrame(
        [this](float) {
            trace.push_back("a");
            // Removes the running update as well as b and the timer, which are still waiting for
            // their turn in this frame.
            scheduler->unscheduleAll();
        },
        &a, -1, false);
    tracedUpdate(&b, 0, "b");
    scheduler->schedule([this](float) { trace.push_back("timer"); }, &c, 0.f, kRepeatForever, 0.f, false, "t");
    scheduler->update(0.f);
    scheduler->update(0.f);
    // The second frame adds nothing, so a was removed along with the others.
    EXPECT_EQ(trace, std::vector<std::string>{"a"});
}

TEST_F(SchedulerTest, UnscheduleIgnoresNullTargetsEmptyKeysAndStrangers)
{
    int target = 0;
    int stranger = 0;
    scheduler->schedule([this](float) { trace.push_back("t"); }, &target, 0.f, kRepeatForever, 0.f, false, "t");
    // None of the calls up to the next update names the timer's own key and target together, so it
    // must survive them all.
    scheduler->unschedule("t", nullptr);
    scheduler->unschedule("", &target);
    scheduler->unschedule("other", &target);
    scheduler->unschedule("t", &stranger);
    scheduler->unscheduleUpdate(nullptr);
    scheduler->unscheduleAllForTarget(nullptr);
    scheduler->unscheduleAllForTarget(&stranger);
    scheduler->update(0.f);
    scheduler->update(0.f);
    EXPECT_EQ(trace, std::vector<std::string>{"t"});
}

TEST_F(SchedulerTest, FunctionQueuedByAQueuedFunctionWaitsForTheNextFrame)
{
    scheduler->performFunctionInMainLoop([this] {
        trace.push_back("first");
        // Queued while the queue is being run. If it ran in the same frame, a function that keeps
        // queueing itself would never let the frame end.
        scheduler->performFunctionInMainLoop([this] { trace.push_back("second"); });
    });
    scheduler->update(0.f);
    EXPECT_EQ(trace, std::vector<std::string>{"first"});
    scheduler->update(0.f);
    EXPECT_EQ(trace, (std::vector<std::string>{"first", "second"}));
}

TEST_F(SchedulerTest, EmptyCallbacksAreRefusedWithALogLine)
{
    int target = 0;
    // The refusals are reported on standard output, so it is captured around just these two calls.
    testing::internal::CaptureStdout();
    scheduler->schedule(SchedulerFunc(), &target, 0.f, kRepeatForever, 0.f, false, "empty");
    scheduler->schedulePerFrame(SchedulerFunc(), &target, 0, false);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out,
              "Scheduler::schedule: empty callback for key \"empty\" is not scheduled\n"
              "Scheduler::schedulePerFrame: empty callback is not scheduled\n");
    // Two updates would be enough for the timer to fire, and calling an empty std::function
    // throws, so a quiet pass shows that neither callback was stored.
    scheduler->update(0.f);
    scheduler->update(0.f);
}

TEST_F(SchedulerTest, DestroyingTheSchedulerFreesEverything)
{
    // A second scheduler, so that it can be destroyed within the test while TearDown still has the
    // fixture's own to release.
    auto* other = new Scheduler();
    int a = 0;
    auto token = std::make_shared<int>(0);
    other->schedule([token](float) {}, &a, 1.f, kRepeatForever, 0.f, false, "t");
    other->schedulePerFrame([token](float) {}, &a, -2, false);
    other->performFunctionInMainLoop([token] {});
    other->release();
    // The timer, the update and the queued function each held a copy of the token. No update was
    // run, so it is the release that frees all three.
    EXPECT_EQ(token.use_count(), 1);
}
