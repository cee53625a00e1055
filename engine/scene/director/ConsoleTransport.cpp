/*
 * Serves the console to TCP clients on the loopback interface from one worker thread. The worker
 * polls a wake-up pipe, the listening socket and the clients; a client's bytes go to the token
 * check until its line matches, and after that to command lines or to an upload in progress. What
 * a handler prints is captured, queued in the client's session and sent as far as the socket takes
 * it, the rest waiting for a later pass. The connection list has no lock and belongs to the
 * worker, while the session map and the wake-up descriptor are shared under the mutex in _clients.
 * Sending an answer can close the client, so a connection is looked up again by descriptor and
 * session before further use.
 */
#include "scene/director/Console.h"

#include "foundation/Log.h"
#include "host/app/AppSettings.h"
#include "platform/FileUtils.h"
#include "scene/director/ConsoleUpload.h"

#include <sys/socket.h>
#include <unistd.h>

#ifndef NDEBUG
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#endif

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>

namespace kite {

#ifndef NDEBUG
namespace {

// Decimal digits only, white space around them ignored, at most 65535; -1 for any other text.
int portFromText(const std::string& text)
{
    // The limit is tested after each digit, so the value never exceeds 655359 and cannot overflow
    // an int. " 8080 " gives 8080; "70000" grows through 7, 70, 700 and 7000 and fails at 70000;
    // "+80" fails at its first character.
    const char* const space = " \t\n\v\f\r";
    const size_t first = text.find_first_not_of(space);
    // Text of nothing but white space is an error here, so a port setting of one blank stops the
    // console from listening, while an empty setting is taken by the caller as 0.
    if (first == std::string::npos) {
        return -1;
    }
    const size_t last = text.find_last_not_of(space);
    int port = 0;
    for (size_t i = first; i <= last; ++i) {
        if (text[i] < '0' || text[i] > '9') {
            return -1;
        }
        port = port * 10 + (text[i] - '0');
        if (port > 65535) {
            return -1;
        }
    }
    return port;
}

} // namespace
#endif

// A build with NDEBUG keeps the command table and its handlers but has no code that listens,
// accepts or reads a client: remote control of the engine with a file upload is for
// development builds only.

bool Console::hasTransport()
{
#ifdef NDEBUG
    return false;
#else
    return true;
#endif
}

// Reads the settings in turn and gives up at the first one that rules listening out. The switch is
// off by default, and turning it on without a token is not enough.
bool Console::listenFromSettings()
{
    if (!host::settingFlag("HOST_CONSOLE", false)) {
        return false;
    }
#ifdef NDEBUG
    kite::log("Console: this build has no console transport");
    return false;
#else
    TransportSettings settings;
    settings.token = host::setting("HOST_CONSOLE_TOKEN");
    if (settings.token.empty()) {
        kite::log("Console: HOST_CONSOLE is on but HOST_CONSOLE_TOKEN is not set, so the console does not listen");
        return false;
    }
    // Unset is any free port.
    const std::string port = host::setting("HOST_CONSOLE_PORT");
    settings.port = port.empty() ? 0 : portFromText(port);
    if (settings.port < 0) {
        kite::log("Console: HOST_CONSOLE_PORT is not a port number, so the console does not listen");
        return false;
    }
    const double wait = host::settingNumber("HOST_CONSOLE_TOKEN_WAIT", settings.tokenWaitSeconds);
    // Zero, a negative number or NaN leaves the default wait in place, so a setting cannot make
    // the token deadline expire at the moment of connecting.
    if (wait > 0.0) {
        settings.tokenWaitSeconds = static_cast<float>(wait);
    }
    const double limit = host::settingNumber("HOST_CONSOLE_UPLOAD_LIMIT", static_cast<double>(settings.uploadLimit));
    // Unlike the wait, zero is accepted here and becomes the limit; a negative number keeps the
    // default.
    if (limit >= 0.0) {
        settings.uploadLimit = static_cast<size_t>(limit);
    }
    return listenOnTCP(settings);
#endif
}

#ifdef NDEBUG

bool Console::waitForInput(int fd, std::chrono::steady_clock::time_point)
{
    char c = 0;
    // The peek leaves the byte in the socket for the caller's own read. A closed stream yields 0
    // and counts as input too, so that read is the one that meets the end.
    return recv(fd, &c, 1, MSG_PEEK) >= 0 || errno == EINTR;
}

bool Console::listenOnTCP(const TransportSettings&)
{
    kite::log("Console: this build has no console transport");
    return false;
}

void Console::stop() {}

void Console::closeClient(int fd)
{
    close(fd);
}

#else

namespace {

const char* const kRefused = "Console: access refused.\n";
const char* const kTooMany = "Console: too many clients.\n";
const char* const kPushedOut = "Console: too many connections waiting for a token.\n";
// What one pass of the worker reads from a client before it looks at the others again.
constexpr size_t kBytesPerPass = 4096;
// What one send to a client offers at most.
constexpr size_t kSendBytes = 64u << 10;

// Takes as long for every token of a given length, whatever it matches.
bool tokensMatch(const std::string& given, const std::string& token)
{
    // The lengths are compared apart from the bytes because the token index wraps round: "abcabc"
    // against the token "abc" differs in no byte and fails by its length alone. The modulo needs a
    // token that is not empty, which listenOnTCP() makes sure of before the worker starts.
    unsigned char difference = given.size() == token.size() ? 0 : 1;
    for (size_t i = 0; i < given.size(); ++i) {
        difference |= static_cast<unsigned char>(given[i] ^ token[i % token.size()]);
    }
    return difference == 0;
}

// END and ERROR are kept apart because a client that has only finished sending can still read a
// refusal, while a broken socket is just closed.
enum class Waiting { BYTE, NOTHING_YET, END, ERROR };

// One byte, if one has arrived.
Waiting readWaitingByte(int fd, char* c)
{
    for (;;) {
        const ssize_t got = recv(fd, c, 1, MSG_DONTWAIT);
        if (got == 1) {
            return Waiting::BYTE;
        }
        if (got == 0) {
            return Waiting::END;
        }
        if (errno != EINTR) {
            return errno == EAGAIN || errno == EWOULDBLOCK ? Waiting::NOTHING_YET : Waiting::ERROR;
        }
    }
}

} // namespace

// Works out the time left on each round, so neither a signal nor a wait cut down to INT_MAX
// milliseconds shifts the deadline. True can also mean a hang-up or a socket error, which the
// caller's read then reports. Once the deadline has passed the answer is false without a look at
// the socket.
bool Console::waitForInput(int fd, std::chrono::steady_clock::time_point deadline)
{
    for (;;) {
        // Rounded up, so that the last part of a millisecond is waited for too.
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            return false;
        }
        pollfd wanted{fd, POLLIN, 0};
        const int ready = poll(&wanted, 1, static_cast<int>(std::min<int64_t>(left.count(), INT_MAX)));
        if (ready > 0) {
            return true;
        }
        if (ready < 0 && errno != EINTR) {
            return false;
        }
    }
}

// Everything that can fail comes before the members are set, so a failed call leaves the console
// stopped and able to try again. The thread starts last because the worker reads the settings and
// descriptors without a lock.
bool Console::listenOnTCP(const TransportSettings& settings)
{
    if (_running) {
        kite::log("Console: already listening on 127.0.0.1:%d", _port.load());
        return false;
    }
    if (settings.token.empty()) {
        kite::log("Console: no token is set, so the console does not listen");
        return false;
    }
    if (settings.port < 0 || settings.port > 65535) {
        kite::log("Console: %d is not a port number, so the console does not listen", settings.port);
        return false;
    }
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        kite::log("Console: cannot make a socket: %s", std::strerror(errno));
        return false;
    }
    const int reuse = 1;
    // Lets a restarted engine bind the same port while connections of the previous run are still
    // in TIME_WAIT.
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &reuse, sizeof(reuse));
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(settings.port));
    // The loopback interface only, whatever else asks.
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // A burst of as many connections as may be held waits to be accepted, not to connect again.
    if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0
        || listen(fd, static_cast<int>(MAX_CLIENTS + MAX_WAITING_CLIENTS)) != 0) {
        kite::log("Console: cannot listen on 127.0.0.1:%d: %s", settings.port, std::strerror(errno));
        close(fd);
        return false;
    }
    // With port 0 the system picks the port at bind, so the address is read back and _port gets
    // the real number instead of 0.
    socklen_t length = sizeof(address);
    getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    // Both ends are non-blocking: the worker empties the pipe by reading until nothing is left,
    // and a writer must not hang on a full pipe.
    if (pipe2(_wakeFds, O_CLOEXEC | O_NONBLOCK) != 0) {
        kite::log("Console: cannot make a wake-up pipe: %s", std::strerror(errno));
        close(fd);
        return false;
    }

    _settings = settings;
    _uploadDirectory = FileUtils::getInstance()->getWritablePath();
    if (!_uploadDirectory.empty() && _uploadDirectory.back() != '/') {
        _uploadDirectory += '/';
    }
    _listenFd = fd;
    {
        std::lock_guard<std::mutex> lock(_clients->mutex);
        _clients->wakeFd = _wakeFds[1];
    }
    _port = ntohs(address.sin_port);
    _endThread = false;
    _running = true;
    _thread = std::thread(&Console::workerLoop, this);
    kite::log("Console: listening on 127.0.0.1:%d", _port.load());
    return true;
}

// Does nothing if no thread was started or it has been joined already. It has to be called from
// another thread than the worker, as a thread cannot join itself.
void Console::stop()
{
    if (!_thread.joinable()) {
        return;
    }
    {
        // Under the lock, so that no client joins after this and none is closed meanwhile; a
        // read blocked inside a command returns at once.
        std::lock_guard<std::mutex> lock(_clients->mutex);
        _endThread = true;
        for (const auto& entry : _clients->sessions) {
            shutdown(entry.first, SHUT_RDWR);
        }
    }
    // With no clients the worker sleeps in poll without a timeout and would not notice _endThread.
    // Should the pipe be full, the write fails harmlessly, because the bytes already in it wake
    // the worker just as well.
    const char wake = 1;
    const ssize_t woken = write(_wakeFds[1], &wake, 1);
    (void)woken;
    _thread.join();
    {
        // Cleared under the lock before the pipe is closed, so that nobody holding the lock finds
        // a descriptor number that may by then belong to something else.
        std::lock_guard<std::mutex> lock(_clients->mutex);
        _clients->wakeFd = -1;
    }
    close(_listenFd);
    close(_wakeFds[0]);
    close(_wakeFds[1]);
    _listenFd = _wakeFds[0] = _wakeFds[1] = -1;
    _port = -1;
    _running = false;
}

void Console::closeClient(int fd)
{
    uint64_t session = 0;
    for (const Connection& connection : _connections) {
        if (connection.fd == fd) {
            session = connection.session;
        }
    }
    // A descriptor that is not among the connections has no session or queue to clean up and is
    // simply closed.
    if (session == 0) {
        close(fd);
        return;
    }
    // What it was told so far goes out first, as far as it takes it now.
    if (std::string* captured = AnswerCapture::textFor(fd)) {
        queueAnswer(*_clients, fd, session, std::move(*captured));
        captured->clear();
    }
    flushAnswers(fd, session);
    Connection* connection = nullptr;
    // The flush closes the connection itself when the send fails. Closing again without this check
    // could hit a new descriptor with the same number.
    if (findConnection(fd, session, &connection)) {
        closeConnection(fd);
    }
}

void Console::workerLoop()
{
    _servedByThisThread = this;
    std::vector<pollfd> polled;
    std::vector<uint64_t> sessions;
    while (!_endThread) {
        // Done before the poll list is built, so that no descriptor closed here ends up in it.
        closeDroppedClients();
        polled.clear();
        sessions.clear();
        polled.push_back(pollfd{_wakeFds[0], POLLIN, 0});
        polled.push_back(pollfd{_listenFd, POLLIN, 0});
        // Two dummy entries for the pipe and the listening socket keep sessions[i] in step with
        // polled[i]; any entry added to one list needs its partner in the other.
        sessions.assign(2, 0);
        // Stays -1, which is no time limit, unless some client is waiting for its token or is in
        // an upload; then the nearest deadline sets it.
        int timeout = -1;
        const auto now = std::chrono::steady_clock::now();
        for (const Connection& connection : _connections) {
            short events = POLLIN;
            {
                std::lock_guard<std::mutex> lock(_clients->mutex);
                auto found = _clients->sessions.find(connection.fd);
                // Room to write is asked for only while answers are pending. A socket is writable
                // most of the time, so asking always would keep poll from sleeping.
                if (found != _clients->sessions.end() && !found->second.pending.empty()) {
                    events |= POLLOUT;
                }
            }
            polled.push_back(pollfd{connection.fd, events, 0});
            sessions.push_back(connection.session);
            if (!connection.admitted || connection.upload) {
                const auto deadline = connection.upload ? connection.upload->deadline() : connection.tokenDeadline;
                // The cast cuts off fractions, so one millisecond is added: 0.4 ms left becomes 1
                // rather than 0, which would make the loop spin until the deadline. A deadline
                // passed by 5.3 ms gives -4 and is then raised to 0.
                const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now).count() + 1;
                const int wait = left < 0 ? 0 : static_cast<int>(std::min<int64_t>(left, INT_MAX));
                timeout = timeout < 0 ? wait : std::min(timeout, wait);
            }
        }
        const int ready = poll(polled.data(), polled.size(), timeout);
        if (ready < 0 && errno != EINTR) {
            kite::log("Console: poll failed: %s", std::strerror(errno));
            break;
        }
        if (_endThread) {
            break;
        }
        if (ready > 0) {
            if (polled[0].revents != 0) {
                char sink[16];
                // Empties the pipe, however many wake-ups have piled up; a byte left behind would
                // make the next poll return at once.
                while (read(_wakeFds[0], sink, sizeof(sink)) > 0) {
                }
            }
            if ((polled[1].revents & POLLIN) != 0) {
                acceptClient();
            }
            for (size_t i = 2; i < polled.size() && !_endThread; ++i) {
                Connection* connection = nullptr;
                // Serving an earlier client may have closed this one, and its number can be
                // reused, so descriptor and session must both still match.
                if (polled[i].revents == 0 || !findConnection(polled[i].fd, sessions[i], &connection)) {
                    continue;
                }
                if ((polled[i].revents & POLLOUT) != 0) {
                    flushAnswers(polled[i].fd, sessions[i]);
                    // The flush may have closed the client. If it has not, and room to write was
                    // the only event, there is nothing to read; a hang-up or error goes on to the
                    // read below, which closes the connection.
                    if (!findConnection(polled[i].fd, sessions[i], &connection)
                        || (polled[i].revents & ~POLLOUT) == 0) {
                        continue;
                    }
                }
                if (connection->admitted) {
                    readCommandBytes(connection->fd, connection->session);
                } else {
                    readToken(*connection);
                }
            }
        }
        // The clock is read afresh because the commands just run may have taken long. A token read
        // in this pass has already set admitted, so it counts even if the deadline went by
        // meanwhile.
        const auto later = std::chrono::steady_clock::now();
        for (size_t i = 0; i < _connections.size();) {
            Connection& connection = _connections[i];
            if (!connection.admitted && later >= connection.tokenDeadline) {
                // Closing removes the element at i and moves the next one into its place, which is
                // why i advances only in the last branch.
                refuse(connection.fd, kRefused);
            } else if (connection.upload && later >= connection.upload->deadline()) {
                const int fd = connection.fd;
                const uint64_t session = connection.session;
                ConsoleUpload* upload = connection.upload.get();
                answer(fd, session, [this, upload] { upload->tellTimedOut(_settings.tokenWaitSeconds); });
                // The rest of its line would be taken for commands.
                Connection* still = nullptr;
                if (findConnection(fd, session, &still)) {
                    closeConnection(fd);
                }
            } else {
                ++i;
            }
        }
    }
    closeAllConnections();
    _servedByThisThread = nullptr;
}

size_t Console::admittedClients() const
{
    return static_cast<size_t>(
        std::count_if(_connections.begin(), _connections.end(), [](const Connection& c) { return c.admitted; }));
}

void Console::acceptClient()
{
    const int fd = accept4(_listenFd, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) {
        return;
    }
    // With all places taken, the newcomer is told so at once and gets no session. The send neither
    // blocks the worker nor raises SIGPIPE if the client has gone.
    if (admittedClients() >= MAX_CLIENTS) {
        send(fd, kTooMany, std::strlen(kTooMany), MSG_NOSIGNAL | MSG_DONTWAIT);
        close(fd);
        return;
    }
    makeRoomToWait();
    Connection connection;
    connection.fd = fd;
    {
        std::lock_guard<std::mutex> lock(_clients->mutex);
        // Counterpart of the locked block in stop(): a client is either in the map when stop()
        // shuts the sessions down, or it finds _endThread set here and is closed.
        if (_endThread) {
            close(fd);
            return;
        }
        connection.session = _clients->nextSession++;
        _clients->sessions[fd] = Session{connection.session, std::string(), false};
    }
    connection.tokenDeadline = std::chrono::steady_clock::now()
                               + std::chrono::milliseconds(static_cast<int64_t>(_settings.tokenWaitSeconds * 1000.0f));
    _connections.push_back(std::move(connection));
}

// Connections are appended on arrival and erased in order, so the first one not admitted has
// waited longest. Each round admits it or closes it, which lowers the number waiting by one, so
// the loop ends.
void Console::makeRoomToWait()
{
    while (_connections.size() - admittedClients() >= MAX_WAITING_CLIENTS) {
        const auto longest =
            std::find_if(_connections.begin(), _connections.end(), [](const Connection& c) { return !c.admitted; });
        // Copied first, because readToken() may erase the element that the iterator points to.
        const int fd = longest->fd;
        const uint64_t session = longest->session;
        // A token that came since the last pass is taken, not pushed out with the connection.
        readToken(*longest);
        Connection* still = nullptr;
        if (findConnection(fd, session, &still) && !still->admitted) {
            refuse(fd, kPushedOut);
        }
    }
}

// Reads byte by byte and stops at the newline, so commands sent together with the token stay in
// the socket for readCommandBytes(). The reference may be dead after a refusal or an answer, which
// is why each of those is followed by a return.
void Console::readToken(Connection& connection)
{
    const int fd = connection.fd;
    for (;;) {
        char c = 0;
        const Waiting got = readWaitingByte(fd, &c);
        if (got == Waiting::NOTHING_YET) {
            return;
        }
        if (got == Waiting::ERROR) {
            closeConnection(fd);
            return;
        }
        if (got == Waiting::END) {
            refuse(fd, kRefused);
            return;
        }
        if (c == '\n') {
            std::string given;
            given.swap(connection.line);
            if (!given.empty() && given.back() == '\r') {
                given.pop_back();
            }
            if (!tokensMatch(given, _settings.token)) {
                // Counted again because places can fill up after a client was accepted: with one
                // place left and two clients waiting, both with the right token, the second one is
                // refused here.
                refuse(fd, kRefused);
            } else if (admittedClients() >= MAX_CLIENTS) {
                refuse(fd, kTooMany);
            } else {
                connection.admitted = true;
                answer(fd, connection.session, [fd] { sendPrompt(fd); });
            }
            return;
        }
        connection.line += c;
        if (connection.line.size() >= MAX_LINE_BYTES) {
            refuse(fd, kRefused);
            return;
        }
    }
}

// Does one read per call and feeds the block through three states: an upload takes raw bytes, a
// skipped line is thrown away up to its newline, and other bytes build a command line. Partial
// lines stay in the connection until the next call.
void Console::readCommandBytes(int fd, uint64_t session)
{
    char block[kBytesPerPass];
    ssize_t got = 0;
    do {
        got = recv(fd, block, sizeof(block), MSG_DONTWAIT);
    } while (got < 0 && errno == EINTR);
    if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
        return;
    }
    Connection* connection = nullptr;
    if (got <= 0) {
        // An upload cut short gets the chance to report it before the connection goes. That answer
        // may itself close the client, hence the second lookup.
        if (findConnection(fd, session, &connection) && connection->upload) {
            ConsoleUpload* upload = connection->upload.get();
            answer(fd, session, [upload] { upload->streamEnded(); });
        }
        if (findConnection(fd, session, &connection)) {
            closeConnection(fd);
        }
        return;
    }
    const size_t length = static_cast<size_t>(got);
    for (size_t i = 0; i < length;) {
        // Looked up again each time: a command may have closed the client.
        if (!findConnection(fd, session, &connection) || isDropped(fd, session)) {
            return;
        }
        if (connection->upload) {
            ConsoleUpload* upload = connection->upload.get();
            size_t taken = 0;
            answer(fd, session, [&] { taken = upload->take(block + i, length - i); });
            // The upload says how much it used, and the rest is parsed as usual: if it finishes
            // after 60 bytes of a 100-byte block, the other 40 are read as commands.
            i += taken;
            if (findConnection(fd, session, &connection) && connection->upload->isDone()) {
                connection->upload.reset();
            }
            continue;
        }
        const char c = block[i++];
        if (connection->skippingLine) {
            connection->skippingLine = c != '\n';
            continue;
        }
        if (c == '\n') {
            std::string line;
            // The swap leaves the connection's line empty for the next command and keeps the text
            // in a local, which outlives the connection if the command closes it.
            line.swap(connection->line);
            if (!line.empty() && line.back() == '\r') {
                line.pop_back();
            }
            answer(fd, session, [this, fd, &line] { dispatchLine(fd, line); });
            continue;
        }
        connection->line += c;
        // Matched as soon as the seventh character arrives, without waiting for a newline, because
        // the bytes after it may go to the upload raw. The match is exact from the start of the
        // line, so " upload " with a leading blank, or "upload" followed by a newline, goes to
        // dispatchLine() instead.
        if (connection->line == "upload ") {
            // The rest of the line is the upload's own.
            connection->line.clear();
            if (std::unique_ptr<Command> upload = getCommand("upload")) {
                if (upload->getCallback()) {
                    answer(fd, session, [fd, &upload] { upload->getCallback()(fd, std::string()); });
                }
            }
            continue;
        }
        if (connection->line.size() >= MAX_LINE_BYTES) {
            connection->line.clear();
            // Both fields are set before the answer, as sending it may close the client and leave
            // the pointer dangling.
            connection->skippingLine = true;
            answer(fd, session, [fd] {
                printToClient(fd, "Console: a line is longer than %zu bytes.\n", MAX_LINE_BYTES);
            });
        }
    }
}

// Runs act with its output to this client captured, then queues the text and sends what it can. If
// act closes the client, closeClient() has by then sent and cleared what was captured up to that
// point. Callers must treat their Connection pointers as stale afterwards.
void Console::answer(int fd, uint64_t session, const std::function<void()>& act)
{
    std::string text;
    {
        AnswerCapture capture(fd);
        act();
        text = capture.take();
    }
    if (!text.empty() && queueAnswer(*_clients, fd, session, std::move(text))) {
        flushAnswers(fd, session);
    }
}

// Sends from a copy so that the lock is not held during the send, and removes only what the socket
// took. With 100000 bytes pending, the first send offers 65536; if 50000 are taken, 50000 remain
// and are offered next. A full socket leaves the rest for the worker to send on POLLOUT, and a
// failed one closes the connection.
void Console::flushAnswers(int fd, uint64_t session)
{
    for (;;) {
        std::string chunk;
        {
            std::lock_guard<std::mutex> lock(_clients->mutex);
            auto found = _clients->sessions.find(fd);
            if (found == _clients->sessions.end() || found->second.id != session || found->second.dropped) {
                return;
            }
            chunk = found->second.pending.substr(0, kSendBytes);
        }
        if (chunk.empty()) {
            return;
        }
        const ssize_t sent = send(fd, chunk.data(), chunk.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (sent < 0) {
            if (errno == EINTR) {
                continue;
            }
            if (errno != EAGAIN && errno != EWOULDBLOCK) {
                closeConnection(fd);
            }
            return;
        }
        std::lock_guard<std::mutex> lock(_clients->mutex);
        // The lock was released during the send, so the session is looked up again before its
        // queue is cut.
        auto found = _clients->sessions.find(fd);
        if (found != _clients->sessions.end() && found->second.id == session) {
            found->second.pending.erase(0, static_cast<size_t>(sent));
        }
    }
}

void Console::closeDroppedClients()
{
    // Collected first and closed afterwards: closeConnection() takes the same mutex, which is not
    // recursive, and erases from the map being walked here.
    std::vector<int> dropped;
    {
        std::lock_guard<std::mutex> lock(_clients->mutex);
        for (const auto& entry : _clients->sessions) {
            if (entry.second.dropped) {
                dropped.push_back(entry.first);
            }
        }
    }
    for (int fd : dropped) {
        kite::log("Console: a client left more than %zu bytes of answers unread, so it was dropped",
                  MAX_QUEUED_ANSWER_BYTES);
        closeConnection(fd);
    }
}

void Console::refuse(int fd, const char* reason)
{
    send(fd, reason, std::strlen(reason), MSG_NOSIGNAL | MSG_DONTWAIT);
    shutdown(fd, SHUT_WR);
    // Unread input would turn the close into a reset that can beat the refusal to the client;
    // a client that keeps sending gets the reset after a bounded drain.
    char sink[4096];
    // The bound is tested before each read, so the last one can pass it by up to 4095 bytes.
    for (size_t drained = 0; drained < MAX_REFUSED_DRAIN_BYTES;) {
        const ssize_t got = recv(fd, sink, sizeof(sink), MSG_DONTWAIT);
        if (got <= 0) {
            break;
        }
        drained += static_cast<size_t>(got);
    }
    closeConnection(fd);
}

// Erasing shifts the later connections, so pointers, references and indexes into _connections are
// invalid after this. The descriptor is closed under the lock together with its session, so stop()
// cannot shut down a number that has been reused.
void Console::closeConnection(int fd)
{
    {
        std::lock_guard<std::mutex> lock(_clients->mutex);
        _clients->sessions.erase(fd);
        close(fd);
    }
    for (size_t i = 0; i < _connections.size(); ++i) {
        if (_connections[i].fd == fd) {
            _connections.erase(_connections.begin() + static_cast<std::ptrdiff_t>(i));
            return;
        }
    }
}

void Console::closeAllConnections()
{
    while (!_connections.empty()) {
        closeConnection(_connections.back().fd);
    }
}

bool Console::isDropped(int fd, uint64_t session) const
{
    std::lock_guard<std::mutex> lock(_clients->mutex);
    auto found = _clients->sessions.find(fd);
    return found != _clients->sessions.end() && found->second.id == session && found->second.dropped;
}

// The pointer stays good only until _connections next changes. When nothing matches, *out is left
// as it was.
bool Console::findConnection(int fd, uint64_t session, Connection** out)
{
    for (Connection& connection : _connections) {
        if (connection.fd == fd && connection.session == session) {
            *out = &connection;
            return true;
        }
    }
    return false;
}

#endif

} // namespace kite
