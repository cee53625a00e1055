#pragma once

#include "host/app/RunLoop.h"
#include "host/net/Network.h"
#include "host/net/ServerTrust.h"
#include "host/storage/FileManager.h"

#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>

// The URL connection: one request whose reports (response, data, failure or finish, and the
// server-trust challenge) arrive on the run loop it is scheduled in. The trust challenge is
// raised inside the TLS handshake, which waits for the delegate's answer within the time-out on
// the connection's own network thread, so other transfers go on meanwhile.
namespace host {

class UrlConnection;

struct UrlRequest {
    std::string url;
    double timeout = 0; // seconds; 0 takes HOST_NET_TIMEOUT
    net::Headers headers;
};

struct HttpUrlResponse {
    int statusCode = 0;
    net::Headers headers;
    std::string url;
};

inline constexpr const char* kAuthenticationMethodServerTrust = "NSURLAuthenticationMethodServerTrust";

class AuthenticationChallenge {
public:
    enum class Answer { None, UseCredential, Cancel, PerformDefaultHandling };

    explicit AuthenticationChallenge(std::shared_ptr<ServerTrust> trust) : _trust(std::move(trust)) {}
    const std::shared_ptr<ServerTrust>& serverTrust() const { return _trust; }
    const char* authenticationMethod() const { return kAuthenticationMethodServerTrust; }

    // A credential for the server trust: the handshake goes on only if the trust evaluates as
    // trusted. [any thread]
    void useCredentialForTrust() { answer(Answer::UseCredential); }
    void cancel() { answer(Answer::Cancel); }
    void performDefaultHandling() { answer(Answer::PerformDefaultHandling); }

    // The answer, waiting up to `seconds`; None when none came.
    Answer wait(double seconds);

private:
    void answer(Answer a);

    std::shared_ptr<ServerTrust> _trust;
    std::mutex _mutex;
    std::condition_variable _answered;
    Answer _answer = Answer::None;
};

class UrlConnectionDelegate {
public:
    virtual ~UrlConnectionDelegate() = default;
    virtual void didReceiveResponse(UrlConnection&, const HttpUrlResponse&) {}
    virtual void didReceiveData(UrlConnection&, const std::string& /*piece*/) {}
    virtual void didFailWithError(UrlConnection&, const Error&) {}
    virtual void didFinishLoading(UrlConnection&) {}
    virtual bool canAuthenticateAgainstProtectionSpace(UrlConnection&, const std::string& /*method*/) { return false; }
    virtual void willSendRequestForAuthenticationChallenge(UrlConnection&, const std::shared_ptr<AuthenticationChallenge>& challenge)
    {
        challenge->performDefaultHandling();
    }
};

class UrlConnection : public std::enable_shared_from_this<UrlConnection> {
public:
    // The connection keeps its delegate until it has failed or finished.
    static std::shared_ptr<UrlConnection> create(const UrlRequest& request, std::shared_ptr<UrlConnectionDelegate> delegate,
                                                 bool startImmediately);
    void scheduleInRunLoop(std::shared_ptr<ThreadRunLoop> loop);
    void start();
    // Stops the request; no report reaches the delegate after this. [the reports' thread]
    void cancel();

    const UrlRequest& request() const { return _request; }

    struct Network;
    UrlConnection() = default;

private:
    UrlRequest _request;
    std::shared_ptr<UrlConnectionDelegate> _delegate; // reports' thread only
    std::shared_ptr<ThreadRunLoop> _loop;
    uint64_t _transfer = 0;
    bool _started = false;
    std::weak_ptr<AuthenticationChallenge> _challenge; // reports' thread only; the one last handed on
};

} // namespace host
