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
// Writes the whole file or leaves the old one: a temporary in the file's folder, flushed, then
// renamed over it, and the folder flushed, so a write that returned survives a power cut. The
// file keeps the permissions of the one it replaces; a new one gets 0666 less the umask. First
// removes the leftovers of earlier writes in that folder that were killed. Never waits past a
// few milliseconds for another process, nor fails for a lock the file system refuses.
// Test seams (host/app/TestSeam.h): "atomic-write.lock" once the temporary is made, before it is
// locked; "atomic-write.temporary" once it is locked, before its bytes are written;
// "atomic-write.rename" before it is renamed over the file.
bool writeFileAtomically(const std::string& path, const std::string& bytes, Error* error = nullptr);

// The same write for bytes that come in pieces: open, append as they come, then commit. Until the
// commit, the file at the path is as it was; a writer destroyed or discarded before it leaves
// nothing. Other writes' sweeps leave the temporary alone while it is open: it is locked (or,
// where the file system refuses that, kept from them by its folder's lock or its name), and
// keeps the lock until it has the file's name.
class AtomicFileWriter {
public:
    AtomicFileWriter() = default;
    ~AtomicFileWriter();
    AtomicFileWriter(const AtomicFileWriter&) = delete;
    AtomicFileWriter& operator=(const AtomicFileWriter&) = delete;

    // Removes the leftovers of killed writes beside path and makes the temporary.
    bool open(const std::string& path, Error* error = nullptr);
    bool append(const char* data, size_t size, Error* error = nullptr);
    // Puts what was appended on disk (commit does it too); a failure here is the data's, one in
    // commit after it the name's.
    bool flush(Error* error = nullptr);
    // Flushes unless nothing came since, then renames the temporary over the file and flushes
    // the folder. A failed rename leaves the temporary for discard.
    bool commit(Error* error = nullptr);
    void discard();

private:
    std::string _path;
    std::string _temporary; // its name in the folder
    int _folderFd = -1;
    bool _folderReadable = false; // else opened only as a path
    int _fd = -1;
    bool _flushed = false;
};

// Whether a file name is one the atomic writes give the temporaries a sweep may take:
// ".kite-write." and six letters or digits, which no other file has by chance.
bool isAtomicWriteTemporaryName(const std::string& name);
// Removes the temporaries that killed atomic writes left in the folder of path (unlocked regular
// files of a temporary's name), leaving those of writes still under way. While another write is
// making its temporary there, or where the file system refuses the locks that tell, the folder
// is left for a later sweep.
void removeAtomicWriteLeftovers(const std::string& path);

// Marks an item excluded from backup (a user extended attribute). A file system without user
// attributes counts as success and is recorded; a missing item fails.
bool setExcludedFromBackup(const std::string& path, Error* error = nullptr);
bool isExcludedFromBackup(const std::string& path);

} // namespace host
