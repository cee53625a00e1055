/*
 * Drives interval actions by hand, without the manager, and checks how elapsed time becomes the
 * update value t and how container actions share that t among their children. The inner actions
 * are either real ones, whose effect is read from the node or a counter, or recorders, whose
 * start, update and stop calls land in the fixture's log. A test starts an action, feeds it steps
 * or t values, then compares the outcome. The recorders of a test share one log, so it has to be
 * cleared between cases. The last test covers null or bad arguments and the text they print.
 */
#include "ActionTestSupport.h"

#include "scene/actions/ActionEase.h"
#include "scene/actions/ActionInstant.h"
#include "scene/actions/ActionTransform.h"

#include <cmath>
#include <functional>
#include <limits>

using namespace kite;
using namespace kite_test;

namespace {

class ActionIntervalTest : public ActionTest {
protected:
    // Recorders keep a raw pointer to this log. It outlives them because fixture members are
    // destroyed after TearDown has cleared the autorelease pool.
    ActionLog log;
};

TEST_F(ActionIntervalTest, StepTiming)
{
    struct Case {
        float duration;
        float stored;
        float firstDt;
        float firstT;
        bool doneAfterFirst;
    };
    // The first step leaves 1e-6 s elapsed whatever dt it gets, so t is 1e-6 / duration, held to
    // 0..1. For 2 s that is 5e-7, and for the stored minimum of 1e-6 it is 1. For -2 s the
    // quotient is below 0, so t is 0, yet the action is done because the elapsed time is already
    // past -2.
    const Case cases[] = {
        {0.0f, 1e-6f, 0.5f, 1.0f, true},        // too short: stored as 1e-6, done at once
        {-5e-7f, 1e-6f, 0.5f, 1.0f, true},      // also for a tiny negative duration
        {2.0f, 2.0f, 5.0f, 5e-7f, false},       // the first step ignores its dt
        {-2.0f, -2.0f, 0.1f, 0.0f, true},       // a real negative duration is kept
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.duration);
        log.clear();
        RecordingAction* action = RecordingAction::create("a", c.duration, &log);
        EXPECT_FLOAT_EQ(action->getDuration(), c.stored);
        action->startWithTarget(node);
        action->step(c.firstDt);
        // Entry 0 is the start and entry 1 the update of the first step. The assertion ends the
        // test on a wrong count, before log[1] is read.
        ASSERT_EQ(log.size(), 2u);
        // The tolerance has to stay far below 5e-7, or a t of plain 0 would pass in the 2 s case.
        EXPECT_NEAR(log[1].t, c.firstT, 1e-9f);
        EXPECT_EQ(action->isDone(), c.doneAfterFirst);
    }

    log.clear();
    RecordingAction* action = RecordingAction::create("a", 2.0f, &log);
    start(action, node);
    // start() has already made the first step, so 0.5 gives 0.500001 s and t = 0.500001 / 2 =
    // 0.2500005. The step of 1.5 after it reaches 2.000001, just past the duration, which t must
    // not show.
    action->step(0.5f);
    EXPECT_NEAR(action->getElapsed(), 0.500001f, 1e-7f) << "the second step adds its dt";
    EXPECT_NEAR(log.back().t, 0.2500005f, 1e-7f);
    action->step(1.5f);
    EXPECT_FLOAT_EQ(log.back().t, 1.0f) << "t is held at 1";
    EXPECT_TRUE(action->isDone());

    // A quotient that is not a number gives 1.
    RecordingAction* odd = RecordingAction::create("nan", std::numeric_limits<float>::quiet_NaN(), &log);
    start(odd, node);
    EXPECT_FLOAT_EQ(log.back().t, 1.0f);

    // Starting again resets the bookkeeping.
    action->startWithTarget(node);
    // The action had finished with about 2 s elapsed. If that were kept, an action that is started
    // again, such as the first one of a sequence running backwards, would be done at once.
    EXPECT_FALSE(action->isDone());
    EXPECT_FLOAT_EQ(action->getElapsed(), 0.0f);
}

TEST_F(ActionIntervalTest, DescriptionHasNoClosingBracket)
{
    DelayTime* delay = DelayTime::create(1.0f);
    delay->setTag(7);
    EXPECT_EQ(delay->getDescription(), "<Action | Tag = 7");
}

TEST_F(ActionIntervalTest, SequenceSplitsItsTimeBetweenItsActions)
{
    // Durations 1 and 3 put the split at t = 0.25. The first step has t = 1e-6 / 4, which divided
    // by 0.25 gives a its 1e-6. The step to 2 s has t = 0.5: a must still get its final 1 and its
    // stop before b starts, and b then sees (0.5 - 0.25) / 0.75, a third.
    Sequence* sequence = Sequence::createWithTwoActions(RecordingAction::create("a", 1.0f, &log),
                                                        RecordingAction::create("b", 3.0f, &log));
    EXPECT_FLOAT_EQ(sequence->getDuration(), 4.0f);
    start(sequence, node);
    sequence->step(2.0f); // passes the split within one frame
    sequence->step(2.0f);
    EXPECT_TRUE(sequence->isDone());
    sequence->stop();
    EXPECT_TRUE(sameEvents(log, {{"a:start"}, {"a:update", 1e-6f}, {"a:update", 1.0f}, {"a:stop"}, {"b:start"},
                                 {"b:update", (0.5f - 0.25f) / 0.75f}, {"b:update", 1.0f}, {"b:stop"}}));
}

TEST_F(ActionIntervalTest, SequenceRunningBackwardsEndsTheSecondAction)
{
    Sequence* sequence = Sequence::createWithTwoActions(RecordingAction::create("a", 1.0f, &log),
                                                        RecordingAction::create("b", 3.0f, &log));
    sequence->startWithTarget(node);
    // The split is at 0.25 again, so b sees (0.75 - 0.25) / 0.75 = 2/3. Going back to 0.1 takes b
    // to its start value 0 before it is stopped, otherwise its effect would stay on the node. Then
    // a is started anew and sees 0.1 / 0.25 = 0.4.
    sequence->update(0.75f); // the first action was never updated: it is run through at once
    sequence->update(0.1f);
    EXPECT_TRUE(sameEvents(log, {{"a:start"}, {"a:update", 1.0f}, {"a:stop"}, {"b:start"}, {"b:update", 2.0f / 3.0f},
                                 {"b:update", 0.0f}, {"b:stop"}, {"a:start"}, {"a:update", 0.4f}}));
}

TEST_F(ActionIntervalTest, SequenceWithAnInstantAction)
{
    int calls = 0;
    // Instant first: split 0, so it runs in the very first update.
    Sequence* first = Sequence::createWithTwoActions(CallFunc::create([&calls] { ++calls; }),
                                                     RecordingAction::create("move", 1.0f, &log));
    // The whole second belongs to the recorder, so it sees the sequence's own t of 1e-6 / 1.
    start(first, node);
    EXPECT_EQ(calls, 1);
    EXPECT_TRUE(sameEvents(log, {{"move:start"}, {"move:update", 1e-6f}}));

    // Instant last: done only once it has run.
    Sequence* last = Sequence::createWithTwoActions(RecordingAction::create("wait", 1.0f, &log),
                                                    CallFunc::create([&calls] { ++calls; }));
    start(last, node);
    last->step(0.5f);
    EXPECT_FALSE(last->isDone());
    // Still the 1 from the first sequence. Here the split is at 1, so the callback waits for the
    // end.
    EXPECT_EQ(calls, 1);
    // Elapsed time is now 1.000001, t is held at 1, and the callback runs within this step.
    last->step(0.5f);
    EXPECT_EQ(calls, 2);
    EXPECT_TRUE(last->isDone());
}

TEST_F(ActionIntervalTest, SequencesFromListsNestFromTheLeft)
{
    auto record = [this](const char* name) { return RecordingAction::create(name, 1.0f, &log); };
    // Four actions become pairs within pairs, ((a, b), c), d, so the total duration and the order
    // of starts have to survive three levels of nesting.
    Sequence* listed = Sequence::create(record("a"), record("b"), record("c"), record("d"), nullptr);
    Vector<FiniteTimeAction*> vector{record("a"), record("b"), record("c"), record("d")};
    Sequence* fromVector = Sequence::createWithVector(vector);
    for (Sequence* sequence : {listed, fromVector}) {
        log.clear();
        EXPECT_FLOAT_EQ(sequence->getDuration(), 4.0f);
        runToEnd(sequence, node, 1.0f);
        std::string order;
        for (const ActionEvent& e : log) {
            // The names are one letter long, so the first character of a start event is the whole
            // name.
            if (e.what.find(":start") != std::string::npos) {
                order += e.what.substr(0, 1);
            }
        }
        EXPECT_EQ(order, "abcd");
    }

    // A single action is paired with a filler.
    Sequence* single = Sequence::create(record("a"), nullptr);
    ASSERT_NE(single, nullptr);
    EXPECT_FLOAT_EQ(single->getDuration(), 1.0f);
    log.clear();
    runToEnd(single, node, 0.5f);
    // The filler adds no time and leaves no entry, so the log still ends with the real action.
    EXPECT_EQ(log.back().what, "a:stop");
    EXPECT_NE(Sequence::createWithVector(Vector<FiniteTimeAction*>{record("x")}), nullptr);
    // With nothing to run the result is null, both for an empty vector and for a list that begins
    // with its own end mark.
    EXPECT_EQ(Sequence::createWithVector(Vector<FiniteTimeAction*>()), nullptr);
    EXPECT_EQ(Sequence::create(nullptr, nullptr), nullptr);
}

TEST_F(ActionIntervalTest, SpawnPadsTheShorterAction)
{
    node->setPosition(0.0f, 0.0f);
    // The spawn lasts as long as its longest child, 3 s, and the 1 s move is filled up to that
    // length. The move therefore covers t from 0 to 1/3: after 0.5 s t is 1/6, half of that range,
    // and x is 15.
    Spawn* spawn = Spawn::createWithTwoActions(MoveBy::create(1.0f, Vec2(30.0f, 0.0f)),
                                               MoveBy::create(3.0f, Vec2(0.0f, 30.0f)));
    EXPECT_FLOAT_EQ(spawn->getDuration(), 3.0f);
    start(spawn, node);
    spawn->step(0.5f);
    EXPECT_NEAR(node->getPositionX(), 15.0f, 1e-3f);
    spawn->step(0.5f);
    EXPECT_NEAR(node->getPositionX(), 30.0f, 1e-3f) << "the 1 s move ends at a third";
    spawn->step(1.5f);
    EXPECT_FLOAT_EQ(node->getPositionX(), 30.0f) << "and stays there";
    // 2.5 of the 3 s have passed, so y is 30 * 2.5 / 3 = 25.
    EXPECT_NEAR(node->getPositionY(), 25.0f, 1e-3f);
    spawn->step(1.0f);
    EXPECT_TRUE(spawn->isDone());
    EXPECT_FLOAT_EQ(node->getPositionY(), 30.0f);

    Spawn* three = Spawn::create(DelayTime::create(1.0f), DelayTime::create(2.0f), DelayTime::create(0.5f), nullptr);
    EXPECT_FLOAT_EQ(three->getDuration(), 2.0f);
    EXPECT_FLOAT_EQ(Spawn::create(DelayTime::create(1.5f), nullptr)->getDuration(), 1.5f);
}

TEST_F(ActionIntervalTest, RepeatEndsEveryRunOnItsEndValue)
{
    struct Case {
        float runDuration;
        unsigned int times;
        float dt;
    };
    // Frames that never fall on a run boundary; with 9 runs of 0.45 s the last boundary rounds
    // to just above 1, so only the final update with t = 1 completes the last run.
    for (const Case& c : {Case{1.0f, 3, 0.7f}, Case{0.1f, 10, 0.037f}, Case{0.45f, 9, 0.1f}}) {
        SCOPED_TRACE(c.times);
        node->setPosition(0.0f, 0.0f);
        // MoveBy is relative, so each completed run adds 10 to x. A frame that crosses a run
        // boundary must first give the old run its t of 1, or the rest of that run is lost and the
        // node ends short of 30, 100 or 90.
        Repeat* repeat = Repeat::create(MoveBy::create(c.runDuration, Vec2(10.0f, 0.0f)), c.times);
        EXPECT_FLOAT_EQ(repeat->getDuration(), c.runDuration * static_cast<float>(c.times));
        runToEnd(repeat, node, c.dt);
        EXPECT_TRUE(repeat->isDone());
        EXPECT_FLOAT_EQ(node->getPositionX(), 10.0f * static_cast<float>(c.times));
    }

    Repeat* never = Repeat::create(MoveBy::create(1.0f, Vec2(10.0f, 0.0f)), 0);
    start(never, node);
    EXPECT_TRUE(never->isDone()) << "times 0 is done after its first step";

    int calls = 0;
    Repeat* instant = Repeat::create(CallFunc::create([&calls] { ++calls; }), 3);
    start(instant, node);
    // Instant runs take no time, so all three calls fall into the first step.
    EXPECT_EQ(calls, 3);
    EXPECT_TRUE(instant->isDone());
}

TEST_F(ActionIntervalTest, RepeatForeverCarriesTheOvershootIntoTheNextRun)
{
    struct Case {
        float step;
        float elapsedAfter;
    };
    // A step of 2.5 takes the 1 s run 1.5 s past its end. That is itself longer than a run, so a
    // whole run is dropped from it and 0.5 is left. 1.8 leaves 0.8, and 0.4 stays inside the first
    // run. The tolerance of 1e-5 absorbs the 1e-6 from the first step.
    for (const Case& c : {Case{2.5f, 0.5f}, Case{1.8f, 0.8f}, Case{0.4f, 0.4f}}) {
        SCOPED_TRACE(c.step);
        RepeatForever* forever = RepeatForever::create(DelayTime::create(1.0f));
        start(forever, node);
        forever->step(c.step);
        EXPECT_NEAR(forever->getInnerAction()->getElapsed(), c.elapsedAfter, 1e-5f);
        EXPECT_FALSE(forever->isDone());
    }
}

TEST_F(ActionIntervalTest, FailuresLogTheirMessages)
{
    struct Case {
        const char* name;
        std::function<Action*()> make;
        const char* message;
    };
    auto delay = [] { return DelayTime::create(1.0f); };
    // The factories are wrapped in functions so that they run between the capture calls below. An
    // empty message means that the failure must be silent. In the unreversible case MoveTo has no
    // reverse, so reversing the sequence hands a null action to the factory, which prints its
    // usual message.
    const Case cases[] = {
        {"sequence", [&] { return Sequence::createWithTwoActions(nullptr, delay()); },
         "Sequence::initWithTwoActions error: action is nullptr!!\n"},
        {"unreversible sequence",
         [&] { return Sequence::createWithTwoActions(MoveTo::create(1.0f, Vec2()), delay())->reverse(); },
         "Sequence::initWithTwoActions error: action is nullptr!!\n"},
        {"spawn", [&] { return Spawn::createWithTwoActions(delay(), nullptr); },
         "Spawn::initWithTwoActions error: action is nullptr!\n"},
        {"repeat forever", [] { return RepeatForever::create(nullptr); },
         "RepeatForever::initWithAction error:action is nullptr!\n"},
        {"jump", [] { return JumpTo::create(1.0f, Vec2(), 10.0f, -1); },
         "JumpTo::initWithDuration error:Number of jumps must be >= 0\n"},
        {"repeat", [] { return Repeat::create(nullptr, 3); }, ""},
        {"ease", [] { return EaseIn::create(nullptr, 2.0f); }, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testing::internal::CaptureStdout();
        Action* action = c.make();
        // The capture ends before the checks, since their own failure reports also go to stdout
        // and would be swallowed.
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(action, nullptr);
        EXPECT_EQ(out, c.message);
    }

    struct StartCase {
        const char* name;
        Action* action;
        const char* message;
    };
    // These actions are built before a capture begins, so the text compared below comes from
    // startWithTarget() alone.
    const StartCase starts[] = {
        {"sequence", Sequence::createWithTwoActions(delay(), delay()),
         "Sequence::startWithTarget error: target is nullptr!\n"},
        {"spawn", Spawn::createWithTwoActions(delay(), delay()), "Spawn::startWithTarget error: target is nullptr!\n"},
        {"ease", EaseIn::create(delay(), 2.0f), "ActionEase::startWithTarget error: target or _inner is nullptr!\n"},
    };
    for (const StartCase& c : starts) {
        SCOPED_TRACE(c.name);
        testing::internal::CaptureStdout();
        c.action->startWithTarget(nullptr);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.message);
    }
}

} // namespace
