// The HTTP connection against the content server over TLS, started on a worker thread that turns
// its own run loop (and once on the main thread): statuses, redirects, pinning, failures, a
// second request on a busy connection, and a trust challenge left waiting.
#include "host/ContentServerTest.h"
#include "host/EnvOverride.h"
#include "host/NetTestSupport.h"
#include "host/ScratchDir.h"
#include "host/app/RunLoop.h"
#include "host/net/HttpClient.h"
#include "platform/ios/HttpAsynConnection.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <functional>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>

namespace fs = std::filesystem;
using kite::HttpAsynConnection;

namespace {

// The tests compare bodies with == inside EXPECT_TRUE, because EXPECT_EQ would print both binary
// strings when they differ.
const std::string kBody = nettest::noise(50000, 5);

// Notes the thread of every report.
class ThreadCheckingConnection : public HttpAsynConnection {
public:
    // In this and the other overrides the thread is noted before the base class acts on the
    // report, so wrongThread is up to date by the time a loop waiting for getFinish() stops.
    void didReceiveResponse(host::UrlConnection& c, const host::HttpUrlResponse& r) override
    {
        note();
        HttpAsynConnection::didReceiveResponse(c, r);
    }
    void didReceiveData(host::UrlConnection& c, const std::string& piece) override
    {
        note();
        HttpAsynConnection::didReceiveData(c, piece);
    }
    void didFailWithError(host::UrlConnection& c, const host::Error& e) override
    {
        note();
        HttpAsynConnection::didFailWithError(c, e);
    }
    void didFinishLoading(host::UrlConnection& c) override
    {
        note();
        HttpAsynConnection::didFinishLoading(c);
    }
    // The |= makes the flag stick: one report on a wrong thread is enough, whatever follows.
    void note() { wrongThread |= std::this_thread::get_id() != starter; }
    // Must be set before startRequest(). A default id equals that of no running thread, so a
    // report would count as wrong.
    std::thread::id starter;
    bool wrongThread = false;
};

// Keeps its trust challenge unanswered until answerHeld(), on the loop's thread.
class HeldChallengeConnection : public HttpAsynConnection {
public:
    // Leaves out the base class call, which is what would answer, so the handshake stays waiting.
    // The flag is set last: a thread that sees it true can rely on the challenge being stored.
    void willSendRequestForAuthenticationChallenge(host::UrlConnection& c,
                                                   const std::shared_ptr<host::AuthenticationChallenge>& challenge) override
    {
        _connection = &c;
        _held = challenge;
        asked = true;
    }
    // Passes the stored challenge to the base class handler that was skipped earlier. It returns
    // false while there is nothing to answer, so it can serve as a run loop predicate, and it
    // drops the challenge afterwards so that a second call does not answer twice.
    bool answerHeld()
    {
        if (!_held) {
            return false;
        }
        HttpAsynConnection::willSendRequestForAuthenticationChallenge(*_connection, _held);
        _held.reset();
        return true;
    }
    // Both endings raise the flag, so the main thread can tell whether the transfer is still
    // waiting, without touching the connection's other state.
    void didFailWithError(host::UrlConnection& c, const host::Error& e) override
    {
        ended = true;
        HttpAsynConnection::didFailWithError(c, e);
    }
    void didFinishLoading(host::UrlConnection& c) override
    {
        ended = true;
        HttpAsynConnection::didFinishLoading(c);
    }
    // Atomic because the loop's thread writes them while the main thread reads them.
    std::atomic<bool> asked{false};
    std::atomic<bool> ended{false};

private:
    // Not owned. It is used while the transfer still waits for its answer, which is why
    // answerHeld() must not be called after the request has ended.
    host::UrlConnection* _connection = nullptr;
    std::shared_ptr<host::AuthenticationChallenge> _held;
};

// Keeps its trust challenge and never answers it.
class KeepsChallengeDelegate : public host::UrlConnectionDelegate {
public:
    bool canAuthenticateAgainstProtectionSpace(host::UrlConnection&, const std::string&) override { return true; }
    void willSendRequestForAuthenticationChallenge(host::UrlConnection&,
                                                   const std::shared_ptr<host::AuthenticationChallenge>& challenge) override
    {
        // The shared pointer keeps the challenge alive after the connection is gone, so the test
        // can still look at the answer it was given.
        held = challenge;
        asked = true;
    }
    void didFailWithError(host::UrlConnection&, const host::Error&) override { reported = true; }
    void didFinishLoading(host::UrlConnection&) override { reported = true; }
    std::shared_ptr<host::AuthenticationChallenge> held;
    std::atomic<bool> asked{false};
    // A plain bool will do: the test reads it after joining the thread that turned the run loop.
    bool reported = false;
};

class HttpAsynConnectionTest : public ContentServerTest {
protected:
    void SetUp() override
    {
        // Tests name a pin without its extension: "devca" means devca.der here, while "missing"
        // matches none of these files.
        fs::copy_file(ContentServer::tlsDir() + "/ca.der", bundle.path() / "devca.der");
        fs::copy_file(ContentServer::tlsDir() + "/other-ca.der", bundle.path() / "otherca.der");
        nettest::writeFile(bundle.path() / "garbage.der", "not a certificate");
        env.set("HOST_BUNDLE", bundle.str());
        ContentServerTest::SetUp();
        serve("pack.zip", kBody);
    }

    // Starts the request on a thread of its own, which turns its run loop until finish.
    std::shared_ptr<ThreadCheckingConnection> fetch(const std::string& url, const std::string& pin = "", bool onMain = false)
    {
        // The connection is shared with the caller, who inspects it after the starting thread has
        // ended.
        auto connection = std::make_shared<ThreadCheckingConnection>();
        connection->setSslFile(pin);
        // Capturing by reference is fine because the lambda has run to its end before fetch() goes
        // on, either called directly or joined.
        auto run = [&] {
            connection->starter = std::this_thread::get_id();
            host::UrlRequest request;
            request.url = url;
            connection->startRequest(request);
            // Reports are delivered by this thread's run loop, so the thread has to keep turning
            // it until the request is over.
            nettest::turnThreadUntil([&] { return connection->getFinish(); });
        };
        if (onMain) {
            run();
        } else {
            // Joining at once also makes everything the thread wrote visible here, so the checks
            // below need no lock.
            std::thread(run).join();
        }
        // The result of the wait above is dropped, so this is the check that catches a request
        // that never finished.
        EXPECT_TRUE(connection->getFinish()) << url;
        EXPECT_FALSE(connection->wrongThread) << "every report on the starting thread";
        return connection;
    }
    std::string body(const HttpAsynConnection& c) const { return std::string(c.getResponseData().begin(), c.getResponseData().end()); }

    ScratchDir bundle;
};

TEST_F(HttpAsynConnectionTest, StatusCodesTextsAndResponseErrors)
{
    // keepsBody is read just for codes other than 200. False there means that the body goes
    // unchecked, not that it must be empty.
    struct Case {
        const char* control;
        int code;
        const char* text;
        bool responseError;
        bool keepsBody;
    } cases[] = {
        {"reset=1", 200, "OK", false, true},
        {"fail=204&times=1", 204, "no content", false, false},
        {"fail=304&times=1", 304, "not modified", true, false},
        {"fail=404&times=1", 404, "not found", true, true},
        {"redirect=1&times=1", 200, "OK", false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.control);
        s_server->control(c.control);
        auto connection = fetch(s_server->first() + "/pack.zip");
        // A bad status is no connection error: even the 404 row expects none here and finds its
        // error in getResponseError(). The streamed text is evaluated only when the check fails,
        // which is when there is an error to describe.
        EXPECT_FALSE(connection->getConnError()) << connection->getConnError()->description;
        EXPECT_EQ(connection->getResponseCode(), c.code);
        EXPECT_EQ(connection->getStatusString(), c.text);
        EXPECT_EQ(connection->getResponseError().has_value(), c.responseError);
        // The error repeats the HTTP status as its code. 204 sets none, whereas 304 and 404 do.
        if (c.responseError) {
            EXPECT_EQ(connection->getResponseError()->domain, "KTBackendDomain");
            EXPECT_EQ(connection->getResponseError()->code, c.code);
            EXPECT_EQ(connection->getResponseError()->description, "Bad HTTP Response Code");
        }
        if (c.code == 200) {
            EXPECT_TRUE(body(*connection) == kBody) << "only the final body";
            EXPECT_GT(connection->getDataChunkCount(), 0);
            EXPECT_EQ(connection->getResponseHeader().at("Content-Length"), std::to_string(kBody.size()));
        } else if (c.keepsBody) {
            EXPECT_NE(body(*connection).find("<html>"), std::string::npos) << "the body is still collected";
        }
    }
}

TEST_F(HttpAsynConnectionTest, PinnedCertificates)
{
    // The failing pins run with the CA setting on, under which the empty pin succeeds, so their
    // failure must come from the pin. The matching pin runs with it off, so its success cannot
    // come from the CA.
    struct Case {
        const char* pin;
        bool trustedCa; // HOST_TLS_CA_FILE set
        bool succeeds;
    } cases[] = {
        {"devca", false, true},        // the pin alone decides
        {"otherca", true, false},      // a pin that does not match
        {"missing", true, false},      // no such file in the bundle
        {"garbage", true, false},      // not a certificate
        {"", true, true},              // default handling: the extra CA
        {"", false, false},            // default handling without it
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("pin '") + c.pin + "'" + (c.trustedCa ? " with the CA setting" : ""));
        if (c.trustedCa) {
            env.set("HOST_TLS_CA_FILE", ContentServer::caFile());
        } else {
            // Cleared explicitly, because the value set for one row would otherwise last into the
            // next: the final row follows one that sets it.
            env.unset("HOST_TLS_CA_FILE");
        }
        auto connection = fetch(s_server->first() + "/pack.zip", c.pin);
        EXPECT_EQ(!connection->getConnError(), c.succeeds);
        // Equality with the flag works both ways: a failed row must not have collected the full
        // body either.
        EXPECT_EQ(body(*connection) == kBody, c.succeeds);
        // The error domain is pinned down just for rows with a pin; *c.pin is the terminating
        // zero, hence false, for the empty one.
        if (!c.succeeds && *c.pin) {
            EXPECT_EQ(connection->getConnError()->domain, "trust");
        }
    }
}

TEST_F(HttpAsynConnectionTest, FailuresSetTheConnectionErrorAndFinish)
{
    // Finds a port with no listener. sin_port stays 0, so bind() lets the system choose a free
    // port, getsockname() reads it back, and closing the socket leaves nothing there to accept a
    // connection.
    int probe = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ::bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::getsockname(probe, reinterpret_cast<sockaddr*>(&address), &length);
    const std::string closed = "https://127.0.0.1:" + std::to_string(ntohs(address.sin_port)) + "/pack.zip";
    ::close(probe);
    // The first address has no listener. The second names the server's live port, but with plain
    // http instead of https.
    for (const std::string& url : {closed, "http://127.0.0.1:" + std::to_string(s_server->port()) + "/pack.zip"}) {
        SCOPED_TRACE(url);
        auto connection = fetch(url);
        // An ASSERT, because the next line dereferences the error.
        ASSERT_TRUE(connection->getConnError());
        EXPECT_FALSE(connection->getConnError()->description.empty());
    }
}

TEST_F(HttpAsynConnectionTest, OnTheMainThread)
{
    // The last argument keeps the request on the test's own thread, so fetch() compares the
    // reports with the main thread.
    auto connection = fetch(s_server->first() + "/pack.zip", "devca", true);
    EXPECT_FALSE(connection->getConnError());
    EXPECT_EQ(connection->getStatusString(), "OK");
    EXPECT_TRUE(body(*connection) == kBody);
}

TEST_F(HttpAsynConnectionTest, StartingAgainCancelsTheRunningRequest)
{
    const std::string slow = nettest::noise(400000, 7);
    const std::string other = nettest::noise(30000, 9);
    serve("slow.zip", slow);
    serve("other.zip", other);
    s_server->control("pace=0.2&times=1"); // the first body trickles for about five seconds
    auto connection = std::make_shared<ThreadCheckingConnection>();
    // The thread records how far it got in plain bools that are read after the join. An ASSERT
    // inside the lambda would leave only the lambda, not the test.
    bool started = false;
    bool finished = false;
    bool firstOver = false;
    bool flushed = false;
    std::thread([&] {
        connection->starter = std::this_thread::get_id();
        host::UrlRequest request;
        request.url = s_server->first() + "/slow.zip";
        connection->startRequest(request);
        // Waiting for a first piece of data makes sure the second start interrupts a transfer that
        // is already in the middle of its body.
        started = nettest::turnThreadUntil([&] { return connection->getDataChunkCount() > 0; });
        request.url = s_server->first() + "/other.zip";
        connection->startRequest(request);
        finished = nettest::turnThreadUntil([&] { return connection->getFinish(); });
        // Once the server has noted the first transfer's end, a later transfer on this thread
        // finishes only after whatever the first still had in flight has been reported.
        firstOver = nettest::turnThreadUntil([&] {
            const auto log = s_server->requests();
            return std::any_of(log.begin(), log.end(), [](const auto& r) { return r.path == "/slow.zip"; });
        });
        // A separate connection, so that this extra transfer leaves the state of the one under
        // test alone.
        auto later = HttpAsynConnection::create();
        host::UrlRequest again;
        again.url = s_server->first() + "/other.zip";
        later->startRequest(again);
        flushed = nettest::turnThreadUntil([&] { return later->getFinish(); });
    }).join();
    ASSERT_TRUE(started && finished && firstOver && flushed);
    EXPECT_FALSE(connection->wrongThread);
    EXPECT_FALSE(connection->getConnError()) << connection->getConnError()->description;
    EXPECT_EQ(connection->getResponseCode(), 200);
    // A single leftover piece of the first body would change the length or content and fail this.
    EXPECT_TRUE(body(*connection) == other) << "only the second body, " << body(*connection).size() << " bytes";
    for (const auto& r : s_server->requests()) {
        if (r.path == "/slow.zip") {
            // Anything short of the full 400000 bytes proves that the server did not get to send
            // the whole body.
            EXPECT_LT(r.bytes, static_cast<long>(slow.size())) << "the first transfer was stopped";
        }
    }
}

TEST_F(HttpAsynConnectionTest, AnUnansweredTrustChallengeHoldsUpNoOtherTransfer)
{
    auto held = std::make_shared<HeldChallengeConnection>();
    std::atomic<bool> answer{false};
    bool answered = false;
    bool finished = false;
    std::thread worker([&] {
        host::UrlRequest request;
        request.url = s_server->first() + "/pack.zip";
        held->startRequest(request);
        // While answer is false the && skips answerHeld(), so the challenge stays held. Once the
        // main thread sets it, the answer is given here, on the thread whose loop runs the
        // connection.
        answered = nettest::turnThreadUntil([&] { return answer && held->answerHeld(); });
        finished = nettest::turnThreadUntil([&] { return held->getFinish(); });
    });
    const bool asked = nettest::turnMainUntil([&] { return held->asked.load(); });

    // Meanwhile a download on the shared network thread, as the level packs take, goes through.
    bool done = false;
    bool ok = false;
    // If the challenge never came the download is skipped, but the worker still has to be released
    // and joined below.
    if (asked) {
        host::HttpFileDownload::Callbacks callbacks;
        // Both callbacks set done, so a failed download ends the wait as well; ok tells the two
        // apart.
        callbacks.success = [&] { done = ok = true; };
        callbacks.failure = [&](const host::Error&) { done = true; };
        host::Error refused;
        auto download = host::HttpFileDownload::start(s_server->first() + "/pack.zip",
                                                      (bundle.path() / "download.zip").string(), callbacks, &refused);
        EXPECT_TRUE(download) << refused.description;
        EXPECT_TRUE(nettest::turnMainUntil([&] { return done; }));
        // Without this the test would prove little: the first transfer must still have been
        // pending when the download completed.
        EXPECT_FALSE(held->ended) << "the first still waits for its answer";
    }
    // Release and join come before any ASSERT, since returning early would destroy a joinable
    // std::thread and terminate the program.
    answer = true;
    worker.join();
    ASSERT_TRUE(asked);
    EXPECT_TRUE(ok);
    EXPECT_TRUE(nettest::readFile(bundle.path() / "download.zip") == kBody);
    ASSERT_TRUE(answered && finished);
    EXPECT_FALSE(held->getConnError()) << held->getConnError()->description;
    EXPECT_TRUE(body(*held) == kBody);
}

TEST_F(HttpAsynConnectionTest, CancellingEndsATransferWhoseTrustChallengeIsHeld)
{
    auto delegate = std::make_shared<KeepsChallengeDelegate>();
    bool asked = false;
    bool ended = false;
    std::thread([&] {
        host::UrlRequest request;
        request.url = s_server->first() + "/pack.zip";
        // The value is this large so that the end seen below comes from cancel() and not from the
        // request's own timeout.
        request.timeout = 600; // how long the handshake would wait for the answer
        auto connection = host::UrlConnection::create(request, delegate, true);
        asked = nettest::turnThreadUntil([&] { return delegate->asked.load(); });
        connection->cancel();
        // The network side lets go of the connection once its transfer is over.
        std::weak_ptr<host::UrlConnection> watch = connection;
        // The test's own reference has to go first; while it exists, the weak pointer cannot
        // expire.
        connection.reset();
        ended = asked && nettest::turnThreadUntil([&] { return watch.expired(); });
    }).join();
    ASSERT_TRUE(asked);
    EXPECT_TRUE(ended) << "the transfer still waits for the held challenge";
    // The delegate never answers, so a Cancel found here was given from the connection's side.
    EXPECT_EQ(delegate->held->wait(0), host::AuthenticationChallenge::Answer::Cancel);
    EXPECT_FALSE(delegate->reported) << "no report after cancel";
}

// The last request's response does not pass for the next one's when that one fails before
// any response.
TEST_F(HttpAsynConnectionTest, ANewRequestStartsWithoutTheLastOnesResponse)
{
    // One object serves both requests, which is the point: its state from the first must not show
    // after the second.
    auto connection = std::make_shared<ThreadCheckingConnection>();
    bool responded = false;
    bool finished = false;
    std::thread([&] {
        connection->starter = std::this_thread::get_id();
        s_server->control("fail=404&times=1");
        host::UrlRequest request;
        request.url = s_server->first() + "/pack.zip";
        connection->startRequest(request);
        // Over, so none of its reports is still on the way when the thread ends.
        responded = nettest::turnThreadUntil([&] { return connection->getFinish(); }) &&
                    connection->getResponseCode() == 404;
        request.url = "http://127.0.0.1:" + std::to_string(s_server->port()) + "/pack.zip"; // refused at once
        connection->startRequest(request);
        // The first request left getFinish() true, so this wait alone does not prove that the
        // second one ran. The connection error checked below does, since a 404 sets none.
        finished = nettest::turnThreadUntil([&] { return connection->getFinish(); });
    }).join();
    ASSERT_TRUE(responded && finished);
    ASSERT_TRUE(connection->getConnError());
    // Without a reset these would still give 404, "not found" and the headers of the first
    // response.
    EXPECT_EQ(connection->getResponseCode(), 0);
    EXPECT_EQ(connection->getStatusString(), "");
    EXPECT_TRUE(connection->getResponseHeader().empty());
    EXPECT_FALSE(connection->getResponseError());
}

} // namespace
