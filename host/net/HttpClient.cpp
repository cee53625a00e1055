/*
 * Downloads one address into a file. start() checks the address and opens the file on the caller's
 * thread, then hands the descriptor to a FileTransfer. The network engine feeds that object on its
 * own thread, where chunks are written at once, while the callbacks are posted to the main thread.
 * Progress and completion share that queue, which keeps their order.
 */
#include "host/net/HttpClient.h"

#include "host/app/RunLoop.h"
#include "host/net/Network.h"

#include <cerrno>
#include <fcntl.h>
#include <mutex>
#include <unistd.h>

namespace host {

namespace {

// Progress waiting for the main thread; later chunks add to it instead of queueing more blocks.
struct PendingProgress {
    std::mutex mutex;
    bool queued = false;
    // Bytes since the last report; the posted block resets it to zero.
    uint64_t bytes = 0;
    int64_t total = 0;
    int64_t expected = -1;
};

class FileTransfer : public net::Transfer {
public:
    FileTransfer(int fd, HttpFileDownload::Callbacks callbacks)
        : _fd(fd), _callbacks(std::make_shared<HttpFileDownload::Callbacks>(std::move(callbacks))),
          _pending(std::make_shared<PendingProgress>())
    {
    }
    ~FileTransfer() override { closeFile(); }

    void onResponse(const net::Response& response) override { _expected = response.expectedLength; }

    bool onData(const char* data, size_t size, Error* error) override
    {
        if (!writeAll(_fd, data, size)) {
            return posixFailure(errno, error);
        }
        _total += static_cast<int64_t>(size);
        queueProgress(size);
        return true;
    }

    void onComplete(const net::Response& response, int64_t, const Error* transport) override
    {
        Error error;
        bool ok = net::succeeded(response, transport, &error);
        // Closed before success is announced, so the file is complete by then, and a write error
        // that shows up only at close turns success into failure.
        const int closeError = closeFile();
        if (ok && closeError) {
            ok = posixFailure(closeError, &error);
        }
        auto callbacks = _callbacks;
        if (ok) {
            dispatchMain([callbacks] {
                if (callbacks->success) {
                    callbacks->success();
                }
            });
        } else {
            dispatchMain([callbacks, error] {
                if (callbacks->failure) {
                    callbacks->failure(error);
                }
            });
        }
    }

private:
    // Adds to the waiting report or posts a new one. If chunks of 1000 and 500 bytes arrive before
    // the main thread runs, it gets one report with a step of 1500.
    void queueProgress(uint64_t bytes)
    {
        {
            std::lock_guard<std::mutex> lock(_pending->mutex);
            _pending->bytes += bytes;
            _pending->total = _total;
            _pending->expected = _expected;
            if (_pending->queued) {
                return;
            }
            _pending->queued = true;
        }
        auto pending = _pending;
        auto callbacks = _callbacks;
        // Captures the shared state and not this, because the transfer may be gone when the block
        // runs.
        dispatchMain([pending, callbacks] {
            uint64_t step;
            int64_t total;
            int64_t expected;
            {
                std::lock_guard<std::mutex> lock(pending->mutex);
                step = pending->bytes;
                total = pending->total;
                expected = pending->expected;
                pending->bytes = 0;
                pending->queued = false;
            }
            // Called after the lock is released, so a slow callback does not hold up the network
            // thread.
            if (callbacks->progress) {
                callbacks->progress(step, total, expected);
            }
        });
    }

    // Returns 0 or the errno of the close. Resetting _fd makes a second call harmless, since both
    // onComplete() and the destructor come here.
    int closeFile()
    {
        if (_fd < 0) {
            return 0;
        }
        const int result = ::close(_fd);
        _fd = -1;
        return result == 0 ? 0 : errno;
    }

    int _fd;
    int64_t _total = 0;
    int64_t _expected = -1;
    std::shared_ptr<HttpFileDownload::Callbacks> _callbacks;
    std::shared_ptr<PendingProgress> _pending;
};

} // namespace

std::shared_ptr<HttpFileDownload> HttpFileDownload::start(const std::string& url, const std::string& file,
                                                          Callbacks callbacks, Error* error)
{
    if (!net::checkAddress(url, error)) {
        return nullptr;
    }
    // O_NOFOLLOW makes the open fail when the last path component is a symbolic link, so the
    // download does not truncate the link's target.
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (fd < 0) {
        posixFailure(errno, error);
        return nullptr;
    }
    net::Request request;
    request.url = url;
    request.file = file;
    // The FileTransfer owns the descriptor from here on.
    const uint64_t id = net::start(std::move(request), std::make_shared<FileTransfer>(fd, std::move(callbacks)));
    return std::make_shared<HttpFileDownload>(id);
}

void HttpFileDownload::cancel()
{
    net::cancel(_id);
}

} // namespace host
