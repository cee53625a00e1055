/*
 * Downloads a zip archive and installs its top-level entries into a destination folder.
 * fileDownloadAndUnZip() prepares the folder, registers the download in _running and starts the
 * transfer, whose callbacks lead to report() for progress and to finish() for the end. On success
 * commit() runs first, and its result decides between 100 and -1. _running is the shared state: it
 * joins repeated calls, keeps each download alive and tells staging folders in use from abandoned
 * ones, so an entry must stay there until its commit is over.
 */
#include "app/ZipFileDownloader.h"

#include "foundation/Log.h"
#include "host/app/AppSettings.h"
#include "host/net/Digest.h"
#include "host/net/HttpClient.h"
#include "host/net/Reachability.h"
#include "host/storage/FileManager.h"
#include "host/storage/ZipArchive.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <sys/stat.h>
#include <vector>

namespace {

// Room for every pack the game ships, with margin; a bomb stops here.
constexpr uint64_t kUnpackCap = uint64_t(4) << 30;

// One spelling for each folder, so that "packs" and "packs//" give the same key in _running. A
// lone "/" is kept.
std::string withoutTrailingSlashes(std::string path)
{
    while (path.size() > 1 && path.back() == '/') {
        path.pop_back();
    }
    return path;
}

std::string lastComponent(const std::string& path)
{
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The archive's name: the address's last path component, without query or fragment.
std::string archiveName(const std::string& url)
{
    // The query is cut before the last slash is sought, since it may hold slashes itself:
    // "packs/a.zip?from=x/y" gives "a.zip". With neither mark present, the whole address is kept.
    const std::string path = url.substr(0, url.find_first_of("?#"));
    return lastComponent(path);
}

// The names are collected before the caller deletes anything, so removal does not disturb the
// directory walk. A folder that cannot be opened gives an empty list.
std::vector<std::string> entriesOf(const std::string& directory)
{
    std::vector<std::string> names;
    if (DIR* dir = ::opendir(directory.c_str())) {
        while (dirent* entry = ::readdir(dir)) {
            const std::string name = entry->d_name;
            if (name != "." && name != "..") {
                names.push_back(name);
            }
        }
        ::closedir(dir);
    }
    return names;
}

bool isStagingName(const std::string& name)
{
    return name.compare(0, std::strlen(ZipFileDownloader::kStagingPrefix), ZipFileDownloader::kStagingPrefix) == 0;
}

} // namespace

// Owned by its entry in _running. The callbacks hold weak pointers, so one that arrives after the
// entry is gone finds no download and does nothing.
struct ZipFileDownloader::Download {
    std::string url;
    std::string destination;
    std::string id;
    std::string staging; // absolute
    std::string archive;
    std::shared_ptr<host::HttpFileDownload> transfer;
    int lastReport = -1;
};

ZipFileDownloader* ZipFileDownloader::sharedZipFileDownloader()
{
    static ZipFileDownloader* shared = new ZipFileDownloader; // immortal, like the shell
    return shared;
}

int ZipFileDownloader::progressPercent(int64_t totalRead, int64_t expected)
{
    if (expected <= 0) {
        return -1;
    }
    // In integers wide enough for any 64-bit total.
    const __int128 percent = static_cast<__int128>(std::max<int64_t>(totalRead, 0)) * 100 / expected;
    // Capped at 99 because 100 is kept for a finished install: 50 of 200 bytes gives 25, while 200
    // of 200 gives 99.
    return static_cast<int>(std::min<__int128>(percent, 99));
}

bool ZipFileDownloader::addSkipBackupAttributeToItemAtURL(const std::string& path)
{
    host::Error error;
    if (host::setExcludedFromBackup(path, &error)) {
        return true;
    }
    kite::log("Error excluding %s from backup %s", lastComponent(path).c_str(), error.description.c_str());
    return false;
}

void ZipFileDownloader::fileDownloadAndUnZip(const char* url, const char* path, const char* downloadId)
{
    auto download = std::make_shared<Download>();
    download->url = url ? url : "";
    download->destination = withoutTrailingSlashes(path ? path : "");
    download->id = downloadId ? downloadId : "";
    const auto key = std::make_pair(download->destination, download->id);
    if (_running.count(key)) {
        kite::log("ZipFileDownloader: %s is already downloading into %s; joining it", download->id.c_str(),
                  download->destination.c_str());
        // The joining call gets no report of its own; the running download's reports carry the
        // same id.
        return;
    }
    const std::string& destination = download->destination;
    struct stat info;
    // stat follows symbolic links, so a link to a directory is accepted as a destination.
    if (::stat(destination.c_str(), &info) != 0) {
        host::Error error;
        if (!host::createDirectory(destination, false, &error)) {
            kite::log("ZipFileDownloader: cannot create %s: %s", destination.c_str(), error.description.c_str());
            report(download->id, -1);
            return;
        }
    } else if (!S_ISDIR(info.st_mode)) {
        kite::log("ZipFileDownloader: %s is not a directory", destination.c_str());
        report(download->id, -1);
        return;
    }
    // The result is ignored: a folder that cannot be excluded from backup is logged and the
    // download goes on.
    addSkipBackupAttributeToItemAtURL(destination);

    if (host::internetConnectionStatus() == host::NotReachable) {
        kite::log("There IS NO internet connection");
        report(download->id, -1);
        return;
    }

    // Must come before mkdtemp: the new folder is not yet in _running and would be removed as
    // stale.
    removeStaleStaging(destination);
    // mkdtemp needs the six X characters at the end and overwrites them in place with a unique
    // suffix. Staging inside the destination lets entries move into place by rename, normally
    // without crossing file systems.
    std::string staging = destination + "/" + kStagingPrefix + "XXXXXX";
    if (!::mkdtemp(staging.data())) {
        kite::log("Download error::: cannot make a staging folder in %s: %s", destination.c_str(), std::strerror(errno));
        report(download->id, -1);
        return;
    }
    download->staging = staging;
    download->archive = staging + "/pack.zip";
    // Registered before the transfer starts, so the callbacks and the refusal path below find the
    // entry in place.
    _running[key] = download;

    host::HttpFileDownload::Callbacks callbacks;
    std::weak_ptr<Download> weak = download;
    callbacks.progress = [this, weak](uint64_t, int64_t totalRead, int64_t expected) {
        auto running = weak.lock();
        const int percent = progressPercent(totalRead, expected);
        // A percent of -1 means the length is unknown. It is not passed on, because the reporter
        // takes -1 as failure.
        if (running && percent >= 0) {
            // The transfer only grows, but merged reports may repeat a value.
            running->lastReport = std::max(running->lastReport, percent);
            report(running->id, running->lastReport);
        }
    };
    callbacks.success = [this, weak] {
        auto running = weak.lock();
        if (!running) {
            return;
        }
        std::string reason;
        if (!commit(*running, &reason)) {
            kite::log("Download error::: %s", reason.c_str());
            // commit() has already undone its moves as far as it could, so finish() only has to
            // report and drop the staging folder.
            finish(running, -1);
            return;
        }
        finish(running, 100);
    };
    callbacks.failure = [this, weak](const host::Error& error) {
        if (auto running = weak.lock()) {
            kite::log("Download error::: %s", error.description.c_str());
            finish(running, -1);
        }
    };
    host::Error refused;
    // A null transfer means the start was refused; finish() then removes the entry and staging
    // folder made above.
    download->transfer = host::HttpFileDownload::start(download->url, download->archive, callbacks, &refused);
    if (!download->transfer) {
        kite::log("Download error::: %s", refused.description.c_str());
        finish(download, -1);
    }
}

void ZipFileDownloader::report(const std::string& downloadId, int progress) const
{
    if (_reporter) {
        _reporter(downloadId, progress);
    }
}

// The caller must hold its own shared pointer, because the erase drops the one in _running and the
// download is still used afterwards. Erasing before the report lets a reporter start the same
// download again from inside its callback instead of joining one that has ended.
void ZipFileDownloader::finish(const std::shared_ptr<Download>& download, int progress)
{
    // Reported before the staging folder goes, as 100 comes before the archive is deleted.
    _running.erase(std::make_pair(download->destination, download->id));
    report(download->id, progress);
    host::Error error;
    if (!download->staging.empty() && !host::removeItem(download->staging, &error)) {
        kite::log("ZipFileDownloader: cannot remove %s: %s", download->staging.c_str(), error.description.c_str());
    }
}

// Checks, unpacks and installs the archive; on false, reason holds the text to log. It runs while
// the download is still in _running, which keeps its staging folder out of the cleanup at the end.
bool ZipFileDownloader::commit(Download& download, std::string* reason)
{
    addSkipBackupAttributeToItemAtURL(download.archive);
    const std::string digests = host::setting("HOST_PACK_DIGESTS");
    const std::string name = archiveName(download.url);
    // With no list configured, the archive is unpacked without a digest check.
    if (!digests.empty()) {
        // A list that is given but cannot vouch for the archive refuses it, as a wrong digest does.
        std::string unreadable;
        const std::string listed = host::listedDigest(digests, name, &unreadable);
        if (!unreadable.empty()) {
            *reason = "cannot read the digest list " + digests + " (" + unreadable + ") for " + name;
            return false;
        }
        if (listed.empty()) {
            *reason = "the digest list " + digests + " does not name " + name;
            return false;
        }
        if (host::sha256OfFile(download.archive) != listed) {
            *reason = "the digest of " + name + " does not match";
            return false;
        }
    }

    host::UnzipOptions options;
    options.maxBytes = kUnpackCap;
    // The archive lies in the folder it is unpacked into, so its own name is reserved against an
    // entry called pack.zip.
    options.reservedNames = {"pack.zip"};
    // An installed entry with this prefix would pass for an abandoned staging folder and be
    // deleted by the next download.
    options.reservedPrefix = kStagingPrefix;
    std::vector<std::string> top;
    if (!host::unzipArchive(download.archive, download.staging, options, &top, reason)) {
        *reason = "cannot unpack " + name + ": " + *reason;
        return false;
    }
    // Without this stop, an empty archive would move nothing and the cleanup below would then
    // clear the destination.
    if (top.empty()) {
        *reason = name + " holds nothing to install";
        return false;
    }

    // Each new top-level name goes into place by rename; one that exists is swapped, so the old
    // entry waits in the staging folder until the end and can be put back.
    struct Moved {
        std::string name;
        bool swapped;
    };
    std::vector<Moved> moved;
    for (const std::string& entry : top) {
        const std::string from = download.staging + "/" + entry;
        const std::string to = download.destination + "/" + entry;
        struct stat info;
        // lstat does not follow links, so a dangling symbolic link also counts as existing and is
        // swapped.
        const bool exists = ::lstat(to.c_str(), &info) == 0;
        host::Error error;
        const bool ok = exists ? host::swapItems(from, to, &error) : host::moveItem(from, to, &error);
        if (!ok) {
            // Undone newest first. If "a" was swapped, "b" was moved in and "c" fails, "b" goes
            // back to staging and then "a" is swapped again, which returns the old "a". Errors in
            // these steps are not reported.
            for (auto it = moved.rbegin(); it != moved.rend(); ++it) {
                const std::string back = download.staging + "/" + it->name;
                const std::string placed = download.destination + "/" + it->name;
                it->swapped ? host::swapItems(back, placed) : host::moveItem(placed, back);
            }
            *reason = "cannot move " + entry + " into place: " + error.description;
            return false;
        }
        // Recorded only after it succeeds, so the rollback touches nothing that was not moved.
        moved.push_back({entry, exists});
    }

    // Only the newest pack stays: everything else goes, but a running download's staging folder.
    for (const std::string& entry : entriesOf(download.destination)) {
        const bool brought = std::find(top.begin(), top.end(), entry) != top.end();
        if (brought || ownedStaging(download.destination, entry)) {
            continue;
        }
        host::Error error;
        if (!host::removeItem(download.destination + "/" + entry, &error)) {
            kite::log("ZipFileDownloader: cannot remove %s: %s", entry.c_str(), error.description.c_str());
        }
    }
    return true;
}

bool ZipFileDownloader::ownedStaging(const std::string& destination, const std::string& name) const
{
    if (!isStagingName(name)) {
        return false;
    }
    // Compared as text, so destination must be spelled as in fileDownloadAndUnZip(), without
    // trailing slashes.
    const std::string path = destination + "/" + name;
    for (const auto& [key, running] : _running) {
        if (running->staging == path) {
            return true;
        }
    }
    return false;
}

void ZipFileDownloader::removeStaleStaging(const std::string& destination) const
{
    // Left by a run that was killed mid-download.
    for (const std::string& entry : entriesOf(destination)) {
        // Staging folders of downloads still running into the same destination under another id
        // are kept. A folder that finish() could not remove is tried again here.
        if (isStagingName(entry) && !ownedStaging(destination, entry)) {
            host::removeItem(destination + "/" + entry);
        }
    }
}
