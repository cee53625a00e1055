#pragma once

#include "host/storage/Plist.h"

#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

struct sqlite3;
struct sqlite3_stmt;

namespace host {

// The user-defaults store: one SQLite row per key holding its kind and value, so booleans,
// integers, floats, doubles, strings and data stay apart and an absent key is told apart from
// a present one. Every write is committed before it returns (WAL journal): a crash or a kill
// afterwards loses nothing, and a kill during a write leaves the previous value whole. Inside a
// transaction the writes are committed together at its end instead: all of them or none.
//
// A database file that cannot be written (a read-only file system, a full disk, a file-size
// limit, at which the process's start-up lets a write fail: host/main/AppMain.h) is read and
// every write fails with a log line; a database file is never replaced. A file that SQLite says
// is no database (or a damaged one) is moved aside with its journals, beside it under a name of
// its own, and a new store is made in its place, with one line; one that cannot be moved stays as
// it is, every access then fails at once, and one line says why. The waits for a database that
// another process holds locked are bounded in all, per store (see kBusyBudget), whatever its
// journal; then it is used as one that cannot be written, with one line, not one per access. One
// held before it could be read is read once let go, but never written by this store: what was
// shown in the meantime (the defaults, at launch) would be written over values never read.
//
// Values use the property-list model. Lookups fall back to an in-memory registration domain,
// which is never stored.
//
// Test seam (host/app/TestSeam.h): "defaults.write" before every statement that writes (each
// set, remove and commit) of every store, so a test can stop the process at any of them;
// "defaults.busy" before each wait for a database locked elsewhere.
class UserDefaults {
public:
    // The application's store, <preferences>/<bundle id>.defaults.sqlite, opened on first use.
    static UserDefaults& standard();
    // Closes the standard store; the next standard() opens it again at the then current
    // location (tests move $HOST_HOME between cases).
    static void resetStandard();

    explicit UserDefaults(std::string databasePath);
    ~UserDefaults();
    UserDefaults(const UserDefaults&) = delete;
    UserDefaults& operator=(const UserDefaults&) = delete;

    const std::string& path() const { return _path; }

    // Stores a Bool, Int64, Float32, Float64, String or Data value, replacing any value of any
    // kind. False, with a log line, for other kinds or when the database refuses the write.
    bool set(const std::string& key, const plist::Value& value);
    // Removes the key; true also when it was absent.
    bool remove(const std::string& key);
    // The stored value, else the registered one, else nothing.
    std::optional<plist::Value> object(const std::string& key);

    // A string value, or the text of a number; nothing for other kinds.
    std::optional<std::string> stringForKey(const std::string& key);
    // A data value; nothing for other kinds.
    std::optional<plist::Bytes> dataForKey(const std::string& key);

    // Values seen by object() for keys the store does not hold.
    void registerDefaults(const plist::Dict& defaults);

    // BEGIN IMMEDIATE on the connection: the writes that follow, from any thread, are committed
    // together by commitTransaction, and a process that dies first stores none of them. False,
    // with a log line, while one is open already or when the database refuses.
    bool beginTransaction();
    // Commits the open transaction; one the database cannot commit is rolled back, with a log
    // line. False also when none is open.
    bool commitTransaction();

    // Every write is already committed when it returns (or with its transaction), so nothing
    // is pending: this only tells whether the store is usable. Like the phone's store, writes reach the disk through
    // the system's write-back (the WAL journal is synced at its checkpoints), not here.
    bool synchronize();

    // The platform's readings of one value as another kind: numbers convert to each other, a
    // string reads as the decimal number it begins with; anything else reads as 0 / false.
    static bool boolValue(const plist::Value& value);
    static int32_t intValue(const plist::Value& value);
    static float floatValue(const plist::Value& value);
    static double doubleValue(const plist::Value& value);
    static std::optional<std::string> stringValue(const plist::Value& value);

private:
    bool open();
    // SQLITE_OK, or the code of the step that failed (the connection is closed then).
    int openForWriting();
    // Moves the file, which SQLite said (code) is no database, aside with its journals, under a
    // name that says so and no earlier one holds, with one line naming both; false, with one line,
    // where it cannot be moved.
    bool keepAside(int code);
    bool openForReading();
    // SQLITE_OK once the statements sql ran on the connection opened so.
    int openToRead(const char* parameters, int flags, const char* sql);
    static int waitWhileBusy(void* context, int attempts);
    void close();
    sqlite3_stmt* prepare(sqlite3_stmt*& cached, const char* sql);
    bool fail(const char* what);

    std::mutex _mutex;
    std::string _path;
    sqlite3* _db = nullptr;
    sqlite3_stmt* _select = nullptr;
    sqlite3_stmt* _upsert = nullptr;
    sqlite3_stmt* _delete = nullptr;
    plist::Dict _registered;
    std::chrono::steady_clock::duration _busyWaited{};
    // Held by another process when it was to be read: opened later, it is only read.
    bool _writesRefused = false;
    // A file that was no database has been moved aside; the store is a new one.
    bool _movedAside = false;
    // The file is no database and stays where it is: nothing is read from it or written this launch.
    bool _unusableFile = false;
};

} // namespace host
