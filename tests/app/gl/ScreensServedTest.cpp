// The screens that reach a server, on the real shell in process: a notched 360 x 720 screen
// (device class 4, design 640 x 1280), with tools/content-server over TLS on 127.0.0.1 as both
// content servers, serving a small archive of pack 1 made here.
#include "app/AppDelegate.h"
#include "foundation/NotificationCenter.h"
#include "game/DownloadLevelsScene.h"
#include "game/LevelHelper.h"
#include "game/PlatformBridge.h"
#include "platform/FileUtils.h"
#include "scene/sprites/ProgressTimer.h"
#include "scene/sprites/Sprite.h"

#include "app/PackFixture.h"
#include "app/ScreenSession.h"
#include "host/ContentServer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#ifdef KITE_RESOURCE_BUNDLE

using namespace kite;
using namespace screens_test;

namespace {

AppDelegate s_application;
ScratchDir* s_fixtures = nullptr;
ContentServer* s_server = nullptr;

class ServedEnvironment : public ::testing::Environment {
public:
    void SetUp() override
    {
        s_fixtures = new ScratchDir;
        s_server = new ContentServer(s_fixtures->str());
        launchShell("360x720@1", {{"HOST_ADS", "interstitial=none"},
                                  {"HOST_TLS_CA_FILE", ContentServer::caFile()},
                                  {"HOST_NET_TIMEOUT", "5"},
                                  {"HOST_REACHABILITY", "wifi"},
                                  {"HOST_CONTENT_SERVER_1", s_server->first()},
                                  {"HOST_CONTENT_SERVER_2", s_server->second()}});
        std::ofstream(s_fixtures->str() + "/pack1_v2.zip", std::ios::binary) << packArchiveFor(100);
    }
    void TearDown() override
    {
        delete s_server;
        delete s_fixtures;
    }
};
const auto* const s_environment = ::testing::AddGlobalTestEnvironment(new ServedEnvironment);

class BarWatch : public Ref {
public:
    explicit BarWatch(ProgressTimer* bar) : _bar(bar) { _bar->retain(); }
    ~BarWatch() override { _bar->release(); }
    void onProgress(Ref*) { shown.push_back(_bar->getPercentage()); }
    std::vector<float> shown;

private:
    ProgressTimer* _bar;
};

std::string writable()
{
    return FileUtils::getInstance()->getWritablePath();
}

} // namespace

TEST(ScreensServed, DownloadFillsTheBarFromTheServerThenPlays)
{
    s_server->reset();
    setPlayer(100);
    std::error_code ignored;
    for (const auto& entry : std::filesystem::directory_iterator(writable(), ignored)) {
        std::filesystem::remove_all(entry.path(), ignored);
    }
    UserDefault::getInstance()->setIntegerForKey("cdn-counter", 1);
    show(DownloadLevelsScene::createScene());
    DownloadLevelsScene* download = screenLayer<DownloadLevelsScene>();
    ASSERT_NE(download, nullptr);
    // The bar as each progress report leaves it (this observer comes after the screen's).
    BarWatch watch(download->progressBar());
    __NotificationCenter::getInstance()->addObserver(&watch, KITE_CALLFUNCO_SELECTOR(BarWatch::onProgress),
                                                     DOWNLOAD_PROGRESS_NOTIFICATION, nullptr);
    tapNode(download->downloadButton());
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (director()->getRunningScene()->getName() != "GameScene" && std::chrono::steady_clock::now() < end) {
        run(1.0 / 60);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    __NotificationCenter::getInstance()->removeObserver(&watch, DOWNLOAD_PROGRESS_NOTIFICATION);
    const std::vector<float>& shown = watch.shown;
    settle();
    EXPECT_EQ(director()->getRunningScene()->getName(), "GameScene");

    int between = 0;
    for (size_t i = 0; i < shown.size(); ++i) {
        between += shown[i] > 0 && shown[i] < 100;
        if (i > 0) {
            EXPECT_GE(shown[i], shown[i - 1]) << "the bar never goes back";
        }
    }
    EXPECT_GE(between, 3) << "the bar takes several values on the way";
    const std::vector<ContentServer::Request> requests = s_server->requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].path, "/Plovix/pack1_v2.zip") << "the first attempt goes to the second server";
    EXPECT_TRUE(std::filesystem::exists(writable() + LevelHelper::getInstance()->getString(100, "folder") +
                                        "/sheet0.plist"));
}

#endif
