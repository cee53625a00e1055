// The shell's HTTP client against the content server over TLS: the success rule, streaming to a
// file with progress on the main thread, redirects, time-outs, trust and the refusals.
#include "host/ContentServerTest.h"
#include "host/EnvOverride.h"
#include "host/NetTestSupport.h"
#include "host/ScratchDir.h"
#include "host/app/RunLoop.h"
#include "host/net/HttpClient.h"
#include "host/net/Network.h"

#include <gtest/gtest.h>

#include <optional>

namespace {

// Both what the server hands out and what the downloaded file is compared with.
const std::string kBody = nettest::noise(300000);

// What the callbacks of one download recorded. expected starts at -2 because -1 is a real report,
// meaning that the length is unknown. The flags progressAfterEnd and offMain are only ever or-ed
// into, so a single bad callback stays visible to the end.
struct Outcome {
    bool done = false;
    bool ok = false;
    host::Error error;
    std::vector<int64_t> totals;
    int64_t expected = -2;
    uint64_t stepSum = 0;
    bool progressAfterEnd = false;
    bool offMain = false;
};

class NetworkTest : public ContentServerTest {
protected:
    void SetUp() override
    {
        ContentServerTest::SetUp();
        serve("pack1_v2.zip", kBody);
    }

    // The callbacks keep a reference to out, so it has to live until the download has ended. A
    // refused address gives a null download, with the reason in the error that start fills in
    // rather than through the failure callback.
    std::shared_ptr<host::HttpFileDownload> start(const std::string& url, Outcome& out, host::Error* refused = nullptr)
    {
        host::HttpFileDownload::Callbacks callbacks;
        callbacks.progress = [&out](uint64_t step, int64_t total, int64_t expected) {
            // done is set by whichever of success and failure comes, so a progress report after
            // either is caught here.
            out.progressAfterEnd |= out.done;
            out.offMain |= !host::isMainThread();
            out.stepSum += step;
            out.totals.push_back(total);
            out.expected = expected;
        };
        callbacks.success = [&out] {
            out.offMain |= !host::isMainThread();
            out.done = out.ok = true;
        };
        callbacks.failure = [&out](const host::Error& e) {
            out.offMain |= !host::isMainThread();
            out.done = true;
            out.error = e;
        };
        host::Error error;
        auto download = host::HttpFileDownload::start(url, file(), callbacks, &error);
        if (refused) {
            *refused = error;
        }
        return download;
    }
    // Runs a download to its end. The callbacks arrive on the main thread, so the main loop has to
    // be turned here; merely blocking would keep them from running.
    Outcome fetch(const std::string& url)
    {
        Outcome out;
        auto download = start(url, out);
        EXPECT_TRUE(download) << url;
        EXPECT_TRUE(nettest::turnMainUntil([&] { return out.done; }));
        return out;
    }
    // Every download of a test writes to this one path, so the file has to be read before the next
    // one starts.
    std::string file() const { return (scratch.path() / "body").string(); }

    ScratchDir scratch;
};

TEST_F(NetworkTest, StreamsTheBodyToTheFileWithProgressOnTheMainThread)
{
    // The expected length is that of the final response's body, also after a redirect, or -1 where
    // the server sends no length.
    struct Case {
        const char* control;
        const char* path;
        int64_t expected;
    } cases[] = {
        {"reset=1", "/pack1_v2.zip", static_cast<int64_t>(kBody.size())},
        {"nolength=1", "/pack1_v2.zip", -1},
        {"redirect=1&times=1", "/pack1_v2.zip", static_cast<int64_t>(kBody.size())},
        {"reset=1", "/Plovix/pack1_v2.zip", static_cast<int64_t>(kBody.size())},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.control) + " " + c.path);
        s_server->control(c.control);
        Outcome out = fetch(s_server->first() + c.path);
        EXPECT_TRUE(out.ok) << out.error.description;
        EXPECT_TRUE(nettest::readFile(file()) == kBody);
        ASSERT_FALSE(out.totals.empty());
        // Reports may be merged, so their number is not fixed. What holds is that the totals never
        // go down, that the last is 300000 and that the steps add up to the same.
        EXPECT_TRUE(std::is_sorted(out.totals.begin(), out.totals.end()));
        EXPECT_EQ(out.totals.back(), static_cast<int64_t>(kBody.size()));
        EXPECT_EQ(out.stepSum, kBody.size()) << "merged reports still add up";
        EXPECT_EQ(out.expected, c.expected);
        EXPECT_FALSE(out.progressAfterEnd);
        EXPECT_FALSE(out.offMain);
    }
    // Only the final response of the redirect reached the client.
    const auto log = s_server->requests();
    // One request for each case and one more for the redirect: 1 + 1 + 2 + 1 = 5. So log[2] is the
    // redirect itself and log[3] the request it led to.
    ASSERT_EQ(log.size(), 5u);
    EXPECT_EQ(log[2].status, 302);
    EXPECT_EQ(log[3].path, "/Plovix/pack1_v2.zip");
}

TEST_F(NetworkTest, FailuresCarryTheStatusOrTheTransportError)
{
    // HTTP failures carry the status as their code, while transport failures carry curl's own
    // number, such as 28 for a time-out.
    struct Case {
        const char* control;
        std::string domain;
        int code; // 0: any
        const char* text;
    } cases[] = {
        {"fail=404", "http", 404, "Request failed: not found (404)"},
        {"fail=500", "http", 500, "Request failed: internal server error (500)"},
        {"cut=1000", "curl", 0, ""},
        {"cut=0", "curl", 0, ""},
        {"stall=3", "curl", 28, "timed out"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.control);
        s_server->control(c.control);
        // The short limit is for the stalled transfer alone, which it must end with code 28; the
        // other cases get ample time, so that they fail for their own reason.
        env.set("HOST_NET_TIMEOUT", c.code == 28 ? "1" : "30");
        const auto began = std::chrono::steady_clock::now();
        Outcome out = fetch(s_server->first() + "/pack1_v2.zip");
        EXPECT_FALSE(out.ok);
        EXPECT_EQ(out.error.domain, c.domain);
        // The cut transfers leave the code open and are held only to the curl domain.
        if (c.code) {
            EXPECT_EQ(out.error.code, c.code);
        }
        EXPECT_NE(out.error.description.find(c.text), std::string::npos) << out.error.description;
        // Against hangs only: the error itself says which limit ended the transfer.
        EXPECT_LT(std::chrono::steady_clock::now() - began, std::chrono::seconds(30));
        EXPECT_FALSE(out.offMain);
    }
}

TEST_F(NetworkTest, TrustIsTheSystemStorePlusTheExtraCa)
{
    // Without the extra CA only the system store is left, which does not vouch for the test
    // server's certificate; 60 is curl's code for a peer certificate it could not verify.
    env.unset("HOST_TLS_CA_FILE");
    Outcome untrusted = fetch(s_server->first() + "/pack1_v2.zip");
    EXPECT_FALSE(untrusted.ok);
    EXPECT_EQ(untrusted.error.code, 60) << untrusted.error.description; // peer certificate

    // An extra CA is not enough by itself: it has to be the one behind the server's certificate.
    env.set("HOST_TLS_CA_FILE", ContentServer::tlsDir() + "/other-ca.pem");
    EXPECT_FALSE(fetch(s_server->first() + "/pack1_v2.zip").ok);

    env.set("HOST_TLS_CA_FILE", ContentServer::caFile());
    // The right CA is set again, but this second server presents the certificate of another host.
    // The last fetch succeeds under the same setting, so the failure lies with that certificate
    // and not with the CA file.
    ContentServer wrongName(s_fixtures->str(), {"--tls-cert", ContentServer::tlsDir() + "/other-host.pem", "--tls-key",
                                                ContentServer::tlsDir() + "/other-host.key"});
    Outcome misnamed = fetch(wrongName.first() + "/pack1_v2.zip");
    EXPECT_FALSE(misnamed.ok);
    EXPECT_TRUE(fetch(s_server->first() + "/pack1_v2.zip").ok);
}

TEST_F(NetworkTest, RefusedAddressesFailAtOnce)
{
    const std::string port = std::to_string(s_server->port());
    struct Case {
        std::string url;
        const char* text;
    } cases[] = {
        {"http://127.0.0.1:" + port + "/pack1_v2.zip", "only https"},
        {"https://192.0.2.1/pack1_v2.zip", "blocked by host policy"},
        {"https://example.invalid/pack1_v2.zip", "blocked by host policy"},
        {"not an address", "Bad address"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        Outcome out;
        host::Error refused;
        auto download = start(c.url, out, &refused);
        EXPECT_FALSE(download) << "needs HOST_NET=loopback, as ctest sets it";
        // A download that started after all still refers to out, so it is cancelled and run to its
        // end before out goes out of scope.
        if (download) {
            download->cancel();
            nettest::turnMainUntil([&] { return out.done; });
        }
        EXPECT_NE(refused.description.find(c.text), std::string::npos) << refused.description;
    }
    // A redirect may not lead to plain http.
    s_server->control("redirect=http://127.0.0.1:" + port + "/pack1_v2.zip&times=1");
    // This one does start, since the first address is allowed; the failure comes only when the
    // redirect is followed, so it is reported through the callback and not by start.
    EXPECT_FALSE(fetch(s_server->first() + "/pack1_v2.zip").ok);
}

TEST_F(NetworkTest, CancelEndsWithACancelledFailure)
{
    // The stall keeps the transfer from completing before cancel is called.
    s_server->control("stall=3");
    Outcome out;
    auto download = start(s_server->first() + "/pack1_v2.zip", out);
    ASSERT_TRUE(download);
    download->cancel();
    // The cancellation is reported through the failure callback on the main thread, so the loop
    // has to turn before done can be relied on.
    ASSERT_TRUE(nettest::turnMainUntil([&] { return out.done; }));
    EXPECT_FALSE(out.ok);
    EXPECT_EQ(out.error.code, host::net::kCancelledCode);
}

} // namespace
