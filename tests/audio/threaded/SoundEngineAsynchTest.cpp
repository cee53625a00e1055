/*
 * Exercises background loading in a sound engine while the main thread keeps using it. An observer
 * records the thread and the progress of each completion notice under a mutex, because the notice
 * arrives on a loading thread while the test polls posts(). One test reads the buffer table as it
 * grows, and the other releases the engine with two loads outstanding.
 */
#include "audio/ios/CDSoundEngine.h"

#include "audio/AudioTestSupport.h"
#include "audio/ios/CDAsynchBufferLoader.h"
#include "host/app/NotificationCenter.h"
#include "host/app/RunLoop.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using namespace kite;
using namespace audiotest;

namespace {

// Background loads while the main thread plays and asks about the very table they grow.
class SoundEngineAsynchTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir = makeTestDirectory();
        audioEnvironment();
        engine = new CDSoundEngine();
        ASSERT_TRUE(engine->init());
        observer = host::NotificationCenter::shared().addObserver(kCDN_AsynchLoadComplete, nullptr,
                                                                  [this](const void*, const host::NotificationInfo&) {
                                                                      std::lock_guard<std::mutex> lock(mutex);
                                                                      postedOn.push_back(std::this_thread::get_id());
                                                                      // Progress is sampled inside the notice, so the test
                                                                      // can tell that it had reached 1 by then and not
                                                                      // merely afterwards.
                                                                      progressWhenPosted = engine->asynchLoadProgress();
                                                                  });
    }
    void TearDown() override
    {
        // The observer captures this fixture and reads the engine, so it goes before the engine
        // does.
        host::NotificationCenter::shared().removeObserver(observer);
        KITE_SAFE_RELEASE_NULL(engine);
        fs::remove_all(dir);
    }
    Vector<CDBufferLoadRequest*> requests(const std::vector<int>& soundIds, double seconds)
    {
        Vector<CDBufferLoadRequest*> made;
        for (int soundId : soundIds) {
            auto* request = new CDBufferLoadRequest();
            request->init(soundId, writeTone(dir / ("tone" + std::to_string(soundId) + ".wav"), seconds));
            made.pushBack(request);
            // Gives up the reference that came with new, leaving the vector to keep the request
            // alive.
            request->release();
        }
        return made;
    }
    size_t posts()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return postedOn.size();
    }

    fs::path dir;
    CDSoundEngine* engine = nullptr;
    int observer = 0;
    std::mutex mutex;
    std::vector<std::thread::id> postedOn;
    float progressWhenPosted = 0.0f;
};

} // namespace

TEST_F(SoundEngineAsynchTest, LoadsEachFileReachesOneAndPostsOnItsThreadWhileTheMainThreadPlays)
{
    // Id 0 is loaded synchronously and is not among the background ids, so it can be played from
    // the first pass on.
    ASSERT_TRUE(engine->loadBuffer(0, writeTone(dir / "main.wav", 0.05)));
    // Ids past the table make the loader grow it while the main thread reads it.
    const std::vector<int> soundIds = {3, 70, 150, 5, 200};
    engine->loadBuffersAsynchronously(requests(soundIds, 0.3));
    float lastProgress = 0.0f;
    int plays = 0;
    // At least one pass, however fast the loader; the deadline only bounds a hang.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    do {
        plays += engine->playSound(0, 0, 1.0f, 0.0f, 0.2f, false) < CDSoundEngine::MUTE_MARKER ? 1 : 0;
        const float progress = engine->asynchLoadProgress();
        // Equal values are fine, as the loop may poll several times while one file loads; progress
        // must only never fall.
        EXPECT_GE(progress, lastProgress);
        lastProgress = progress;
        // The answers do not matter yet. These calls read the table at ids that the loader may be
        // adding at that moment.
        engine->validateBufferId(150);
        engine->bufferDurationInSeconds(200);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    } while (posts() == 0 && std::chrono::steady_clock::now() < deadline);
    // Five files were requested in one call, and one notice answers the whole call.
    ASSERT_EQ(posts(), 1u);
    EXPECT_GT(plays, 0);
    EXPECT_FLOAT_EQ(engine->asynchLoadProgress(), 1.0f);
    EXPECT_FLOAT_EQ(progressWhenPosted, 1.0f);
    EXPECT_NE(postedOn[0], std::this_thread::get_id());
    for (int soundId : soundIds) {
        EXPECT_TRUE(engine->validateBufferId(soundId)) << soundId;
        EXPECT_NEAR(engine->bufferDurationInSeconds(soundId), 0.3f, 1e-3f);
    }
    EXPECT_EQ(engine->getBufferTotal(), 208);
}

TEST_F(SoundEngineAsynchTest, ReleasingTheEngineWaitsForItsLoads)
{
    engine->loadBuffersAsynchronously(requests({1, 2, 3}, 1.0));
    engine->loadBuffersAsynchronously(requests({90, 4}, 1.0));
    KITE_SAFE_RELEASE_NULL(engine);
    // Two calls give two notices, whatever their number of files. Nothing waits after the release,
    // so both must have been posted before it returned.
    EXPECT_EQ(posts(), 2u);
}
