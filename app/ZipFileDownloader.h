#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>

// Fetches one level pack: streams the archive into a staging folder inside the destination,
// checks its digest, unpacks it there and only then moves the pack's folders into place,
// replacing what the destination held. Reports go to the reporter on the main thread: 0 to 99
// while the archive streams (when its length is known), then exactly one 100 or -1. A failure
// leaves the destination as it was. Main thread only.
class ZipFileDownloader {
public:
    static ZipFileDownloader* sharedZipFileDownloader();

    // Where every report goes (the shell's bridge helper sets it); without one they are dropped.
    using Reporter = std::function<void(const std::string& downloadId, int progress)>;
    void setReporter(Reporter reporter) { _reporter = std::move(reporter); }

    // Returns at once; a refusal (offline, a refused address, an unusable destination) reports
    // -1 inside the call. A second call for the same destination and id joins the running one.
    void fileDownloadAndUnZip(const char* url, const char* path, const char* downloadId);

    // Marks the item excluded from backup; on failure logs "Error excluding <name> from backup
    // <error>" and returns false.
    static bool addSkipBackupAttributeToItemAtURL(const std::string& path);

    // Progress reported for totalRead of expected bytes: 0 to 99, or -1 for none (unknown or
    // zero length).
    static int progressPercent(int64_t totalRead, int64_t expected);

    // The prefix of the hidden staging folders inside a destination.
    static constexpr const char* kStagingPrefix = ".kite-download-";

    struct Download;

private:
    ZipFileDownloader() = default;
    void report(const std::string& downloadId, int progress) const;
    void finish(const std::shared_ptr<Download>& download, int progress);
    bool commit(Download& download, std::string* reason);
    void removeStaleStaging(const std::string& destination) const;
    bool ownedStaging(const std::string& destination, const std::string& name) const;

    // Running downloads by (destination, id).
    std::map<std::pair<std::string, std::string>, std::shared_ptr<Download>> _running;
    Reporter _reporter;
};
