#pragma once

#include "host/net/UrlSession.h"

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace kite {

class DownloaderAppleImpl;

namespace network {

// One download as the owning downloader describes it.
struct DownloadTask {
    std::string identifier;
    std::string requestURL;
    std::string storagePath; // empty for a data task
    void* ownerTask = nullptr;
};

struct DownloaderHints {
    uint32_t countOfMaxProcessingTasks = 6;
    uint32_t timeoutInSeconds = 45;
    std::string tempFileNameSuffix = ".tmp";
};

// The owner's side: the two reports and its platform half.
class DownloaderApple {
public:
    // Copies buffered bytes of a data task into (buffer, length); returns how many.
    using TransferDataToBuffer = std::function<int64_t(void* buffer, int64_t length)>;

    std::function<void(const DownloadTask&, int64_t bytesReceived, int64_t totalBytesReceived,
                       int64_t totalBytesExpected, const TransferDataToBuffer& transfer)>
        onTaskProgress;
    std::function<void(const DownloadTask&, int errorCode, int errorCodeInternal, const std::string& errorStr,
                       std::vector<unsigned char>& data)>
        onTaskFinish;

    DownloaderAppleImpl* _impl = nullptr;
};

} // namespace network

// One running task and, for a data task, the pieces of its body not yet handed over.
class DownloadTaskWrapper {
public:
    explicit DownloadTaskWrapper(std::shared_ptr<const network::DownloadTask> task);

    const std::shared_ptr<const network::DownloadTask>& get() const { return _task; }
    void addData(const std::string& piece);
    // Whole pieces from the front, while the next one still fits; returns the bytes copied.
    int64_t transferDataToBuffer(void* buffer, int64_t length);

    int64_t bytesReceived() const { return _bytesReceived; }
    int64_t totalBytesReceived() const { return _totalBytesReceived; }

private:
    std::shared_ptr<const network::DownloadTask> _task;
    std::deque<std::string> _data;
    int64_t _bytesReceived = 0;
    int64_t _totalBytesReceived = 0;
};

// The platform half of the engine's downloader over the URL session: data tasks into memory,
// file tasks into their storage path, at most countOfMaxProcessingTasks at once, resume data
// for interrupted file tasks (only with a tempFileNameSuffix). Reports reach the owner on the
// main thread until doDestroy.
class DownloaderAppleImpl : public host::UrlSessionDelegate {
public:
    static DownloaderAppleImpl* initWithOwner(network::DownloaderApple* owner, const network::DownloaderHints& hints);

    const network::DownloaderHints& getHints() const { return _hints; }
    std::shared_ptr<host::UrlSessionTask> createDataTask(std::shared_ptr<const network::DownloadTask> task);
    std::shared_ptr<host::UrlSessionTask> createFileTask(std::shared_ptr<const network::DownloadTask> task);
    // Cancels every task (file tasks keep resume data beside their storage path) and lets go of
    // this object; nothing more reaches the owner.
    void doDestroy();

    void didReceiveData(host::UrlSessionTask& task, const std::string& piece) override;
    void didWriteData(host::UrlSessionTask& task, int64_t bytes, int64_t total, int64_t expected) override;
    void didFinishDownloading(host::UrlSessionTask& task, const std::string& temporaryFile) override;
    void didResumeAtOffset(host::UrlSessionTask& task, int64_t offset, int64_t expected) override;
    void didComplete(host::UrlSessionTask& task, const host::Error* error) override;

    DownloaderAppleImpl() = default;

private:
    struct Entry {
        std::shared_ptr<host::UrlSessionTask> task;
        std::shared_ptr<DownloadTaskWrapper> wrapper;
        bool running = false;
    };

    void enqueue(const std::shared_ptr<host::UrlSessionTask>& task, std::shared_ptr<const network::DownloadTask> owned);
    // Beside the task's destination; "" without a suffix, which means no resume data at all.
    std::string resumePathOf(const network::DownloadTask& task) const;
    void startOver(host::UrlSessionTask& task, const host::Error& error);
    void startWaiting();
    Entry* find(const host::UrlSessionTask& task);
    double timeout() const { return _hints.timeoutInSeconds; }

    network::DownloaderApple* _owner = nullptr;
    network::DownloaderHints _hints;
    std::deque<uint64_t> _waiting; // task identifiers, in creation order
    size_t _runningCount = 0;
    std::shared_ptr<host::UrlSession> _session;
    std::map<uint64_t, Entry> _taskDict;
    std::shared_ptr<DownloaderAppleImpl> _self; // the owner's reference, dropped by doDestroy
};

} // namespace kite
