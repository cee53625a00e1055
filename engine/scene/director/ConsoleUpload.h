#pragma once

#include "host/storage/FileManager.h"

#include <chrono>
#include <cstddef>
#include <string>

namespace kite {

// The rest of an "upload" line, taken as its bytes come: the file's name up to a space, then its
// data up to the newline, whole groups of four base64 characters (padding may close any group; a
// carriage return may come before the newline). The data goes through an atomic write, so only
// an upload whose line ends replaces the file; every refusal is answered with one line on the
// client's descriptor and leaves the file as it was. It reads nothing itself: its caller hands it
// what arrived.
class ConsoleUpload {
public:
    using Deadline = std::chrono::steady_clock::time_point;

    static const char* const INVALID_NAME;

    // directory ends with "/"; limit is what the data may decode to.
    ConsoleUpload(int fd, std::string directory, size_t limit, Deadline deadline);

    // Takes bytes up to the one that ends the upload's line (taken too); returns how many.
    size_t take(const char* bytes, size_t length);
    // The stream ended, or failed, before the line did.
    void streamEnded();
    // Tells the client the deadline passed; its caller closes the client, or the rest of the
    // line would be taken for commands.
    void tellTimedOut(float seconds);

    bool isDone() const { return _state == State::DONE; }
    Deadline deadline() const { return _deadline; }

private:
    enum class State { NAME, DATA, SKIPPING, DONE };

    void nameEnded();
    void dataByte(char c);
    // Takes the groups of four alphabet characters at the start of bytes in one go; returns how
    // many bytes.
    size_t takeWholeGroups(const char* bytes, size_t length);
    void lineEnded();
    // Decodes the whole groups gathered and appends them to the file; a failure is answered.
    bool writeDecoded(bool lineEnded);
    // Answers (when there is text), gives the file up, and drops the rest of the line unless it
    // has ended.
    void refuse(const std::string& text, bool lineEnded);

    int _fd;
    std::string _directory;
    size_t _limit;
    Deadline _deadline;
    State _state = State::NAME;
    std::string _name;
    // The data: whole groups not decoded yet, and the group under way.
    std::string _groups;
    std::string _group;
    size_t _received = 0;
    size_t _decoded = 0;
    host::AtomicFileWriter _file;
};

} // namespace kite
