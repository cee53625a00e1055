#pragma once

#include "host/storage/FileManager.h"

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

// The host's network thread: every transfer of the HTTP client, the URL session and the URL
// connection runs here, over one curl multi handle, except one that decides on server trust
// itself: that one runs on a thread of its own, since its answer may keep the handshake
// waiting. HTTPS only, peer and host name always verified against the system store plus
// HOST_TLS_CA_FILE; redirects followed (https only, at most 16) and only the final response
// handed on; connect and stall time-outs on the real clock.
namespace host::net {

using Headers = std::vector<std::pair<std::string, std::string>>;

struct Request {
    std::string url;
    Headers headers;      // extra request headers
    double timeout = 0;   // seconds; 0 takes HOST_NET_TIMEOUT (default 60)
    std::string file;     // named in the record line only
};

struct Response {
    int status = 0;
    Headers headers; // of the final response, in arrival order
    std::string url; // the final address, after redirects
    int64_t expectedLength = -1;

    // The first header of that name (case-insensitive), else "".
    std::string header(const std::string& name) const;
};

// What a transfer reports, all on the network thread.
class Transfer {
public:
    virtual ~Transfer() = default;
    // The final response's status and headers, before its body.
    virtual void onResponse(const Response&) {}
    // A piece of the final response's body; false stops the transfer with *error.
    virtual bool onData(const char* data, size_t size, Error* error) = 0;
    // The end: transport is null when the exchange completed (whatever its status).
    virtual void onComplete(const Response& response, int64_t bytes, const Error* transport) = 0;

    // A transfer that wants to decide on the server's certificate chain says so; verifyServer
    // then runs inside the TLS handshake with OpenSSL's X509_STORE_CTX (1 accept, 0 refuse), on
    // the transfer's own network thread, where it may wait for an answer.
    virtual bool handlesServerTrust() const { return false; }
    virtual int verifyServer(void* /*x509StoreContext*/, const std::string& /*host*/) { return 0; }
};

// Checks what can be refused before any connection: an address that is not https, and under
// HOST_NET=loopback a host that is not 127.0.0.0/8, ::1 or localhost. [any thread]
bool checkAddress(const std::string& url, Error* error);

// Starts a transfer; refusals from checkAddress complete it at once on the network thread.
// Returns its id. [any thread]
uint64_t start(Request request, std::shared_ptr<Transfer> transfer);
// Stops a running transfer; it completes with a "cancelled" error. [any thread]
void cancel(uint64_t id);

// The client's rule: a complete exchange with a final status of 200 to 299 succeeds; another
// status fails with the status as code and "Request failed: <reason> (<status>)".
bool succeeded(const Response& response, const Error* transport, Error* error);

double defaultTimeout();

// Initialises OpenSSL without its clean-up at exit: the network thread is never joined and may
// still be inside a TLS call while the process ends. Called before any other OpenSSL use.
void prepareTls();
const int kCancelledCode = 42; // curl's "aborted by callback"

} // namespace host::net
