// The texture cache's loader thread against the main thread, without a GL context: requests
// decode on the loader and come back through the main loop's scheduler in request order. No
// GPU has been probed, so no texture can be made: every callback gets null and nothing is
// cached (the failed-texture path).

#include "foundation/AsyncTaskPool.h"
#include "foundation/AutoreleasePool.h"
#include "foundation/Scheduler.h"
#include "host/ScratchDir.h"
#include "platform/FileUtils.h"
#include "platform/ImageFixtures.h"
#include "renderer/Texture2D.h"
#include "renderer/TextureCache.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

using namespace kite;

namespace {

class TextureCacheThreadedTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        for (int i = 0; i < kFiles; ++i) {
            const fixtures::Bytes file = fixtures::encodePng(8, 8, PNG_COLOR_TYPE_RGBA, 8, fixtures::testPicture(8, 8, 4, i + 1));
            std::ofstream(path(i), std::ios::binary)
                .write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
        }
        scheduler = new Scheduler();
        AsyncTaskPool::setMainLoopScheduler(scheduler);
    }

    void TearDown() override
    {
        AsyncTaskPool::setMainLoopScheduler(nullptr);
        scheduler->release();
        PoolManager::getInstance()->getCurrentPool()->clear();
    }

    std::string path(int i) const { return scratch.str() + "/picture" + std::to_string(i) + ".png"; }

    static constexpr int kFiles = 12;
    ScratchDir scratch;
    Scheduler* scheduler = nullptr;
};

} // namespace

TEST_F(TextureCacheThreadedTest, ResultsComeBackOnTheMainThreadInRequestOrder)
{
    auto* cache = new TextureCache();
    std::vector<int> order;
    const std::thread::id mainThread = std::this_thread::get_id();
    for (int round = 0; round < 2; ++round) {
        for (int i = 0; i < kFiles; ++i) {
            cache->addImageAsync(path(i), [&, i](Texture2D* texture) {
                EXPECT_EQ(std::this_thread::get_id(), mainThread);
                EXPECT_EQ(texture, nullptr);
                order.push_back(i);
            });
        }
    }
    // A bound against hangs, in real time: loads under a sanitizer on a busy machine are slow.
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (cache->getAsyncRequestCount() > 0 && std::chrono::steady_clock::now() < giveUp) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        scheduler->update(0.005f);
    }
    ASSERT_EQ(order.size(), static_cast<size_t>(2 * kFiles));
    for (size_t i = 0; i < order.size(); ++i) {
        EXPECT_EQ(order[i], static_cast<int>(i % kFiles));
    }
    EXPECT_EQ(cache->getTextureForKey(path(0)), nullptr);
    cache->waitForQuit();
    cache->release();
}

TEST_F(TextureCacheThreadedTest, ACacheCanGoWhileTheLoaderIsBusy)
{
    auto* cache = new TextureCache();
    int calls = 0;
    for (int i = 0; i < kFiles; ++i) {
        cache->addImageAsync(path(i), [&](Texture2D*) { ++calls; });
    }
    cache->waitForQuit();
    cache->release();
    // Whatever the loader handed back before it stopped finds no cache any more.
    for (int frame = 0; frame < 5; ++frame) {
        scheduler->update(0.01f);
    }
    EXPECT_EQ(calls, 0);
}
