/*
 * Holds the state of an HTTP exchange: the caller configures it, starts a request, waits for the
 * finish flag and reads the results in place. The callbacks write the fields without a lock, so
 * reads belong on the thread whose run loop delivers them. References from the result getters show
 * cleared contents once startRequest runs again, while the source URL, certificate name and run
 * loop survive it.
 */
#pragma once

#include "host/net/UrlConnection.h"

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace kite {

// One HTTP request on the URL connection, collecting status, headers, body and errors, with an
// optional pinned server certificate ("<name>.der" from the bundle). Reports arrive on the run
// loop of the thread that started it; the caller turns that loop until getFinish().
class HttpAsynConnection : public host::UrlConnectionDelegate, public std::enable_shared_from_this<HttpAsynConnection> {
public:
    static std::shared_ptr<HttpAsynConnection> create() { return std::make_shared<HttpAsynConnection>(); }

    // Loads the address inside the request; _srcURL is not consulted.
    void startRequest(const host::UrlRequest& request);

    bool getFinish() const { return _finish; }
    const std::string& getSrcURL() const { return _srcURL; }
    void setSrcURL(const std::string& url) { _srcURL = url; }
    const std::string& getSslFile() const { return _sslFile; }
    // Give the name without its extension. It is read when the challenge arrives, so set it before
    // starting; empty means default handling.
    void setSslFile(const std::string& name) { _sslFile = name; }
    const std::map<std::string, std::string>& getResponseHeader() const { return _responseHeader; }
    const std::vector<char>& getResponseData() const { return _responseData; }
    // Counts deliveries since startRequest, not bytes, and a redirect that empties the body does
    // not reset it.
    int64_t getDataChunkCount() const { return _dataChunkCount; }
    // Stays 0 until a response arrives, so 0 after finishing means the load failed before one.
    int64_t getResponseCode() const { return _responseCode; }
    const std::string& getStatusString() const { return _statusString; }
    const std::optional<host::Error>& getResponseError() const { return _responseError; }
    // Set when loading itself fails; a response error may be present as well, if the status had
    // already come in.
    const std::optional<host::Error>& getConnError() const { return _connError; }
    const std::shared_ptr<host::UrlConnection>& getConn() const { return _conn; }
    const std::shared_ptr<host::ThreadRunLoop>& getRunLoop() const { return _runLoop; }
    void setRunLoop(std::shared_ptr<host::ThreadRunLoop> loop) { _runLoop = std::move(loop); }

    void didReceiveResponse(host::UrlConnection&, const host::HttpUrlResponse& response) override;
    void didReceiveData(host::UrlConnection&, const std::string& piece) override;
    void didFailWithError(host::UrlConnection&, const host::Error& error) override;
    void didFinishLoading(host::UrlConnection&) override;
    bool canAuthenticateAgainstProtectionSpace(host::UrlConnection&, const std::string& method) override;
    void willSendRequestForAuthenticationChallenge(host::UrlConnection&,
                                                   const std::shared_ptr<host::AuthenticationChallenge>& challenge) override;

private:
    bool _finish = false;
    std::string _srcURL;
    std::string _sslFile;
    std::map<std::string, std::string> _responseHeader;
    std::vector<char> _responseData;
    int64_t _dataChunkCount = 0;
    int64_t _responseCode = 0;
    std::string _statusString;
    std::optional<host::Error> _responseError;
    std::optional<host::Error> _connError;
    std::shared_ptr<host::UrlConnection> _conn;
    std::shared_ptr<host::ThreadRunLoop> _runLoop;
};

} // namespace kite
