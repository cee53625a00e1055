#pragma once

#include <string>

// The file manager: existence, directories, removal, moves, copies, atomic writes and backup
// exclusion, with errors like the phone's.
namespace host {

// Every host error: where it comes from, its code there and a readable text.
struct Error {
    std::string domain; // "posix" (errno), "http" (status), "curl", "trust", "zip", "resume"
    int code = 0;
    std::string description;
};

// Fills *error (when given) with errno `code` in the posix domain and returns false.
bool posixFailure(int code, Error* error);

// Writes all of data to fd, going on after interrupted and short writes; false leaves errno.
bool writeAll(int fd, const char* data, size_t size);

// Whether anything exists at the path (links followed); isDirectory, when given, says whether
// it is a directory.
bool fileExists(const std::string& path, bool* isDirectory = nullptr);

// Creates a directory with default permissions. With intermediates, missing parents are made
// too and an existing directory counts as success; without, the parent must exist and the
// directory must not.
bool createDirectory(const std::string& path, bool withIntermediates, Error* error = nullptr);

// Removes a file, a link (not what it points to) or a directory with everything below it.
// A missing item is an error.
bool removeItem(const std::string& path, Error* error = nullptr);

// Renames within one file system; fails when something exists at the destination.
bool moveItem(const std::string& from, const std::string& to, Error* error = nullptr);
// Exchanges two existing items in one step (both stay on disk throughout).
bool swapItems(const std::string& a, const std::string& b, Error* error = nullptr);
// Copies a file, or a directory tree, to a destination that must not exist. Links are copied
// as links.
bool copyItem(const std::string& from, const std::string& to, Error* error = nullptr);
// Writes the whole file or leaves the old one: a temporary beside it, flushed, then renamed.
// First removes the leftovers of the file's earlier writes that were killed.
// Test seams (host/app/TestSeam.h): "atomic-write.temporary" once the temporary is made, before
// its bytes are written; "atomic-write.rename" before it is renamed over the file.
bool writeFileAtomically(const std::string& path, const std::string& bytes, Error* error = nullptr);
// Removes the leftovers of killed writes of path, then makes "<path>.XXXXXX", open (close-on-exec)
// and locked for as long as it is open, so another write's sweep leaves it alone; -1 with errno on
// failure. Renamed while still open,
// it keeps the lock until it has the file's name.
int lockedTemporary(const std::string& path, std::string* temporary);
// Removes the temporaries that killed atomic writes of the file left beside it
// ("<name>.XXXXXX", six letters or digits), leaving those of writes still under way.
void removeAtomicWriteLeftovers(const std::string& path);

// Marks an item excluded from backup (a user extended attribute). A file system without user
// attributes counts as success and is recorded; a missing item fails.
bool setExcludedFromBackup(const std::string& path, Error* error = nullptr);
bool isExcludedFromBackup(const std::string& path);

} // namespace host
