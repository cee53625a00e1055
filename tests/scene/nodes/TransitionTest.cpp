// Slide transitions driven by director frames: where the scenes are, what they are told, and
// that no touch gets through while one runs.

#include "scene/SceneTestSupport.h"

#include "foundation/events/EventListenerTouch.h"
#include "scene/nodes/TransitionSlideIn.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <map>
#include <ostream>

using namespace kite;
using namespace kite_test;

namespace {

class TransitionTest : public DirectorTest {
protected:
    bool logged(const std::string& entry) const
    {
        return std::find(journal().begin(), journal().end(), entry) != journal().end();
    }
    // The first frame only switches scenes; movement starts with the next one.
    void runFor(float seconds)
    {
        const int steps = int(std::lround(seconds * 240));
        frames(steps, 1.0f / 240);
    }
    // The frame that switches, a slide and the frames that hand over to its scene.
    void slide()
    {
        frames(1);
        runFor(0.3f);
        frames(2);
    }
    // Each screen's journal read in order: it enters only off stage, leaves only on it, and is
    // freed only once it has left and, if it was ever on stage, been cleaned up.
    static std::string stageFaults()
    {
        struct Stage {
            bool on = false;
            bool cleaned = true;
        };
        std::map<std::string, Stage> screens;
        std::string faults;
        for (const std::string& entry : journal()) {
            const std::string::size_type colon = entry.find(':');
            const std::string name = entry.substr(0, colon);
            const std::string what = entry.substr(colon + 1);
            Stage& stage = screens[name];
            if (what == "enter") {
                faults += stage.on ? name + " entered twice; " : "";
                stage = {true, false};
            } else if (what == "exit") {
                faults += stage.on ? "" : name + " left without having entered; ";
                stage.on = false;
            } else if (what == "cleanup") {
                stage.cleaned = true;
            } else if (what == "freed") {
                faults += stage.on ? name + " freed on stage; " : "";
                faults += stage.cleaned ? "" : name + " freed without cleanup; ";
            }
        }
        return faults;
    }
};

// A screen as the game builds them: a touch listener of its own while it is on stage, taken
// away when it leaves. A touch writes the screen's name, so it reads the screen itself.
class TouchedScreen : public ProbeScene {
public:
    static TouchedScreen* create(const std::string& name, std::vector<std::string>* touched)
    {
        auto* screen = new (std::nothrow) TouchedScreen();
        if (!screen || !screen->init()) {
            delete screen;
            return nullptr;
        }
        screen->setName(name);
        screen->recordDestruction = true;
        screen->_touched = touched;
        screen->autorelease();
        return screen;
    }
    void onEnter() override
    {
        ProbeScene::onEnter();
        _listener = EventListenerTouchOneByOne::create();
        _listener->setSwallowTouches(true);
        _listener->onTouchBegan = [this](Touch*, Event*) {
            _touched->push_back(getName());
            return true;
        };
        _eventDispatcher->addEventListenerWithFixedPriority(_listener, 1);
    }
    void onExit() override
    {
        _eventDispatcher->removeEventListener(_listener);
        _listener = nullptr;
        ProbeScene::onExit();
    }

private:
    std::vector<std::string>* _touched = nullptr;
    EventListenerTouchOneByOne* _listener = nullptr;
};

} // namespace

TEST_F(TransitionTest, SlidingInFromTheRightMovesBothScenesByTheWindowWidthEasedOut)
{
    ProbeScene* a = ProbeScene::create("A");
    a->retain(); // looked at after the director has let it go
    director->runWithScene(a);
    frames(1);
    ProbeScene* b = ProbeScene::create("B");
    director->replaceScene(TransitionSlideInR::create(0.25f, b));
    journal().clear();
    frames(1, 0);
    EXPECT_FLOAT_EQ(b->getPositionX(), 639.5f);
    frames(1, 1.0f / 240); // an action's first step counts no time
    EXPECT_TRUE(logged("B:enter"));
    EXPECT_TRUE(logged("A:exitStart"));
    EXPECT_FALSE(logged("A:exit"));

    runFor(0.125f);
    // Eased out by t^(1/2): half the time covers about 70.7 percent.
    EXPECT_NEAR(b->getPositionX(), 639.5f * (1 - std::sqrt(0.5f)), 0.5f);
    EXPECT_NEAR(a->getPositionX(), -639.5f * std::sqrt(0.5f), 0.5f);

    runFor(0.125f);
    frames(2);
    EXPECT_EQ(director->getRunningScene(), b);
    EXPECT_EQ(b->getPosition(), Vec2(0, 0));
    EXPECT_TRUE(logged("A:exit"));
    EXPECT_TRUE(logged("A:cleanup")) << "a replaced scene is cleaned up";
    EXPECT_TRUE(logged("B:enterDone"));
    EXPECT_TRUE(a->isVisible());
    EXPECT_FALSE(a->isRunning());
    EXPECT_EQ(a->getPosition(), Vec2(0, 0));
    EXPECT_FLOAT_EQ(a->getScale(), 1.0f);
    a->release();
}

TEST_F(TransitionTest, NoTouchGetsThroughWhileATransitionRuns)
{
    int began = 0;
    auto* listener = EventListenerTouchOneByOne::create();
    listener->onTouchBegan = [&began](Touch*, Event*) {
        ++began;
        return true;
    };
    director->getEventDispatcher()->addEventListenerWithFixedPriority(listener, 30);
    director->runWithScene(Scene::create());
    frames(1);
    tap(10, 10);
    EXPECT_EQ(began, 1);

    director->replaceScene(TransitionSlideInL::create(0.25f, Scene::create()));
    frames(1);
    tap(10, 10);
    runFor(0.1f);
    tap(10, 10);
    EXPECT_EQ(began, 1) << "held off during the transition";
    runFor(0.2f);
    frames(2);
    tap(10, 10);
    EXPECT_EQ(began, 2) << "back once it has ended";
}

TEST_F(TransitionTest, SlidingInFromTheLeftStartsLeftOfTheWindowAndKeepsAPushedSceneAlive)
{
    ProbeScene* a = ProbeScene::create("A");
    director->runWithScene(a);
    frames(1);
    ProbeScene* b = ProbeScene::create("B");
    TransitionSlideInL* slide = TransitionSlideInL::create(0.25f, b);
    ASSERT_NE(slide, nullptr);
    EXPECT_EQ(slide->getInScene(), b);
    EXPECT_FLOAT_EQ(slide->getDuration(), 0.25f);
    director->pushScene(slide);
    journal().clear();
    frames(1, 0);
    EXPECT_FLOAT_EQ(b->getPositionX(), -639.5f);
    runFor(0.3f);
    frames(2);
    EXPECT_EQ(director->getRunningScene(), b);
    EXPECT_FALSE(logged("A:cleanup")) << "a covered scene is kept";
    EXPECT_EQ(director->getSceneStackSize(), 2);
    director->popScene();
    frames(1);
    EXPECT_EQ(director->getRunningScene(), a);
}

TEST_F(TransitionTest, WithNothingRunningATransitionStillEndsOnItsScene)
{
    ProbeScene* b = ProbeScene::create("B");
    director->replaceScene(TransitionSlideInR::create(0.25f, b));
    frames(1);
    runFor(0.3f);
    frames(2);
    EXPECT_EQ(director->getRunningScene(), b);
    EXPECT_TRUE(b->isRunning());
}

TEST_F(TransitionTest, ATransitionNeedsAnotherScene)
{
    EXPECT_EQ(TransitionSlideInR::create(0.25f, nullptr), nullptr);
    Scene* running = Scene::create();
    director->runWithScene(running);
    frames(1);
    EXPECT_EQ(TransitionSlideInR::create(0.25f, running), nullptr);
}

TEST_F(TransitionTest, TwoSlidesPushedInOneFrameAreLeftOneByOneWithNothingFreedLeftToTouch)
{
    // Two fingers on one button: two screens pushed behind slides before the next frame.
    std::vector<std::string> touched;
    director->runWithScene(TouchedScreen::create("G", &touched));
    frames(1);
    director->pushScene(TransitionSlideInR::create(0.25f, TouchedScreen::create("S1", &touched)));
    director->pushScene(TransitionSlideInR::create(0.25f, TouchedScreen::create("S2", &touched)));
    EXPECT_EQ(director->getSceneStackSize(), 3) << "the first slide stays below the second";
    slide();
    tap(10, 10);

    // Back on the second screen brings up the first slide, which ends on its screen.
    journal().clear();
    director->popScene();
    slide();
    const auto at = [](const std::string& entry) {
        return std::find(journal().begin(), journal().end(), entry) - journal().begin();
    };
    ASSERT_TRUE(logged("S2:freed"));
    EXPECT_LT(at("S2:exit"), at("S2:freed")) << "the popped screen left before it went";
    EXPECT_LT(at("S2:cleanup"), at("S2:freed"));
    EXPECT_EQ(director->getRunningScene()->getName(), "S1");
    tap(10, 10);

    director->popScene();
    slide();
    EXPECT_EQ(director->getRunningScene()->getName(), "G");
    EXPECT_FALSE(logged("G:cleanup")) << "the screen below all of them is kept";
    tap(10, 10);
    EXPECT_EQ(touched, (std::vector<std::string>{"S2", "S1", "G"}));
}

namespace {

// A slide from G to S changed halfway from a queued function (as the consent prompt arrives),
// then the listed pops. Once the change has settled and after each pop, a tap reaches the
// named screen.
struct MidSlideChange {
    const char* name;
    bool slidePushed;
    std::function<void(Director*, std::vector<std::string>*)> change;
    std::vector<std::string> touchedAfterEachStep;
};

void PrintTo(const MidSlideChange& change, std::ostream* out)
{
    *out << change.name;
}

class MidSlideTest : public TransitionTest, public ::testing::WithParamInterface<MidSlideChange> {};

const MidSlideChange kMidSlideChanges[] = {
    {"Pop", true, [](Director* d, std::vector<std::string>*) { d->popScene(); }, {"G"}},
    {"PushThenPopTwice", true,
     [](Director* d, std::vector<std::string>* touched) { d->pushScene(TouchedScreen::create("P", touched)); },
     {"P", "S", "G"}},
    {"PushAndPopInOneFunction", true,
     [](Director* d, std::vector<std::string>* touched) {
         d->pushScene(TouchedScreen::create("P", touched));
         d->popScene();
     },
     {"S", "G"}},
    {"Replace", false,
     [](Director* d, std::vector<std::string>* touched) { d->replaceScene(TouchedScreen::create("X", touched)); },
     {"X"}},
    {"ReplaceBehindAnotherSlide", false,
     [](Director* d, std::vector<std::string>* touched) {
         d->replaceScene(TransitionSlideInR::create(0.25f, TouchedScreen::create("X", touched)));
     },
     {"X"}},
    {"ReplaceWithItsOwnScreenThenPop", true,
     [](Director* d, std::vector<std::string>*) {
         d->replaceScene(static_cast<TransitionScene*>(d->getRunningScene())->getInScene());
     },
     {"S", "G"}},
};

} // namespace

TEST_P(MidSlideTest, TheSlideHandsOverToItsScreenFirstAndNothingStaleIsLeft)
{
    const MidSlideChange& c = GetParam();
    std::vector<std::string> touched;
    director->runWithScene(TouchedScreen::create("G", &touched));
    frames(1);
    Scene* transition = TransitionSlideInR::create(0.25f, TouchedScreen::create("S", &touched));
    if (c.slidePushed) {
        director->pushScene(transition);
    } else {
        director->replaceScene(transition);
    }
    frames(1);
    runFor(0.1f);
    director->getScheduler()->performFunctionInMainLoop([&] { c.change(director, &touched); });
    slide();
    for (size_t step = 0; step < c.touchedAfterEachStep.size(); ++step) {
        if (step > 0) {
            // Nothing slides back: the screen below is there at the next frame.
            director->popScene();
            frames(1);
        }
        tap(10, 10);
        ASSERT_EQ(touched.size(), step + 1) << "tap " << step;
        EXPECT_EQ(touched.back(), c.touchedAfterEachStep[step]) << "tap " << step;
    }
    // Longer than what was left of the slide: nothing of it moves or hides the screen later.
    runFor(0.3f);
    Scene* shown = director->getRunningScene();
    EXPECT_TRUE(shown->isVisible());
    EXPECT_EQ(shown->getPosition(), Vec2(0, 0));
    EXPECT_EQ(stageFaults(), "");
}

INSTANTIATE_TEST_SUITE_P(DuringASlide, MidSlideTest, ::testing::ValuesIn(kMidSlideChanges),
                         [](const ::testing::TestParamInfo<MidSlideChange>& info) { return info.param.name; });
