/*
 * Runs the engine's downloads over a URL session and reports progress and results to the owner. A
 * new task is filed in _taskDict under its identifier and queued; startWaiting resumes it once a
 * slot is free, and the session's callbacks find its entry by that identifier. A data task's bytes
 * gather in its wrapper, while a file task's temporary file is copied to its storage path.
 * didComplete closes the entry and passes its slot on. doDestroy comes last: it saves resume data
 * that a later createFileTask for the same storage path picks up, then drops the object's
 * reference to itself.
 */
#include "platform/ios/DownloaderAppleImpl.h"

#include "foundation/StringUtils.h"
#include "host/app/Log.h"
#include "host/storage/Directories.h"
#include "host/storage/FileManager.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>

namespace kite {

namespace {

// The storage path as a file path: a file:// address, an absolute path, or one relative to the
// user's documents.
std::string destinationOf(const std::string& storagePath)
{
    static const std::string scheme = "file://";
    if (storagePath.compare(0, scheme.size(), scheme) == 0) {
        return storagePath.substr(scheme.size());
    }
    if (!storagePath.empty() && storagePath.front() == '/') {
        return storagePath;
    }
    return host::documentsDirectory() + "/" + storagePath;
}

std::string directoryOf(const std::string& path)
{
    const size_t slash = path.rfind('/');
    // The lower bound of 1 keeps the root: for "/a.tmp" the slash is at 0, and the result is "/"
    // rather than an empty string.
    return slash == std::string::npos ? std::string(".") : path.substr(0, std::max<size_t>(slash, 1));
}

bool readWholeFile(const std::string& path, std::string* out)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        return false;
    }
    out->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return !in.bad();
}

// Copies next to the destination and renames over it, so a failed copy loses nothing.
bool replaceWithCopy(const std::string& from, const std::string& to, host::Error* error)
{
    // The smart pointer closes the source on every return path below.
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> source(std::fopen(from.c_str(), "rb"), std::fclose);
    if (!source) {
        return host::posixFailure(errno, error);
    }
    // Through the atomic writer, whose temporary has a name of its own: a file beside the
    // destination, whatever its name, is never taken for it.
    host::AtomicFileWriter writer;
    if (!writer.open(to, error)) {
        return false;
    }
    char block[64 * 1024];
    size_t got = 0;
    while ((got = std::fread(block, 1, sizeof block, source.get())) > 0) {
        if (!writer.append(block, got, error)) {
            return false;
        }
    }
    // fread returns 0 both at the end of the file and on a read error. The two must be told apart
    // before the commit, or a partly read source would replace the destination.
    if (std::ferror(source.get())) {
        return host::posixFailure(errno, error);
    }
    // A local error lets the code below inspect the failure even when the caller passed a null
    // error pointer.
    host::Error failure;
    if (writer.commit(&failure)) {
        return true;
    }
    if (failure.code == EISDIR || failure.code == ENOTEMPTY || failure.code == EEXIST) {
        // A directory is in the way: it goes first, as any file there would.
        failure = {};
        // The cleared error now receives the reason from the removal or from the second commit, so
        // the caller learns why the last attempt failed.
        if (host::removeItem(to, &failure) && writer.commit(&failure)) {
            return true;
        }
    }
    if (error) {
        *error = failure;
    }
    return false;
}

} // namespace

DownloadTaskWrapper::DownloadTaskWrapper(std::shared_ptr<const network::DownloadTask> task) : _task(std::move(task)) {}

void DownloadTaskWrapper::addData(const std::string& piece)
{
    // Two counts grow together here, but only _bytesReceived shrinks when bytes are handed over.
    // After pieces of 300 and 200 bytes both are 500; once both pieces are transferred they are 0
    // and 500.
    _data.push_back(piece);
    _bytesReceived += static_cast<int64_t>(piece.size());
    _totalBytesReceived += static_cast<int64_t>(piece.size());
}

int64_t DownloadTaskWrapper::transferDataToBuffer(void* buffer, int64_t length)
{
    int64_t copied = 0;
    auto* out = static_cast<unsigned char*>(buffer);
    // Pieces are never split. With three pieces of 4 bytes and room for 10, two are copied, 8 is
    // returned and the third stays queued; a front piece larger than the whole buffer gives 0 and
    // stays as well.
    while (!_data.empty() && static_cast<int64_t>(_data.front().size()) <= length - copied) {
        const std::string& piece = _data.front();
        std::memcpy(out + copied, piece.data(), piece.size());
        copied += static_cast<int64_t>(piece.size());
        _data.pop_front();
    }
    _bytesReceived -= copied;
    return copied;
}

DownloaderAppleImpl* DownloaderAppleImpl::initWithOwner(network::DownloaderApple* owner, const network::DownloaderHints& hints)
{
    auto impl = std::make_shared<DownloaderAppleImpl>();
    impl->_owner = owner;
    impl->_hints = hints;
    // startWaiting compares the running count with this limit, so 0 is replaced by the default of
    // DownloaderHints, which is 6. The owner's own hints are left as they were; getHints returns
    // the corrected copy.
    if (hints.countOfMaxProcessingTasks == 0) {
        impl->_hints.countOfMaxProcessingTasks = network::DownloaderHints().countOfMaxProcessingTasks;
        host::log("DownloaderAppleImpl: countOfMaxProcessingTasks 0 would start no task; using %u",
                  impl->_hints.countOfMaxProcessingTasks);
    }
    impl->_session = host::UrlSession::create(impl);
    // The object holds itself alive from here until doDestroy, so the raw pointer returned below
    // is valid only until then and must not be deleted.
    impl->_self = impl;
    return impl.get();
}

std::shared_ptr<host::UrlSessionTask> DownloaderAppleImpl::createDataTask(std::shared_ptr<const network::DownloadTask> task)
{
    // The URL is read before the task is moved into the entry. The returned task may still be
    // waiting for a slot, since enqueue resumes it only when the limit allows.
    auto platformTask = _session->dataTask(task->requestURL, timeout());
    enqueue(platformTask, std::move(task));
    return platformTask;
}

std::shared_ptr<host::UrlSessionTask> DownloaderAppleImpl::createFileTask(std::shared_ptr<const network::DownloadTask> task)
{
    std::string resumeData;
    const std::string resumePath = resumePathOf(*task);
    // No suffix, or a resume file that cannot be read, means an ordinary download from the request
    // URL. The resume file stays on disk until the download succeeds or its data is rejected.
    const bool resumes = !resumePath.empty() && readWholeFile(resumePath, &resumeData);
    auto platformTask = resumes ? _session->downloadTaskWithResumeData(resumeData, timeout())
                                : _session->downloadTask(task->requestURL, timeout());
    enqueue(platformTask, std::move(task));
    return platformTask;
}

std::string DownloaderAppleImpl::resumePathOf(const network::DownloadTask& task) const
{
    if (_hints.tempFileNameSuffix.empty()) {
        return {};
    }
    // With the suffix ".tmp", a storage path of "/data/a.zip" gives "/data/a.zip.tmp".
    // createFileTask, didFinishDownloading, startOver and doDestroy all rely on getting the same
    // name for the same task.
    return destinationOf(task.storagePath) + _hints.tempFileNameSuffix;
}

void DownloaderAppleImpl::enqueue(const std::shared_ptr<host::UrlSessionTask>& task,
                                  std::shared_ptr<const network::DownloadTask> owned)
{
    // The entry must be in the dictionary before startWaiting runs, which drops queued identifiers
    // it cannot find there.
    _taskDict[task->identifier()] = Entry{task, std::make_shared<DownloadTaskWrapper>(std::move(owned)), false};
    _waiting.push_back(task->identifier());
    startWaiting();
}

// Starts waiting tasks in order while fewer than the limit run.
void DownloaderAppleImpl::startWaiting()
{
    while (!_waiting.empty() && _runningCount < _hints.countOfMaxProcessingTasks) {
        auto found = _taskDict.find(_waiting.front());
        _waiting.pop_front();
        if (found == _taskDict.end()) {
            continue;
        }
        // The flag records that this entry holds a slot, so that didComplete gives back a slot
        // only for a task that took one.
        found->second.running = true;
        ++_runningCount;
        found->second.task->resume();
    }
}

DownloaderAppleImpl::Entry* DownloaderAppleImpl::find(const host::UrlSessionTask& task)
{
    // Null means the task has no entry, for instance after didComplete erased it. The pointer
    // survives the adding of other tasks, because a std::map does not move its elements.
    auto found = _taskDict.find(task.identifier());
    return found == _taskDict.end() ? nullptr : &found->second;
}

void DownloaderAppleImpl::didReceiveData(host::UrlSessionTask& task, const std::string& piece)
{
    Entry* entry = find(task);
    if (!_owner || !entry) {
        return;
    }
    entry->wrapper->addData(piece);
    // The transfer function shares ownership of the wrapper, so it still works if the owner keeps
    // it after the entry has been erased.
    std::shared_ptr<DownloadTaskWrapper> wrapper = entry->wrapper;
    _owner->onTaskProgress(*wrapper->get(), wrapper->bytesReceived(), wrapper->totalBytesReceived(), task.expectedBytes(),
                           [wrapper](void* buffer, int64_t length) { return wrapper->transferDataToBuffer(buffer, length); });
}

void DownloaderAppleImpl::didWriteData(host::UrlSessionTask& task, int64_t bytes, int64_t total, int64_t expected)
{
    Entry* entry = find(task);
    // A negative expected size produces no progress report. The transfer function passed below is
    // empty, since a file task has no buffered bytes to hand over.
    if (!_owner || !entry || expected < 0) {
        return;
    }
    _owner->onTaskProgress(*entry->wrapper->get(), bytes, total, expected, network::DownloaderApple::TransferDataToBuffer());
}

void DownloaderAppleImpl::didFinishDownloading(host::UrlSessionTask& task, const std::string& temporaryFile)
{
    Entry* entry = find(task);
    // An HTTP error still delivers a file, but it holds the error response. It is not copied to
    // the storage path; didComplete reports the status instead.
    if (!_owner || !entry || task.statusCode() >= 400) {
        return;
    }
    const network::DownloadTask& owned = *entry->wrapper->get();
    const std::string destination = destinationOf(owned.storagePath);
    std::vector<unsigned char> none;
    host::Error error;
    if (!replaceWithCopy(temporaryFile, destination, &error)) {
        // This is the task's only finish report: didComplete says nothing more about a file task
        // that ends without an error and with a status below 400.
        _owner->onTaskFinish(owned, -2, error.code, error.description, none);
        return;
    }
    const std::string resumePath = resumePathOf(owned);
    // The finished file makes earlier resume data stale; left behind, it would be used by the next
    // createFileTask for this path.
    if (!resumePath.empty()) {
        std::remove(resumePath.c_str());
    }
    _owner->onTaskFinish(owned, 0, 0, "", none);
}

void DownloaderAppleImpl::didResumeAtOffset(host::UrlSessionTask& task, int64_t offset, int64_t)
{
    host::log("[TODO]DownloaderAppleImpl downloadTask: \"%s\" didResumeAtOffset: %lld", task.originalUrl().c_str(),
              static_cast<long long>(offset));
}

void DownloaderAppleImpl::didComplete(host::UrlSessionTask& task, const host::Error* error)
{
    Entry* entry = find(task);
    if (!entry) {
        return;
    }
    // Only a task made from resume data fails in this domain; the one startOver makes does not.
    if (_owner && error && error->domain == host::kResumeDataErrorDomain) {
        startOver(task, *error);
        return;
    }
    if (_owner) {
        const network::DownloadTask& owned = *entry->wrapper->get();
        std::vector<unsigned char> data;
        if (error) {
            // Code -3 covers both kinds of transfer failure. Here the internal code is the
            // session's own; for an HTTP status it is 0 and the status appears only in the text.
            _owner->onTaskFinish(owned, -3, error->code, error->description, data);
        } else if (task.statusCode() >= 400 || !task.isDownload()) {
            if (!task.isDownload()) {
                // The body, whether or not the status is an error.
                data.assign(static_cast<size_t>(entry->wrapper->totalBytesReceived()), 0);
                entry->wrapper->transferDataToBuffer(data.data(), static_cast<int64_t>(data.size()));
            }
            if (task.statusCode() >= 400) {
                const std::string text = StringUtils::format("Downloader: Failed to download %s with status code (%d)",
                                                             task.originalUrl().c_str(), task.statusCode());
                _owner->onTaskFinish(owned, -3, 0, text, data);
            } else {
                _owner->onTaskFinish(owned, 0, 0, "", data);
            }
        }
    }
    // The slot is released after the finish report, so a task the owner creates inside that report
    // still counts this one as running. The startWaiting call below then lets it in.
    if (entry->running) {
        --_runningCount;
    }
    _taskDict.erase(task.identifier());
    startWaiting();
}

// Resume data the session cannot use (its partial file gone, say) would fail the storage path
// for good: it goes, and the task starts once more from its request.
void DownloaderAppleImpl::startOver(host::UrlSessionTask& task, const host::Error& error)
{
    // The entry moves to the new task's identifier with its running flag set as before. It keeps
    // its slot, so _runningCount does not change and the new task is resumed directly instead of
    // being queued.
    Entry entry = std::move(_taskDict.at(task.identifier()));
    _taskDict.erase(task.identifier());
    const network::DownloadTask& owned = *entry.wrapper->get();
    const std::string resumePath = resumePathOf(owned);
    host::log("DownloaderAppleImpl: resume data %s cannot be used (%s); downloading %s afresh", resumePath.c_str(),
              error.description.c_str(), owned.requestURL.c_str());
    std::remove(resumePath.c_str());
    entry.task = _session->downloadTask(owned.requestURL, timeout());
    const auto fresh = entry.task;
    _taskDict[fresh->identifier()] = std::move(entry);
    fresh->resume();
}

void DownloaderAppleImpl::doDestroy()
{
    // The loop walks a copy, so changes to _taskDict while tasks are being cancelled cannot
    // disturb it.
    const auto tasks = _taskDict;
    for (const auto& [identifier, entry] : tasks) {
        const std::string resumePath = entry.task->isDownload() ? resumePathOf(*entry.wrapper->get()) : std::string();
        if (resumePath.empty()) {
            entry.task->cancel();
            continue;
        }
        // Runs after this object has let go of itself: it uses only what it captured.
        entry.task->cancelByProducingResumeData([resumePath](const std::string& resumeData) {
            if (resumeData.empty()) {
                return;
            }
            const std::string directory = directoryOf(resumePath);
            bool isDirectory = false;
            if (host::fileExists(directory, &isDirectory)) {
                if (!isDirectory) {
                    return;
                }
            } else if (!host::createDirectory(directory, true)) {
                return;
            }
            host::writeFileAtomically(resumePath, resumeData);
        });
    }
    // Clearing the owner first silences the callbacks that cancellation may still bring, as they
    // test _owner before reporting. Releasing _self must stay the last step, because it may
    // destroy this object.
    _owner = nullptr;
    _waiting.clear();
    _session->invalidateAndCancel();
    _self.reset();
}

} // namespace kite
