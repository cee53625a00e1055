#pragma once

#include "host/storage/FileManager.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

// The URL session: data tasks (the body in pieces) and download tasks (the body into a
// temporary file in the host's temporary directory), over the host's network thread. Every
// delegate report comes on the main thread, and every operation is called there.
namespace host {

class UrlSession;
class UrlSessionTask;

// The domain of the error a task made from unusable resume data completes with.
inline constexpr const char* kResumeDataErrorDomain = "resume";

class UrlSessionDelegate {
public:
    virtual ~UrlSessionDelegate() = default;
    virtual void didReceiveData(UrlSessionTask&, const std::string& /*piece*/) {}
    virtual void didWriteData(UrlSessionTask&, int64_t /*bytes*/, int64_t /*total*/, int64_t /*expected*/) {}
    // The temporary file is deleted when this returns.
    virtual void didFinishDownloading(UrlSessionTask&, const std::string& /*temporaryFile*/) {}
    virtual void didResumeAtOffset(UrlSessionTask&, int64_t /*offset*/, int64_t /*expected*/) {}
    // Every task ends here exactly once; error null on a complete exchange, whatever its status.
    virtual void didComplete(UrlSessionTask&, const Error* /*error*/) {}
};

class UrlSessionTask : public std::enable_shared_from_this<UrlSessionTask> {
public:
    uint64_t identifier() const { return _identifier; }
    bool isDownload() const { return _download; }
    // The address the task was made with (for one made from resume data, the one it names).
    const std::string& originalUrl() const { return _url; }
    // The final response's status; 0 before it arrives.
    int statusCode() const { return _status; }
    int64_t expectedBytes() const { return _expected; }

    void resume();
    void cancel();
    // Download tasks: stops and hands over resume data ("" when the task cannot go on later),
    // keeping the temporary file it names. The completion with a cancelled error follows.
    void cancelByProducingResumeData(std::function<void(const std::string& resumeData)> handler);

    struct Network;
    UrlSessionTask(std::shared_ptr<UrlSession> session, uint64_t identifier, bool download, std::string url,
                   double timeout);

private:
    friend class UrlSession;
    friend struct Network;

    void received(int status, int64_t expected);
    void completed(const Error* error);

    std::shared_ptr<UrlSession> _session;
    uint64_t _identifier;
    bool _download;
    std::string _url;
    double _timeout;
    int _status = 0;
    int64_t _expected = -1;
    bool _started = false;
    bool _done = false;
    uint64_t _transfer = 0;
    std::string _temporaryFile;
    int64_t _offset = 0;        // bytes already in the temporary file (resume data)
    std::string _validator;     // ETag or Last-Modified to resume against
    std::string _resumeProblem; // why the resume data cannot be used
    std::shared_ptr<Network> _network;
    std::function<void(const std::string&)> _resumeHandler;
};

class UrlSession : public std::enable_shared_from_this<UrlSession> {
public:
    // The session keeps its delegate until every task has completed after invalidation.
    static std::shared_ptr<UrlSession> create(std::shared_ptr<UrlSessionDelegate> delegate);

    // A time-out of 0 takes HOST_NET_TIMEOUT.
    std::shared_ptr<UrlSessionTask> dataTask(const std::string& url, double timeout);
    std::shared_ptr<UrlSessionTask> downloadTask(const std::string& url, double timeout);
    // From resume data (cancelByProducingResumeData): a Range request with If-Range; 206 appends
    // (didResumeAtOffset), 200 starts over. Resume data that cannot be used, or that names a
    // file outside the temporary directory, still gives a task, which fails with a clear error.
    std::shared_ptr<UrlSessionTask> downloadTaskWithResumeData(const std::string& resumeData, double timeout);

    void invalidateAndCancel();

    UrlSession() = default;

private:
    friend class UrlSessionTask;
    std::shared_ptr<UrlSessionTask> makeTask(bool download, const std::string& url, double timeout);
    void taskEnded(UrlSessionTask& task);

    std::shared_ptr<UrlSessionDelegate> _delegate;
    std::vector<std::shared_ptr<UrlSessionTask>> _tasks; // made and not yet completed
    uint64_t _nextIdentifier = 1;
    bool _invalidated = false;
};

} // namespace host
