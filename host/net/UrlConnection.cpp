/*
 * Carries a transfer's events from the network side to a delegate on a run loop, and brings the
 * delegate's trust decision back. start() hands a Network object to the transfer layer, and its
 * callbacks post blocks that look up the delegate only when they run. Clearing the delegate
 * therefore silences reports already queued. During the handshake the transfer's thread sleeps on
 * a challenge until the run loop answers it or the time-out passes, so the loop must be running on
 * another thread.
 */
#include "host/net/UrlConnection.h"

#include <openssl/x509.h>

#include <atomic>
#include <chrono>

namespace host {

// The predicate is checked before sleeping, so an answer given earlier returns at once. When the
// time runs out the result is still None, which verifyServer treats as a refusal.
AuthenticationChallenge::Answer AuthenticationChallenge::wait(double seconds)
{
    std::unique_lock<std::mutex> lock(_mutex);
    _answered.wait_for(lock, std::chrono::duration<double>(seconds), [this] { return _answer != Answer::None; });
    return _answer;
}

void AuthenticationChallenge::answer(Answer a)
{
    {
        std::lock_guard<std::mutex> lock(_mutex);
        // The first answer stands and later ones are ignored, so a cancel after a decision cannot
        // overturn it.
        if (_answer == Answer::None) {
            _answer = a;
        }
    }
    _answered.notify_all();
}

namespace {

std::string derOf(X509* certificate)
{
    // With a null pointer i2d_X509 allocates the buffer itself, and the caller must release it
    // with OPENSSL_free. A failed encoding gives an empty string.
    unsigned char* bytes = nullptr;
    const int length = i2d_X509(certificate, &bytes);
    std::string der = length > 0 ? std::string(reinterpret_cast<char*>(bytes), static_cast<size_t>(length)) : std::string();
    OPENSSL_free(bytes);
    return der;
}

} // namespace

// The connection's half on the network thread: it posts every report to the connection's run
// loop, and holds the handshake while the delegate answers a trust challenge.
struct UrlConnection::Network : net::Transfer {
    std::shared_ptr<UrlConnection> connection; // only carried into the posted blocks
    std::shared_ptr<ThreadRunLoop> loop;
    double timeout = 60;
    // Set in verifyServer and read in onComplete, to tell a refused challenge from other transport
    // errors.
    std::atomic<bool> trustRefused{false};

    void onResponse(const net::Response& response) override
    {
        HttpUrlResponse out{response.status, response.headers, response.url};
        auto self = connection;
        loop->perform([self, out] {
            if (self->_delegate) {
                self->_delegate->didReceiveResponse(*self, out);
            }
        });
    }

    bool onData(const char* data, size_t size, Error*) override
    {
        auto self = connection;
        // Copied because the block runs later, when the caller's buffer may have been reused.
        std::string piece(data, size);
        loop->perform([self, piece] {
            if (self->_delegate) {
                self->_delegate->didReceiveData(*self, piece);
            }
        });
        return true;
    }

    void onComplete(const net::Response&, int64_t, const Error* transport) override
    {
        Error error;
        const bool failed = transport != nullptr;
        if (failed) {
            error = trustRefused ? Error{"trust", -1202, "The server's certificate was not trusted: the trust challenge was refused"}
                                 : *transport;
        }
        // Moving the reference out ends this object's hold on the connection, which it has kept
        // alive during the transfer.
        auto self = std::move(connection);
        loop->perform([self, failed, error] {
            // Taking the delegate out of the connection makes this its last report. After cancel()
            // there is none, so the cancelled transfer's error goes unheard.
            auto delegate = std::move(self->_delegate);
            if (!delegate) {
                return;
            }
            if (failed) {
                delegate->didFailWithError(*self, error);
            } else {
                delegate->didFinishLoading(*self);
            }
        });
    }

    bool handlesServerTrust() const override { return true; }

    int verifyServer(void* storeContext, const std::string& host) override
    {
        auto* context = static_cast<X509_STORE_CTX*>(storeContext);
        std::vector<std::string> chain;
        // ServerTrust expects the server's own certificate first. The list the server sent may
        // contain it again, so the loop below skips that same pointer.
        X509* leaf = X509_STORE_CTX_get0_cert(context);
        if (leaf) {
            chain.push_back(derOf(leaf));
        }
        if (STACK_OF(X509)* sent = X509_STORE_CTX_get0_untrusted(context)) {
            for (int i = 0; i < sk_X509_num(sent); ++i) {
                X509* certificate = sk_X509_value(sent, i);
                if (certificate != leaf) {
                    chain.push_back(derOf(certificate));
                }
            }
        }
        auto challenge = std::make_shared<AuthenticationChallenge>(std::make_shared<ServerTrust>(chain, host));
        auto self = connection;
        loop->perform([self, challenge] {
            // A copy keeps the delegate alive through the calls below, even if it cancels the
            // connection from inside one of them.
            auto delegate = self->_delegate;
            if (!delegate) {
                // Cancelled: nobody is left to hear how the handshake ends.
                challenge->cancel();
            } else if (delegate->canAuthenticateAgainstProtectionSpace(*self, kAuthenticationMethodServerTrust)) {
                // Remembered so that cancel() can end the wait below.
                self->_challenge = challenge;
                delegate->willSendRequestForAuthenticationChallenge(*self, challenge);
            } else {
                challenge->performDefaultHandling();
            }
        });
        // Blocks the handshake. If the delegate gives no answer within a timeout of 60, None falls
        // to the default branch, the handshake is refused, and onComplete reports code -1202 in
        // place of the transport's own error.
        switch (challenge->wait(timeout)) {
        case AuthenticationChallenge::Answer::PerformDefaultHandling:
            // Uses the store and parameters already set in the handshake's context, not those of
            // ServerTrust.
            return X509_verify_cert(context);
        case AuthenticationChallenge::Answer::UseCredential: {
            // A credential alone does not accept the server: the trust is evaluated here, with
            // whatever anchors the delegate has set on it.
            const ServerTrust::Result result = challenge->serverTrust()->evaluate();
            if (result == ServerTrust::Proceed || result == ServerTrust::Unspecified) {
                return 1;
            }
            break;
        }
        default:
            break;
        }
        trustRefused = true;
        X509_STORE_CTX_set_error(context, X509_V_ERR_APPLICATION_VERIFICATION);
        return 0;
    }
};

std::shared_ptr<UrlConnection> UrlConnection::create(const UrlRequest& request, std::shared_ptr<UrlConnectionDelegate> delegate,
                                                     bool startImmediately)
{
    // Must be owned by a shared_ptr before start(), which calls shared_from_this().
    auto connection = std::make_shared<UrlConnection>();
    connection->_request = request;
    connection->_delegate = std::move(delegate);
    if (startImmediately) {
        connection->start();
    }
    return connection;
}

void UrlConnection::scheduleInRunLoop(std::shared_ptr<ThreadRunLoop> loop)
{
    // Takes effect only before start(), which copies the loop into the Network object.
    _loop = std::move(loop);
}

void UrlConnection::start()
{
    if (_started) {
        return;
    }
    _started = true;
    // Without a scheduled loop, reports go to the loop of the thread that calls start().
    if (!_loop) {
        _loop = ThreadRunLoop::current();
    }
    auto network = std::make_shared<Network>();
    network->connection = shared_from_this();
    network->loop = _loop;
    // This value limits the wait for a trust answer, so a zero must be resolved here; the request
    // below passes it on as it is.
    network->timeout = _request.timeout > 0 ? _request.timeout : net::defaultTimeout();
    net::Request request;
    request.url = _request.url;
    request.headers = _request.headers;
    request.timeout = _request.timeout;
    _transfer = net::start(std::move(request), network);
}

void UrlConnection::cancel()
{
    // Cleared first, so that blocks run after this point find no delegate.
    _delegate.reset(); // every report checks for it
    // A challenge the delegate still holds would keep the handshake waiting out its time-out.
    if (auto challenge = _challenge.lock()) {
        challenge->cancel();
    }
    // Zero means that no transfer was started, so there is nothing to stop.
    if (_transfer) {
        net::cancel(_transfer);
    }
}

} // namespace host
