/*
 * Runs an HTTP request on a URL connection and gathers what its delegate callbacks report.
 * startRequest clears the last report and starts loading; the response callback then fills status
 * and headers, the data callback appends to the body, and completion or failure raises _finish,
 * which the caller waits for. If a certificate name is set, it decides the server trust challenge.
 */
#include "platform/ios/HttpAsynConnection.h"

#include "host/net/HttpStatus.h"
#include "host/storage/Bundle.h"

#include <fstream>
#include <iterator>

namespace kite {

void HttpAsynConnection::startRequest(const host::UrlRequest& request)
{
    // A request still running would go on reporting into the next one's buffers.
    if (_conn && !_finish) {
        _conn->cancel();
    }
    // Nothing of the last request's report may pass for this one's.
    _finish = false;
    _responseHeader.clear();
    _responseCode = 0;
    _statusString.clear();
    _responseData.clear();
    _dataChunkCount = 0;
    _responseError.reset();
    _connError.reset();
    // shared_from_this needs an object already held by a shared_ptr, as create() provides.
    _conn = host::UrlConnection::create(request, shared_from_this(), false);
    // Scheduled before the start, so that reports come in on the calling thread's loop.
    _conn->scheduleInRunLoop(host::ThreadRunLoop::current());
    _conn->start();
}

void HttpAsynConnection::didReceiveResponse(host::UrlConnection&, const host::HttpUrlResponse& response)
{
    _responseHeader.clear();
    for (const auto& [name, value] : response.headers) {
        _responseHeader[name] = value;
    }
    _responseCode = response.statusCode;
    _statusString = _responseCode == 200 ? "OK" : host::httpStatusText(response.statusCode);
    // A 404 is recorded as an error, yet its body is still collected and _finish waits for the end
    // of loading.
    if (_responseCode < 200 || _responseCode > 299) {
        _responseError = host::Error{"KTBackendDomain", response.statusCode, "Bad HTTP Response Code"};
    }
    // A later response (after a redirect) starts the body again.
    _responseData.clear();
}

void HttpAsynConnection::didReceiveData(host::UrlConnection&, const std::string& piece)
{
    _responseData.insert(_responseData.end(), piece.begin(), piece.end());
    ++_dataChunkCount;
}

void HttpAsynConnection::didFailWithError(host::UrlConnection&, const host::Error& error)
{
    _connError = error;
    _finish = true;
}

void HttpAsynConnection::didFinishLoading(host::UrlConnection&)
{
    _finish = true;
}

bool HttpAsynConnection::canAuthenticateAgainstProtectionSpace(host::UrlConnection&, const std::string& method)
{
    // Other methods, such as client certificates, are declined.
    return method == host::kAuthenticationMethodServerTrust;
}

void HttpAsynConnection::willSendRequestForAuthenticationChallenge(
    host::UrlConnection&, const std::shared_ptr<host::AuthenticationChallenge>& challenge)
{
    // With no pinned certificate the platform's own check decides.
    if (_sslFile.empty()) {
        challenge->performDefaultHandling();
        return;
    }
    // A pin that cannot be loaded refuses the server, exactly as a mismatch does.
    const std::string path = host::bundleResource(_sslFile, "der");
    std::ifstream in(path, std::ios::binary);
    const std::string der = path.empty() || !in ? std::string()
                                                : std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    const std::shared_ptr<host::ServerTrust>& trust = challenge->serverTrust();
    if (der.empty() || !trust->setAnchorCertificates({der})) {
        challenge->cancel();
        return;
    }
    const host::ServerTrust::Result result = trust->evaluate();
    // Unspecified means the chain is valid without an explicit user decision, so it passes like
    // Proceed; every other result refuses the server.
    if (result == host::ServerTrust::Proceed || result == host::ServerTrust::Unspecified) {
        challenge->useCredentialForTrust();
    } else {
        challenge->cancel();
    }
}

} // namespace kite
