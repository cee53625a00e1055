/*
 * Checks that the manager begun by initAsynchronously and the one sharedManager returns are the
 * same object, announced once. An observer notes the thread each notification arrives on, and the
 * test thread reads those notes under the same lock. The first block waits for the notification
 * before asking for the manager; the second asks at once, so the two calls can overlap. Each block
 * calls end(), so the second starts with no manager left from the first.
 */
#include "audio/ios/CDAudioManager.h"

#include "audio/AudioTestSupport.h"
#include "host/app/NotificationCenter.h"

#include <gtest/gtest.h>

#include <mutex>
#include <thread>

using namespace kite;
using namespace audiotest;

namespace {

// Where and how often "kCDN_AudioManagerInitialised" arrives.
class InitialisedNotifications {
public:
    InitialisedNotifications()
    {
        // The callback holds a bare this, so the object must stay put until its destructor has
        // removed the observer.
        _token = host::NotificationCenter::shared().addObserver(kCDN_AudioManagerInitialised, nullptr,
                                                                [this](const void*, const host::NotificationInfo&) {
                                                                    std::lock_guard<std::mutex> lock(_mutex);
                                                                    _threads.push_back(std::this_thread::get_id());
                                                                });
    }
    ~InitialisedNotifications() { host::NotificationCenter::shared().removeObserver(_token); }
    std::vector<std::thread::id> threads()
    {
        // Returns a copy, so callers can index or count it without holding the lock.
        std::lock_guard<std::mutex> lock(_mutex);
        return _threads;
    }
    // Opening the device can take seconds under a sanitizer on a busy machine.
    bool waitFor(size_t count)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        // Each check takes the lock and drops it again before the sleep, so the callback can get
        // in between.
        while (threads().size() < count && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        // Counted afresh, so a notification that lands just as the deadline passes still counts.
        return threads().size() >= count;
    }

private:
    int _token = 0;
    std::mutex _mutex;
    std::vector<std::thread::id> _threads;
};

} // namespace

TEST(AudioManagerAsynchTest, TheInitialiserAndAMainThreadCallMakeOneManager)
{
    audioEnvironment();
    {
        // Waited for: made on the initialiser's thread, in the mode it was given.
        InitialisedNotifications notified;
        CDAudioManager::initAsynchronously(CDAudioManager::MODE_MEDIA_PLAYBACK);
        ASSERT_TRUE(notified.waitFor(1));
        EXPECT_EQ(CDAudioManager::sharedManagerState(), CDAudioManager::STATE_INITIALISED);
        CDAudioManager* m = CDAudioManager::sharedManager();
        ASSERT_NE(m, nullptr);
        EXPECT_EQ(m->mode(), CDAudioManager::MODE_MEDIA_PLAYBACK);
        EXPECT_NE(notified.threads()[0], std::this_thread::get_id());
        // Once made, another asynchronous start does nothing.
        CDAudioManager::initAsynchronously(CDAudioManager::MODE_EFFECTS_ONLY);
        EXPECT_EQ(CDAudioManager::sharedManager(), m);
        CDAudioManager::end();
        // Still 1 after the second start and end(): neither announced another manager.
        EXPECT_EQ(notified.threads().size(), 1u);
        EXPECT_EQ(CDAudioManager::sharedManagerState(), CDAudioManager::STATE_UNINITIALISED);
    }
    {
        // Racing: whichever comes first makes it; both see the same one.
        InitialisedNotifications notified;
        CDAudioManager::initAsynchronously(CDAudioManager::MODE_EFFECTS_AND_MUSIC);
        CDAudioManager* m = CDAudioManager::sharedManager();
        ASSERT_NE(m, nullptr);
        EXPECT_EQ(CDAudioManager::sharedManager(), m);
        CDAudioManager::end();
        // No waitFor here: the one notification must have arrived by the time end() returns,
        // whichever thread made the manager.
        EXPECT_EQ(notified.threads().size(), 1u);
    }
}
