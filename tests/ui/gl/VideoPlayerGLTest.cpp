// The video player on the whole host stack, headless: the test clip (a red, a green and a blue
// second) decoded by GStreamer and drawn by the host's compositor.

#include "ui/gl/PageServer.h"
#include "ui/gl/PlatformWidgetStack.h"

#include "host/EnvOverride.h"
#include "host/app/RunLoop.h"
#include "host/app/TestSeam.h"
#include "host/media/VideoView.h"
#include "ui/UIVideoViewWrapperIos.h"
#include "ui/VideoPlayer.h"

#include <dlfcn.h>
#include <gio/gio.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <set>
#include <thread>

using namespace kite;
using kite::ui::VideoPlayer;
using kite_test::colourAt;
using kite_test::runUntil;

namespace {

constexpr kite_test::Colour kRed{255, 0, 0};
constexpr kite_test::Colour kGreen{0, 255, 0};
constexpr kite_test::Colour kBlue{0, 0, 255};
constexpr kite_test::Colour kBlack{0, 0, 0};
constexpr int kVideoTolerance = 48; // VP8 at its fastest setting

#ifndef NDEBUG
// Holds the calling thread until `done` (10 s at most).
template <typename Done> void waitAWhileFor(Done done)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!done() && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

// The answers to a network item's requests, handed over by its soup thread (the stand-in for
// GIO's hand-over below): while armed, each is held until its request has been cut off.
struct AnswerHold {
    std::atomic<bool> armed{false};
    std::atomic<int> held{0};
};
AnswerHold& answerHold()
{
    static auto* hold = new AnswerHold; // immortal: soup threads may still hand over during exit
    return *hold;
}

// Orders of a picture's hand-off, and of a network answer's, that a loaded machine can bring
// about, forced through the video view's seams: the main thread's passes and the pictures handed
// over are counted, and a streaming thread or a seek is held until enough of them have happened
// (10 s at most). The handlers share the counts, so a streaming thread still inside one outlives
// this object safely.
class HandOffOrders {
public:
    HandOffOrders()
    {
        host::seam::install("video.pass", [counts = counts] { ++counts->passes; });
        host::seam::install("video.sample", [counts = counts] { ++counts->samples; });
    }
    ~HandOffOrders()
    {
        for (const char* name : {"video.pass", "video.sample", "video.preroll", "video.seek.send", "video.seek.sent"}) {
            host::seam::install(name, nullptr);
        }
        answerHold().armed = false;
    }
    HandOffOrders(const HandOffOrders&) = delete;
    HandOffOrders& operator=(const HandOffOrders&) = delete;

    // The next preroll's streaming thread hands its picture over only after the main thread has
    // run `passes` more passes.
    void delayNextPrerollHandOff(int passes)
    {
        counts->prerollPasses = passes;
        host::seam::install("video.preroll", [counts = counts] {
            if (const int wait = counts->prerollPasses.exchange(0)) {
                const uint64_t until = counts->passes + static_cast<uint64_t>(wait);
                waitAWhileFor([&] { return counts->passes >= until; });
            }
        });
    }
    // The next seek comes back to its caller only after the sink has handed over its first two
    // pictures at the new place (on a playing pipeline: the preroll, then the same picture
    // rendered).
    void delayNextSeekReturn()
    {
        counts->seekArmed = true;
        host::seam::install("video.seek.send", [counts = counts] { counts->samplesAtSeek = counts->samples.load(); });
        host::seam::install("video.seek.sent", [counts = counts] {
            if (counts->seekArmed.exchange(false)) {
                waitAWhileFor([&] { return counts->samples >= counts->samplesAtSeek + 2; });
            }
        });
    }

    // Every seek from here on asks a network item's server again: it comes back to its caller only
    // once the answer has reached the soup thread, which holds it until the request is cut off.
    void holdSeeksAnswers()
    {
        answerHold().held = 0;
        host::seam::install("video.seek.send", [] { answerHold().armed = true; });
        host::seam::install("video.seek.sent", [] { waitAWhileFor([] { return answerHold().held > 0; }); });
    }
    int answersHeld() const { return answerHold().held; }

private:
    struct Counts {
        std::atomic<uint64_t> passes{0};
        std::atomic<uint64_t> samples{0};
        std::atomic<int> prerollPasses{0};
        std::atomic<bool> seekArmed{false};
        std::atomic<uint64_t> samplesAtSeek{0};
    };

    std::shared_ptr<Counts> counts = std::make_shared<Counts>();
};
#endif

} // namespace

#ifndef NDEBUG
// GIO's hand-over of a task's result: a request's body stream handed over off the main thread is
// what a soup thread gives souphttpsrc once the answer has come.
extern "C" void g_task_return_pointer(GTask* task, gpointer result, GDestroyNotify destroy)
{
    using Return = void (*)(GTask*, gpointer, GDestroyNotify);
    static const auto next = reinterpret_cast<Return>(dlsym(RTLD_NEXT, "g_task_return_pointer"));
    GCancellable* cancellable = g_task_get_cancellable(task);
    if (answerHold().armed && cancellable && destroy == g_object_unref && result && G_IS_INPUT_STREAM(result) &&
        !host::isMainThread()) {
        ++answerHold().held;
        waitAWhileFor([&] { return g_cancellable_is_cancelled(cancellable); });
    }
    next(task, result, destroy);
}
#endif

namespace {

class VideoPlayerGLTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        kite_test::smallWidgetStack() = true;
        scene = kite_test::freshWidgetScene();
    }
    // This test's players go while their listeners' fixture is still here.
    void TearDown() override
    {
        host::setVirtualClock(true);
        kite_test::freshWidgetScene();
    }

    // A player over the design rectangle (x0, y0)-(x1, y1) with its events recorded.
    VideoPlayer* addPlayer(float x0, float y0, float x1, float y1, const std::string& file = KITE_TEST_CLIP)
    {
        VideoPlayer* player = VideoPlayer::create();
        player->setAnchorPoint(Vec2(0, 0));
        player->setPosition(Vec2(x0, y0));
        player->setContentSize(Size(x1 - x0, y1 - y0));
        player->setPlaybackControlsShown(false);
        player->addEventListener([this](Ref*, VideoPlayer::EventType event) {
            static const char* const names[] = {"PLAYING", "PAUSED", "STOPPED", "COMPLETED"};
            events.push_back(names[static_cast<int>(event)]);
            eventTimes.push_back(host::secondsSinceLaunch());
        });
        scene->addChild(player);
        if (!file.empty()) {
            player->setFileName(file);
        }
        host::test::advance(1.0 / 60);
        return player;
    }
    // The first frame of the item is on screen.
    void waitForPicture(VideoPlayer* player)
    {
        host::ui::VideoView* view = player->getWrapper()->playerController();
        ASSERT_TRUE(runUntil([&] { return !view->contentImage().rgba.empty(); }, record));
    }
    // Runs to `t` seconds after `start` on the host clock and takes a screenshot there.
    void screenshotAt(double start, double t)
    {
        const double now = host::secondsSinceLaunch();
        host::test::advance(std::max(0.0, start + t - now - 1.0 / 60));
        kite_test::screenshot();
    }
    std::vector<uint8_t> frameAt(double start, double t)
    {
        screenshotAt(start, t);
        return host::test::lastFrame().rgba;
    }

    // The record's own folder (a second scratch folder would wipe it: same test, same name).
    std::string scratch() const { return std::filesystem::path(record.path()).parent_path().string(); }

    RecordFile record;
    Scene* scene = nullptr;
    std::vector<std::string> events;
    std::vector<double> eventTimes;
};

TEST_F(VideoPlayerGLTest, OnTheVirtualClockEachSecondShowsItsColourAndTheEndComesAtThreeSeconds)
{
    VideoPlayer* player = addPlayer(100, 700, 420, 880);
    waitForPicture(player);
    player->play();
    const double start = host::secondsSinceLaunch();
    EXPECT_EQ(events, std::vector<std::string>{"PLAYING"});
    const std::pair<double, kite_test::Colour> stops[] = {{0.5, kRed}, {1.5, kGreen}, {2.5, kBlue}};
    for (const auto& [t, colour] : stops) {
        SCOPED_TRACE(t);
        screenshotAt(start, t);
        EXPECT_TRUE(colourAt(260, 790, colour, kVideoTolerance));
        EXPECT_TRUE(colourAt(90, 790, {90, 90, 90}));
    }
    ASSERT_TRUE(runUntil([&] { return events.size() == 2; }, record));
    EXPECT_EQ(events[1], "COMPLETED");
    EXPECT_NEAR(eventTimes[1] - start, 3.0, 1.0 / 30 + 0.001);
    EXPECT_EQ(player->getWrapper()->state(), UIVideoViewWrapperIos::COMPLETED);
    host::test::advance(0.3);
    kite_test::screenshot();
    EXPECT_TRUE(colourAt(260, 790, kBlue, kVideoTolerance)) << "it stays on the last frame";
}

TEST_F(VideoPlayerGLTest, SeekPauseResumeAndStop)
{
    VideoPlayer* player = addPlayer(100, 700, 420, 880);
    waitForPicture(player);
    player->play();
    host::test::advance(0.2);
    player->seekTo(1.9f); // whole seconds: 1 s, the green second
    double start = host::secondsSinceLaunch() - 1.0;
    screenshotAt(start, 1.3);
    EXPECT_TRUE(colourAt(260, 790, kGreen, kVideoTolerance));

    player->pause();
    const std::vector<uint8_t> paused = frameAt(host::secondsSinceLaunch(), 0.05);
    const std::vector<uint8_t> later = frameAt(host::secondsSinceLaunch(), 1.0);
    EXPECT_TRUE(paused == later) << "paused, the picture does not change";
    player->resume();
    start = host::secondsSinceLaunch() - 1.3;
    screenshotAt(start, 2.5);
    EXPECT_TRUE(colourAt(260, 790, kBlue, kVideoTolerance)) << "it went on from where it paused";

    player->stop();
    host::test::advance(0.2);
    kite_test::screenshot();
    EXPECT_TRUE(colourAt(260, 790, kRed, kVideoTolerance)) << "stopped on the first frame";
    EXPECT_EQ(events, (std::vector<std::string>{"PLAYING", "PAUSED", "PLAYING", "STOPPED"}));
}

// On a busy machine either side of a picture's hand-off can run ahead of the other: the main
// thread's passes past a preroll that its streaming thread has not yet taken, or the streaming
// thread past a seek that has not yet come back.
TEST_F(VideoPlayerGLTest, APictureHandedOverLateOrEarlyIsShown)
{
#ifdef NDEBUG
    GTEST_SKIP() << "this build has NDEBUG, so the video view has no seams";
#else
    HandOffOrders orders;
    {
        SCOPED_TRACE("a fresh item's first picture, handed over after many passes");
        orders.delayNextPrerollHandOff(30);
        VideoPlayer* player = addPlayer(100, 700, 420, 880);
        waitForPicture(player);
        kite_test::screenshot();
        EXPECT_TRUE(colourAt(260, 790, kRed, kVideoTolerance));
        player->removeFromParent();
    }
    {
        SCOPED_TRACE("the first frame after a stop, handed over before the seek comes back");
        VideoPlayer* player = addPlayer(100, 700, 420, 880);
        waitForPicture(player);
        player->play();
        screenshotAt(host::secondsSinceLaunch(), 2.5);
        ASSERT_TRUE(colourAt(260, 790, kBlue, kVideoTolerance));
        orders.delayNextSeekReturn();
        player->stop();
        host::test::advance(0.2);
        kite_test::screenshot();
        EXPECT_TRUE(colourAt(260, 790, kRed, kVideoTolerance));
    }
#endif
}

TEST_F(VideoPlayerGLTest, ThePlayersEventsFollowItsState)
{
    struct Case {
        const char* name;
        std::function<void(VideoPlayer*)> run;
        std::vector<std::string> expected;
        bool destroys = false;
    };
    const Case cases[] = {
        {"play twice reports PLAYING once", [](VideoPlayer* p) { p->play(); p->play(); }, {"PLAYING"}},
        {"pause while stopped does nothing", [](VideoPlayer* p) { p->stop(); p->pause(); }, {"STOPPED"}},
        {"repeat: COMPLETED, then PLAYING from 0",
         [this](VideoPlayer* p) {
             p->setLooping(true);
             p->play();
             runUntil([&] { return events.size() >= 3; }, record);
         },
         {"PLAYING", "COMPLETED", "PLAYING"}},
        {"leaving the scene pauses and coming back resumes",
         [](VideoPlayer* p) {
             p->play();
             p->retain();
             Node* parent = p->getParent();
             p->removeFromParent();
             parent->addChild(p);
             p->release();
         },
         {"PLAYING", "PAUSED", "PLAYING"}},
        {"destroying while playing reports no STOPPED (the exit pauses first)",
         [](VideoPlayer* p) {
             p->play();
             p->removeFromParent();
         },
         {"PLAYING", "PAUSED"},
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        events.clear();
        VideoPlayer* player = addPlayer(100, 700, 420, 880);
        waitForPicture(player);
        c.run(player);
        host::test::advance(0.1);
        EXPECT_EQ(events, c.expected);
        if (!c.destroys) {
            player->removeFromParent();
        }
    }
    events.clear();
    VideoPlayer* none = addPlayer(100, 700, 420, 880, "");
    none->play();
    none->pause();
    none->stop();
    none->seekTo(1);
    EXPECT_TRUE(events.empty()) << "nothing happens before the first source";
}

TEST_F(VideoPlayerGLTest, KeepingTheRatioLetterboxesAndFillingCrops)
{
    // A square 300 x 300 view over a 16:9 picture.
    VideoPlayer* player = addPlayer(100, 500, 400, 800);
    player->setKeepAspectRatioEnabled(true);
    waitForPicture(player);
    kite_test::screenshot();
    EXPECT_TRUE(colourAt(250, 790, kBlack)) << "a bar above";
    EXPECT_TRUE(colourAt(250, 510, kBlack)) << "a bar below";
    EXPECT_TRUE(colourAt(250, 650, kRed, kVideoTolerance));
    EXPECT_TRUE(colourAt(105, 650, kRed, kVideoTolerance)) << "the picture spans the width";
    player->setKeepAspectRatioEnabled(false);
    host::test::advance(1.0 / 30);
    kite_test::screenshot();
    EXPECT_TRUE(colourAt(250, 790, kRed, kVideoTolerance)) << "filled to the top";
    EXPECT_TRUE(colourAt(250, 510, kRed, kVideoTolerance));
    const host::ui::VideoView* view = player->getWrapper()->playerController();
    EXPECT_NEAR(view->contentCrop[0], (1 - 9.0 / 16) / 2, 0.01) << "cropped at the sides";
    EXPECT_NEAR(view->contentCrop[1], 0, 1e-6);
}

TEST_F(VideoPlayerGLTest, BrokenSourcesLogAndReportNothingAndAGoodClipPlaysAfterwards)
{
    const auto file = [&](const char* name) { return scratch() + "/" + name; };
    std::ifstream in(KITE_TEST_CLIP, std::ios::binary);
    std::string clip((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_GT(clip.size(), 5000u);
    std::ofstream(file("truncated.webm"), std::ios::binary) << clip.substr(0, 5000);
    std::string noise(20000, '\0');
    std::mt19937 random(7);
    for (char& c : noise) {
        c = static_cast<char>(random());
    }
    std::ofstream(file("noise.webm"), std::ios::binary) << noise;

    // All three at once, past the clip's length: each logs, none completes.
    const std::string broken[] = {file("missing.webm"), file("truncated.webm"), file("noise.webm")};
    std::vector<VideoPlayer*> players;
    for (const std::string& source : broken) {
        players.push_back(addPlayer(100, 700, 420, 880, source));
        players.back()->play();
    }
    ASSERT_TRUE(runUntil([&] { return record.events("video.error").size() == 3; }, record));
    std::set<std::string> failed;
    for (const RecordLine& line : record.lines("video.error")) {
        failed.insert(line.field("url"));
    }
    EXPECT_EQ(failed, std::set<std::string>(std::begin(broken), std::end(broken)));
    host::test::advance(3.2);
    EXPECT_EQ(std::count(events.begin(), events.end(), "COMPLETED"), 0);
    VideoPlayer* player = players.back();
    player->setFileName(KITE_TEST_CLIP);
    events.clear(); // the failed item's STOPPED
    player->play();
    ASSERT_TRUE(runUntil([&] { return events.size() == 2; }, record));
    EXPECT_EQ(events, (std::vector<std::string>{"PLAYING", "COMPLETED"}));
}

TEST_F(VideoPlayerGLTest, TheClipPlaysFromTheContentServer)
{
    PageServer server(scratch(), std::filesystem::path(KITE_TEST_CLIP).parent_path().string());
    VideoPlayer* player = addPlayer(100, 700, 420, 880, "");
    player->setURL(server.page("clip-640x360.webm"));
    player->play();
    const double start = host::secondsSinceLaunch();
    screenshotAt(start, 1.5);
    EXPECT_TRUE(colourAt(260, 790, kGreen, kVideoTolerance));
    ASSERT_TRUE(runUntil([&] { return events.size() == 2; }, record));
    EXPECT_EQ(events.back(), "COMPLETED");
}

// Every run of a program shares its caches folder; one run's trust for the server is its own,
// whatever another run is writing there (here a name that cannot be written at all).
TEST_F(VideoPlayerGLTest, TheServersClipPlaysWhateverAnotherRunKeepsInTheCaches)
{
    PageServer server(scratch(), std::filesystem::path(KITE_TEST_CLIP).parent_path().string());
    EnvOverride env;
    env.set("HOST_HOME", scratch() + "/home");
    std::filesystem::create_directories(scratch() + "/home/Library/Caches/video-trust.pem");
    // A CA file of its own, so that the view reads its trust afresh.
    std::filesystem::copy_file(PageServer::caFile(), scratch() + "/ca.pem");
    env.set("HOST_TLS_CA_FILE", scratch() + "/ca.pem");
    VideoPlayer* player = addPlayer(100, 700, 420, 880, "");
    player->setURL(server.page("clip-640x360.webm"));
    player->play();
    ASSERT_TRUE(runUntil([&] { return events.size() == 2 || !record.events("video.error").empty(); }, record));
    EXPECT_EQ(events, (std::vector<std::string>{"PLAYING", "COMPLETED"}));
}

// The trust file cannot be written at first (the caches name a file); a later player, once it
// can be, writes it.
TEST_F(VideoPlayerGLTest, TheTrustFileIsWrittenOnceItCanBe)
{
    PageServer server(scratch(), std::filesystem::path(KITE_TEST_CLIP).parent_path().string());
    EnvOverride env;
    env.set("HOST_HOME", scratch() + "/home");
    const std::string caches = scratch() + "/home/Library/Caches";
    std::filesystem::create_directories(scratch() + "/home/Library");
    std::ofstream(caches) << "not a folder";
    std::filesystem::copy_file(PageServer::caFile(), scratch() + "/ca.pem");
    env.set("HOST_TLS_CA_FILE", scratch() + "/ca.pem");
    const auto playings = [this] { return std::count(events.begin(), events.end(), "PLAYING"); };
    VideoPlayer* first = addPlayer(100, 700, 420, 880, "");
    first->setURL(server.page("clip-640x360.webm"));
    first->play();
    ASSERT_TRUE(runUntil([&] { return playings() == 1 || !record.events("video.error").empty(); }, record));

    std::filesystem::remove(caches);
    std::filesystem::create_directories(caches);
    VideoPlayer* second = addPlayer(100, 700, 420, 880, "");
    second->setURL(server.page("clip-640x360.webm"));
    second->play();
    ASSERT_TRUE(runUntil([&] { return playings() == 2 || !record.events("video.error").empty(); }, record));
    int trustFiles = 0;
    for (const auto& entry : std::filesystem::directory_iterator(caches)) {
        trustFiles += entry.path().filename().string().rfind("video-trust-", 0) == 0;
    }
    EXPECT_EQ(trustFiles, 1);
}

// The caches are shared by every run and writable by anyone who can write there: a trust file
// found under its name with other content (here the system's CAs alone) is written again before
// the video trusts it, and another CA's trust file left there a day ago goes.
TEST_F(VideoPlayerGLTest, ATrustFileFoundWithOtherContentIsWrittenAgain)
{
    PageServer server(scratch(), std::filesystem::path(KITE_TEST_CLIP).parent_path().string());
    EnvOverride env;
    env.set("HOST_HOME", scratch() + "/home");
    const std::string caches = scratch() + "/home/Library/Caches";
    std::filesystem::copy_file(PageServer::caFile(), scratch() + "/ca.pem");
    env.set("HOST_TLS_CA_FILE", scratch() + "/ca.pem");
    // The clip from a server played to its end, its player then gone.
    const auto played = [&](const PageServer& from) {
        events.clear();
        VideoPlayer* player = addPlayer(100, 700, 420, 880, "");
        player->setURL(from.page("clip-640x360.webm"));
        player->play();
        const bool ended = runUntil(
            [&] { return events.size() == 2 || !record.events("video.error").empty(); }, record);
        player->removeFromParent();
        return ended && events == std::vector<std::string>{"PLAYING", "COMPLETED"};
    };
    ASSERT_TRUE(played(server));
    std::vector<std::filesystem::path> trustFiles;
    for (const auto& entry : std::filesystem::directory_iterator(caches)) {
        if (entry.path().filename().string().rfind("video-trust-", 0) == 0) {
            trustFiles.push_back(entry.path());
        }
    }
    ASSERT_EQ(trustFiles.size(), 1u);
    const std::filesystem::path bundle = trustFiles[0];
    const auto read = [](const std::filesystem::path& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    };
    const std::string right = read(bundle);
    std::ofstream(bundle, std::ios::binary | std::ios::trunc) << read("/etc/ssl/certs/ca-certificates.crt");
    const std::filesystem::path stale = caches + "/video-trust-42.pem";
    std::ofstream(stale) << read(PageServer::caFile());
    std::filesystem::last_write_time(stale, std::filesystem::file_time_type::clock::now() - std::chrono::hours(24));

    // Another server, so that no connection the first player's trust opened is used again, and
    // the same CA under another name, so that the view makes its trust afresh.
    std::filesystem::create_directories(scratch() + "/other");
    PageServer other(scratch() + "/other", std::filesystem::path(KITE_TEST_CLIP).parent_path().string());
    std::filesystem::copy_file(PageServer::caFile(), scratch() + "/ca-again.pem");
    env.set("HOST_TLS_CA_FILE", scratch() + "/ca-again.pem");
    EXPECT_TRUE(played(other));
    EXPECT_TRUE(record.events("video.error").empty());
    EXPECT_EQ(read(bundle), right);
    EXPECT_FALSE(std::filesystem::exists(stale));
}

// libsoup's thread crashes when a request is cut off just as its answer is handed over. A network
// item that goes, or gives way to a new source, leaves no request of its own behind to be cut off,
// however late the soup thread would hand its answer over.
TEST_F(VideoPlayerGLTest, ANetworkItemThatGoesLeavesNoRequestToCutOffAsItsAnswerComes)
{
#ifdef NDEBUG
    GTEST_SKIP() << "this build has NDEBUG, so the video view has no seams";
#else
    PageServer server(scratch(), std::filesystem::path(KITE_TEST_CLIP).parent_path().string());
    struct Case {
        const char* name;
        bool toTheEnd;
        std::function<void(VideoPlayer*)> go;
    };
    const Case cases[] = {
        {"removed once it has played to its end", true, [](VideoPlayer* p) { p->removeFromParent(); }},
        {"given a file while it plays", false, [](VideoPlayer* p) { p->setFileName(KITE_TEST_CLIP); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        events.clear();
        VideoPlayer* player = addPlayer(100, 700, 420, 880, "");
        player->setURL(server.page("clip-640x360.webm"));
        player->play();
        if (c.toTheEnd) {
            ASSERT_TRUE(runUntil([&] { return events.size() == 2 || !record.events("video.error").empty(); }, record));
        } else {
            waitForPicture(player);
        }
        ASSERT_TRUE(record.events("video.error").empty());
        HandOffOrders orders;
        orders.holdSeeksAnswers();
        c.go(player);
        host::test::advance(1.0 / 60);
        EXPECT_EQ(orders.answersHeld(), 0);
    }
#endif
}

TEST_F(VideoPlayerGLTest, OnTheRealClockTheClipPlaysToItsEndWithSound)
{
    host::setVirtualClock(false);
    VideoPlayer* player = addPlayer(100, 700, 420, 880);
    player->play();
    ASSERT_TRUE(runUntil([&] { return events.size() == 2; }, record));
    EXPECT_EQ(events.back(), "COMPLETED");
    EXPECT_GT(eventTimes[1] - eventTimes[0], 2.5);
}

} // namespace
