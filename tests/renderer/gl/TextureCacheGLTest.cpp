// The texture cache over real files and a real GL: one texture per file, lookups by path and
// key, nine-patch insets, and loading on the loader thread with the result handed back on the
// main thread through the main loop's scheduler.

#include "RendererGLSupport.h"

#include "foundation/AsyncTaskPool.h"
#include "foundation/Scheduler.h"
#include "host/ScratchDir.h"
#include "platform/FileUtils.h"
#include "platform/Image.h"
#include "platform/ImageFixtures.h"
#include "renderer/GLProgramCache.h"
#include "renderer/Texture2D.h"
#include "renderer/TextureCache.h"

#include <chrono>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

using namespace kite;
using namespace kite::gltest;

namespace {

// Each test gets its own scratch directory as the single search path, its own scheduler and its
// own cache, so a bare name such as "tile.png" can resolve only to a file the test wrote. Results
// of asynchronous loads wait until a test runs the scheduler, either through runFramesUntil or by
// calling update itself.
class TextureCacheGLTest : public GLFixture {
protected:
    // Runs once after the last test of the suite, so it does not drop the program cache between
    // tests.
    static void TearDownTestSuite() { GLProgramCache::destroyInstance(); }

    void SetUp() override
    {
        GLFixture::SetUp();
        scratch = std::make_unique<ScratchDir>();
        FileUtils* files = FileUtils::getInstance();
        savedSearchPaths = files->getSearchPaths();
        files->setSearchPaths({scratch->str() + "/"});
        // Drops earlier lookups, so a name resolved under the previous search path is looked up
        // again in this scratch directory.
        files->purgeCachedEntries();
        scheduler = new Scheduler();
        AsyncTaskPool::setMainLoopScheduler(scheduler);
        cache = new TextureCache();
    }

    // The order matters: the loader thread stops first, while the cache and the scheduler still
    // exist, and the task pool lets go of the scheduler before the scheduler is released.
    // GoogleTest runs this after a failed ASSERT too.
    void TearDown() override
    {
        cache->waitForQuit();
        cache->release();
        AsyncTaskPool::setMainLoopScheduler(nullptr);
        scheduler->release();
        FileUtils::getInstance()->setSearchPaths(savedSearchPaths);
        FileUtils::getInstance()->purgeCachedEntries();
        scratch.reset();
        GLFixture::TearDown();
    }

    // Expects width * height * 4 bytes of 8-bit RGBA. The returned path is put together from the
    // same directory and name as a search path lookup, so tests can compare it with the path the
    // cache reports.
    std::string writePng(const std::string& name, int width, int height, const fixtures::Bytes& rgba)
    {
        const fixtures::Bytes file = fixtures::encodePng(static_cast<uint32_t>(width), static_cast<uint32_t>(height),
                                                         PNG_COLOR_TYPE_RGBA, 8, rgba);
        const std::string path = scratch->str() + "/" + name;
        // The stream is a temporary: it is flushed and closed at the end of this statement, so the
        // file is complete before a loader can open it.
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(file.data()),
                                                    static_cast<std::streamsize>(file.size()));
        return path;
    }

    std::string writePicture(const std::string& name, int width = 4, int height = 4)
    {
        return writePng(name, width, height, fixtures::testPicture(width, height, 4));
    }

    // Runs frames of the scheduler until the condition holds (a minute at most: a bound
    // against hangs, generous for a busy machine).
    bool runFramesUntil(const std::function<bool()>& done)
    {
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        // The condition is tested before the first frame, so one that already holds runs no frame
        // at all.
        while (!done() && std::chrono::steady_clock::now() < giveUp) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            scheduler->update(0.01f);
        }
        // Asks once more, so a condition met by the very last frame before the deadline still
        // counts.
        return done();
    }

    std::unique_ptr<ScratchDir> scratch;
    std::vector<std::string> savedSearchPaths;
    Scheduler* scheduler = nullptr;
    TextureCache* cache = nullptr;
};

} // namespace

TEST_F(TextureCacheGLTest, AFileIsLoadedOnceAndFoundByNameFullPathAndKey)
{
    const std::string full = writePicture("tile.png");
    Texture2D* byName = cache->addImage("tile.png");
    ASSERT_NE(byName, nullptr);
    EXPECT_NE(byName->getName(), 0u);
    EXPECT_EQ(cache->addImage(full), byName);
    EXPECT_EQ(cache->addImage("tile.png"), byName);
    EXPECT_EQ(cache->getTextureForKey("tile.png"), byName) << "through full-path resolution";
    EXPECT_EQ(cache->getTextureForKey(full), byName);
    EXPECT_EQ(cache->getTextureFilePath(byName), full);
    // Three addImage calls returned this texture and none added a reference: callers borrow the
    // pointer and must retain it to outlive the cache entry.
    EXPECT_EQ(byName->getReferenceCount(), 1u) << "the cache holds the only reference";
    EXPECT_EQ(cache->getDescription(), "<TextureCache | Number of textures = 1>");

    EXPECT_EQ(cache->addImage("missing.png"), nullptr);
    EXPECT_EQ(cache->getDescription(), "<TextureCache | Number of textures = 1>");

    Image* image = new Image();
    ASSERT_TRUE(image->initWithImageFile(full));
    Texture2D* keyed = cache->addImage(image, "keyed");
    ASSERT_NE(keyed, nullptr);
    // The same pixels under another key make a second texture, since the cache compares keys and
    // not contents.
    EXPECT_NE(keyed, byName);
    // A key that is already cached is answered before the image is needed, so a null image is fine
    // here.
    EXPECT_EQ(cache->addImage(nullptr, "keyed"), keyed);
    image->release();
    const std::string dump = cache->dumpDebugInfo();
    EXPECT_NE(dump.find("4 x 4 @ 32 bpp"), std::string::npos) << dump;
    EXPECT_NE(dump.find("TextureCache dumpDebugInfo: 2 textures"), std::string::npos) << dump;

    // The short name removes the entry stored for the full path. The cache held the last
    // reference, so byName must not be used from here on.
    cache->removeTextureForKey("tile.png");
    EXPECT_EQ(cache->getTextureForKey(full), nullptr);
    cache->removeAllTextures();
    EXPECT_EQ(cache->getTextureForKey("keyed"), nullptr);
}

TEST_F(TextureCacheGLTest, NinePatchFilesGetTheInsetsOfTheirBorder)
{
    // Fixes the content scale at 1, so the insets expected below can be written as plain pixel
    // counts.
    rendererHooks().contentScaleFactor = [] { return 1.0f; };
    fixtures::Bytes rgba(8 * 8 * 4, 0);
    // Alpha is the fourth byte of a texel, so x = 3 sets byte 15. Columns 3 to 5 are marked,
    // giving an inset that starts at 3 and is 3 wide.
    for (int x = 3; x <= 5; ++x) {
        rgba[static_cast<size_t>(x * 4 + 3)] = 255; // top row
    }
    // Row 2 starts at byte 64, so its alpha is byte 67. Rows 2 and 3 give an inset that starts at
    // 2 and is 2 high.
    for (int y = 2; y <= 3; ++y) {
        rgba[static_cast<size_t>(y * 8 * 4 + 3)] = 255; // left column
    }
    writePng("button.9.png", 8, 8, rgba);
    // Identical pixels under a name without ".9" show that the name, not the border, makes a
    // nine-patch.
    writePng("button.png", 8, 8, rgba);
    Texture2D* ninePatch = cache->addImage("button.9.png");
    ASSERT_NE(ninePatch, nullptr);
    ASSERT_TRUE(ninePatch->hasNinePatchInfo());
    const Rect insets = ninePatch->getSpriteFrameCapInset(nullptr);
    EXPECT_FLOAT_EQ(insets.origin.x, 3);
    EXPECT_FLOAT_EQ(insets.origin.y, 2);
    EXPECT_FLOAT_EQ(insets.size.width, 3);
    EXPECT_FLOAT_EQ(insets.size.height, 2);
    Texture2D* plain = cache->addImage("button.png");
    ASSERT_NE(plain, nullptr);
    EXPECT_FALSE(plain->hasNinePatchInfo());
}

TEST_F(TextureCacheGLTest, AsynchronousLoadsArriveOnTheMainThreadInRequestOrder)
{
    writePicture("a.png");
    std::vector<std::pair<int, Texture2D*>> delivered;
    const std::thread::id mainThread = std::this_thread::get_id();
    auto record = [&](int which) {
        // The number is captured by value because the parameter is gone once record returns; the
        // list and the thread id are locals of the test.
        return [&, which](Texture2D* texture) {
            EXPECT_EQ(std::this_thread::get_id(), mainThread);
            delivered.emplace_back(which, texture);
        };
    };
    cache->addImageAsync("a.png", record(1));
    cache->addImageAsync("a.png", record(2));
    EXPECT_TRUE(delivered.empty()) << "nothing arrives before a frame";
    EXPECT_EQ(cache->getAsyncRequestCount(), 2);
    ASSERT_TRUE(runFramesUntil([&] { return delivered.size() == 2; }));
    EXPECT_EQ(delivered[0].first, 1);
    EXPECT_EQ(delivered[1].first, 2);
    ASSERT_NE(delivered[0].second, nullptr);
    EXPECT_EQ(delivered[0].second, delivered[1].second) << "decoded twice, cached once";
    EXPECT_EQ(cache->getTextureForKey("a.png"), delivered[0].second);
    EXPECT_EQ(cache->getAsyncRequestCount(), 0);

    // Cached already, or missing: the callback runs before addImageAsync returns.
    delivered.clear();
    cache->addImageAsync("a.png", record(3));
    cache->addImageAsync("nowhere.png", record(4));
    ASSERT_EQ(delivered.size(), 2u);
    EXPECT_EQ(delivered[0].second, cache->getTextureForKey("a.png"));
    EXPECT_EQ(delivered[1].second, nullptr);
}

TEST_F(TextureCacheGLTest, UnboundRequestsStillCacheAndFailedTexturesAreNotCached)
{
    writePicture("b.png");
    // Wider than the GPU allows: it decodes, but no texture can be made of it.
    const int wide = Configuration::getInstance()->getMaxTextureSize() + 1;
    writePng("wide.png", wide, 1, fixtures::Bytes(static_cast<size_t>(wide) * 4, 200));

    int unboundCalls = 0;
    bool wideDelivered = false;
    // A non-null marker that is never dereferenced: the null check below passes only if the
    // callback really delivered null.
    Texture2D* wideTexture = reinterpret_cast<Texture2D*>(1);
    cache->addImageAsync("b.png", [&](Texture2D*) { ++unboundCalls; }, "b-key");
    cache->addImageAsync("wide.png", [&](Texture2D* texture) {
        wideDelivered = true;
        wideTexture = texture;
    });
    // No frame has run yet, so the callback cannot have been called. Only the callback is dropped;
    // the load itself goes on.
    cache->unbindImageAsync("b-key");
    // Results arrive in request order, so once the wide picture is delivered, b.png has been
    // handled as well.
    ASSERT_TRUE(runFramesUntil([&] { return wideDelivered; }));
    EXPECT_EQ(unboundCalls, 0);
    EXPECT_NE(cache->getTextureForKey("b.png"), nullptr);
    EXPECT_EQ(wideTexture, nullptr);
    EXPECT_EQ(cache->getTextureForKey("wide.png"), nullptr);

    // Every callback dropped at once.
    writePicture("c.png");
    int calls = 0;
    cache->addImageAsync("c.png", [&](Texture2D*) { ++calls; });
    cache->unbindAllImageAsync();
    // With no callback left to signal the end, the request count is the only thing to wait on.
    ASSERT_TRUE(runFramesUntil([&] { return cache->getAsyncRequestCount() == 0; }));
    EXPECT_EQ(calls, 0);
    EXPECT_NE(cache->getTextureForKey("c.png"), nullptr);
}

TEST_F(TextureCacheGLTest, ACacheDestroyedWithResultsOnTheWayIsNotCalledBack)
{
    writePicture("d.png");
    int calls = 0;
    cache->addImageAsync("d.png", [&](Texture2D*) { ++calls; });
    cache->waitForQuit(); // the loader finishes what it holds, then stops
    cache->release();
    // TearDown quits and releases whatever cache the member holds, so it needs a live one again.
    cache = new TextureCache();
    // These frames give a result posted for the old cache its chance to run; it must neither touch
    // that cache nor reach the callback.
    for (int i = 0; i < 5; ++i) {
        scheduler->update(0.01f);
    }
    EXPECT_EQ(calls, 0);
}
