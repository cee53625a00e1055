/*
 * Answers text commands sent by connected clients. The constructor fills the command table;
 * dispatchLine splits a line, takes a copy of the command and calls its handler. Handlers that
 * touch engine state hand their work to the main thread, through the scheduler or through the
 * queue that runPassQueue drains. guarded wraps that work: it checks that the asking client is
 * still there, collects what the work prints in an AnswerCapture and passes it to queueAnswer. The
 * table, the pass queue, the debug lines and the client sessions each have their own mutex.
 */
#include "scene/director/Console.h"

#include "foundation/Configuration.h"
#include "foundation/Scheduler.h"
#include "foundation/StringUtils.h"
#include "platform/FileUtils.h"
#include "platform/GLView.h"
#include "renderer/TextureCache.h"
#include "scene/director/ConsoleUpload.h"
#include "scene/director/Director.h"
#include "scene/nodes/Node.h"
#include "scene/nodes/Scene.h"

#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <sstream>

namespace kite {

namespace {

// The most bytes sendToClient passes to one send call.
constexpr size_t kSendChunk = 512;
// The size of printToClient's stack buffer, with room for the closing zero; longer text is cut to
// 16385 characters.
constexpr size_t kPrintBuffer = 16386;
// What an upload read by its handler looks at in one go.
constexpr size_t kUploadBlock = 4096;

const char* const kInvalidTouch = "touch: invalid arguments.\n";

// Goes through sendToClient, so the text is collected when a capture for this client is active.
void sendText(int fd, const char* text)
{
    Console::sendToClient(fd, text, std::strlen(text));
}

// The text after the first word, without the spaces before it.
std::string afterFirstWord(const std::string& text, std::string* firstWord)
{
    // "touch  tap 1 2" gives the first word "touch" and returns "tap 1 2". Without a space the
    // whole text is the first word; with a space in front the first word is empty.
    const size_t space = text.find(' ');
    *firstWord = text.substr(0, space);
    if (space == std::string::npos) {
        return std::string();
    }
    const size_t rest = text.find_first_not_of(' ', space);
    // Only spaces after the first word count as no rest at all.
    return rest == std::string::npos ? std::string() : text.substr(rest);
}

Director* director()
{
    return Director::getInstance();
}

// END is the peer closing its side. INTERRUPTED is kept apart from FAILED so that a signal
// arriving during the read does not end the line.
enum class Received { BYTE, END, FAILED, INTERRUPTED };

// One byte from the client: one recv, on the socket as the caller set it up (blocking or not,
// with its own time-out or none).
Received receiveByte(int fd, char* c)
{
    const ssize_t got = recv(fd, c, 1, 0);
    if (got == 1) {
        return Received::BYTE;
    }
    if (got == 0) {
        return Received::END;
    }
    return errno == EINTR ? Received::INTERRUPTED : Received::FAILED;
}

// FULL means that the allowed number of reads was used up before a newline came.
enum class LineRead { FULL, NEWLINE, END, FAILED };

// At most maxLength reads of a byte each; a newline is stored and ends the read. An interrupted
// read stores nothing but counts as one of them.
LineRead readLineBy(int fd, char* bytes, size_t maxLength, size_t* stored)
{
    *stored = 0;
    for (size_t reads = 0; reads < maxLength; ++reads) {
        char c = 0;
        switch (receiveByte(fd, &c)) {
        case Received::BYTE:
            bytes[(*stored)++] = c;
            if (c == '\n') {
                return LineRead::NEWLINE;
            }
            break;
        case Received::INTERRUPTED:
            break;
        case Received::END:
            return LineRead::END;
        case Received::FAILED:
            return LineRead::FAILED;
        }
    }
    return LineRead::FULL;
}

} // namespace

// Sent through sendPrompt only: sendToClient refuses a buffer that equals it.
const char* const Console::PROMPT = "> ";

// ---- Command ---------------------------------------------------------------------------------

Console::Command::Command(const std::string& name, const std::string& help) : _name(name), _help(help)
{
    _subCommands.max_load_factor(1.0f);
}

Console::Command::Command(const std::string& name, const std::string& help, const Callback& callback)
    : _name(name), _help(help), _callback(callback)
{
    _subCommands.max_load_factor(1.0f);
}

// Subcommands are held by unique_ptr, so a copy has to clone them; the two commands then share no
// subcommand.
Console::Command::Command(const Command& other) : _name(other._name), _help(other._help), _callback(other._callback)
{
    _subCommands.max_load_factor(1.0f);
    copySubCommands(other);
}

Console::Command& Console::Command::operator=(const Command& other)
{
    // Assigning a command to itself has to be skipped, because clearing the table would destroy
    // the subcommands before they were copied.
    if (this != &other) {
        _name = other._name;
        _help = other._help;
        _callback = other._callback;
        _subCommands.clear();
        copySubCommands(other);
    }
    return *this;
}

Console::Command::~Command() = default;

void Console::Command::copySubCommands(const Command& other)
{
    for (const auto& entry : other._subCommands) {
        // Uses the copy constructor, which calls this method again for the next level, so the
        // whole tree below is cloned.
        _subCommands[entry.first] = std::make_unique<Command>(*entry.second);
    }
}

void Console::Command::addSubCommand(const Command& sub)
{
    // A subcommand of the same name is replaced.
    _subCommands.erase(sub._name);
    _subCommands[sub._name] = std::make_unique<Command>(sub);
}

// Null when there is none. The pointer belongs to this command and ends with it, or when the
// subcommand is replaced.
const Console::Command* Console::Command::getSubCommand(const std::string& name) const
{
    auto found = _subCommands.find(name);
    return found == _subCommands.end() ? nullptr : found->second.get();
}

// ---- Console ---------------------------------------------------------------------------------

Console::Console()
{
    _commands.max_load_factor(1.0f);
    addCommands();
}

Console::~Console()
{
    stop();
    // Work may still be waiting in the scheduler. Each guarded task shares ownership of the
    // Clients object, so it can look at it after the console is gone, find it closed and do
    // nothing.
    std::lock_guard<std::mutex> lock(_clients->mutex);
    _clients->open = false;
}

void Console::log(const char* line)
{
    if (!_sendDebugStrings) {
        return;
    }
    std::lock_guard<std::mutex> lock(_debugStringsMutex);
    _debugStrings.emplace_back(line);
    // Drops the oldest lines, so the newest MAX_DEBUG_MESSAGES remain and memory stays bounded.
    while (_debugStrings.size() > MAX_DEBUG_MESSAGES) {
        _debugStrings.pop_front();
    }
}

std::vector<std::string> Console::getDebugMessages() const
{
    // Copied under the lock, so the caller can go through the lines without holding up log.
    std::lock_guard<std::mutex> lock(_debugStringsMutex);
    return std::vector<std::string>(_debugStrings.begin(), _debugStrings.end());
}

void Console::addCommand(const Command& command)
{
    std::lock_guard<std::mutex> lock(_commandsMutex);
    // A command of the same name is replaced, along with its subcommands.
    _commands.erase(command.getName());
    _commands[command.getName()] = std::make_unique<Command>(command);
}

void Console::addSubCommand(const std::string& commandName, const Command& sub)
{
    std::lock_guard<std::mutex> lock(_commandsMutex);
    auto found = _commands.find(commandName);
    // An unknown command name is ignored without a message.
    if (found != _commands.end()) {
        found->second->addSubCommand(sub);
    }
}

// Returns a copy, or null for an unknown name. The caller can thus run the callback without the
// lock: another thread may replace the command meanwhile, and commandHelp, which takes this same
// mutex, would deadlock if it were held during dispatch.
std::unique_ptr<Console::Command> Console::getCommand(const std::string& name) const
{
    std::lock_guard<std::mutex> lock(_commandsMutex);
    auto found = _commands.find(name);
    return found == _commands.end() ? nullptr : std::make_unique<Command>(*found->second);
}

// ---- the command table -----------------------------------------------------------------------

void Console::addCommands()
{
    addCommand(Command("allocator", "Display allocator diagnostics for all allocators. Args: [-h | help | ]",
                       [](int fd, const std::string&) {
                           sendText(fd, "allocator diagnostics not available. KT_ENABLE_ALLOCATOR_DIAGNOSTICS "
                                        "must be set to 1 in ktConfig\n");
                       }));
    addCommand(Command("config", "Print the Configuration object. Args: [-h | help | ]",
                       [this](int fd, const std::string&) {
                           performInMainLoop(fd, [fd] {
                               printToClient(fd, "%s", Configuration::getInstance()->getInfo().c_str());
                               // Sent by the work itself, so that the prompt follows the text in
                               // the same captured answer.
                               sendPrompt(fd);
                           });
                       }));

    Command debugmsg("debugmsg",
                     "Whether or not to forward the debug messages on the console. Args: [-h | help | on | off | ]",
                     [this](int fd, const std::string&) {
                         printToClient(fd, "Debug message is: %s\n", _sendDebugStrings ? "on" : "off");
                     });
    // One callback serves both subcommands, because dispatchLine hands a subcommand the whole
    // argument text, its own name included.
    const Command::Callback setDebugMessages = [this](int, const std::string& args) {
        setForwardDebugMessages(args == "on");
    };
    debugmsg.addSubCommand(Command("on", "enable debug logging", setDebugMessages));
    debugmsg.addSubCommand(Command("off", "disable debug logging", setDebugMessages));
    addCommand(debugmsg);

    addDirectorCommand();
    addCommand(Command("exit", "Close connection to the console. Args: [-h | help | ]",
                       [this](int fd, const std::string&) { commandExit(fd); }));

    Command fileutils("fileutils", "Flush or print the FileUtils info. Args: [-h | help | flush | ]",
                      [this](int fd, const std::string&) { performInMainLoop(fd, [fd] { dumpFileUtils(fd); }); });
    // On the main thread, where the file utilities are made and destroyed.
    fileutils.addSubCommand(Command("flush", "Purges the file searching cache.", [this](int fd, const std::string&) {
        performInMainLoop(fd, [] { FileUtils::getInstance()->purgeCachedEntries(); });
    }));
    addCommand(fileutils);

    addFpsCommand();
    addCommand(Command("help", "Print this message. Args: [ ]",
                       [this](int fd, const std::string&) { commandHelp(fd); }));
    addProjectionCommand();
    addResolutionCommand();
    addCommand(Command("scenegraph", "Print the scene graph", [this](int fd, const std::string&) {
        performInMainLoop(fd, [fd] { dumpSceneGraph(fd); });
    }));
    addTextureCommand();
    addTouchCommand();
    addCommand(Command("upload", "upload file. Args: [filename base64_encoded_data]",
                       [this](int fd, const std::string&) { commandUpload(fd); }));
    addCommand(Command("version", "print version string ",
                       [](int fd, const std::string&) { printToClient(fd, "%s\n", kiteVersion()); }));
}

void Console::addDirectorCommand()
{
    // Has no callback of its own, so a bare "director" makes dispatchLine print the list of
    // subcommands.
    Command command("director", "director commands, type -h or [director help] to list supported directives");
    command.addSubCommand(
        Command("pause", "pause all scheduled timers, the draw rate will be 4 FPS to reduce CPU consumption",
                [this](int fd, const std::string&) { performInMainLoop(fd, [] { director()->pause(); }); }));
    // A paused or stopped director runs no scheduled work, so these go through the queue its
    // main loop drains on every pass.
    command.addSubCommand(Command("resume", "resume all scheduled timers", [this](int fd, const std::string&) {
        performOnNextPass(fd, [] { director()->resume(); });
    }));
    command.addSubCommand(
        Command("stop", "Stops the animation. Nothing will be drawn.", [this](int fd, const std::string&) {
            performInMainLoop(fd, [] { director()->stopAnimation(); });
        }));
    command.addSubCommand(
        Command("start", "Restart the animation again, Call this function only if [director stop] was called earlier",
                [this](int fd, const std::string&) { performOnNextPass(fd, [] { director()->startAnimation(); }); }));
    command.addSubCommand(Command("end", "exit this app.", [this](int fd, const std::string&) {
        performOnNextPass(fd, [] { director()->end(); });
    }));
    addCommand(command);
}

void Console::addFpsCommand()
{
    // The flag is the director's, so it is read and written on the main thread.
    Command command("fps", "Turn on / off the FPS. Args: [-h | help | on | off | ]", [this](int fd, const std::string&) {
        performInMainLoop(fd, [fd] { printToClient(fd, "FPS is: %s\n", director()->isDisplayStats() ? "on" : "off"); });
    });
    const Command::Callback setStats = [this](int fd, const std::string& args) {
        // Worked out now and captured by value: args is a reference that may be gone when the main
        // thread runs the work.
        const bool on = args == "on";
        performInMainLoop(fd, [on] { director()->setDisplayStats(on); });
    };
    command.addSubCommand(Command("on", "Display the FPS on the bottom-left corner.", setStats));
    command.addSubCommand(Command("off", "Hide the FPS on the bottom-left corner.", setStats));
    addCommand(command);
}

void Console::addProjectionCommand()
{
    Command command(
        "projection", "Change or print the current projection. Args: [-h | help | 2d | 3d | ]",
        [this](int fd, const std::string&) {
            performInMainLoop(fd, [fd] {
                // Stays for a projection value outside the three cases.
                const char* name = "unknown";
                switch (director()->getProjection()) {
                case Director::Projection::_2D:
                    name = "2d";
                    break;
                case Director::Projection::_3D:
                    name = "3d";
                    break;
                case Director::Projection::CUSTOM:
                    name = "custom";
                    break;
                }
                printToClient(fd, "Current projection: %s\n", name);
            });
        });
    command.addSubCommand(
        Command("2d", "sets a 2D projection (orthogonal projection).", [this](int fd, const std::string&) {
            performInMainLoop(fd, [] { director()->setProjection(Director::Projection::_2D); });
        }));
    command.addSubCommand(
        Command("3d", "sets a 3D projection with a fovy=60, znear=0.5f and zfar=1500.",
                [this](int fd, const std::string&) {
                    performInMainLoop(fd, [] { director()->setProjection(Director::Projection::_3D); });
                }));
    addCommand(command);
}

void Console::addResolutionCommand()
{
    Command command("resolution",
                    "Change or print the window resolution. Args: [-h | help | width height resolution_policy | ]",
                    [this](int fd, const std::string& args) { commandResolution(fd, args); });
    // The empty name is what dispatchLine looks up when no arguments follow. A bare "resolution"
    // therefore prints the sizes, while "resolution 960 640 1" finds no subcommand and reaches the
    // command's own callback. The empty help text keeps this entry out of sendCommandList.
    command.addSubCommand(Command("", "", [this](int fd, const std::string&) {
        performInMainLoop(fd, [fd] {
            Director* d = director();
            const Size points = d->getWinSize();
            const Size pixels = d->getWinSizeInPixels();
            GLView* view = d->getOpenGLView();
            // Without a view the window sizes are still printed, with default values for the rest.
            const Size design = view ? view->getDesignResolutionSize() : Size();
            const Rect visible = view ? view->getVisibleRect() : Rect();
            const int policy = view ? static_cast<int>(view->getResolutionPolicy()) : 0;
            printToClient(fd,
                          "Window Size:\n\t%d x %d (points)\n\t%d x %d (pixels)\n\t%d x %d (design resolution)\n"
                          "Resolution Policy: %d\nVisible Rect:\n\torigin: %d x %d\n\tsize: %d x %d\n",
                          static_cast<int>(points.width), static_cast<int>(points.height),
                          static_cast<int>(pixels.width), static_cast<int>(pixels.height),
                          static_cast<int>(design.width), static_cast<int>(design.height), policy,
                          static_cast<int>(visible.origin.x), static_cast<int>(visible.origin.y),
                          static_cast<int>(visible.size.width), static_cast<int>(visible.size.height));
        });
    }));
    addCommand(command);
}

void Console::addTextureCommand()
{
    Command command("texture", "Flush or print the TextureCache info. Args: [-h | help | flush | ] ",
                    [this](int fd, const std::string&) {
                        performInMainLoop(fd, [fd] {
                            // Without a cache the client still gets its prompt.
                            if (TextureCache* cache = director()->getTextureCache()) {
                                printToClient(fd, "%s", cache->dumpDebugInfo().c_str());
                            }
                            sendPrompt(fd);
                        });
                    });
    command.addSubCommand(
        Command("flush", "Purges the dictionary of loaded textures.", [this](int fd, const std::string&) {
            performInMainLoop(fd, [] {
                if (TextureCache* cache = director()->getTextureCache()) {
                    cache->removeAllTextures();
                }
            });
        }));
    addCommand(command);
}

void Console::addTouchCommand()
{
    // Without a callback, like "director": a bare "touch" prints the list of subcommands.
    Command command("touch", "simulate touch event via console, type -h or [touch help] to list supported directives");
    command.addSubCommand(Command("tap", "touch tap x y: simulate touch tap at (x,y).",
                                  [this](int fd, const std::string& args) { commandTouchSubCommandTap(fd, args); }));
    command.addSubCommand(
        Command("swipe", "touch swipe x1 y1 x2 y2: simulate touch swipe from (x1,y1) to (x2,y2).",
                [this](int fd, const std::string& args) { commandTouchSubCommandSwipe(fd, args); }));
    addCommand(command);
}

// ---- dispatching -----------------------------------------------------------------------------

void Console::dispatchLine(int fd, const std::string& line)
{
    std::string name;
    const std::string args = afterFirstWord(line, &name);
    // An empty line, or one that begins with a space, names no command and is ignored.
    if (name.empty()) {
        return;
    }
    std::unique_ptr<Command> command = getCommand(name);
    if (!command) {
        printToClient(fd, "Unknown command %s. Type 'help' for options\n", name.c_str());
        return;
    }
    if (name == "upload") {
        // The name and the data follow the command on its line; here the line has ended.
        sendText(fd, ConsoleUpload::INVALID_NAME);
        return;
    }
    // Checked before the subcommands, so for any command but "upload" these two words give its
    // help and not a subcommand.
    if (args == "-h" || args == "help") {
        const std::string title = "\n" + command->getHelp() + "\n";
        sendCommandList(fd, command->getSubCommands(), title.c_str());
        return;
    }
    std::string subName;
    // The first word of the arguments picks the subcommand, but the callback gets all of them: for
    // "touch tap 10 20" the name is "tap" and the callback receives "tap 10 20".
    afterFirstWord(args, &subName);
    if (const Command* sub = command->getSubCommand(subName)) {
        // A subcommand that was found ends the dispatch even when it has no callback; the
        // command's own callback is not tried instead.
        if (sub->getCallback()) {
            sub->getCallback()(fd, args);
        }
        return;
    }
    if (command->getCallback()) {
        command->getCallback()(fd, args);
        return;
    }
    // Neither a matching subcommand nor a callback: the client is shown what it could have typed.
    const std::string title = "\n" + command->getHelp() + "\n";
    sendCommandList(fd, command->getSubCommands(), title.c_str());
}

// One chain of captures per thread, so a capture on the main thread does not swallow what another
// thread sends to the same client.
thread_local Console::AnswerCapture* Console::AnswerCapture::_innermost = nullptr;
// commandUpload compares this with its own console and looks through _connections only when they
// match.
thread_local Console* Console::_servedByThisThread = nullptr;

// Captures form a stack linked through _outer. They have to end in the reverse order of their
// creation and on the same thread, which holds for local variables such as the one in guarded.
Console::AnswerCapture::AnswerCapture(int fd) : _fd(fd), _outer(_innermost)
{
    _innermost = this;
}

Console::AnswerCapture::~AnswerCapture()
{
    _innermost = _outer;
}

std::string* Console::AnswerCapture::textFor(int fd)
{
    // Searches from the innermost outwards; captures for other descriptors are passed over. Null
    // means that the text is to be sent directly.
    for (AnswerCapture* capture = _innermost; capture; capture = capture->_outer) {
        if (capture->_fd == fd) {
            return &capture->_text;
        }
    }
    return nullptr;
}

std::string Console::AnswerCapture::take()
{
    std::string text;
    // The swap leaves the capture empty, so the same text cannot be taken twice.
    text.swap(_text);
    return text;
}

// Adds the text to the client's pending answers. Returns false when the session is gone or already
// dropped, or when this call drops it for reading too slowly.
bool Console::queueAnswer(Clients& clients, int fd, uint64_t session, std::string text)
{
    bool dropped = false;
    {
        std::lock_guard<std::mutex> lock(clients.mutex);
        auto found = clients.sessions.find(fd);
        // The id is compared because the system reuses descriptor numbers: by the time an answer
        // is ready, the same fd may belong to a new client.
        if (found == clients.sessions.end() || found->second.id != session || found->second.dropped) {
            return false;
        }
        // Nothing to send, so the waiting side is not woken; the result only says that the session
        // still stands.
        if (text.empty()) {
            return true;
        }
        Session& client = found->second;
        // The limit is tested before the text is added, so one answer may carry the queue past it;
        // the next one then drops the client. Clearing and shrinking give the memory back at once.
        if (client.pending.size() >= MAX_QUEUED_ANSWER_BYTES) {
            client.pending.clear();
            client.pending.shrink_to_fit();
            client.dropped = true;
            dropped = true;
        } else {
            client.pending += text;
        }
        // One byte wakes whoever waits on the other end, after a drop as well as after a new
        // answer. The result is ignored: the pending text is kept in the session whether or not
        // the write succeeds.
        if (clients.wakeFd >= 0) {
            const char wake = 1;
            const ssize_t woken = write(clients.wakeFd, &wake, 1);
            (void)woken;
        }
    }
    return !dropped;
}

std::function<void()> Console::guarded(int fd, const std::function<void()>& work) const
{
    // The task holds the shared Clients object and not this console, so it may run after the
    // console has been destroyed. The work passed in has to keep to that and capture values
    // instead of this.
    std::shared_ptr<Clients> clients = _clients;
    // Stays 0 when fd is not a client at this moment. The session is looked up here, on the asking
    // thread, so the answer belongs to the client that asked.
    uint64_t session = 0;
    {
        std::lock_guard<std::mutex> lock(clients->mutex);
        auto found = clients->sessions.find(fd);
        if (found != clients->sessions.end()) {
            session = found->second.id;
        }
    }
    return [clients, fd, session, work] {
        if (session == 0) {
            // Not a client of the transport: the work answers on the descriptor itself, under
            // the lock so that no client takes that descriptor number meanwhile.
            std::lock_guard<std::mutex> lock(clients->mutex);
            // The work runs with the mutex held, so it must not do anything that locks the same
            // mutex again, such as queueAnswer.
            if (clients->open && clients->sessions.find(fd) == clients->sessions.end()) {
                work();
            }
            return;
        }
        {
            std::lock_guard<std::mutex> lock(clients->mutex);
            auto found = clients->sessions.find(fd);
            // The lock is released before the work runs, so a slow command does not hold up the
            // threads that serve clients.
            if (!clients->open || found == clients->sessions.end() || found->second.id != session
                || found->second.dropped) {
                return;
            }
        }
        // The answer waits in the client's queue: a client that reads nothing never holds
        // up this thread.
        AnswerCapture capture(fd);
        work();
        // The client may have left during the work; queueAnswer checks the session again and then
        // discards the text.
        queueAnswer(*clients, fd, session, capture.take());
    };
}

void Console::performInMainLoop(int fd, const std::function<void()>& work)
{
    // Without a scheduler the work is dropped and the client gets no answer.
    if (Scheduler* scheduler = director()->getScheduler()) {
        scheduler->performFunctionInMainLoop(guarded(fd, work));
    }
}

void Console::performOnNextPass(int fd, const std::function<void()>& work)
{
    // Wrapped before the queue is locked, so the client mutex and the queue mutex are not held
    // together here.
    std::function<void()> task = guarded(fd, work);
    std::lock_guard<std::mutex> lock(_passQueueMutex);
    _passQueue.push_back(std::move(task));
}

void Console::runPassQueue()
{
    std::vector<std::function<void()>> tasks;
    {
        std::lock_guard<std::mutex> lock(_passQueueMutex);
        // The tasks are taken out under the lock but run without it. A task may therefore queue
        // further work without a deadlock, and that work waits for the next pass instead of
        // extending this one.
        tasks.swap(_passQueue);
    }
    for (const std::function<void()>& task : tasks) {
        task();
    }
}

// ---- handlers --------------------------------------------------------------------------------

void Console::commandExit(int fd)
{
    closeClient(fd);
}

void Console::commandHelp(int fd)
{
    // Held for the whole listing, because it walks the live table and not a copy.
    std::lock_guard<std::mutex> lock(_commandsMutex);
    sendCommandList(fd, _commands, "\nAvailable commands:\n");
}

void Console::commandResolution(int fd, const std::string& args)
{
    std::istringstream stream(args);
    int width = 0;
    int height = 0;
    int policy = 0;
    // A missing or unreadable number becomes 0, and since a failed stream stays failed, so do the
    // numbers after it: "960 x 2" gives 960, 0, 0. The explicit reset also covers a number too
    // large for int, for which the stream would store the limit value.
    if (!(stream >> width)) {
        width = 0;
    }
    if (!(stream >> height)) {
        height = 0;
    }
    if (!(stream >> policy)) {
        policy = 0;
    }
    performInMainLoop(fd, [width, height, policy] {
        if (GLView* view = director()->getOpenGLView()) {
            view->setDesignResolutionSize(static_cast<float>(width), static_cast<float>(height),
                                          static_cast<ResolutionPolicy>(policy));
        }
    });
}

void Console::commandTouchSubCommandTap(int fd, const std::string& args)
{
    const std::vector<std::string> pieces = splitText(args, ' ');
    // The first piece is the word "tap" itself. Pieces are split at each single space, so a
    // doubled space adds an empty piece and the line is refused.
    if (pieces.size() != 3 || !isFloatText(pieces[1]) || !isFloatText(pieces[2])) {
        sendText(fd, kInvalidTouch);
        return;
    }
    const float x = static_cast<float>(utils::atof(pieces[1].c_str()));
    const float y = static_cast<float>(utils::atof(pieces[2].c_str()));
    std::srand(static_cast<unsigned>(std::time(nullptr)));
    const intptr_t id = std::rand();
    // The queued work uses its own copy of the id, so a later command that overwrites _touchId
    // cannot change it between begin and end.
    _touchId = id;
    performInMainLoop(fd, [x, y, id] {
        GLView* view = director()->getOpenGLView();
        if (!view) {
            return;
        }
        intptr_t ids[1] = {id};
        float xs[1] = {x};
        float ys[1] = {y};
        // Begin and end are in one function, so no other queued work runs between them.
        view->handleTouchesBegin(1, ids, xs, ys);
        view->handleTouchesEnd(1, ids, xs, ys);
    });
}

void Console::commandTouchSubCommandSwipe(int fd, const std::string& args)
{
    const std::vector<std::string> pieces = splitText(args, ' ');
    if (pieces.size() != 5) {
        sendText(fd, kInvalidTouch);
        return;
    }
    // Starts at 1 to pass over the word "swipe".
    for (size_t i = 1; i < 5; ++i) {
        if (!isFloatText(pieces[i])) {
            sendText(fd, kInvalidTouch);
            return;
        }
    }
    const float x1 = static_cast<float>(utils::atof(pieces[1].c_str()));
    const float y1 = static_cast<float>(utils::atof(pieces[2].c_str()));
    const float x2 = static_cast<float>(utils::atof(pieces[3].c_str()));
    const float y2 = static_cast<float>(utils::atof(pieces[4].c_str()));
    std::srand(static_cast<unsigned>(std::time(nullptr)));
    const intptr_t id = std::rand();
    _touchId = id;
    // The whole swipe runs in one function on the main thread, where the view's frame is:
    // the moves keep their order, and a swipe beyond the frame (which could take millions of
    // steps) is refused before any touch.
    performInMainLoop(fd, [fd, x1, y1, x2, y2, id] {
        GLView* view = director()->getOpenGLView();
        if (!view) {
            return;
        }
        const Size& frame = view->getFrameSize();
        // The edges count as inside. With both ends in the frame, the number of steps below is
        // bounded by the frame's longer side.
        const auto inside = [&frame](float x, float y) {
            return x >= 0.0f && y >= 0.0f && x <= frame.width && y <= frame.height;
        };
        if (!inside(x1, y1) || !inside(x2, y2)) {
            sendText(fd, kInvalidTouch);
            return;
        }
        intptr_t ids[1] = {id};
        float xs[1] = {x1};
        float ys[1] = {y1};
        view->handleTouchesBegin(1, ids, xs, ys);
        // The distances still to go on each axis; both shrink as the steps are made.
        float dx = std::fabs(x1 - x2);
        float dy = std::fabs(y1 - y2);
        float x = x1;
        float y = y1;
        // One unit a step along the longer axis; the shorter one takes an even share of what
        // remains, so the moves stay on the line and never pass the end point.
        if (dx > dy) {
            while (dx > 1) {
                // From (0,0) to (4,2) the step is 2 / 4 = 0.5, and it stays 0.5 because both
                // distances shrink in proportion. The moves go to (1,0.5), (2,1) and (3,1.5); then
                // dx is 1, the loop ends and the touch ends at (4,2).
                const float step = dy / dx;
                x += x1 < x2 ? 1.0f : (x1 > x2 ? -1.0f : 0.0f);
                y += y2 > y1 ? step : (y2 < y1 ? -step : 0.0f);
                dy -= step;
                xs[0] = x;
                ys[0] = y;
                view->handleTouchesMove(1, ids, xs, ys);
                dx -= 1;
            }
        } else {
            // Also taken when both distances are equal. A swipe of no length makes no moves, and
            // the loop condition keeps the division from meeting a dy of 0.
            while (dy > 1) {
                const float step = dx / dy;
                x += x2 > x1 ? step : (x2 < x1 ? -step : 0.0f);
                y += y1 < y2 ? 1.0f : (y1 > y2 ? -1.0f : 0.0f);
                dx -= step;
                xs[0] = x;
                ys[0] = y;
                view->handleTouchesMove(1, ids, xs, ys);
                dy -= 1;
            }
        }
        // The end uses the given point itself, so rounding gathered over the steps does not show.
        xs[0] = x2;
        ys[0] = y2;
        view->handleTouchesEnd(1, ids, xs, ys);
    });
}

void Console::commandUpload(int fd)
{
    // The whole upload has one time bound, so a client that trickles its bytes cannot keep it
    // going for ever.
    const auto deadline = std::chrono::steady_clock::now()
                          + std::chrono::milliseconds(static_cast<int64_t>(_settings.tokenWaitSeconds * 1000.0f));
    // Chosen at the first upload and then kept; while the path is still empty the next upload asks
    // again. The closing slash lets a file name be appended directly.
    if (_uploadDirectory.empty()) {
        _uploadDirectory = FileUtils::getInstance()->getWritablePath();
        if (!_uploadDirectory.empty() && _uploadDirectory.back() != '/') {
            _uploadDirectory += '/';
        }
    }
    auto upload = std::make_unique<ConsoleUpload>(fd, _uploadDirectory, _settings.uploadLimit, deadline);
    // A client of the transport sends its upload through the console's loop, which serves the
    // other clients meanwhile.
    if (_servedByThisThread == this) {
        for (Connection& connection : _connections) {
            if (connection.fd == fd) {
                // The connection now owns the upload, and the command returns without having read
                // any data.
                connection.upload = std::move(upload);
                return;
            }
        }
    }
    // Otherwise the calling thread reads the upload itself and stays here until it is done, the
    // stream ends or the deadline passes.
    readUpload(fd, *upload);
}

void Console::readUpload(int fd, ConsoleUpload& upload)
{
    char block[kUploadBlock];
    while (!upload.isDone()) {
        // Looked at first, then taken only as far as the upload's line goes: what follows it is
        // the caller's to read.
        const ssize_t got = recv(fd, block, sizeof(block), MSG_PEEK | MSG_DONTWAIT);
        if (got > 0) {
            // take returns how many of the peeked bytes belong to the upload.
            size_t taken = upload.take(block, static_cast<size_t>(got));
            while (taken > 0) {
                // Peeking left the bytes in the socket, so those used have to be read again to
                // remove them. The block can be overwritten, since take has already had its
                // contents. One recv may remove fewer bytes than asked, hence the loop.
                const ssize_t dropped = recv(fd, block, taken, MSG_DONTWAIT);
                if (dropped > 0) {
                    taken -= static_cast<size_t>(dropped);
                } else if (dropped == 0 || errno != EINTR) {
                    break;
                }
            }
            continue;
        }
        if (got < 0 && errno == EINTR) {
            continue;
        }
        // The peer has closed or the socket has failed: the upload is told, so that it can finish
        // with what it has.
        if (got == 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) {
            upload.streamEnded();
            return;
        }
        // Nothing to read for now. Waiting is limited by the upload's one deadline and not by a
        // fresh time for each block; once it has passed, the client is told and disconnected.
        if (!waitForInput(fd, upload.deadline())) {
            upload.tellTimedOut(_settings.tokenWaitSeconds);
            closeClient(fd);
            return;
        }
    }
}

// ---- helpers ---------------------------------------------------------------------------------

std::vector<std::string> Console::splitText(const std::string& text, char delimiter)
{
    std::vector<std::string> pieces;
    std::istringstream stream(text);
    std::string piece;
    // Two delimiters in a row give an empty piece, a delimiter at the very end adds none, and an
    // empty text gives no pieces.
    while (std::getline(stream, piece, delimiter)) {
        pieces.push_back(piece);
    }
    return pieces;
}

bool Console::isFloatText(const std::string& text)
{
    std::istringstream stream(text);
    float value = 0.0f;
    // With noskipws a leading space makes the read fail, and the test for the end refuses anything
    // left over: "12.5" passes, while " 12", "12px" and an empty text do not.
    stream >> std::noskipws >> value;
    return !stream.fail() && stream.eof();
}

ssize_t Console::sendToClient(int fd, const void* buffer, size_t length, int flags)
{
    const size_t promptLength = std::strlen(PROMPT);
    if (length == promptLength && std::memcmp(buffer, PROMPT, promptLength) == 0) {
        std::fputs("bad parameter error: a buffer is the prompt string.\n", stderr);
        return 0;
    }
    // While a capture for this client is active, nothing reaches the socket from here and the
    // flags have no effect; the whole length is reported as sent.
    if (std::string* captured = AnswerCapture::textFor(fd)) {
        captured->append(static_cast<const char*>(buffer), length);
        return static_cast<ssize_t>(length);
    }
    const char* bytes = static_cast<const char*>(buffer);
    ssize_t total = 0;
    for (size_t offset = 0; offset < length; offset += kSendChunk) {
        // 1300 bytes go out as 512, 512 and 276.
        const size_t chunk = length - offset < kSendChunk ? length - offset : kSendChunk;
        // Without MSG_NOSIGNAL, writing to a client that has closed its side would raise SIGPIPE,
        // which by default ends the process.
        total += send(fd, bytes + offset, chunk, flags | MSG_NOSIGNAL);
    }
    return total;
}

ssize_t Console::printToClient(int fd, const char* format, ...)
{
    char buffer[kPrintBuffer];
    va_list args;
    va_start(args, format);
    const int wanted = std::vsnprintf(buffer, sizeof(buffer), format, args);
    va_end(args);
    // A negative result is a formatting error; nothing is sent.
    if (wanted < 0) {
        return 0;
    }
    // vsnprintf returns the length that the full text would need, not what fitted. For 20000
    // characters the buffer holds 16385, and only those are sent.
    const size_t length = static_cast<size_t>(wanted) < sizeof(buffer) ? static_cast<size_t>(wanted)
                                                                          : sizeof(buffer) - 1;
    return sendToClient(fd, buffer, length);
}

void Console::sendPrompt(int fd)
{
    // Added to the captured text, so the prompt keeps its place after the answer.
    if (std::string* captured = AnswerCapture::textFor(fd)) {
        captured->append(PROMPT);
        return;
    }
    // Sent directly, because sendToClient refuses this very text.
    send(fd, PROMPT, std::strlen(PROMPT), MSG_NOSIGNAL);
}

ssize_t Console::readLineBytes(int fd, void* buffer, size_t maxLength, bool* more)
{
    size_t stored = 0;
    const LineRead got = readLineBy(fd, static_cast<char*>(buffer), maxLength, &stored);
    *more = got == LineRead::FULL;
    switch (got) {
    case LineRead::FULL:
        return static_cast<ssize_t>(maxLength);
    case LineRead::NEWLINE:
        // The newline is in the buffer but is not counted, so an empty line gives 0.
        return static_cast<ssize_t>(stored - 1);
    case LineRead::END:
        // Bytes read before the stream ended are not reported. The caller gets 0 here as for an
        // empty line.
        return 0;
    case LineRead::FAILED:
        break;
    }
    return -1;
}

void Console::sendCommandList(int fd, const Command::Table& commands, const char* title)
{
    sendText(fd, title);
    for (const auto& entry : commands) {
        const Command& command = *entry.second;
        // An empty help text marks an entry that is not meant to be listed, such as the unnamed
        // one of "resolution".
        if (command.getHelp().empty()) {
            continue;
        }
        std::string line = "\t" + command.getName();
        // Lines up the help texts for tab stops of 8: "help" gets 3 tabs, "scenegraph" with 10
        // letters gets 2, and names of 24 letters or more get none.
        const int tabs = 3 - static_cast<int>(command.getName().size() / 8);
        if (tabs > 0) {
            line.append(static_cast<size_t>(tabs), '\t');
        }
        line += command.getHelp();
        line += '\n';
        sendToClient(fd, line.data(), line.size());
    }
}

void Console::dumpSceneGraph(int fd)
{
    sendText(fd, "\n");
    int total = 0;
    // Without a running scene only the total of 0 is printed.
    if (Scene* scene = director()->getRunningScene()) {
        total = printNodeTree(fd, scene, 0);
    }
    printToClient(fd, "Total Nodes: %d\n", total);
    sendPrompt(fd);
}

// Prints the node and then its descendants, depth first, with one dash for each level. Returns the
// number of nodes printed, the node itself included: a parent with two leaves gives 3.
int Console::printNodeTree(int fd, Node* node, int depth)
{
    const std::string line = std::string(static_cast<size_t>(depth), '-') + " " + node->getDescription() + "\n";
    sendToClient(fd, line.data(), line.size());
    int count = 1;
    for (Node* child : node->getChildren()) {
        count += printNodeTree(fd, child, depth + 1);
    }
    return count;
}

// Meant to run as work on the main thread, as the "fileutils" command does it; for a client of the
// transport, all the pieces printed here are then collected into one answer.
void Console::dumpFileUtils(int fd)
{
    FileUtils* files = FileUtils::getInstance();
    sendText(fd, "\nSearch Paths:\n");
    for (const std::string& path : files->getSearchPaths()) {
        printToClient(fd, "%s\n", path.c_str());
    }
    sendText(fd, "\nResolution Order:\n");
    for (const std::string& order : files->getSearchResolutionsOrder()) {
        printToClient(fd, "%s\n", order.c_str());
    }
    sendText(fd, "\nWritable Path:\n");
    printToClient(fd, "%s\n", files->getWritablePath().c_str());
    sendText(fd, "\nFull Path Cache:\n");
    for (const auto& entry : files->getFullPathCache()) {
        printToClient(fd, "%s -> %s\n", entry.first.c_str(), entry.second.c_str());
    }
    sendPrompt(fd);
}

} // namespace kite
