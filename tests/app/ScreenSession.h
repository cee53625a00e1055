#pragma once

// The game's screens driven in process on the real shell: launched once per executable,
// headless on the virtual clock, the generated bundle, a fresh home folder and the record file.
// Taps are given in design units and enter as finger events in drawable pixels through the GL
// view. A watch on the bridge keeps what the game asked of the platform, and forwards it.

#include "app/AppController.h"
#include "app/NDKHelper.h"
#include "foundation/UserDefault.h"
#include "game/Game.h"
#include "game/LevelHelper.h"
#include "host/app/App.h"
#include "host/app/RunLoop.h"
#include "host/display/AlertView.h"
#include "host/display/View.h"
#include "host/display/WindowSystem.h"
#include "host/main/AppScript.h"
#include "platform/GLView.h"
#include "scene/director/Director.h"
#include "scene/nodes/LayerColor.h"
#include "scene/nodes/Scene.h"
#include "scene/nodes/TransitionScene.h"

#include "host/RecordLines.h"
#include "host/ScratchDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace screens_test {

// What the game asked of the platform, one line per call ("hideBannerAd",
// "showFullscreenAd PUZZLE_EXIT", "haptic 1", "fileDownloadAndUnZip <url> <path> <id>", ...);
// every call also goes on to the shell. A download can be held back instead.
class BridgeWatch : public NDKHelper {
public:
    std::vector<std::string> calls;
    bool holdDownloads = false;

    void showBannerAd() override
    {
        note("showBannerAd");
        NDKHelper::showBannerAd();
    }
    void hideBannerAd() override
    {
        note("hideBannerAd");
        NDKHelper::hideBannerAd();
    }
    void showFullscreenAd(const std::string& placement) override
    {
        note("showFullscreenAd " + placement);
        NDKHelper::showFullscreenAd(placement);
    }
    void trackEvent(const std::string& name) override
    {
        note("trackEvent " + name);
        NDKHelper::trackEvent(name);
    }
    void setConsent(bool consent) override
    {
        note(std::string("setConsent ") + (consent ? "1" : "0"));
        NDKHelper::setConsent(consent);
    }
    void requestUserData() override
    {
        note("requestUserData");
        NDKHelper::requestUserData();
    }
    void fileDownloadAndUnZip(const std::string& url, const std::string& path, const std::string& id) override
    {
        note("fileDownloadAndUnZip " + url + " " + path + " " + id);
        if (!holdDownloads) {
            NDKHelper::fileDownloadAndUnZip(url, path, id);
        }
    }
    void haptic(int level) override
    {
        note("haptic " + std::to_string(level));
        NDKHelper::haptic(level);
    }
    void requestReview() override
    {
        note("requestReview");
        NDKHelper::requestReview();
    }
    std::string developerPageAddress() override
    {
        note("openDeveloperPage");
        return NDKHelper::developerPageAddress();
    }

    // The calls since the last take, and forgets them.
    std::vector<std::string> take()
    {
        std::vector<std::string> out;
        out.swap(calls);
        return out;
    }

private:
    void note(const std::string& call) { calls.push_back(call); }
};

struct Session {
    std::unique_ptr<ScratchDir> home;
    std::unique_ptr<RecordFile> record;
    AppController* controller = nullptr;
    BridgeWatch bridge;
    size_t mark = 0;
};

inline Session& session()
{
    static Session* s = new Session; // lives to the process exit the director ends with
    return *s;
}

inline void run(double seconds)
{
    host::RunLoop::main().runFor(seconds);
}

// Turns the loop until the predicate holds, bounded in real time against hangs (the web engine
// works on the real clock while it holds the virtual one); false when the time ran out.
inline bool runUntil(const std::function<bool()>& done, double seconds = 60)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) {
            return false;
        }
        run(1.0 / 60);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// Past the 0.25 s slides and a frame.
inline void settle()
{
    run(0.4);
}

// Launches the shell on a screen such as "360x720@1" with the settings (the environment's
// HOST_* values the test needs); the bridge watch becomes the platform side.
inline void launchShell(const std::string& screen, const std::vector<std::pair<std::string, std::string>>& settings)
{
    Session& s = session();
    s.home = std::make_unique<ScratchDir>();
    const std::vector<std::pair<std::string, std::string>> base = {
        {"SDL_VIDEODRIVER", "offscreen"}, {"HOST_SCREEN", screen},         {"HOST_HOME", s.home->str()},
        {"HOST_BUNDLE", KITE_RESOURCE_BUNDLE}, {"HOST_REGION", "US"},     {"HOST_AD_CLOSE", "auto:0"},
        {"HOST_DEVELOPER_PAGE", "https://127.0.0.1:9/developer/plovix"}};
    for (const auto& list : {base, settings}) {
        for (const auto& [name, value] : list) {
            ::setenv(name.c_str(), value.c_str(), 1);
        }
    }
    s.record = std::make_unique<RecordFile>();
    host::setVirtualClock(true);
    ASSERT_TRUE(host::ui::initVideo());
    s.controller = new AppController;
    host::app::launch(s.controller);
    PlatformBridge::setPlatformSide(&s.bridge);
}

inline kite::Director* director()
{
    return kite::Director::getInstance();
}

// The layer of the running scene when it is a T, past any transition; null otherwise.
template <class T>
T* screenLayer()
{
    kite::Scene* scene = director()->getRunningScene();
    if (!scene || dynamic_cast<kite::TransitionScene*>(scene)) {
        return nullptr;
    }
    for (kite::Node* child : scene->getChildren()) {
        if (T* layer = dynamic_cast<T*>(child)) {
            return layer;
        }
    }
    return nullptr;
}

// Design units (y up from the bottom) to drawable pixels (origin top left), as the stretched
// design resolution maps them.
inline std::pair<double, double> toPixels(float x, float y)
{
    kite::GLView* view = director()->getOpenGLView();
    const kite::Size frame = view->getFrameSize();
    const kite::Size design = view->getDesignResolutionSize();
    return {x * frame.width / design.width, (design.height - y) * frame.height / design.height};
}

// A finger down at each point and all lifted before the next frame (two fingers lifted within a
// 60th of a second are), then a frame for the scene to answer.
inline void tapFingers(std::initializer_list<kite::Vec2> points)
{
    std::vector<std::pair<double, double>> at;
    for (const kite::Vec2& p : points) {
        at.push_back(toPixels(p.x, p.y));
    }
    for (size_t i = 0; i < at.size(); ++i) {
        host::test::touch(host::ui::Phase::Began, intptr_t(i + 1), at[i].first, at[i].second);
    }
    run(0.05);
    for (size_t i = 0; i < at.size(); ++i) {
        host::test::touch(host::ui::Phase::Ended, intptr_t(i + 1), at[i].first, at[i].second);
    }
    run(1.0 / 30);
}

// A finger down and up at the point, then a frame for the scene to answer.
inline void tap(float x, float y)
{
    tapFingers({kite::Vec2(x, y)});
}

// The centre of the node's box in design units.
template <class N>
kite::Vec2 centreOf(const N* node)
{
    if (!node) {
        ADD_FAILURE() << "no node there";
        return kite::Vec2();
    }
    const kite::Rect box = node->getBoundingBox();
    return node->getParent()->convertToWorldSpace(
        kite::Vec2(box.origin.x + box.size.width / 2, box.origin.y + box.size.height / 2));
}

template <class N>
void tapNode(const N* node)
{
    ASSERT_NE(node, nullptr);
    const kite::Vec2 centre = centreOf(node);
    tap(centre.x, centre.y);
}

inline void backKey()
{
    host::ui::deliverBackKey();
    run(1.0 / 30);
}

// Replaces whatever runs with the scene, without a transition, and lets it enter. Covered
// scenes are popped first.
inline void show(kite::Scene* scene)
{
    ASSERT_NE(scene, nullptr);
    scene->retain(); // the frames below drain the pool that holds it
    while (director()->getSceneStackSize() > 1) {
        director()->popScene();
        run(1.0 / 30);
    }
    director()->replaceScene(scene);
    scene->release();
    run(1.0 / 30);
}

// A scene of a plain layer, standing for a screen, named so.
inline kite::Scene* plainScene(const char* name)
{
    kite::Scene* scene = kite::Scene::create();
    scene->setName(name);
    scene->addChild(kite::LayerColor::create(kite::Color4B(0, 0, 80, 255)));
    return scene;
}

// A player with this position, coins and sound setting, as a fresh launch reads them. The
// screens go first: they hold the game state that is made again here.
inline void setPlayer(int position, int coins = 50, bool sound = true)
{
    show(plainScene("between"));
    kite::UserDefault* store = kite::UserDefault::getInstance();
    store->setIntegerForKey("pos", position);
    store->setIntegerForKey("coins", coins);
    store->setBoolForKey("sound", sound);
    store->flush();
    LevelHelper::destroyInstance();
    const int deviceClass = Game::getInstance()->getDeviceClass();
    Game::destroyInstance();
    Game* game = Game::getInstance();
    game->setDeviceClass(deviceClass);
    game->reloadCoins();
    game->homeReached = 1;
}

inline void markRecord()
{
    session().mark = session().record->lines().size();
}

// "event k=v ..." for the record's lines since the mark whose event starts with the prefix,
// with the fields named in `keys`.
inline std::vector<std::string> recordSinceMark(const std::string& prefix, const std::vector<std::string>& keys = {})
{
    std::vector<std::string> out;
    const std::vector<RecordLine> all = session().record->lines();
    for (size_t i = session().mark; i < all.size(); ++i) {
        if (all[i].event.rfind(prefix, 0) != 0) {
            continue;
        }
        std::string text = all[i].event;
        for (const std::string& key : keys) {
            text += " " + key + "=" + all[i].field(key);
        }
        out.push_back(text);
    }
    return out;
}

// The visible alert's title and message, "" when none is up.
inline std::string visibleAlertText()
{
    const host::ui::AlertView* alert = host::ui::visibleAlert();
    return alert ? alert->title + "|" + alert->message : "";
}

inline bool contains(const std::vector<std::string>& list, const std::string& item)
{
    return std::find(list.begin(), list.end(), item) != list.end();
}

} // namespace screens_test
