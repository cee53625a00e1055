#pragma once

// Driving the gameplay screen in process: the generated bundle as the game's resources, the
// splash's loading step, a store in a scratch home, a platform side that records every call,
// the director's main loop at 1/60 s and touches in design units through the GL view.

#include "game/GameTestSupport.h"
#include "scene/SheetFixtures.h"

#include "foundation/NotificationCenter.h"
#include "foundation/StringUtils.h"
#include "foundation/UserDefault.h"
#include "game/GameScene.h"
#include "game/PlatformBridge.h"
#include "game/SplashScene.h"
#include "platform/FileUtils.h"
#include "platform/GLView.h"
#include "scene/director/Director.h"
#include "scene/nodes/Scene.h"
#include "scene/text/Label.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace gameplay_test {

inline constexpr float kDesignHeights[5] = {854, 960, 1048, 1136, 1280};

// The bridge's platform side: it records every call ("banner", "hideBanner", "interstitial P",
// "rewarded P", "haptic N", "event E"), answers availability and capping as told, and reports a
// video's reward and completion when the test says.
class FakePlatform : public PlatformBridge::PlatformSide {
public:
    void showBannerAd() override { calls.push_back("banner"); }
    void hideBannerAd() override { calls.push_back("hideBanner"); }
    void showFullscreenAd(const std::string& placement) override { calls.push_back("interstitial " + placement); }
    bool showRewardedVideo(const std::string& placement) override
    {
        calls.push_back("rewarded " + placement);
        return videoAvailable;
    }
    bool isRewardedVideoCapped(const std::string& placement) override { return capped.count(placement) > 0; }
    void trackEvent(const std::string& name) override { calls.push_back("event " + name); }
    void haptic(int level) override { calls.push_back("haptic " + std::to_string(level)); }

    // The calls since the last clear that start with the prefix.
    std::vector<std::string> with(const std::string& prefix) const
    {
        std::vector<std::string> out;
        for (const std::string& call : calls) {
            if (call.rfind(prefix, 0) == 0) {
                out.push_back(call);
            }
        }
        return out;
    }
    int count(const std::string& call) const { return static_cast<int>(std::count(calls.begin(), calls.end(), call)); }
    // The service granted the reward of the video the test let run.
    static void rewardVideo() { PlatformBridge::onVideoRewarded(); }
    // The video the test let run has both rewarded and closed.
    static void completeVideo() { PlatformBridge::onVideoCompleted(); }

    std::vector<std::string> calls;
    bool videoAvailable = true;
    std::set<std::string> capped;
};

// The totals COINS_CHANGED_NOTIFICATION carried while this lives.
class CoinNotifications : public kite::Ref {
public:
    CoinNotifications()
    {
        kite::__NotificationCenter::getInstance()->addObserver(this, KITE_CALLFUNCO_SELECTOR(CoinNotifications::seen),
                                                               COINS_CHANGED_NOTIFICATION, nullptr);
    }
    ~CoinNotifications() override
    {
        kite::__NotificationCenter::getInstance()->removeObserver(this, COINS_CHANGED_NOTIFICATION);
    }
    void seen(kite::Ref* object) { totals.push_back(static_cast<int>(reinterpret_cast<intptr_t>(object))); }

    std::vector<int> totals;
};

// What a test sets up before the screen opens.
struct Start {
    int position = 0;
    int coins = 50;
    unsigned seed = 1;
    // Whether the level-up of this position has been shown already.
    bool levelUpShown = false;
};

// The screen and the player's hands. The fixture gives it the director, the view and the frame
// size in pixels.
class GameplayDriver {
public:
    void setUp(kite::Director* director, kite::GLView* view, int deviceClass, float widthPx, float heightPx,
               std::function<void(int)> frames)
    {
        _director = director;
        _view = view;
        _frames = std::move(frames);
        GameHomeEnvironment::wipeGame();
#ifdef KITE_RESOURCE_BUNDLE
        ::setenv("HOST_BUNDLE", KITE_RESOURCE_BUNDLE, 1);
#endif
        kite::FileUtils::destroyInstance();
        useDeviceClass(deviceClass, widthPx, heightPx);
        director->setContentScaleFactor(2.5f);
        kite::FileUtils::getInstance()->setSearchResolutionsOrder({"w1600"});
        SplashScene::loadSharedResources();
        PlatformBridge::setPlatformSide(&platform);
        // Tests listen to the record, not to the speakers.
        store()->setBoolForKey("sound", false);
    }

    // The design size of the class over a frame of that many pixels.
    void useDeviceClass(int deviceClass, float widthPx, float heightPx)
    {
        _deviceClass = deviceClass;
        _widthPx = widthPx;
        _heightPx = heightPx;
        _view->setFrameSize(widthPx, heightPx);
        _view->setDesignResolutionSize(640, kDesignHeights[deviceClass], kite::ResolutionPolicy::STRETCH);
    }

    void tearDown()
    {
        PlatformBridge::setPlatformSide(nullptr);
        _director->setContentScaleFactor(1.0f);
    }

    static kite::UserDefault* store() { return kite::UserDefault::getInstance(); }
    static Game* game() { return Game::getInstance(); }
    static LevelHelper* levels() { return LevelHelper::getInstance(); }
    static int storedCoins() { return store()->getIntegerForKey("coins", 50); }
    static int storedPosition() { return store()->getIntegerForKey("pos", 0); }

    // Opens the screen as the splash would hand over to it, and waits until the puzzle shows.
    GameScene* open(const Start& start, bool waitForPuzzle = true)
    {
        prepare(start);
        kite::Scene* scene = GameScene::createScene();
        if (_director->getRunningScene()) {
            _director->replaceScene(scene);
        } else {
            _director->runWithScene(scene);
        }
        _frames(1);
        screen = static_cast<GameScene*>(scene->getChildByName("game_layer"));
        if (waitForPuzzle) {
            run(1.1);
        }
        return screen;
    }

    // The store, the random sources and the game state, as a launch leaves them.
    void prepare(const Start& start)
    {
        // The last case's screen goes first, so what it stores on leaving precedes this start.
        if (_director->getRunningScene()) {
            _director->replaceScene(kite::Scene::create());
            _frames(1);
        }
        kite::UserDefault* s = store();
        s->setIntegerForKey("pos", start.position);
        s->setIntegerForKey("coins", start.coins);
        s->setBoolForKey(("shown_" + std::to_string(start.position)).c_str(), start.levelUpShown);
        s->flush();
        LevelHelper::destroyInstance();
        std::srand(start.seed);
        kite::RandomHelper::getEngine().seed(start.seed);
        game()->setDeviceClass(_deviceClass);
        game()->reloadCoins();
        platform.calls.clear();
    }

    void run(double seconds) { _frames(static_cast<int>(seconds * 60 + 0.5)); }

    // Design units (y up) to the view's frame pixels (y down).
    float px(float x) const { return x * _widthPx / 640; }
    float py(float y) const { return (kDesignHeights[_deviceClass] - y) * _heightPx / kDesignHeights[_deviceClass]; }

    void down(kite::Vec2 at, intptr_t id = 1)
    {
        float x = px(at.x), y = py(at.y);
        _view->handleTouchesBegin(1, &id, &x, &y);
    }
    void up(kite::Vec2 at, intptr_t id = 1)
    {
        float x = px(at.x), y = py(at.y);
        _view->handleTouchesEnd(1, &id, &x, &y);
    }
    void cancel(kite::Vec2 at, intptr_t id = 1)
    {
        float x = px(at.x), y = py(at.y);
        _view->handleTouchesCancel(1, &id, &x, &y);
    }
    // Down, a few frames, up: a finger's tap.
    void tap(kite::Vec2 at)
    {
        down(at);
        _frames(3);
        up(at);
    }
    // A node's centre in world coordinates.
    static kite::Vec2 centre(const kite::Node* node)
    {
        return node->getParent()->convertToWorldSpace(node->getPosition());
    }
    void tapNode(const kite::Node* node)
    {
        if (!node) {
            ADD_FAILURE() << "nothing there to tap";
            return;
        }
        tap(centre(node));
    }
    void tapKey(int index) { tapNode(screen->getKeys().at(index)); }

    // The first unplaced visible key carrying the letter; -1 when there is none.
    int keyWith(char letter) const
    {
        const auto& keys = screen->getKeys();
        for (ssize_t i = 0; i < keys.size(); ++i) {
            Key* key = keys.at(i);
            if (key->getSlotIndex() == -1 && key->isVisible() && key->getLetter() == std::string(1, letter)) {
                return static_cast<int>(i);
            }
        }
        return -1;
    }
    // A key whose letter is not in the answer; -1 when there is none.
    int fillerKey() const
    {
        const auto& keys = screen->getKeys();
        for (ssize_t i = 0; i < keys.size(); ++i) {
            Key* key = keys.at(i);
            if (key->getSlotIndex() == -1 && key->isVisible()
                && screen->getAnswer().find(key->getLetter()) == std::string::npos) {
                return static_cast<int>(i);
            }
        }
        return -1;
    }

    // Taps the letters in, each once the one before has landed.
    void type(const std::string& letters)
    {
        for (char c : letters) {
            const int key = keyWith(c);
            ASSERT_GE(key, 0) << "no key for " << c;
            tapKey(key);
            run(0.25);
        }
    }
    // The answer's letters in slot order.
    std::string answerLetters() const
    {
        std::string out;
        for (char c : screen->getAnswer()) {
            if (c != ' ' && c != '^') {
                out.push_back(c);
            }
        }
        return out;
    }
    void solve() { type(answerLetters()); }
    // Every slot filled, the last letter wrong.
    void typeWrong()
    {
        std::string letters = answerLetters();
        letters.pop_back();
        type(letters);
        const int filler = fillerKey();
        ASSERT_GE(filler, 0);
        tapKey(filler);
        run(0.2);
    }

    // Taps every placed key home again.
    void sendAllHome()
    {
        const auto& keys = screen->getKeys();
        for (ssize_t i = 0; i < keys.size(); ++i) {
            if (keys.at(i)->getSlotIndex() != -1) {
                tapKey(static_cast<int>(i));
                run(0.25);
            }
        }
    }

    void tapContinue() { tapNode(screen->nodes().continueButton); }
    void tapHint(int hint) { tapNode(screen->nodes().hintButtons[hint - 1]); }
    // A button of the open hint dialog: "dialog_coins", "dialog_video" or "dialog_close". The
    // finger lifts where the button is by then, the dialog may be shrinking.
    void tapDialog(const char* name)
    {
        auto where = [this, name]() -> std::optional<kite::Vec2> {
            kite::Node* layer = screen->nodes().dialogLayer;
            kite::Node* dialog = layer ? layer->getChildByName("dialog") : nullptr;
            kite::Node* button = dialog ? dialog->getChildByName(name) : nullptr;
            if (!button) {
                return std::nullopt;
            }
            return dialog->convertToWorldSpace(button->getPosition());
        };
        const std::optional<kite::Vec2> at = where();
        ASSERT_TRUE(at) << "no " << name << " in an open dialog";
        down(*at);
        _frames(3);
        up(where().value_or(*at));
    }
    // Buys the hint with coins: the dialog opens, "use coins", the dialog closes.
    void buyHint(int hint)
    {
        tapHint(hint);
        run(0.5);
        tapDialog("dialog_coins");
        run(0.5);
    }
    // A child of the level-up layer by name, looked up at any depth.
    kite::Node* levelUpNode(const std::string& name) const
    {
        kite::Node* layer = screen->nodes().levelUpLayer;
        kite::Node* found = nullptr;
        if (layer) {
            layer->enumerateChildren("//" + name, [&found](kite::Node* node) {
                found = node;
                return true;
            });
        }
        return found;
    }
    std::string coinLabel() const { return screen->nodes().coinLabel->getString(); }

    FakePlatform platform;
    GameScene* screen = nullptr;

private:
    kite::Director* _director = nullptr;
    kite::GLView* _view = nullptr;
    int _deviceClass = 3;
    float _widthPx = 0;
    float _heightPx = 0;
    std::function<void(int)> _frames;
};

// A level list of the given entries written where the search paths find it first, so the
// catalogue reads it instead of the bundled one.
class FixtureLevels {
public:
    struct Entry {
        std::string folder;
        int sheets;
        int frames;
        std::string category;
        std::string answer;
    };

    explicit FixtureLevels(const std::vector<Entry>& entries) : _root(_dir.path())
    {
        std::filesystem::create_directories(_root + "/sounds");
        std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><array>\n";
        for (const Entry& e : entries) {
            xml += "<dict><key>folder</key><string>" + e.folder + "</string><key>sheets</key><integer>"
                   + std::to_string(e.sheets) + "</integer><key>frames</key><integer>" + std::to_string(e.frames)
                   + "</integer><key>category</key><string>" + e.category + "</string><key>answer</key><string>"
                   + e.answer + "</string></dict>\n";
        }
        xml += "</array></plist>\n";
        _dir.write("sounds/Wemble_Levels.mp3", xml);
        kite::FileUtils* files = kite::FileUtils::getInstance();
        _searchPaths = files->getSearchPaths();
        std::vector<std::string> paths = {_root};
        paths.insert(paths.end(), _searchPaths.begin(), _searchPaths.end());
        files->setSearchPaths(paths);
        LevelHelper::destroyInstance();
    }
    ~FixtureLevels()
    {
        kite::FileUtils::getInstance()->setSearchPaths(_searchPaths);
        LevelHelper::destroyInstance();
    }
    FixtureLevels(const FixtureLevels&) = delete;
    FixtureLevels& operator=(const FixtureLevels&) = delete;

    const std::string& root() const { return _root; }

private:
    kite_test::ScratchDir _dir;
    std::string _root;
    std::vector<std::string> _searchPaths;
};

} // namespace gameplay_test
