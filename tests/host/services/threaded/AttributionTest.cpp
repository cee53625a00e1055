/*
 * Checks the attribution tracker's stored state and the answers it gives to tracking requests.
 * Each test points the home directory at a scratch folder, launches the tracker or asks it
 * something, then resets it to drop what it holds in memory and reads again, which shows what was
 * really written to disk. Completions normally run on the tracker's own queue, so request() runs
 * the main loop before collecting the answer. With services off they run inside the call.
 */
#include "host/services/Attribution.h"

#include "host/app/AppDiagnostics.h"
#include "host/app/RunLoop.h"

#include "host/EnvOverride.h"
#include "host/RecordLines.h"
#include "host/ScratchDir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>

using namespace host;

namespace {

// Each test has a home of its own; reset() stands for the process ending.
class AttributionTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        env.set("HOST_HOME", home.str());
        env.unset("HOST_SERVICES");
        env.unset("HOST_ATT");
        setVirtualClock(true);
        // Comes after the new home is set, so that nothing remembered from an earlier home is
        // carried in.
        attribution::reset();
    }
    void TearDown() override { attribution::reset(); }

    struct Answer {
        // Not one of the answers 0 to 3, so it shows that the completion never ran.
        int status = -1;
        std::string thread;
    };
    // One tracking request, with what its completion saw once the loop has run.
    Answer request()
    {
        // The completion runs on another thread and could outlast this function, so it shares
        // ownership of the answer and its mutex instead of referring to locals.
        auto answer = std::make_shared<Answer>();
        auto mutex = std::make_shared<std::mutex>();
        attribution::requestTrackingAuthorization([answer, mutex](int status) {
            std::lock_guard<std::mutex> lock(*mutex);
            answer->status = status;
            answer->thread = threadName();
        });
        RunLoop::main().runFor(0);
        std::lock_guard<std::mutex> lock(*mutex);
        return *answer;
    }

    ScratchDir home;
    EnvOverride env;
    RecordFile record;
};

} // namespace

TEST_F(AttributionTest, TheDeviceIdAppearsAtTheFirstLaunchAndStays)
{
    testing::internal::CaptureStderr();
    EXPECT_EQ(attribution::deviceId(), "");
    EXPECT_NE(testing::internal::GetCapturedStderr().find("a first launch"), std::string::npos);

    ASSERT_TRUE(attribution::launch("abcdefgh1234", "production"));
    const std::string id = attribution::deviceId();
    EXPECT_EQ(id.size(), 32u);
    EXPECT_TRUE(std::filesystem::exists(home.path() / "Library" / "attribution.plist"));
    // The state belongs in Library and must not turn up in Documents.
    EXPECT_FALSE(std::filesystem::exists(home.path() / "Documents" / "attribution.plist"));

    attribution::reset();
    EXPECT_EQ(attribution::deviceId(), id) << "read back at the next launch, before the tracker starts";
    ASSERT_TRUE(attribution::launch("abcdefgh1234", "production"));
    EXPECT_EQ(attribution::deviceId(), id);
    EXPECT_EQ(record.events("attribution.launch", {"token", "environment"}).back(),
              "attribution.launch token=abcdefgh1234 environment=production");
}

// The first request turns "not determined" into the answer and keeps it across launches.
TEST_F(AttributionTest, TheTrackingAnswerIsKept)
{
    for (int answer = 0; answer <= 3; ++answer) {
        SCOPED_TRACE(answer);
        // Both steps are needed to get back to "not determined": the file would bring the last
        // round's answer back, and so would the tracker's memory.
        std::filesystem::remove(attribution::stateFilePath());
        attribution::reset();
        env.set("HOST_ATT", std::to_string(answer));
        // HOST_ATT already holds the answer, but it takes effect only through a request, so the
        // status is still undetermined.
        EXPECT_EQ(attribution::trackingStatus(), attribution::kNotDetermined);
        const Answer first = request();
        EXPECT_EQ(first.status, answer);
        EXPECT_EQ(first.thread, "attribution") << "the completion runs on the tracker's queue";

        // A different setting shows whether the first answer was kept. After 2 the next request
        // still gives 2; after 0 nothing was decided, so it gives 1.
        env.set("HOST_ATT", "1");
        const int kept = answer == 0 ? 1 : answer; // a request that left it undetermined asks again
        EXPECT_EQ(request().status, kept);
        attribution::reset();
        EXPECT_EQ(attribution::trackingStatus(), kept);
    }
    for (const RecordLine& line : record.lines("attribution.")) {
        EXPECT_EQ(line.thread(), line.event == "attribution.trackingStatus" ? "attribution" : "main") << line.event;
    }
}

TEST_F(AttributionTest, BadInputIsRefusedAndAnUnreadableStateIsAFirstLaunch)
{
    // A property list cut off in the middle, written before the tracker first looks for its state.
    std::ofstream(attribution::stateFilePath()) << "<plist><dict><key>deviceId";
    testing::internal::CaptureStderr();
    EXPECT_EQ(attribution::deviceId(), "");
    EXPECT_FALSE(attribution::launch("ABCDEFGH1234", "production")) << "upper case";
    EXPECT_FALSE(attribution::launch("abc", "production"));
    EXPECT_FALSE(attribution::isLaunched());
    // The token's form is checked even though no launch has succeeded.
    attribution::trackEvent("toolongtoken");
    const std::string logged = testing::internal::GetCapturedStderr();
    EXPECT_NE(logged.find("unreadable"), std::string::npos) << logged;
    EXPECT_NE(logged.find("not 12 lower-case"), std::string::npos) << logged;
    EXPECT_NE(logged.find("not a 6-character event token"), std::string::npos) << logged;

    ASSERT_TRUE(attribution::launch("abcdefgh1234", "production"));
    // Drops the copy in memory, so the id below has to come from the rewritten file.
    attribution::reset();
    EXPECT_EQ(attribution::deviceId().size(), 32u) << "the damaged file is replaced";
}

TEST_F(AttributionTest, WithServicesOffTheTrackerKeepsNothingAndAnswersAtOnce)
{
    env.set("HOST_SERVICES", "none");
    attribution::reset();
    ASSERT_TRUE(attribution::launch("abcdefgh1234", "production"));
    EXPECT_EQ(attribution::deviceId(), "");
    int status = -1;
    std::string thread;
    // Capturing locals by reference works here because the completion has run by the time the call
    // returns. The loop is never run, and the checks follow directly.
    attribution::requestTrackingAuthorization([&](int s) {
        status = s;
        thread = threadName();
    });
    EXPECT_EQ(status, attribution::kNotDetermined);
    EXPECT_EQ(thread, "main");
    EXPECT_FALSE(std::filesystem::exists(attribution::stateFilePath()));
}
