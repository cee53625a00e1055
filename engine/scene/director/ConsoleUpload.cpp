#include "scene/director/ConsoleUpload.h"

#include "foundation/Base64.h"
#include "scene/director/Console.h"

#include <cstdlib>
#include <cstring>
#include <utility>

namespace kite {

namespace {

constexpr size_t kNameMax = 511;

const char* const kCannotCreate = "can't create file!\n";

bool isNameByteRefused(char c)
{
    // A NUL byte too: the name would end there.
    return std::strchr(":/\\?%*<>\"|\r\n\t", c) != nullptr;
}

bool inAlphabet(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/';
}

// Four characters of the alphabet, or two or three and then padding. 0 when it is no group.
size_t decodedLengthOf(const std::string& group)
{
    if (!inAlphabet(group[0]) || !inAlphabet(group[1])) {
        return 0;
    }
    if (group[2] == '=') {
        return group[3] == '=' ? 1 : 0;
    }
    if (!inAlphabet(group[2])) {
        return 0;
    }
    return group[3] == '=' ? 2 : inAlphabet(group[3]) ? 3 : 0;
}

// The base64 text of `limit` bytes.
size_t encodedLength(size_t limit)
{
    return limit / 3 * 4 + (limit % 3 == 0 ? 0 : 4);
}

void answer(int fd, const std::string& text)
{
    Console::sendToClient(fd, text.data(), text.size());
}

} // namespace

const char* const ConsoleUpload::INVALID_NAME = "upload: invalid file name!\n";

ConsoleUpload::ConsoleUpload(int fd, std::string directory, size_t limit, Deadline deadline)
    : _fd(fd), _directory(std::move(directory)), _limit(limit), _deadline(deadline)
{
}

size_t ConsoleUpload::take(const char* bytes, size_t length)
{
    size_t taken = 0;
    while (taken < length && _state != State::DONE) {
        const char c = bytes[taken++];
        switch (_state) {
        case State::NAME:
            if (c == ' ') {
                nameEnded();
            } else if (isNameByteRefused(c)) {
                refuse(INVALID_NAME, c == '\n');
            } else {
                _name += c;
                // A name of the longest length ends there; what follows is data.
                if (_name.size() == kNameMax) {
                    nameEnded();
                }
            }
            break;
        case State::DATA:
            dataByte(c);
            if (_state == State::DATA && _group.empty()) {
                taken += takeWholeGroups(bytes + taken, length - taken);
            }
            break;
        case State::SKIPPING:
            if (c == '\n') {
                _state = State::DONE;
            }
            break;
        case State::DONE:
            break;
        }
    }
    if (_state == State::DATA) {
        writeDecoded(false);
    }
    return taken;
}

void ConsoleUpload::streamEnded()
{
    if (_state == State::NAME) {
        // A name cut short by the end of the stream is no name.
        answer(_fd, INVALID_NAME);
    } else if (_state == State::DATA) {
        answer(_fd, "upload: the data did not end with a newline, nothing saved!\n");
    }
    _file.discard();
    _state = State::DONE;
}

void ConsoleUpload::tellTimedOut(float seconds)
{
    Console::printToClient(_fd, "upload: not done within %g seconds!\n", static_cast<double>(seconds));
    _file.discard();
    _state = State::DONE;
}

void ConsoleUpload::nameEnded()
{
    // Not the folder itself or its parent, nor a name the atomic writes give their temporaries: a
    // later write would take that file for a killed write's and remove it.
    if (_name.empty() || _name == "." || _name == ".." || host::isAtomicWriteTemporaryName(_name)) {
        refuse(INVALID_NAME, false);
        return;
    }
    if (!_file.open(_directory + _name)) {
        refuse(kCannotCreate, false);
        return;
    }
    _state = State::DATA;
}

void ConsoleUpload::dataByte(char c)
{
    if (c == '\n') {
        lineEnded();
        return;
    }
    // Every byte received counts, whatever it decodes to.
    ++_received;
    _group += c;
    if (_group.size() < 4) {
        return;
    }
    const size_t decoded = decodedLengthOf(_group);
    if (decoded == 0) {
        refuse("upload: the data is not base64, nothing saved!\n", false);
        return;
    }
    _decoded += decoded;
    if (_decoded > _limit || _received > encodedLength(_limit)) {
        Console::printToClient(_fd, "upload: the file is larger than %zu bytes!\n", _limit);
        refuse(std::string(), false);
        return;
    }
    _groups += _group;
    _group.clear();
    // The decoder stops at padding, so a padded group is decoded before what follows it.
    if (decoded < 3) {
        writeDecoded(false);
    }
}

size_t ConsoleUpload::takeWholeGroups(const char* bytes, size_t length)
{
    size_t run = 0;
    while (run + 4 <= length && inAlphabet(bytes[run]) && inAlphabet(bytes[run + 1]) && inAlphabet(bytes[run + 2]) &&
           inAlphabet(bytes[run + 3])) {
        run += 4;
    }
    _received += run;
    _decoded += run / 4 * 3;
    if (_decoded > _limit || _received > encodedLength(_limit)) {
        Console::printToClient(_fd, "upload: the file is larger than %zu bytes!\n", _limit);
        refuse(std::string(), false);
        return run;
    }
    _groups.append(bytes, run);
    return run;
}

void ConsoleUpload::lineEnded()
{
    // A carriage return before the newline ends the line with it, as on a command line.
    if (!_group.empty() && _group != "\r") {
        refuse("upload: the data is not base64, nothing saved!\n", true);
        return;
    }
    if (!writeDecoded(true)) {
        return;
    }
    host::Error error;
    if (!_file.flush(&error)) {
        Console::printToClient(_fd, "upload: can't write file (%s)!\n", error.description.c_str());
        refuse(std::string(), true);
        return;
    }
    if (!_file.commit(&error)) {
        refuse(kCannotCreate, true);
        return;
    }
    _state = State::DONE;
}

bool ConsoleUpload::writeDecoded(bool lineEnded)
{
    if (_groups.empty()) {
        return true;
    }
    unsigned char* decoded = nullptr;
    const int length = base64Decode(reinterpret_cast<const unsigned char*>(_groups.data()),
                                    static_cast<unsigned int>(_groups.size()), &decoded);
    _groups.clear();
    host::Error error;
    const bool written =
        length <= 0 || _file.append(reinterpret_cast<const char*>(decoded), static_cast<size_t>(length), &error);
    std::free(decoded);
    if (!written) {
        Console::printToClient(_fd, "upload: can't write file (%s)!\n", error.description.c_str());
        refuse(std::string(), lineEnded);
    }
    return written;
}

void ConsoleUpload::refuse(const std::string& text, bool lineEnded)
{
    if (!text.empty()) {
        answer(_fd, text);
    }
    _file.discard();
    _groups.clear();
    _group.clear();
    _state = lineEnded ? State::DONE : State::SKIPPING;
}

} // namespace kite
