#include "scene/SceneTestSupport.h"

#include "foundation/Base64.h"
#include "foundation/Configuration.h"
#include "foundation/Log.h"
#include "foundation/events/EventListenerTouch.h"
#include "foundation/events/Touch.h"
#include "host/KilledWriteLeftover.h"
#include "host/app/AppSettings.h"
#include "platform/FileUtils.h"
#include "platform/Image.h"
#include "renderer/TextureCache.h"
#include "scene/director/Console.h"
#include "scene/director/FpsImage.h"

#include <gmock/gmock.h>

#include <arpa/inet.h>
#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <ifaddrs.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

using namespace kite;
using namespace kite_test;

namespace {

// The descriptor whose reads are counted, and their count, so that a test can see how the
// console reads a client.
std::atomic<int> s_countedFd{-1};
std::atomic<size_t> s_countedReads{0};

// The descriptor whose reads wait while it is held, so that a test can keep the console's
// thread away while connections come; whether a read waits there now.
std::atomic<int> s_heldFd{-1};
std::mutex s_holdMutex;
std::condition_variable s_holdChanged;
bool s_readHeld = false;

} // namespace

extern "C" ssize_t recv(int fd, void* buffer, size_t length, int flags)
{
    using Recv = ssize_t (*)(int, void*, size_t, int);
    static const auto next = reinterpret_cast<Recv>(dlsym(RTLD_NEXT, "recv"));
    if (fd == s_countedFd.load()) {
        ++s_countedReads;
    }
    if (fd == s_heldFd.load()) {
        std::unique_lock<std::mutex> lock(s_holdMutex);
        s_readHeld = true;
        s_holdChanged.notify_all();
        s_holdChanged.wait(lock, [fd] { return s_heldFd.load() != fd; });
        s_readHeld = false;
    }
    return next(fd, buffer, length, flags);
}

namespace {

const char* const kToken = "s3cret-t0ken";
const char* const kRefused = "Console: access refused.\n";
const char* const kPushedOut = "Console: too many connections waiting for a token.\n";
const char* const kInvalidTouch = "touch: invalid arguments.\n";
const char* const kInvalidName = "upload: invalid file name!\n";
const char* const kVersion = "kite-1.0.0\n";
// How long a wait for an answer may take before the test gives up: a bound against hangs,
// generous for a sanitizer build on a busy machine.
constexpr auto kPatience = std::chrono::seconds(60);

bool connectTo(int fd, const char* address, int port)
{
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<uint16_t>(port));
    inet_pton(AF_INET, address, &to.sin_addr);
    return connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof(to)) == 0;
}

// A client on 127.0.0.1; what it reads piles up in `text`. While it waits it turns the
// director's main loop, so that work handed to the main thread gets done.
class Client {
public:
    // A receive buffer given in bytes holds that little of what the console sends.
    explicit Client(int port, int receiveBuffer = 0)
    {
        fd = socket(AF_INET, SOCK_STREAM, 0);
        if (receiveBuffer > 0) {
            setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof(receiveBuffer));
        }
        connected = connectTo(fd, "127.0.0.1", port);
    }
    ~Client() { close(fd); }

    void send(const std::string& line) { ::send(fd, line.data(), line.size(), MSG_NOSIGNAL); }

    // True once `marker` has arrived; false at once when the connection closes without it.
    bool readUntil(const std::string& marker)
    {
        const auto arrived = [&] { return text.find(marker) != std::string::npos; };
        return pump([&] { return closed || arrived(); }) && arrived();
    }
    // True when the console closed the connection.
    bool readUntilClosed()
    {
        return pump([&] { return closed; });
    }
    std::string ask(const std::string& line, const std::string& marker)
    {
        text.clear();
        send(line + "\n");
        EXPECT_TRUE(readUntil(marker)) << line << " gave \"" << text << '"';
        return text;
    }

    int fd = -1;
    bool connected = false;
    bool closed = false;
    std::string text;

    // Takes in what arrives within the milliseconds given.
    void readFor(int milliseconds)
    {
        pollfd one{fd, POLLIN, 0};
        if (closed || poll(&one, 1, milliseconds) <= 0) {
            return;
        }
        char buffer[4096];
        const ssize_t got = recv(fd, buffer, sizeof(buffer), MSG_DONTWAIT);
        if (got > 0) {
            text.append(buffer, static_cast<size_t>(got));
        } else if (got == 0 || (errno != EAGAIN && errno != EINTR)) {
            closed = true;
        }
    }

private:
    bool pump(const std::function<bool()>& done)
    {
        const auto until = std::chrono::steady_clock::now() + kPatience;
        while (!done()) {
            if (std::chrono::steady_clock::now() > until) {
                return false;
            }
            Director::getInstance()->mainLoop(1.0f / 60);
            readFor(2);
        }
        return true;
    }
};

std::string base64(const std::string& bytes)
{
    static const char* const alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    for (size_t i = 0; i < bytes.size(); i += 3) {
        uint32_t group = static_cast<uint8_t>(bytes[i]) << 16;
        if (i + 1 < bytes.size()) {
            group |= static_cast<uint8_t>(bytes[i + 1]) << 8;
        }
        if (i + 2 < bytes.size()) {
            group |= static_cast<uint8_t>(bytes[i + 2]);
        }
        out += alphabet[(group >> 18) & 63];
        out += alphabet[(group >> 12) & 63];
        out += i + 1 < bytes.size() ? alphabet[(group >> 6) & 63] : '=';
        out += i + 2 < bytes.size() ? alphabet[group & 63] : '=';
    }
    return out;
}

std::string readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream contents;
    contents << in.rdbuf();
    return contents.str();
}

bool exists(const std::string& path)
{
    struct stat info;
    return stat(path.c_str(), &info) == 0;
}

// The names in a directory, sorted; none when it cannot be read.
std::vector<std::string> namesIn(const std::string& path, bool* readable = nullptr)
{
    std::vector<std::string> names;
    DIR* dir = opendir(path.c_str());
    if (readable) {
        *readable = dir != nullptr;
    }
    if (!dir) {
        return names;
    }
    while (const dirent* entry = readdir(dir)) {
        const std::string name = entry->d_name;
        if (name != "." && name != "..") {
            names.push_back(name);
        }
    }
    closedir(dir);
    std::sort(names.begin(), names.end());
    return names;
}

bool isEmptyDirectory(const std::string& path)
{
    bool readable = false;
    return namesIn(path, &readable).empty() && readable;
}

// While it lives, no file of this process may grow past `bytes`: a write beyond fails with
// EFBIG instead of raising SIGXFSZ.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes)
    {
        getrlimit(RLIMIT_FSIZE, &_previous);
        _previousHandler = signal(SIGXFSZ, SIG_IGN);
        rlimit limit = _previous;
        limit.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~FileSizeLimit()
    {
        setrlimit(RLIMIT_FSIZE, &_previous);
        signal(SIGXFSZ, _previousHandler);
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

private:
    rlimit _previous{};
    void (*_previousHandler)(int) = nullptr;
};

std::mutex& logMutex()
{
    static std::mutex mutex;
    return mutex;
}
std::vector<std::string>& logged()
{
    static std::vector<std::string> lines;
    return lines;
}
void recordLog(const std::string& line)
{
    std::lock_guard<std::mutex> lock(logMutex());
    logged().push_back(line);
}

// The console's end of a client's connection: a descriptor of this process whose peer is the
// client.
int consoleEndOf(const Client& client)
{
    sockaddr_in mine{};
    socklen_t length = sizeof(mine);
    getsockname(client.fd, reinterpret_cast<sockaddr*>(&mine), &length);
    for (int fd = 0; fd < 4096; ++fd) {
        sockaddr_in peer{};
        length = sizeof(peer);
        if (fd != client.fd && getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &length) == 0
            && peer.sin_family == AF_INET && peer.sin_port == mine.sin_port) {
            return fd;
        }
    }
    return -1;
}

// Against the hang a test looks for: unless stopped within the patience, it reads and drops
// whatever reaches the client, which frees a thread blocked sending to it.
class Watchdog {
public:
    explicit Watchdog(int fd) : _fd(fd), _thread([this] { watch(); }) {}
    ~Watchdog() { stop(); }
    // True when it had to step in.
    bool stop()
    {
        {
            std::lock_guard<std::mutex> lock(_mutex);
            _stopped = true;
        }
        _wake.notify_all();
        if (_thread.joinable()) {
            _thread.join();
        }
        return _fired;
    }

private:
    void watch()
    {
        std::unique_lock<std::mutex> lock(_mutex);
        if (_wake.wait_for(lock, kPatience, [this] { return _stopped; })) {
            return;
        }
        _fired = true;
        while (!_stopped) {
            lock.unlock();
            char sink[4096];
            pollfd one{_fd, POLLIN, 0};
            if (poll(&one, 1, 10) > 0 && recv(_fd, sink, sizeof(sink), MSG_DONTWAIT) == 0) {
                return;
            }
            lock.lock();
        }
    }

    int _fd;
    std::mutex _mutex;
    std::condition_variable _wake;
    bool _stopped = false;
    std::atomic<bool> _fired{false};
    std::thread _thread;
};

// A fresh, empty writable directory for each test.
std::string freshWritableDirectory()
{
    const char* base = std::getenv("KITE_TEST_TMP");
    std::string dir = std::string(base && *base ? base : "/tmp") + "/console-" + std::to_string(getpid()) + "/";
    std::system(("rm -rf '" + dir + "' && mkdir -p '" + dir + "'").c_str());
    return dir;
}

class ConsoleTransportTest : public DirectorTest {
protected:
    void SetUp() override
    {
        DirectorTest::SetUp();
        writable = freshWritableDirectory();
        FileUtils::getInstance()->setWritablePath(writable);
        console = director->getConsole();
        ASSERT_NE(console, nullptr);
        if (!Console::hasTransport()) {
            GTEST_SKIP() << "this build has NDEBUG, so its console has no transport";
        }
        Console::TransportSettings settings;
        settings.token = kToken;
        settings.tokenWaitSeconds = 1.0f;
        settings.uploadLimit = 64;
        ASSERT_TRUE(console->listenOnTCP(settings));
        port = console->getListeningPort();
        ASSERT_GT(port, 0);
    }
    void TearDown() override
    {
        if (logRecorded) {
            setLogConsoleSink(previousSink);
        }
        console->stop();
        console->setForwardDebugMessages(false);
        useWindow(640, 960);
        director->setDisplayStats(false);
        director->setProjection(Director::Projection::_3D);
        DirectorTest::TearDown();
    }

    // Listens again with the token and token wait given, the rest of the settings left as they
    // come.
    bool relisten(float tokenWaitSeconds, const std::string& token = kToken)
    {
        console->stop();
        Console::TransportSettings settings;
        settings.token = token;
        settings.tokenWaitSeconds = tokenWaitSeconds;
        const bool listening = console->listenOnTCP(settings);
        port = console->getListeningPort();
        return listening;
    }

    // A client past the token line, its prompt read.
    std::unique_ptr<Client> admitted(int receiveBuffer = 0)
    {
        auto client = std::make_unique<Client>(port, receiveBuffer);
        EXPECT_TRUE(client->connected);
        client->send(std::string(kToken) + "\n");
        EXPECT_TRUE(client->readUntil(Console::PROMPT)) << client->text;
        client->text.clear();
        return client;
    }

    // A listing, whole: the answer to the line, up to the answer to "version" sent after it.
    std::string listing(Client& client, const std::string& line)
    {
        const std::string version = "kite-1.0.0\n";
        const std::string text = client.ask(line + "\nversion", version);
        return text.substr(0, text.size() - version.size());
    }

    // Turns the main loop until the condition holds.
    bool turnUntil(const std::function<bool()>& condition)
    {
        const auto until = std::chrono::steady_clock::now() + kPatience;
        while (!condition()) {
            if (std::chrono::steady_clock::now() > until) {
                return false;
            }
            director->mainLoop(1.0f / 60);
            usleep(1000);
        }
        return true;
    }

    void frames(int count)
    {
        for (int i = 0; i < count; ++i) {
            director->mainLoop(1.0f / 60);
            usleep(1000);
        }
    }

    Console* console = nullptr;
    int port = -1;
    std::string writable;
    bool logRecorded = false;
    LogConsoleSink previousSink = nullptr;
};

} // namespace

// Each line in turn, with its answer (exact) or, for a line without one, its effect.
TEST_F(ConsoleTransportTest, CommandsAnswerAndAct)
{
    std::unique_ptr<Client> client = admitted();
    struct Row {
        const char* line;
        std::string answer;
        std::function<bool()> effect;
    };
    GLView* glView = view;
    const std::vector<Row> rows = {
        {"version", "kite-1.0.0\n", nullptr},
        {"allocator",
         "allocator diagnostics not available. KT_ENABLE_ALLOCATOR_DIAGNOSTICS must be set to 1 in ktConfig\n",
         nullptr},
        {"debugmsg", "Debug message is: off\n", nullptr},
        {"debugmsg on", "", [this] { return console->isForwardingDebugMessages(); }},
        {"debugmsg", "Debug message is: on\n", nullptr},
        {"debugmsg off", "", [this] { return !console->isForwardingDebugMessages(); }},
        {"fps on", "", [this] { return director->isDisplayStats(); }},
        {"fps", "FPS is: on\n", nullptr},
        {"fps off", "", [this] { return !director->isDisplayStats(); }},
        {"fps", "FPS is: off\n", nullptr},
        {"projection 2d", "", [this] { return director->getProjection() == Director::Projection::_2D; }},
        {"projection", "Current projection: 2d\n", nullptr},
        {"projection 3d", "", [this] { return director->getProjection() == Director::Projection::_3D; }},
        {"projection", "Current projection: 3d\n", nullptr},
        {"resolution 320 480 2", "",
         [glView] {
             return glView->getDesignResolutionSize().equals(Size(320, 480))
                    && glView->getResolutionPolicy() == ResolutionPolicy::FIT;
         }},
        {"resolution",
         "Window Size:\n\t320 x 480 (points)\n\t320 x 480 (pixels)\n\t320 x 480 (design resolution)\n"
         "Resolution Policy: 2\nVisible Rect:\n\torigin: 0 x 0\n\tsize: 320 x 480\n",
         nullptr},
        {"resolution 640 960 1", "",
         [glView] { return glView->getResolutionPolicy() == ResolutionPolicy::COVER; }},
        {"touch tap 10", kInvalidTouch, nullptr},
        {"touch tap 10 abc", kInvalidTouch, nullptr},
        {"touch swipe 0 0 10", kInvalidTouch, nullptr},
        {"director pause", "", [this] { return director->isPaused(); }},
        // Heard while paused, when the scheduler runs nothing.
        {"director resume", "", [this] { return !director->isPaused(); }},
        {"director stop", "", [this] { return director->isInvalid(); }},
        {"director start", "", [this] { return !director->isInvalid(); }},
        {"nosuch", "Unknown command nosuch. Type 'help' for options\n", nullptr},
    };
    for (const Row& row : rows) {
        if (row.effect) {
            client->text.clear();
            client->send(std::string(row.line) + "\n");
            EXPECT_TRUE(turnUntil(row.effect)) << row.line;
        } else {
            EXPECT_EQ(client->ask(row.line, row.answer), row.answer) << row.line;
        }
    }
}

TEST_F(ConsoleTransportTest, ForwardedDebugMessagesAreQueuedOnlyWhileOn)
{
    std::unique_ptr<Client> client = admitted();
    client->send("debugmsg on\n");
    ASSERT_TRUE(turnUntil([this] { return console->isForwardingDebugMessages(); }));
    kite::log("a line for the console %d", 1);
    client->send("debugmsg off\n");
    ASSERT_TRUE(turnUntil([this] { return !console->isForwardingDebugMessages(); }));
    kite::log("a line it no longer takes");
    const std::vector<std::string> lines = console->getDebugMessages();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), "a line for the console 1\n");
}

TEST_F(ConsoleTransportTest, PrintsTheEngineState)
{
    assumeGPUTextureLimit();
    std::unique_ptr<Client> client = admitted();

    Scene* scene = Scene::create();
    Node* parent = Node::create();
    parent->setTag(7);
    parent->addChild(Node::create());
    scene->addChild(parent);
    director->runWithScene(scene);
    frames(1);
    const std::string tree = "\n " + scene->getDescription() + "\n- " + scene->getDefaultCamera()->getDescription()
                             + "\n- " + parent->getDescription() + "\n-- "
                             + parent->getChildren().at(0)->getDescription() + "\nTotal Nodes: 4\n> ";
    EXPECT_EQ(client->ask("scenegraph", "\n> "), tree);

    auto* image = new Image();
    ASSERT_TRUE(image->initWithImageData(getFpsImagesData(), getFpsImagesLength()));
    ASSERT_NE(director->getTextureCache()->addImage(image, "/console-probe"), nullptr);
    image->release();
    const std::string textures = client->ask("texture", "\n> ");
    EXPECT_EQ(textures.rfind("\"/console-probe\" rc=", 0), 0u) << textures;
    EXPECT_NE(textures.find("TextureCache dumpDebugInfo: 1 textures"), std::string::npos) << textures;
    client->send("texture flush\n");
    EXPECT_TRUE(turnUntil([this] {
        return director->getTextureCache()->getTextureForKey("/console-probe") == nullptr;
    }));

    FileUtils* files = FileUtils::getInstance();
    std::ofstream(writable + "probe.txt") << "probe";
    files->setSearchPaths({writable});
    ASSERT_EQ(files->fullPathForFilename("probe.txt"), writable + "probe.txt");
    std::string expected = "\nSearch Paths:\n";
    for (const std::string& path : files->getSearchPaths()) {
        expected += path + "\n";
    }
    expected += "\nResolution Order:\n";
    for (const std::string& order : files->getSearchResolutionsOrder()) {
        expected += order + "\n";
    }
    expected += "\nWritable Path:\n" + writable + "\n\nFull Path Cache:\nprobe.txt -> " + writable + "probe.txt\n> ";
    EXPECT_EQ(client->ask("fileutils", "\n> "), expected);
    client->send("fileutils flush\n");
    EXPECT_TRUE(turnUntil([files] { return files->getFullPathCache().empty(); }));

    const std::string config = client->ask("config", "\n> ");
    EXPECT_EQ(config, Configuration::getInstance()->getInfo() + "> ");

    // Every command with its help, and never the empty sub-command of "resolution".
    const std::string help = listing(*client, "help");
    EXPECT_EQ(help.rfind("\nAvailable commands:\n", 0), 0u);
    const char* const names[] = {"allocator", "config", "debugmsg", "director", "exit", "fileutils", "fps", "help",
                                 "projection", "resolution", "scenegraph", "texture", "touch", "upload", "version"};
    for (const char* name : names) {
        EXPECT_NE(help.find(std::string("\t") + name + "\t"), std::string::npos) << name;
    }
    EXPECT_EQ(std::count(help.begin(), help.end(), '\n'), 2 + 15) << help;

    const std::string directives = listing(*client, "director -h");
    for (const char* sub : {"\tpause\t", "\tresume\t", "\tstop\t", "\tstart\t", "\tend\t"}) {
        EXPECT_NE(directives.find(sub), std::string::npos) << sub;
    }
    EXPECT_EQ(std::count(directives.begin(), directives.end(), '\n'), 2 + 5) << directives;
    const std::string resolutionHelp = listing(*client, "resolution help");
    EXPECT_EQ(resolutionHelp.find("\t\t\t\n"), std::string::npos) << "the empty sub-command is not listed";
}

// Touches reach the running scene's listener at the points the GL view converts: here its
// frame is half the design size, so a pixel is two design units.
TEST_F(ConsoleTransportTest, TapsAndSwipesReachTheRunningScene)
{
    std::unique_ptr<Client> client = admitted();
    view->setFrameSize(320, 480);
    view->setDesignResolutionSize(640, 960, ResolutionPolicy::STRETCH);
    Scene* scene = Scene::create();
    director->runWithScene(scene);
    frames(1);
    std::vector<std::string> touches;
    auto* listener = EventListenerTouchOneByOne::create();
    const auto record = [&touches](const char* phase, Touch* touch) {
        std::ostringstream text;
        text << phase << ' ' << touch->getLocationInView().x << ',' << touch->getLocationInView().y;
        touches.push_back(text.str());
    };
    listener->onTouchBegan = [&record](Touch* touch, Event*) {
        record("began", touch);
        return true;
    };
    listener->onTouchMoved = [&record](Touch* touch, Event*) { record("moved", touch); };
    listener->onTouchEnded = [&record](Touch* touch, Event*) { record("ended", touch); };
    director->getEventDispatcher()->addEventListenerWithSceneGraphPriority(listener, scene);

    struct Row {
        const char* line;
        std::vector<std::string> touches;
    };
    const Row rows[] = {
        {"touch tap 10 20", {"began 20,40", "ended 20,40"}},
        {"touch swipe 0 0 10 0",
         {"began 0,0", "moved 2,0", "moved 4,0", "moved 6,0", "moved 8,0", "moved 10,0", "moved 12,0", "moved 14,0",
          "moved 16,0", "moved 18,0", "ended 20,0"}},
        {"touch swipe 0 0 4 2", {"began 0,0", "moved 2,1", "moved 4,2", "moved 6,3", "ended 8,4"}},
        {"touch swipe 30 40 30 37", {"began 60,80", "moved 60,78", "moved 60,76", "ended 60,74"}},
    };
    for (const Row& row : rows) {
        touches.clear();
        client->send(std::string(row.line) + "\n");
        EXPECT_TRUE(turnUntil([&] { return touches.size() >= row.touches.size(); })) << row.line;
        frames(2);
        EXPECT_EQ(touches, row.touches) << row.line;
    }

    // Beyond the view's frame (320 x 480 pixels): refused before any touch.
    touches.clear();
    for (const char* line : {"touch swipe 0 0 100000000 0", "touch swipe -1 0 10 0", "touch swipe 0 0 10 481"}) {
        EXPECT_EQ(client->ask(line, kInvalidTouch), kInvalidTouch) << line;
    }
    frames(2);
    EXPECT_TRUE(touches.empty());
}

TEST_F(ConsoleTransportTest, UploadsLandDecodedInTheWritableDirectory)
{
    std::unique_ptr<Client> client = admitted();
    const std::string contents = "Hello, console\n\x01\x02";
    client->send("upload hello.bin " + base64(contents) + "\n");
    client->ask("version", "kite-1.0.0\n");
    EXPECT_EQ(readFile(writable + "hello.bin"), contents);

    // Refused names; what followed them on the line is not taken for a command.
    const char* const refused[] = {
        "upload ../escaped.txt QUJD", "upload sub/x.txt QUJD", "upload a\\b QUJD", "upload .. QUJD",
        "upload . QUJD",           "upload  QUJD",          "upload",           "upload \"q\" QUJD",
    };
    for (const char* line : refused) {
        EXPECT_EQ(client->ask(line, kInvalidName), kInvalidName) << line;
        EXPECT_EQ(client->ask("version", "kite-1.0.0\n"), "kite-1.0.0\n") << line;
    }
    EXPECT_FALSE(exists(writable + "../escaped.txt"));
    // Nor the name of an atomic write's temporary, which a later write would take for a killed
    // one's and remove.
    const std::string leftover = killedwrite::leaveBeside(writable + "hello.bin");
    if (!leftover.empty()) {
        std::remove(leftover.c_str());
        EXPECT_EQ(client->ask("upload " + leftover.substr(writable.size()) + " QUJD", kInvalidName), kInvalidName);
        EXPECT_EQ(client->ask("version", kVersion), kVersion);
        EXPECT_FALSE(exists(leftover));
    }

    // The limit is 64 decoded bytes here.
    const std::string big(100, 'z');
    const std::string answer = "upload: the file is larger than 64 bytes!\n";
    client->text.clear();
    client->send("upload big.bin " + base64(big) + "\n");
    EXPECT_TRUE(client->readUntil(answer)) << client->text;
    EXPECT_EQ(client->ask("version", "kite-1.0.0\n"), "kite-1.0.0\n");
    EXPECT_FALSE(exists(writable + "big.bin"));
    client->send("upload fits.bin " + base64(std::string(64, 'y')) + "\n");
    client->ask("version", "kite-1.0.0\n");
    EXPECT_EQ(readFile(writable + "fits.bin"), std::string(64, 'y'));
}

// Every byte of an upload counts against its limit, decoded or not, and the whole upload has
// a time bound (the token wait, a second here): nothing holds the console's one thread.
TEST_F(ConsoleTransportTest, UploadsAreBoundedInBytesAndTime)
{
    std::unique_ptr<Client> client = admitted();
    const std::string tooLarge = "upload: the file is larger than 64 bytes!\n";
    // Each group decodes to one byte: fifty of them fit, their text does not.
    std::string padded;
    for (int i = 0; i < 50; ++i) {
        padded += "QQ==";
    }
    EXPECT_EQ(client->ask("upload junk.bin " + padded + "\nversion", kVersion), tooLarge + kVersion);
    EXPECT_FALSE(exists(writable + "junk.bin"));

    const std::string late = "upload: not done within 1 seconds!\n";
    struct Row {
        const char* name;
        std::string sent;
        bool halfClose;
        std::string answer;
    };
    const Row rows[] = {
        {"the stream ends in the name", "upload partial", true, kInvalidName},
        {"the name is not done in time", "upload partial", false, late},
        {"the data is not done in time", "upload partial QUJ", false, late},
    };
    for (const Row& row : rows) {
        std::unique_ptr<Client> uploading = admitted();
        uploading->send(row.sent);
        if (row.halfClose) {
            shutdown(uploading->fd, SHUT_WR);
        }
        EXPECT_TRUE(uploading->readUntilClosed()) << row.name;
        EXPECT_EQ(uploading->text, row.answer) << row.name;
        EXPECT_FALSE(exists(writable + "partial")) << row.name;
    }

    // A byte now and then, each well within the token wait, for longer than the bound.
    std::unique_ptr<Client> trickling = admitted();
    std::atomic<bool> done{false};
    std::thread trickle([&] {
        trickling->send("upload slow.bin ");
        for (size_t i = 0; !done; ++i) {
            if (::send(trickling->fd, &"QUFB"[i % 4], 1, MSG_NOSIGNAL) != 1) {
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    });
    EXPECT_TRUE(trickling->readUntilClosed());
    done = true;
    trickle.join();
    EXPECT_EQ(trickling->text, late);
    EXPECT_FALSE(exists(writable + "slow.bin"));
    EXPECT_EQ(client->ask("version", kVersion), kVersion);
}

// An upload that fails at any step leaves the file already at its name byte for byte, and
// nothing beside it; only one whose line ends replaces it.
TEST_F(ConsoleTransportTest, AFailedUploadLeavesTheFileAtItsName)
{
    const std::string kept = writable + "keep.txt";
    std::ofstream(kept, std::ios::binary) << "precious bytes";
    const std::string ended = "upload: the data did not end with a newline, nothing saved!\n";
    enum class Then { HANG_UP, WAIT, ASK };
    struct Row {
        const char* name;
        std::string sent;
        Then then;
        std::string answer;
        rlim_t fileSizeLimit; // 0: none
    };
    const Row rows[] = {
        {"hang-up before any data", "upload keep.txt ", Then::HANG_UP, ended, 0},
        {"hang-up inside a group", "upload keep.txt QUJDRE", Then::HANG_UP, ended, 0},
        {"hang-up before the newline", "upload keep.txt QUJD", Then::HANG_UP, ended, 0},
        {"time-out in the data", "upload keep.txt QUJD", Then::WAIT, "upload: not done within 1 seconds!\n", 0},
        {"over the size limit", "upload keep.txt " + base64(std::string(100, 'z')) + "\n", Then::ASK,
         "upload: the file is larger than 64 bytes!\n", 0},
        {"a write fails", "upload keep.txt " + base64(std::string(30, 'w')) + "\n", Then::ASK,
         "upload: can't write file (File too large)!\n", 8},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        std::unique_ptr<Client> client = admitted();
        if (row.then == Then::ASK) {
            std::optional<FileSizeLimit> limit;
            if (row.fileSizeLimit) {
                limit.emplace(row.fileSizeLimit);
            }
            EXPECT_EQ(client->ask(row.sent + "version", kVersion), row.answer + kVersion);
        } else {
            client->send(row.sent);
            if (row.then == Then::HANG_UP) {
                shutdown(client->fd, SHUT_WR);
            }
            EXPECT_TRUE(client->readUntilClosed());
            EXPECT_EQ(client->text, row.answer);
        }
        EXPECT_EQ(readFile(kept), "precious bytes");
        EXPECT_EQ(namesIn(writable), std::vector<std::string>{"keep.txt"});
    }

    // A directory at the name is not replaced either.
    ASSERT_EQ(mkdir((writable + "shelf").c_str(), 0755), 0);
    std::unique_ptr<Client> client = admitted();
    EXPECT_EQ(client->ask("upload shelf QUJD\nversion", kVersion), "can't create file!\n" + std::string(kVersion));
    EXPECT_EQ(namesIn(writable), (std::vector<std::string>{"keep.txt", "shelf"}));

    EXPECT_EQ(client->ask("upload keep.txt " + base64("new bytes") + "\nversion", kVersion), kVersion);
    EXPECT_EQ(readFile(kept), "new bytes");
    EXPECT_EQ(namesIn(writable), (std::vector<std::string>{"keep.txt", "shelf"}));
}

// A game killed during an upload leaves at most its unlocked temporary; the next upload takes it
// away, and leaves the temporary of an upload still under way and the user's own files, hidden
// or not, whatever their names.
TEST_F(ConsoleTransportTest, AnUploadRemovesWhatKilledUploadsLeftAndNothingElse)
{
    const std::string leftover = killedwrite::leaveBeside(writable + "new.txt");
    const std::vector<std::string> own = {".upload.AAAAAA", ".upload.backup", ".new.txt.swp", "new.txt.backup",
                                          "new.txt.draft1"};
    for (const std::string& name : own) {
        std::ofstream(writable + name, std::ios::binary) << "the user's";
    }
    std::unique_ptr<Client> underWay = admitted();
    underWay->send("upload other.txt QUJD");
    const auto temporaries = [this, &own] {
        std::vector<std::string> found;
        for (const std::string& name : namesIn(writable)) {
            if (std::find(own.begin(), own.end(), name) == own.end() && name != "new.txt" && name != "other.txt") {
                found.push_back(name);
            }
        }
        return found;
    };
    // Its temporary is there once the killed one's is gone, which its own write's sweep takes.
    // Looked for after the killed one is gone: a listing made before that may still show it.
    ASSERT_TRUE(turnUntil([&] { return (leftover.empty() || !exists(leftover)) && temporaries().size() == 1; }))
        << testing::PrintToString(namesIn(writable));
    const std::vector<std::string> held = temporaries();

    std::unique_ptr<Client> client = admitted();
    EXPECT_EQ(client->ask("upload new.txt " + base64("new bytes") + "\nversion", kVersion), kVersion);
    EXPECT_EQ(readFile(writable + "new.txt"), "new bytes");
    EXPECT_EQ(temporaries(), held) << "the upload under way keeps its file";
    EXPECT_EQ(underWay->ask("QUJD\nversion", kVersion), kVersion);
    EXPECT_EQ(readFile(writable + "other.txt"), "ABCABC");
    EXPECT_TRUE(temporaries().empty()) << testing::PrintToString(namesIn(writable));
    for (const std::string& name : own) {
        EXPECT_EQ(readFile(writable + name), "the user's") << name;
    }
    // One of the user's own, sent by upload, stays through the next upload too.
    EXPECT_EQ(client->ask("upload .upload.CCCCCC " + base64("mine") + "\nversion", kVersion), kVersion);
    EXPECT_EQ(client->ask("upload new.txt " + base64("newer") + "\nversion", kVersion), kVersion);
    EXPECT_EQ(readFile(writable + ".upload.CCCCCC"), "mine");
}

// Data is whole groups of base64 up to the newline (a carriage return may come before it);
// anything else is refused with one line, the rest of its line is dropped, and nothing is
// stored: what was at the name stays as it was.
TEST_F(ConsoleTransportTest, DataThatIsNotBase64IsRefusedAndNothingIsStored)
{
    std::unique_ptr<Client> client = admitted();
    const std::string kept = writable + "kept.bin";
    std::ofstream(kept, std::ios::binary) << "precious";
    const std::string refused = "upload: the data is not base64, nothing saved!\n";
    const char* const bad[] = {"!!!!@@@@####", "QUJD!!!!", "QUJDR", "QUJDRQ", "QU JD", "Q===", "====", "QUJ\r",
                               "QUJD\tQUJD"};
    for (const char* data : bad) {
        SCOPED_TRACE(testing::PrintToString(std::string(data)));
        EXPECT_EQ(client->ask(std::string("upload kept.bin ") + data + "\nversion", kVersion), refused + kVersion);
        EXPECT_EQ(readFile(kept), "precious");
        EXPECT_EQ(namesIn(writable), std::vector<std::string>{"kept.bin"});
    }
    struct Good {
        std::string data;
        std::string bytes;
    };
    const Good good[] = {{"QUJD", "ABC"}, {"QUJD\r", "ABC"}, {"QQ==QUI=QUJD", "AABABC"}, {"", ""}};
    for (const Good& row : good) {
        SCOPED_TRACE(testing::PrintToString(row.data));
        EXPECT_EQ(client->ask("upload good.bin " + row.data + "\nversion", kVersion), kVersion);
        EXPECT_TRUE(exists(writable + "good.bin"));
        EXPECT_EQ(readFile(writable + "good.bin"), row.bytes);
    }
}

// The limit, 1 MiB by default, goes in well inside the upload's time bound (10 s by default),
// however busy the machine: the console reads it in blocks, not a byte a read.
TEST_F(ConsoleTransportTest, AnUploadOfTheLimitIsReadInBlocksWellInsideItsTimeBound)
{
    const Console::TransportSettings settings;
    ASSERT_EQ(settings.uploadLimit, 1u << 20);
    ASSERT_TRUE(relisten(settings.tokenWaitSeconds));
    std::string contents(settings.uploadLimit, '\0');
    for (size_t i = 0; i < contents.size(); ++i) {
        contents[i] = static_cast<char>((i * 7919) >> 3);
    }
    const std::string line = "upload big.bin " + base64(contents) + "\nversion\n";
    std::unique_ptr<Client> client = admitted();
    s_countedReads = 0;
    s_countedFd = consoleEndOf(*client);
    ASSERT_GE(s_countedFd.load(), 0);
    // Sent from a thread of its own, as the console takes it in, while this one reads.
    std::thread sender([&client, &line] {
        for (size_t sent = 0; sent < line.size();) {
            const ssize_t n = ::send(client->fd, line.data() + sent, line.size() - sent, MSG_NOSIGNAL);
            if (n <= 0) {
                return;
            }
            sent += static_cast<size_t>(n);
        }
    });
    EXPECT_TRUE(client->readUntil(kVersion));
    sender.join();
    s_countedFd = -1;
    EXPECT_EQ(client->text, kVersion);
    EXPECT_TRUE(readFile(writable + "big.bin") == contents) << "the upload did not land whole";
    EXPECT_LT(s_countedReads.load(), line.size() / 256) << "reads of " << line.size() << " bytes";
}

// A client whose token comes a fifth of a second after it connected gets in while connections
// that send nothing keep coming, 50 a second; the ones pushed out to make room are told so.
TEST_F(ConsoleTransportTest, ATokenHolderGetsInThroughAFloodOfConnectionsWithoutOne)
{
    // Far longer than the test, so that only making room closes a waiting connection.
    ASSERT_TRUE(relisten(60.0f));
    const auto floodInterval = std::chrono::milliseconds(20);
    const auto tokenDelay = std::chrono::milliseconds(200);
    Client holder(port);
    ASSERT_TRUE(holder.connected);
    const auto connected = std::chrono::steady_clock::now();
    // One thread floods, sends the token and reads, so that however it is scheduled at most a
    // fifth of a second of the flood comes before the token; the flood goes on until the
    // holder has its answer and the first of the flood has been pushed out.
    std::vector<std::unique_ptr<Client>> flood;
    auto nextConnection = connected;
    bool tokenSent = false;
    while (!(holder.closed || holder.text.find(Console::PROMPT) != std::string::npos) || flood.empty()
           || !flood.front()->closed) {
        const auto now = std::chrono::steady_clock::now();
        ASSERT_LT(now - connected, kPatience) << flood.size() << " connections, the holder read \"" << holder.text
                                              << '"';
        if (now >= nextConnection) {
            flood.push_back(std::make_unique<Client>(port));
            nextConnection = now + floodInterval;
        }
        if (!tokenSent && now - connected >= tokenDelay) {
            holder.send(std::string(kToken) + "\n");
            tokenSent = true;
        }
        holder.readFor(1);
        if (!flood.empty()) {
            flood.front()->readFor(1);
        }
    }
    EXPECT_EQ(flood.front()->text, kPushedOut);
    ASSERT_EQ(holder.text, Console::PROMPT) << "after " << flood.size() << " connections";
    holder.text.clear();
    EXPECT_EQ(holder.ask("version", kVersion), kVersion);
}

// A token that has come is taken before its connection would be pushed out: here it comes, and
// then one connection more than may wait, while the console's thread is held elsewhere; the
// holder is admitted, and so the newcomer finds room.
TEST_F(ConsoleTransportTest, AConnectionWhoseTokenHasComeIsNotPushedOut)
{
    ASSERT_TRUE(relisten(60.0f));
    std::unique_ptr<Client> other = admitted();
    Client holder(port);
    std::vector<std::unique_ptr<Client>> silent;
    while (silent.size() + 1 < Console::MAX_WAITING_CLIENTS) {
        silent.push_back(std::make_unique<Client>(port));
    }
    // Accepted in the order they came, so all are once the last is.
    ASSERT_TRUE(turnUntil([&silent] { return consoleEndOf(*silent.back()) >= 0; }));
    const int holderEnd = consoleEndOf(holder);
    ASSERT_GE(holderEnd, 0);

    s_heldFd = consoleEndOf(*other);
    other->send("version\n");
    {
        std::unique_lock<std::mutex> lock(s_holdMutex);
        ASSERT_TRUE(s_holdChanged.wait_for(lock, kPatience, [] { return s_readHeld; }));
    }
    const std::string line = std::string(kToken) + "\n";
    holder.send(line);
    ASSERT_TRUE(turnUntil([holderEnd, &line] {
        int arrived = 0;
        return ioctl(holderEnd, FIONREAD, &arrived) == 0 && static_cast<size_t>(arrived) == line.size();
    }));
    Client newcomer(port);
    ASSERT_TRUE(newcomer.connected);
    {
        std::lock_guard<std::mutex> lock(s_holdMutex);
        s_heldFd = -1;
    }
    s_holdChanged.notify_all();

    EXPECT_TRUE(holder.readUntil(Console::PROMPT)) << holder.text;
    EXPECT_EQ(holder.text, Console::PROMPT);
    EXPECT_TRUE(other->readUntil(kVersion));
}

// One client's upload, however slowly its data comes, holds up no other client's commands.
TEST_F(ConsoleTransportTest, AnUploadUnderWayHoldsUpNoOtherClient)
{
    ASSERT_TRUE(relisten(30.0f));
    std::unique_ptr<Client> uploading = admitted();
    std::unique_ptr<Client> other = admitted();
    uploading->send("upload slow.bin QU");
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(other->ask("version", kVersion), kVersion);
        EXPECT_EQ(other->ask("debugmsg", "\n"), "Debug message is: off\n");
    }
    EXPECT_FALSE(uploading->closed);
    EXPECT_EQ(uploading->text, "") << "the upload ended early";
    EXPECT_FALSE(exists(writable + "slow.bin"));
    EXPECT_EQ(uploading->ask("JD\nversion", kVersion), kVersion);
    EXPECT_EQ(readFile(writable + "slow.bin"), "ABC");
}

// Connections that never send their token, however many and however often reopened, do not
// keep out the token holder: the one that has waited longest gives way to a new one. Only
// admitted clients count against the limit of clients.
TEST_F(ConsoleTransportTest, ConnectionsWithoutATokenGiveWayToOneThatSendsIt)
{
    ASSERT_TRUE(relisten(60.0f));
    std::vector<std::unique_ptr<Client>> silent;
    for (size_t i = 0; i < Console::MAX_WAITING_CLIENTS; ++i) {
        silent.push_back(std::make_unique<Client>(port));
        ASSERT_TRUE(silent.back()->connected);
    }
    std::vector<std::unique_ptr<Client>> clients;
    for (size_t i = 0; i < Console::MAX_CLIENTS - 1; ++i) {
        clients.push_back(admitted());
        EXPECT_EQ(clients.back()->ask("version", kVersion), kVersion);
    }
    EXPECT_TRUE(silent.front()->readUntilClosed()) << "the longest waiting did not give way";
    EXPECT_EQ(silent.front()->text, kPushedOut);

    // Two more send the token for the one place left: the first takes it, the other is told.
    Client first(port);
    Client second(port);
    first.send(std::string(kToken) + "\n");
    ASSERT_TRUE(first.readUntil(Console::PROMPT)) << first.text;
    second.send(std::string(kToken) + "\n");
    EXPECT_TRUE(second.readUntilClosed());
    EXPECT_EQ(second.text, "Console: too many clients.\n");
    first.text.clear();
    EXPECT_EQ(first.ask("version", kVersion), kVersion);
}

TEST_F(ConsoleTransportTest, ExitClosesTheConnection)
{
    std::unique_ptr<Client> client = admitted();
    client->send("exit\nversion\n");
    EXPECT_TRUE(client->readUntilClosed());
    EXPECT_EQ(client->text, "");
    std::unique_ptr<Client> next = admitted();
    EXPECT_EQ(next->ask("version", "kite-1.0.0\n"), "kite-1.0.0\n");
}

// Nothing runs before the token: one refusal line, then the connection is closed.
TEST_F(ConsoleTransportTest, ClientsWithoutTheTokenAreRefused)
{
    Scene* scene = Scene::create();
    director->runWithScene(scene);
    frames(1);
    struct Row {
        const char* name;
        std::string sent;
        bool halfClose;
    };
    const Row rows[] = {
        {"no token line, the stream ends", "", true},
        {"no token line within the wait", "", false},
        {"a wrong token", "s3cret-t0kem\ndirector pause\n", false},
        {"a longer token", std::string(kToken) + "x\n", false},
        {"a command before the token", "director pause\n" + std::string(kToken) + "\n", false},
        {"an upload before the token", "upload evil.txt QUJD\n", false},
        {"a scene change before the token", "resolution 100 100 0\n", false},
    };
    for (const Row& row : rows) {
        Client client(port);
        ASSERT_TRUE(client.connected) << row.name;
        client.send(row.sent);
        if (row.halfClose) {
            shutdown(client.fd, SHUT_WR);
        }
        EXPECT_TRUE(client.readUntilClosed()) << row.name;
        EXPECT_EQ(client.text, kRefused) << row.name;
        frames(3);
        EXPECT_FALSE(director->isPaused()) << row.name;
        EXPECT_TRUE(view->getDesignResolutionSize().equals(Size(640, 960))) << row.name;
        EXPECT_EQ(director->getRunningScene(), scene) << row.name;
        EXPECT_TRUE(isEmptyDirectory(writable)) << row.name;
    }
}

// A line is at most 512 bytes with its newline: a longer token line is refused at once, a
// longer command line is answered so and dropped to its end.
TEST_F(ConsoleTransportTest, TokenAndCommandLinesAreBoundedAt512Bytes)
{
    // The token wait is longer than a client here waits, so only the bound can refuse in time.
    const std::string token(511, 'k');
    ASSERT_TRUE(relisten(120.0f, token));
    {
        Client tooLong(port);
        tooLong.send(std::string(512, 'k'));
        EXPECT_TRUE(tooLong.readUntilClosed());
        EXPECT_EQ(tooLong.text, kRefused);
    }
    Client client(port);
    client.send(token + "\n");
    ASSERT_TRUE(client.readUntil(Console::PROMPT)) << client.text;

    const std::string tooLongLine = "Console: a line is longer than 512 bytes.\n";
    struct Row {
        std::string line;
        std::string answer;
    };
    const Row rows[] = {
        {std::string(511, 'x'), "Unknown command " + std::string(511, 'x') + ". Type 'help' for options\n"},
        {std::string(512, 'x'), tooLongLine},
        {"version " + std::string(600, 'x'), tooLongLine},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(client.ask(row.line + "\nversion", kVersion), row.answer + kVersion) << row.line.size();
    }
}

// A refused client's input is drained only so far, however much it sends: the console stops
// reading and closes, and what it left unread resets the connection once the refusal is out.
TEST_F(ConsoleTransportTest, ARefusedClientIsDrainedOnlySoFar)
{
    Client refused(port);
    ASSERT_TRUE(refused.connected);
    // All of it within what the connection takes in before anything reads it, and no newline,
    // so the token line passes its bound and the client is refused.
    const size_t sent = Console::MAX_LINE_BYTES + Console::MAX_REFUSED_DRAIN_BYTES + (16u << 10);
    refused.send(std::string(sent, 'x'));
    EXPECT_TRUE(refused.readUntilClosed());
    EXPECT_EQ(refused.text, kRefused);
    EXPECT_TRUE(turnUntil([&refused] {
        pollfd one{refused.fd, POLLIN, 0};
        return poll(&one, 1, 0) > 0 && (one.revents & POLLHUP) != 0;
    })) << "the console read all that was sent";
}

// Clients that come and go do not disturb the others.
TEST_F(ConsoleTransportTest, LeavingClientsNeitherKillTheProcessNorGetAnswersOfOthers)
{
    Scene* scene = Scene::create();
    director->runWithScene(scene);
    frames(1);
    {
        // Gone before the answers: the sends fail quietly (no SIGPIPE).
        Client leaving(port);
        leaving.send(std::string(kToken) + "\nhelp\nhelp\nhelp\nscenegraph\n");
        usleep(20000);
    }
    usleep(50000);
    // Likely handed the same descriptor number: the scene graph asked for above is not its.
    std::unique_ptr<Client> next = admitted();
    frames(5);
    EXPECT_EQ(next->ask("version", "kite-1.0.0\n"), "kite-1.0.0\n");

    std::vector<std::unique_ptr<Client>> clients;
    for (size_t i = 1; i < Console::MAX_CLIENTS; ++i) {
        clients.push_back(admitted());
    }
    Client tooMany(port);
    EXPECT_TRUE(tooMany.readUntilClosed());
    EXPECT_EQ(tooMany.text, "Console: too many clients.\n");
    EXPECT_EQ(clients.back()->ask("version", "kite-1.0.0\n"), "kite-1.0.0\n");
}

// The main thread never waits for a client: answers of work done there wait in the client's
// queue for the console's own thread, whole and in order, and a client whose queue would
// pass its bound is dropped. Here the connection holds little, as a slow one would.
TEST_F(ConsoleTransportTest, AClientThatStopsReadingHoldsUpNoFrame)
{
    Scene* scene = Scene::create();
    for (int i = 0; i < 10000; ++i) {
        scene->addChild(Node::create());
    }
    director->runWithScene(scene);
    frames(1);
    std::string tree = "\n " + scene->getDescription() + "\n";
    for (Node* child : scene->getChildren()) {
        tree += "- " + child->getDescription() + "\n";
    }
    tree += "Total Nodes: " + std::to_string(scene->getChildrenCount() + 1) + "\n> ";
    const auto slow = [this] {
        std::unique_ptr<Client> client = admitted(4096);
        const int end = consoleEndOf(*client);
        EXPECT_GE(end, 0);
        const int small = 4096;
        setsockopt(end, SOL_SOCKET, SO_SNDBUF, &small, sizeof(small));
        return client;
    };

    std::unique_ptr<Client> stalled = slow();
    {
        Watchdog watchdog(stalled->fd);
        // "fps on" runs on the main thread after the scene graph's answer.
        stalled->send("scenegraph\nfps on\n");
        EXPECT_TRUE(turnUntil([this] { return director->isDisplayStats(); }));
        EXPECT_FALSE(watchdog.stop()) << "the frames waited for the client";
    }
    EXPECT_TRUE(stalled->readUntil("\n> "));
    EXPECT_TRUE(stalled->text == tree) << stalled->text.size() << " bytes of " << tree.size() << " came, starting \""
                                       << stalled->text.substr(0, 200) << '"';

    previousSink = getLogConsoleSink();
    setLogConsoleSink(&recordLog);
    logRecorded = true;
    std::unique_ptr<Client> other = admitted();
    std::unique_ptr<Client> neverReads = slow();
    const size_t answers = Console::MAX_QUEUED_ANSWER_BYTES / tree.size() + 3;
    {
        Watchdog watchdog(neverReads->fd);
        std::string lines;
        for (size_t i = 0; i < answers; ++i) {
            lines += "scenegraph\n";
        }
        neverReads->send(lines);
        const auto dropped = [] {
            std::lock_guard<std::mutex> lock(logMutex());
            return std::any_of(logged().begin(), logged().end(),
                               [](const std::string& line) { return line.find("dropped") != std::string::npos; });
        };
        EXPECT_TRUE(turnUntil(dropped));
        EXPECT_FALSE(watchdog.stop()) << "the frames waited for the client";
    }
    EXPECT_TRUE(neverReads->readUntilClosed());
    EXPECT_LT(neverReads->text.size(), answers * tree.size());
    EXPECT_EQ(other->ask("version", kVersion), kVersion);
}

TEST_F(ConsoleTransportTest, StoppingReturnsPromptlyWhileACommandWaitsForData)
{
    // The stalled read may wait as long as a token: far longer here than the bound below, so
    // only a stop that cuts the wait short passes, however slow the machine.
    ASSERT_TRUE(relisten(60.0f));
    std::unique_ptr<Client> client = admitted();
    // An upload whose data never comes: the worker waits inside the command.
    client->send("upload stalled.bin QUJ");
    usleep(50000);
    const auto start = std::chrono::steady_clock::now();
    console->stop();
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
    EXPECT_FALSE(console->isListening());
    EXPECT_TRUE(client->readUntilClosed());
}

using ConsoleTransportDeathTest = ConsoleTransportTest;

TEST_F(ConsoleTransportDeathTest, DirectorEndEndsTheProcessWithStatusZero)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            std::unique_ptr<Client> client = admitted();
            client->send("director stop\ndirector end\n");
            frames(200);
            std::fprintf(stderr, "not ended\n");
            std::exit(3);
        },
        ::testing::ExitedWithCode(0), ::testing::Not(::testing::HasSubstr("not ended")));
}

// The settings: off unless turned on, never without a token, and 127.0.0.1 only.
class ConsoleSettingsTest : public DirectorTest {
protected:
    void SetUp() override
    {
        DirectorTest::SetUp();
        previousSink = getLogConsoleSink();
        setLogConsoleSink(&recordLog);
        std::lock_guard<std::mutex> lock(logMutex());
        logged().clear();
    }
    void TearDown() override
    {
        setLogConsoleSink(previousSink);
        // Empty is unset for the host's settings.
        for (const char* name : {"HOST_CONSOLE", "HOST_CONSOLE_PORT", "HOST_CONSOLE_TOKEN"}) {
            host::setEnvironment(name, "");
        }
        DirectorTest::TearDown();
    }

    // A port nothing listens on now.
    static int freePort()
    {
        const int fd = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address));
        socklen_t length = sizeof(address);
        getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
        close(fd);
        return ntohs(address.sin_port);
    }
    static bool accepts(const char* address, int port)
    {
        const int fd = socket(AF_INET, SOCK_STREAM, 0);
        const bool connected = connectTo(fd, address, port);
        close(fd);
        return connected;
    }
    static std::vector<std::string> lines()
    {
        std::lock_guard<std::mutex> lock(logMutex());
        return logged();
    }

    LogConsoleSink previousSink = nullptr;
};

TEST_F(ConsoleSettingsTest, NothingListensUnlessTurnedOnWithAToken)
{
    const int port = freePort();
    host::setEnvironment("HOST_CONSOLE_PORT", std::to_string(port).c_str());
    host::setEnvironment("HOST_CONSOLE_TOKEN", kToken);
    for (const char* off : {"", "0", "off"}) {
        host::setEnvironment("HOST_CONSOLE", off);
        auto* console = new Console();
        EXPECT_FALSE(console->listenFromSettings()) << off;
        EXPECT_FALSE(console->isListening());
        EXPECT_FALSE(accepts("127.0.0.1", port)) << off;
        console->release();
    }
    EXPECT_TRUE(lines().empty()) << "off is silent";
    if (!Console::hasTransport()) {
        GTEST_SKIP() << "this build has NDEBUG, so its console has no transport to turn on";
    }

    host::setEnvironment("HOST_CONSOLE", "1");
    host::setEnvironment("HOST_CONSOLE_TOKEN", "");
    auto* console = new Console();
    EXPECT_FALSE(console->listenFromSettings());
    EXPECT_FALSE(accepts("127.0.0.1", port));
    ASSERT_EQ(lines().size(), 1u);
    EXPECT_NE(lines()[0].find("HOST_CONSOLE_TOKEN"), std::string::npos) << lines()[0];
    console->release();
}

// A port is decimal digits only, white space around them ignored; anything else is refused with
// one line and nothing listens.
TEST_F(ConsoleSettingsTest, APortSettingThatIsNotAPortIsRefusedWithOneLine)
{
    if (!Console::hasTransport()) {
        GTEST_SKIP() << "this build has NDEBUG, so its console has no transport";
    }
    host::setEnvironment("HOST_CONSOLE", "1");
    host::setEnvironment("HOST_CONSOLE_TOKEN", kToken);
    const int free = freePort();
    const std::string number = std::to_string(free);
    char hex[16];
    std::snprintf(hex, sizeof(hex), "0x%x", free);
    struct Row {
        std::string text;
        bool listens;
    };
    const Row rows[] = {
        {number, true},
        {number + " ", true},
        {" " + number, true},
        {"\t" + number + " \n", true},
        {"0" + number, true},
        {"abc", false},
        {"12abc", false},
        {"-1", false},
        {"65536", false},
        {"80.5", false},
        {hex, false},
        {"1e3", false},
        {"+" + number, false},
        {number + ".0", false},
        {number.substr(0, 2) + " " + number.substr(2), false},
        {" ", false},
        {"99999999999999999999" + number, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE("\"" + row.text + "\"");
        {
            std::lock_guard<std::mutex> lock(logMutex());
            logged().clear();
        }
        host::setEnvironment("HOST_CONSOLE_PORT", row.text);
        auto* console = new Console();
        EXPECT_EQ(console->listenFromSettings(), row.listens);
        EXPECT_EQ(console->isListening(), row.listens);
        ASSERT_EQ(lines().size(), 1u) << testing::PrintToString(lines());
        if (row.listens) {
            EXPECT_EQ(console->getListeningPort(), free);
            EXPECT_EQ(lines()[0], "Console: listening on 127.0.0.1:" + number + "\n");
        } else {
            EXPECT_NE(lines()[0].find("HOST_CONSOLE_PORT"), std::string::npos) << lines()[0];
        }
        console->stop();
        console->release();
    }
}

TEST_F(ConsoleSettingsTest, ListensOnLoopbackOnlyAndNeverShowsTheToken)
{
    if (!Console::hasTransport()) {
        GTEST_SKIP() << "this build has NDEBUG, so its console has no transport";
    }
    host::setEnvironment("HOST_CONSOLE", "1");
    host::setEnvironment("HOST_CONSOLE_PORT", "0");
    host::setEnvironment("HOST_CONSOLE_TOKEN", kToken);
    auto* console = new Console();
    ASSERT_TRUE(console->listenFromSettings());
    const int port = console->getListeningPort();
    ASSERT_GT(port, 0);
    const std::vector<std::string> said = lines();
    ASSERT_EQ(said.size(), 1u);
    EXPECT_EQ(said[0], "Console: listening on 127.0.0.1:" + std::to_string(port) + "\n");
    EXPECT_TRUE(accepts("127.0.0.1", port));

    // Any other address of this machine is not listened on.
    ifaddrs* interfaces = nullptr;
    ASSERT_EQ(getifaddrs(&interfaces), 0);
    for (ifaddrs* entry = interfaces; entry; entry = entry->ifa_next) {
        if (!entry->ifa_addr || entry->ifa_addr->sa_family != AF_INET) {
            continue;
        }
        char text[INET_ADDRSTRLEN] = {};
        inet_ntop(AF_INET, &reinterpret_cast<sockaddr_in*>(entry->ifa_addr)->sin_addr, text, sizeof(text));
        if (std::string(text) != "127.0.0.1") {
            EXPECT_FALSE(accepts(text, port)) << text;
        }
    }
    freeifaddrs(interfaces);

    // A wrong token is refused without showing either token.
    {
        Client client(port);
        client.send("not-the-token\n");
        EXPECT_TRUE(client.readUntilClosed());
        EXPECT_EQ(client.text, kRefused);
    }
    console->stop();
    console->release();
    for (const std::string& line : lines()) {
        EXPECT_EQ(line.find(kToken), std::string::npos) << line;
        EXPECT_EQ(line.find("not-the-token"), std::string::npos) << line;
    }
}
