#pragma once

#include "foundation/Ref.h"

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

namespace kite {

class ConsoleUpload;
class Node;

// The director's debug console: a table of named commands whose handlers inspect or drive
// the running engine and answer on a client connection, and the queue of log lines kept
// while debug messages are forwarded.
//
// Builds without NDEBUG also carry a transport: a worker thread serving clients on
// 127.0.0.1 only, off unless a setting turns it on, each client admitted by a token line.
// Handlers run on that thread; whatever touches engine state is handed to the main thread.
class Console : public Ref {
public:
    class Command {
    public:
        // The client's descriptor and the argument text.
        using Callback = std::function<void(int fd, const std::string& args)>;
        using Table = std::unordered_map<std::string, std::unique_ptr<Command>>;

        Command(const std::string& name, const std::string& help);
        Command(const std::string& name, const std::string& help, const Callback& callback);
        // Deep copies: the sub-commands are copied too.
        Command(const Command& other);
        Command& operator=(const Command& other);
        ~Command();

        // Replaces a sub-command of the same name.
        void addSubCommand(const Command& sub);
        const Command* getSubCommand(const std::string& name) const;

        const std::string& getName() const { return _name; }
        const std::string& getHelp() const { return _help; }
        const Callback& getCallback() const { return _callback; }
        const Table& getSubCommands() const { return _subCommands; }

    private:
        void copySubCommands(const Command& other);

        std::string _name;
        std::string _help;
        Callback _callback;
        Table _subCommands;
    };

    // What the transport listens with. The address is always 127.0.0.1.
    struct TransportSettings {
        // 0 picks a free port; getListeningPort() tells which.
        int port = 0;
        // A client's first line; never logged or echoed.
        std::string token;
        // How long a new client may take to send its token line; also the longest one upload
        // (its name, its data and the rest of its line) may take.
        float tokenWaitSeconds = 10.0f;
        // Decoded bytes one upload may write. Its data may be no longer than the base64 text
        // of that many bytes, whatever of it decodes.
        size_t uploadLimit = 1u << 20;
    };

    static const char* const PROMPT;
    // Clients admitted at once; one more is told so, before or after its token.
    static constexpr size_t MAX_CLIENTS = 4;
    // Connections waiting for their token at once: one more pushes out the one that has waited
    // longest, unless its token has come meanwhile, so connections that never send a token
    // cannot keep out one that does. Until its token comes a client looks like any other
    // connection, so only room for many keeps in one that is slow to send it: with 50 new
    // connections a second, its token may come a second after it connected.
    static constexpr size_t MAX_WAITING_CLIENTS = 64;
    // The longest command line, and the most a single read of one takes.
    static constexpr size_t MAX_LINE_BYTES = 512;
    // Queued debug messages beyond this push out the oldest.
    static constexpr size_t MAX_DEBUG_MESSAGES = 1000;
    // Answers waiting for a client that does not read them: a client with this much waiting
    // when another answer comes is dropped.
    static constexpr size_t MAX_QUEUED_ANSWER_BYTES = 1u << 20;
    // What a refused client's unread input is drained of, at most, before it is closed.
    static constexpr size_t MAX_REFUSED_DRAIN_BYTES = 16u << 10;

    Console();
    ~Console() override;

    // Any thread.
    void log(const char* line);

    virtual char getSeparator() const { return _separator; }
    virtual void setSeparator(char separator) { _separator = separator; }

    void setForwardDebugMessages(bool forward) { _sendDebugStrings = forward; }
    bool isForwardingDebugMessages() const { return _sendDebugStrings; }
    // A copy of the queued lines, oldest first.
    std::vector<std::string> getDebugMessages() const;

    // A command of the same name is replaced (and freed with its sub-commands).
    void addCommand(const Command& command);
    // Nothing when there is no command of that name.
    void addSubCommand(const std::string& commandName, const Command& sub);
    // A copy, so it stays valid whatever the table does next; null when absent.
    std::unique_ptr<Command> getCommand(const std::string& name) const;

    // ---- the transport -------------------------------------------------------------------
    // False in a build with NDEBUG, which has no listening code.
    static bool hasTransport();
    // Reads HOST_CONSOLE (on/off), HOST_CONSOLE_PORT, HOST_CONSOLE_TOKEN,
    // HOST_CONSOLE_TOKEN_WAIT (seconds) and HOST_CONSOLE_UPLOAD_LIMIT (bytes) and listens
    // when the console is on and has a token. Main thread.
    bool listenFromSettings();
    // Starts the worker thread. False (with a log line) without a token, when already
    // listening, when the port cannot be bound, or in a build without the transport.
    // Main thread.
    bool listenOnTCP(const TransportSettings& settings);
    // Closes every client and joins the worker thread; returns promptly.
    void stop();
    bool isListening() const { return _running; }
    // The port listened on; -1 when not listening.
    int getListeningPort() const { return _port; }

    // Runs the handler of a command line as a client's line is dispatched: the text after
    // the command name, a sub-command's handler given the text from its own name on.
    // "upload" is not dispatched here: it reads its data from the client.
    void dispatchLine(int fd, const std::string& line);

    // Hands work to the main thread through the director's scheduler. It is dropped when,
    // by then, the client has left (a later client with the same descriptor number never
    // gets it) or the console is gone.
    void performInMainLoop(int fd, const std::function<void()>& work);
    // The same through a queue the director's main loop drains on every pass, also while
    // the director is paused or its animation stopped, when its scheduler does not run.
    void performOnNextPass(int fd, const std::function<void()>& work);
    // Called by the director's main loop. Main thread.
    void runPassQueue();

    // ---- helpers the handlers share ------------------------------------------------------
    // The pieces between delimiters, as delimited reads from a string stream give them.
    static std::vector<std::string> splitText(const std::string& text, char delimiter);
    // The whole text, without leading white space, reads as a float.
    static bool isFloatText(const std::string& text);
    // Refuses a buffer that is the prompt; sends in chunks of 512 bytes and sums what each
    // send returned. Never raises SIGPIPE. To a client of the transport it never blocks: the
    // text waits in the client's queue for the console's own thread to send.
    static ssize_t sendToClient(int fd, const void* buffer, size_t length, int flags = 0);
    // At most 16385 characters of output.
    static ssize_t printToClient(int fd, const char* format, ...)
#if defined(__GNUC__)
        __attribute__((format(printf, 2, 3)))
#endif
        ;
    // One recv a byte, on the socket as the caller set it up, up to a newline (stored; the count
    // before it is returned), the end of the stream (0), an error other than an interrupted call
    // (-1; also a non-blocking socket with nothing to read, or the socket's own time-out) or
    // maxLength reads (returned, with *more set); an interrupted read stores nothing but counts.
    static ssize_t readLineBytes(int fd, void* buffer, size_t maxLength, bool* more);
    // Waits until the descriptor has something to read (or has ended or failed); false once the
    // deadline has passed first, or when the wait itself fails. The transport's builds poll()
    // against the deadline; a build without one, which has no client to bound, waits as the
    // socket was set up.
    static bool waitForInput(int fd, std::chrono::steady_clock::time_point deadline);
    static void sendCommandList(int fd, const Command::Table& commands, const char* title);
    // Main thread.
    static void dumpSceneGraph(int fd);
    static void dumpFileUtils(int fd);
    static int printNodeTree(int fd, Node* node, int depth);

    Console(const Console&) = delete;
    Console& operator=(const Console&) = delete;

private:
    // One connected client as every thread sees it.
    struct Session {
        uint64_t id = 0;
        // Answers not sent yet; only the console's own thread sends them, never blocking.
        std::string pending;
        // Its answers piled up past the bound: nothing more is done for it and the console's
        // thread closes it.
        bool dropped = false;
    };
    // The connected clients by descriptor, each with a number of its own, shared with the
    // work handed to the main thread so that it can tell whether its client is still there.
    struct Clients {
        std::mutex mutex;
        std::unordered_map<int, Session> sessions;
        uint64_t nextSession = 1;
        bool open = true;
        // Wakes the console's thread to send or drop; -1 while not listening.
        int wakeFd = -1;
    };
    // While one is alive on a thread, what that thread sends to its descriptor is kept in it
    // instead of sent.
    class AnswerCapture {
    public:
        explicit AnswerCapture(int fd);
        ~AnswerCapture();
        AnswerCapture(const AnswerCapture&) = delete;
        AnswerCapture& operator=(const AnswerCapture&) = delete;

        // The text kept for the descriptor, if a capture of it is alive on this thread.
        static std::string* textFor(int fd);
        std::string take();

    private:
        static thread_local AnswerCapture* _innermost;
        int _fd;
        std::string _text;
        AnswerCapture* _outer;
    };
    // One client as the worker thread sees it.
    struct Connection {
        int fd = -1;
        uint64_t session = 0;
        bool admitted = false;
        // Reading an over-long line to its end, to drop it.
        bool skippingLine = false;
        std::string line;
        std::chrono::steady_clock::time_point tokenDeadline;
        // The upload its bytes go to, while one is under way.
        std::unique_ptr<ConsoleUpload> upload;
    };

    void addCommands();
    void addDirectorCommand();
    void addFpsCommand();
    void addProjectionCommand();
    void addResolutionCommand();
    void addTextureCommand();
    void addTouchCommand();

    std::function<void()> guarded(int fd, const std::function<void()>& work) const;
    // Adds an answer to the client's queue for the console's thread; false when that drops
    // the client (or it has gone).
    static bool queueAnswer(Clients& clients, int fd, uint64_t session, std::string text);
    void closeClient(int fd);
    static void sendPrompt(int fd);

    void commandExit(int fd);
    void commandHelp(int fd);
    void commandResolution(int fd, const std::string& args);
    void commandTouchSubCommandTap(int fd, const std::string& args);
    void commandTouchSubCommandSwipe(int fd, const std::string& args);
    // On the transport's thread, for one of its clients, the upload goes on as the client's
    // bytes reach the console's loop; otherwise it reads them from the descriptor itself.
    void commandUpload(int fd);
    // Waits for each block within the upload's deadline and takes no byte past its line.
    void readUpload(int fd, ConsoleUpload& upload);

    void workerLoop();
    size_t admittedClients() const;
    void acceptClient();
    // Pushes out the connections that have waited longest until one more may wait.
    void makeRoomToWait();
    void readToken(Connection& connection);
    void readCommandBytes(int fd, uint64_t session);
    // Runs `act` with what it sends to the client queued, then sends what the client takes now.
    void answer(int fd, uint64_t session, const std::function<void()>& act);
    // Sends queued answers as far as the client takes them without waiting; closes a client
    // whose connection failed.
    void flushAnswers(int fd, uint64_t session);
    void closeDroppedClients();
    void refuse(int fd, const char* reason);
    void closeConnection(int fd);
    void closeAllConnections();
    bool findConnection(int fd, uint64_t session, Connection** out);
    // Dropped clients wait only to be closed.
    bool isDropped(int fd, uint64_t session) const;

    char _separator = '|';
    std::atomic<bool> _sendDebugStrings{false};
    mutable std::mutex _debugStringsMutex;
    std::deque<std::string> _debugStrings;

    mutable std::mutex _commandsMutex;
    Command::Table _commands;

    std::atomic<intptr_t> _touchId{0};
    std::shared_ptr<Clients> _clients = std::make_shared<Clients>();

    std::mutex _passQueueMutex;
    std::vector<std::function<void()>> _passQueue;

    // The transport: set on the main thread before the worker starts, read by it after.
    TransportSettings _settings;
    std::string _uploadDirectory;
    std::thread _thread;
    std::atomic<bool> _running{false};
    std::atomic<bool> _endThread{false};
    std::atomic<int> _port{-1};
    int _listenFd = -1;
    int _wakeFds[2] = {-1, -1};
    // The worker thread's own.
    std::vector<Connection> _connections;
    // On a console's worker thread, that console.
    static thread_local Console* _servedByThisThread;
};

} // namespace kite
