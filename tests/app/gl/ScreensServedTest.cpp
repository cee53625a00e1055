// The screens that reach a server, on the real shell in process: a notched 360 x 720 screen
// (device class 4, design 640 x 1280), with tools/content-server over TLS on 127.0.0.1 as both
// content servers, serving a small archive of pack 1 made here.
#include "app/AppDelegate.h"
#include "game/DownloadLevelsScene.h"
#include "game/LevelHelper.h"
#include "platform/FileUtils.h"
#include "scene/sprites/ProgressTimer.h"
#include "scene/sprites/Sprite.h"

#include "app/ScreenSession.h"
#include "host/ContentServer.h"
#include "host/ZipWriter.h"

#include <gtest/gtest.h>

#include <algorithm>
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

// Pack 1 laid out as the game reads it, a few megabytes of pictures, so that the transfer
// reports many steps.
std::string packOne()
{
    LevelHelper* levels = LevelHelper::getInstance();
    const std::string folder = levels->getString(100, "folder");
    const int sheets = std::max(1, levels->getInt(100, "sheets"));
    ZipWriter zip;
    zip.directory(folder + "/");
    unsigned seed = 11;
    for (int i = 0; i < sheets; ++i) {
        const std::string stem = folder + "/sheet" + std::to_string(i);
        std::string picture((3 << 20) / sheets, '\0');
        for (char& c : picture) {
            seed = seed * 1103515245u + 12345u;
            c = static_cast<char>(seed >> 23);
        }
        zip.file(stem + ".plist", "<plist version=\"1.0\"><dict><key>frames</key><dict/></dict></plist>\n", true);
        zip.file(stem + ".png", picture);
    }
    return zip.bytes();
}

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
        std::ofstream(s_fixtures->str() + "/pack1_v2.zip", std::ios::binary) << packOne();
    }
    void TearDown() override
    {
        delete s_server;
        delete s_fixtures;
    }
};
const auto* const s_environment = ::testing::AddGlobalTestEnvironment(new ServedEnvironment);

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
    ProgressTimer* bar = download->progressBar();
    bar->retain();
    tapNode(download->downloadButton());

    // The bar as each frame shows it, until the gameplay screen comes (a few seconds at most).
    std::vector<float> shown;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (director()->getRunningScene()->getName() != "GameScene" && std::chrono::steady_clock::now() < end) {
        if (shown.empty() || shown.back() != bar->getPercentage()) {
            shown.push_back(bar->getPercentage());
        }
        run(1.0 / 60);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    bar->release();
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
