/*
 * Carries out HTTP transfers as tasks and reports their progress to a delegate on the main thread.
 * A session makes a task, resume() checks it and hands a Network object to the network thread, and
 * that object writes the download file and posts its reports back with dispatchMain(). The task's
 * own fields therefore belong to the main thread, while Network works on its own copies. A task
 * ends in completed(), which settles the temporary file, tells the delegate and has the session
 * forget the task.
 */
#include "host/net/UrlSession.h"

#include "host/app/RunLoop.h"
#include "host/net/Network.h"
#include "host/storage/Directories.h"
#include "host/storage/Plist.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace host {

namespace {

// Resolves the directory part of a path, symlinks and dot segments included, so that two spellings
// of one directory compare equal. A bare name gives the current directory, and "/x" gives "/". An
// empty result means the directory could not be resolved.
std::string realDirectoryOf(const std::string& path)
{
    const size_t slash = path.rfind('/');
    const std::string directory = slash == std::string::npos ? "." : path.substr(0, std::max<size_t>(slash, 1));
    char resolved[PATH_MAX];
    return ::realpath(directory.c_str(), resolved) ? std::string(resolved) : std::string();
}

std::string encodeResumeData(const std::string& url, const std::string& file, int64_t bytes, const std::string& validator)
{
    const plist::Value root = plist::Value::makeDict({
        {"url", plist::Value::makeString(url)},
        {"file", plist::Value::makeString(file)},
        {"bytes", plist::Value::makeInt(bytes)},
        {"validator", plist::Value::makeString(validator)},
    });
    std::string out;
    return plist::serializeXml(root, out) ? out : std::string();
}

} // namespace

// The task's half on the network thread: it writes the temporary file and posts every report
// to the main thread in the order it happened.
struct UrlSessionTask::Network : net::Transfer {
    // Task and Network hold each other while the transfer runs, which keeps both alive;
    // onComplete() moves this reference out to break the cycle.
    std::shared_ptr<UrlSessionTask> task; // only carried into the posted blocks
    bool download = false;
    std::string file;
    int64_t offset = 0;
    int fd = -1;
    int64_t written = 0;
    int64_t expected = -1;

    void onResponse(const net::Response& response) override
    {
        // A 206 carries the rest of the file; with another status the body starts from byte 0, so
        // the partial file is emptied.
        const bool resumed = download && offset > 0 && response.status == 206;
        if (download) {
            fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
            // Cutting to the offset drops bytes past the recorded count: with 1200 on disk and an
            // offset of 1000, writing goes on at 1000.
            if (fd >= 0 && ::ftruncate(fd, resumed ? offset : 0) == 0 && ::lseek(fd, 0, SEEK_END) >= 0) {
                written = resumed ? offset : 0;
            }
        }
        // The length covers this response's body alone, so a resumed one with 1000 bytes on disk
        // and 500 to come expects 1500.
        expected = response.expectedLength >= 0 ? written + response.expectedLength : -1;
        std::string validator = response.header("ETag");
        if (validator.empty()) {
            validator = response.header("Last-Modified");
        }
        auto self = task;
        const int status = response.status;
        const int64_t total = expected;
        const int64_t at = offset;
        dispatchMain([self, status, total, validator, resumed, at] {
            self->received(status, total);
            self->_validator = validator;
            if (resumed) {
                if (auto delegate = self->_session->_delegate) {
                    delegate->didResumeAtOffset(*self, at, total);
                }
            }
        });
    }

    bool onData(const char* data, size_t size, Error* error) override
    {
        auto self = task;
        if (!download) {
            std::string piece(data, size);
            dispatchMain([self, piece] {
                if (auto delegate = self->_session->_delegate) {
                    delegate->didReceiveData(*self, piece);
                }
            });
            return true;
        }
        // A file that could not be opened in onResponse() shows up here as EBADF, at the first
        // piece of the body.
        if (fd < 0 || !writeAll(fd, data, size)) {
            return posixFailure(fd < 0 ? EBADF : errno, error);
        }
        written += static_cast<int64_t>(size);
        const int64_t step = static_cast<int64_t>(size);
        const int64_t total = written;
        const int64_t all = expected;
        dispatchMain([self, step, total, all] {
            if (auto delegate = self->_session->_delegate) {
                delegate->didWriteData(*self, step, total, all);
            }
        });
        return true;
    }

    void onComplete(const net::Response&, int64_t, const Error* transport) override
    {
        Error error = transport ? *transport : Error{};
        // close() can be the first to report a failed write, so its error fails the task unless
        // the transport already did.
        if (fd >= 0 && ::close(fd) != 0 && !transport) {
            posixFailure(errno, &error);
        }
        fd = -1;
        const bool failed = transport || !error.domain.empty();
        auto self = std::move(task);
        dispatchMain([self, failed, error] { self->completed(failed ? &error : nullptr); });
    }
};

UrlSessionTask::UrlSessionTask(std::shared_ptr<UrlSession> session, uint64_t identifier, bool download, std::string url,
                               double timeout)
    : _session(std::move(session)), _identifier(identifier), _download(download), _url(std::move(url)),
      _timeout(timeout)
{
}

// Starts the task once; later calls do nothing. Problems found here are posted as a completion, so
// the delegate does not hear of them from inside this call.
void UrlSessionTask::resume()
{
    if (_started || _done) {
        return;
    }
    _started = true;
    auto self = shared_from_this();
    Error error;
    // Checked first, since unreadable resume data leaves the address empty and an address error
    // would hide the real cause.
    if (!_resumeProblem.empty()) {
        error = Error{kResumeDataErrorDomain, 1, _resumeProblem};
    } else if (!net::checkAddress(_url, &error)) {
    } else if (_download && _temporaryFile.empty()) {
        // mkstemp() fills in the X's and creates the file, which reserves the name; the descriptor
        // is closed because Network opens the file by path.
        std::string path = temporaryDirectory() + "/download-XXXXXX";
        const int fd = ::mkstemp(path.data());
        if (fd < 0) {
            posixFailure(errno, &error);
        } else {
            ::close(fd);
            _temporaryFile = path;
        }
    }
    if (!error.domain.empty()) {
        dispatchMain([self, error] { self->completed(&error); });
        return;
    }
    net::Request request;
    request.url = _url;
    request.timeout = _timeout;
    request.file = _temporaryFile;
    // Before the start a validator can come from resume data alone. An offset of 1000 asks for
    // "bytes=1000-", and If-Range has the server send the whole file when it no longer matches the
    // validator.
    if (_download && !_validator.empty()) {
        request.headers = {{"Range", "bytes=" + std::to_string(_offset) + "-"}, {"If-Range", _validator}};
    }
    _network = std::make_shared<Network>();
    _network->task = self;
    _network->download = _download;
    _network->file = _temporaryFile;
    _network->offset = _offset;
    _transfer = net::start(std::move(request), _network);
}

void UrlSessionTask::cancel()
{
    if (_done) {
        return;
    }
    if (_started && _transfer) {
        net::cancel(_transfer);
        return;
    }
    // Keeps a later resume() from starting the task. If resume() has already posted a failure,
    // both blocks run and completed() ignores the second.
    _started = true;
    auto self = shared_from_this();
    dispatchMain([self] {
        Error cancelled{"curl", net::kCancelledCode, "cancelled"};
        self->completed(&cancelled);
    });
}

void UrlSessionTask::cancelByProducingResumeData(std::function<void(const std::string&)> handler)
{
    _resumeHandler = std::move(handler);
    cancel();
}

void UrlSessionTask::received(int status, int64_t expected)
{
    _status = status;
    _expected = expected;
}

// The single end of a task, on the main thread; _done turns a second call into nothing. The error
// pointer is good for the length of the call.
void UrlSessionTask::completed(const Error* error)
{
    if (_done) {
        return;
    }
    _done = true;
    std::shared_ptr<UrlSessionDelegate> delegate = _session->_delegate;
    if (_download && !_temporaryFile.empty()) {
        struct stat info;
        // The partial file stays when there is an error, resume data was asked for, a validator is
        // known and the file exists; its size on disk becomes the next offset.
        const bool kept = error && _resumeHandler && !_validator.empty() && ::stat(_temporaryFile.c_str(), &info) == 0;
        if (kept) {
            auto handler = std::move(_resumeHandler);
            handler(encodeResumeData(_url, _temporaryFile, info.st_size, _validator));
        } else {
            if (!error && delegate) {
                delegate->didFinishDownloading(*this, _temporaryFile);
            }
            ::unlink(_temporaryFile.c_str());
        }
    }
    if (_resumeHandler) {
        auto handler = std::move(_resumeHandler);
        handler("");
    }
    if (delegate) {
        delegate->didComplete(*this, error);
    }
    _network.reset();
    auto session = _session;
    session->taskEnded(*this);
}

std::shared_ptr<UrlSession> UrlSession::create(std::shared_ptr<UrlSessionDelegate> delegate)
{
    auto session = std::make_shared<UrlSession>();
    session->_delegate = std::move(delegate);
    return session;
}

// The session holds the task until taskEnded(), even if it is not resumed. After invalidation a
// task is still returned, but already cancelled, so its completion arrives as usual.
std::shared_ptr<UrlSessionTask> UrlSession::makeTask(bool download, const std::string& url, double timeout)
{
    auto task = std::make_shared<UrlSessionTask>(shared_from_this(), _nextIdentifier++, download, url, timeout);
    _tasks.push_back(task);
    if (_invalidated) {
        task->cancel();
    }
    return task;
}

std::shared_ptr<UrlSessionTask> UrlSession::dataTask(const std::string& url, double timeout)
{
    return makeTask(false, url, timeout);
}

std::shared_ptr<UrlSessionTask> UrlSession::downloadTask(const std::string& url, double timeout)
{
    return makeTask(true, url, timeout);
}

std::shared_ptr<UrlSessionTask> UrlSession::downloadTaskWithResumeData(const std::string& resumeData, double timeout)
{
    std::optional<plist::Value> parsed = plist::parse(resumeData.data(), resumeData.size());
    const plist::Value* url = parsed ? parsed->find("url") : nullptr;
    const plist::Value* file = parsed ? parsed->find("file") : nullptr;
    const plist::Value* bytes = parsed ? parsed->find("bytes") : nullptr;
    const plist::Value* validator = parsed ? parsed->find("validator") : nullptr;
    const bool shaped = url && file && bytes && validator && url->type() == plist::Type::String &&
                        file->type() == plist::Type::String && bytes->type() == plist::Type::Int64 &&
                        validator->type() == plist::Type::String && bytes->intValue() >= 0;
    auto task = makeTask(true, shaped ? url->stringValue() : std::string(), timeout);
    if (!shaped) {
        task->_resumeProblem = "Resume data cannot be read";
        return task;
    }
    const std::string& path = file->stringValue();
    // lstat() looks at the name itself, so a symlink is not a regular file. With 1000 bytes
    // recorded, 900 on disk is refused, while 1200 is accepted and cut back in onResponse().
    struct stat info;
    // Both directories are resolved before they are compared, so ".." or a symlinked directory
    // does not make a path outside count as inside. This comes first because the file may be
    // deleted just below or truncated later.
    if (path.empty() || path.front() != '/' || realDirectoryOf(path) != realDirectoryOf(temporaryDirectory() + "/x")) {
        task->_resumeProblem = "Resume data names a file outside the temporary directory";
    } else if (const bool regular = ::lstat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
               !regular || info.st_size < bytes->intValue()) {
        task->_resumeProblem = "Resume data's partial file is missing or shorter than recorded";
        // A partial file of ours that cannot be resumed from is of no more use.
        if (regular) {
            ::unlink(path.c_str());
        }
    } else {
        task->_temporaryFile = path;
        task->_offset = bytes->intValue();
        task->_validator = validator->stringValue();
    }
    return task;
}

void UrlSession::invalidateAndCancel()
{
    _invalidated = true;
    const auto tasks = _tasks;
    for (const auto& task : tasks) {
        task->cancel();
    }
    // With no task left, no taskEnded() will come to release the delegate.
    if (_tasks.empty()) {
        _delegate.reset();
    }
}

void UrlSession::taskEnded(UrlSessionTask& task)
{
    _tasks.erase(std::remove_if(_tasks.begin(), _tasks.end(), [&](const auto& t) { return t.get() == &task; }), _tasks.end());
    if (_invalidated && _tasks.empty()) {
        _delegate.reset();
    }
}

} // namespace host
