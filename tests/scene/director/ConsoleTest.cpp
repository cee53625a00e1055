/*
 * Exercises the Console's text helpers, command table, message queue and socket functions. The
 * socket tests use a connected pair of local sockets: the Console works on one end while the test
 * plays the client on the other, all on one thread and without a server. Data that must come late
 * is sent by a SIGALRM handler, which can run while the Console is blocked in a read. That timer
 * and its handler belong to the whole process, so only one LateBytes may be alive at a time. How
 * long commands live is followed through the use count of a token that their callbacks share.
 */
#include "scene/director/Console.h"

#include "platform/FileUtils.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

using namespace kite;

namespace {

// Both ends of a local stream connection: handlers answer on `console`, the test reads `peer`.
class ConsoleSocketTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0); }
    void TearDown() override
    {
        close(fds[0]);
        if (fds[1] >= 0) {
            close(fds[1]);
        }
    }

    // Everything sent to the peer so far.
    std::string received()
    {
        std::string text;
        char buffer[4096];
        ssize_t got = 0;
        // MSG_DONTWAIT makes recv fail once the socket is drained, which ends the loop; a blocking
        // call would hang here, as the console end is still open.
        while ((got = recv(fds[0], buffer, sizeof(buffer), MSG_DONTWAIT)) > 0) {
            text.append(buffer, static_cast<size_t>(got));
        }
        return text;
    }
    void write(const std::string& text) { ASSERT_EQ(::send(fds[0], text.data(), text.size(), 0), ssize_t(text.size())); }

    int peer() const { return fds[0]; }
    int console() const { return fds[1]; }

    int fds[2] = {-1, -1};
};

// SIGALRM brings bytes to a socket later, so that a read finds nothing at first and has to
// wait for them. The alarm first comes after `first` and then every `every` (none when zero),
// interrupting what waits; the bytes are sent on its `sendOn`-th coming.
struct LateBytes {
    // A signal handler is given only the signal number, so everything it needs has to be static.
    static int fd;
    static const char* text;
    static volatile sig_atomic_t comings;
    static sig_atomic_t sendOn;

    static void onAlarm(int)
    {
        // The handler can run between a failed call and the caller's look at errno. Without the
        // restore, the send below could replace the EINTR that the interrupted code has yet to
        // read.
        const int saved = errno;
        // Just one coming sends the bytes; the ones before and after it only interrupt.
        if (++comings == sendOn) {
            ::send(fd, text, std::char_traits<char>::length(text), MSG_NOSIGNAL);
        }
        errno = saved;
    }

    LateBytes(int to, const char* bytes, std::chrono::milliseconds first, std::chrono::milliseconds every,
              int sendOnComing)
    {
        // The statics are filled before the handler is installed and the timer started, so even
        // the first alarm finds them complete.
        fd = to;
        text = bytes;
        comings = 0;
        sendOn = sendOnComing;
        struct sigaction action {};
        action.sa_handler = &LateBytes::onAlarm;
        sigemptyset(&action.sa_mask);
        sigaction(SIGALRM, &action, &_previous); // no SA_RESTART: a waiting call is interrupted
        itimerval timer{};
        // A zero it_value would leave the timer unarmed, so `first` must be above zero. A zero
        // it_interval makes it fire just once.
        timer.it_value = microseconds(first);
        timer.it_interval = microseconds(every);
        setitimer(ITIMER_REAL, &timer, nullptr);
    }
    ~LateBytes()
    {
        const itimerval off{};
        // The timer stops before the earlier handler returns. The other way round, an alarm in
        // between would meet the default action for SIGALRM, which ends the process.
        setitimer(ITIMER_REAL, &off, nullptr);
        sigaction(SIGALRM, &_previous, nullptr);
    }
    // A copy would stop the one timer and put the handler back a second time when destroyed.
    LateBytes(const LateBytes&) = delete;
    LateBytes& operator=(const LateBytes&) = delete;

private:
    static timeval microseconds(std::chrono::milliseconds ms)
    {
        timeval value{};
        value.tv_sec = static_cast<time_t>(ms.count() / 1000);
        // The remainder keeps tv_usec below one million, as the system calls demand: 50 ms becomes
        // 0 s and 50000 us, and 2000 ms becomes 2 s and 0 us.
        value.tv_usec = static_cast<suseconds_t>(ms.count() % 1000 * 1000);
        return value;
    }

    struct sigaction _previous {};
};
int LateBytes::fd = -1;
const char* LateBytes::text = "";
volatile sig_atomic_t LateBytes::comings = 0;
sig_atomic_t LateBytes::sendOn = 0;

// A zero wait does not mean "return at once": for SO_RCVTIMEO it means no time-out at all.
void setReceiveTimeout(int fd, std::chrono::milliseconds wait)
{
    timeval value{};
    value.tv_sec = static_cast<time_t>(wait.count() / 1000);
    value.tv_usec = static_cast<suseconds_t>(wait.count() % 1000 * 1000);
    ASSERT_EQ(setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &value, sizeof(value)), 0);
}

// In milliseconds.
int64_t receiveTimeout(int fd)
{
    timeval value{};
    socklen_t length = sizeof(value);
    EXPECT_EQ(getsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &value, &length), 0);
    return static_cast<int64_t>(value.tv_sec) * 1000 + value.tv_usec / 1000;
}

} // namespace

TEST(ConsoleTextTest, SplitsAndReadsFloatsAsStringStreamsDo)
{
    struct Split {
        const char* text;
        std::vector<std::string> pieces;
    };
    // Blanks at the front or in the middle yield empty pieces, but one at the very end does not,
    // and an empty text yields no piece at all.
    const Split splits[] = {
        {"tap 10 20", {"tap", "10", "20"}},
        {"a  b", {"a", "", "b"}},
        {"a b ", {"a", "b"}},
        {"", {}},
        {" a", {"", "a"}},
    };
    for (const Split& split : splits) {
        EXPECT_EQ(Console::splitText(split.text, ' '), split.pieces) << '"' << split.text << '"';
    }

    struct Float {
        const char* text;
        bool isFloat;
    };
    // The whole text has to be the number: blanks on either side or trailing letters rule it out.
    const Float floats[] = {
        {"12", true}, {"-1.5", true}, {"1e3", true}, {" 12", false}, {"12 ", false},
        {"12a", false}, {"", false}, {"abc", false},
    };
    for (const Float& f : floats) {
        EXPECT_EQ(Console::isFloatText(f.text), f.isFloat) << '"' << f.text << '"';
    }
}

// A replaced command goes with its sub-commands; a copy owns sub-commands of its own.
TEST(ConsoleCommandTest, ReplacingACommandFreesTheOldOneWithItsSubCommands)
{
    // Each command that holds a copy of the callback adds one to the token's use count, so the
    // count tells how many such commands are alive.
    auto token = std::make_shared<int>(0);
    const Console::Command::Callback holds = [token](int, const std::string&) {};
    Console::Command old("probe", "old help", holds);
    old.addSubCommand(Console::Command("sub", "sub help", holds));
    Console::Command nested("deep", "deep help", holds);
    nested.addSubCommand(Console::Command("deeper", "deeper help", holds));
    old.addSubCommand(nested);

    Console::Command copy(old);
    ASSERT_NE(copy.getSubCommand("deep"), nullptr);
    EXPECT_NE(copy.getSubCommand("deep"), old.getSubCommand("deep"));
    ASSERT_NE(copy.getSubCommand("deep")->getSubCommand("deeper"), nullptr);
    const Console::Command& alias = copy;
    // A self-assignment through a reference; an assignment that freed its own sub-commands before
    // copying them would lose "sub" here.
    copy = alias;
    EXPECT_NE(copy.getSubCommand("sub"), nullptr) << "assigning a command to itself keeps it";

    auto* console = new Console();
    // Taken once `old` and `copy` exist, so any later change comes from what the console holds.
    const long before = token.use_count();
    console->addCommand(old);
    // The four are probe, sub, deep and deeper, each copied with its own callback.
    EXPECT_EQ(token.use_count(), before + 4) << "the table holds a deep copy";
    // The new command has no callback, so it adds nothing to the count and the drop back to
    // `before` is due to the old ones alone.
    console->addCommand(Console::Command("probe", "new help"));
    EXPECT_EQ(token.use_count(), before) << "the old command and its sub-commands are freed";
    EXPECT_EQ(console->getCommand("probe")->getHelp(), "new help");
    EXPECT_TRUE(console->getCommand("probe")->getSubCommands().empty());

    console->addSubCommand("probe", Console::Command("x", "first", holds));
    // The same name again replaces the first sub-command, whose reference to the token goes with
    // it.
    console->addSubCommand("probe", Console::Command("x", "second"));
    EXPECT_EQ(token.use_count(), before);
    EXPECT_EQ(console->getCommand("probe")->getSubCommand("x")->getHelp(), "second");
    // An unknown parent is not created on the way; the sub-command is dropped and its token
    // reference with it.
    console->addSubCommand("absent", Console::Command("x", "ignored", holds));
    EXPECT_EQ(console->getCommand("absent"), nullptr);
    EXPECT_EQ(token.use_count(), before);
    console->release();
}

TEST(ConsoleLogTest, QueuesWhileForwardingAndDropsTheOldestPastTheBound)
{
    auto* console = new Console();
    console->log("before\n");
    EXPECT_TRUE(console->getDebugMessages().empty());
    console->setForwardDebugMessages(true);
    for (size_t i = 0; i < Console::MAX_DEBUG_MESSAGES + 5; ++i) {
        console->log(("line " + std::to_string(i) + "\n").c_str());
    }
    const std::vector<std::string> lines = console->getDebugMessages();
    ASSERT_EQ(lines.size(), Console::MAX_DEBUG_MESSAGES);
    EXPECT_EQ(lines.front(), "line 5\n");
    EXPECT_EQ(lines.back(), "line " + std::to_string(Console::MAX_DEBUG_MESSAGES + 4) + "\n");
    console->release();
}

TEST(ConsoleTransportBuildTest, OnlyBuildsWithoutNDEBUGHaveATransport)
{
#ifdef NDEBUG
    // The expectation follows this test's own NDEBUG, so the test and the Console must be built
    // with the same setting.
    EXPECT_FALSE(Console::hasTransport());
#else
    EXPECT_TRUE(Console::hasTransport());
#endif
}

TEST_F(ConsoleSocketTest, SendsInChunksButRefusesThePromptItself)
{
    // Refusal is reported as 0 bytes sent, not as an error, and nothing reaches the peer.
    EXPECT_EQ(Console::sendToClient(console(), Console::PROMPT, 2), 0);
    EXPECT_EQ(received(), "");
    const std::string big(1300, 'x');
    EXPECT_EQ(Console::sendToClient(console(), big.data(), big.size()), 1300);
    EXPECT_EQ(Console::sendToClient(console(), big.data(), 0), 0);
    EXPECT_EQ(received(), big);

    // A peer that has gone: the send fails, and the process is not killed by SIGPIPE.
    close(fds[0]);
    // The closed descriptor is replaced by a fresh, unconnected socket, so that TearDown closes
    // something that is open and not the same number twice.
    fds[0] = socket(AF_UNIX, SOCK_STREAM, 0);
    EXPECT_LT(Console::sendToClient(console(), "gone\n", 5), 0);
    EXPECT_LT(Console::printToClient(console(), "%s\n", "gone"), 0);
}

TEST_F(ConsoleSocketTest, ReadsALineAByteAtATime)
{
    char buffer[8];
    bool more = true;
    write("ab\ncdefghij");
    // The count leaves out the newline although it is stored: 2 is returned while the buffer holds
    // 3 bytes.
    EXPECT_EQ(Console::readLineBytes(console(), buffer, sizeof(buffer), &more), 2);
    EXPECT_FALSE(more);
    EXPECT_EQ(std::string(buffer, 3), "ab\n") << "the newline is stored";
    // The limit of 4 is reached before any newline, so `more` tells the caller that the line goes
    // on.
    EXPECT_EQ(Console::readLineBytes(console(), buffer, 4, &more), 4);
    EXPECT_TRUE(more);
    EXPECT_EQ(std::string(buffer, 4), "cdef");
    shutdown(fds[0], SHUT_WR);
    // The bytes "ghij" were still waiting, but the stream ends before a newline or the limit is
    // reached, and then the result is 0 and not 4.
    EXPECT_EQ(Console::readLineBytes(console(), buffer, sizeof(buffer), &more), 0) << "the stream ended";
    EXPECT_FALSE(more);
}

// One recv a byte, on the socket as the caller set it up. Should a read wait for ever, a late
// newline ends it after two seconds, and the row fails instead of hanging.
TEST_F(ConsoleSocketTest, ALineReadTakesTheSocketAsItIsAndCountsAnInterruptedCallAsARead)
{
    using std::chrono::milliseconds;
    // In the last row the limit is 1 and the interrupted call uses it up: the result is 1 with
    // `more` set, though no byte has come. The first two rows end with -1 because recv itself
    // gives up.
    const struct {
        const char* name;
        std::function<void(int fd)> setUp;
        size_t maximum;
        ssize_t result;
        bool more;
        milliseconds interruptEvery; // zero: only the late newline comes
    } rows[] = {
        {"a non-blocking socket with nothing to read", [](int fd) { fcntl(fd, F_SETFL, O_NONBLOCK); }, 8, -1, false,
         milliseconds(0)},
        {"the caller's own receive time-out passes", [](int fd) { setReceiveTimeout(fd, milliseconds(50)); }, 8, -1,
         false, milliseconds(0)},
        {"an interrupted call", [](int) {}, 1, 1, true, milliseconds(20)},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        int pair[2] = {-1, -1};
        ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
        row.setUp(pair[1]);
        const int64_t before = receiveTimeout(pair[1]);
        char buffer[8] = {};
        // Starts as the opposite of what is expected, so the check fails unless the call sets it.
        bool more = !row.more;
        ssize_t got = 0;
        {
            const bool interrupting = row.interruptEvery.count() > 0;
            // When interrupting, alarms come every 20 ms and the newline goes out on number 2000 /
            // 20 = 100, after two seconds. Otherwise a single alarm at 2000 ms sends it.
            LateBytes late(pair[0], "\n", interrupting ? row.interruptEvery : milliseconds(2000), row.interruptEvery,
                           interrupting ? static_cast<int>(2000 / row.interruptEvery.count()) : 1);
            got = Console::readLineBytes(pair[1], buffer, row.maximum, &more);
        }
        EXPECT_EQ(got, row.result);
        EXPECT_EQ(more, row.more);
        EXPECT_EQ(receiveTimeout(pair[1]), before) << "the socket's time-out is the caller's";
        // The timer ended with the block above, so no alarm can send to a descriptor that is
        // closed or already reused.
        close(pair[0]);
        close(pair[1]);
    }
}

// An upload whose data comes late waits for it within its own bound (long here), takes nothing
// past its line, and leaves the caller's socket as it was.
TEST_F(ConsoleSocketTest, AnUploadWaitsForItsDataWithoutChangingTheSocket)
{
    namespace fs = std::filesystem;
    const char* base = std::getenv("KITE_TEST_TMP");
    // The process id keeps test runs going on side by side out of each other's directory;
    // leftovers under the same id are removed first.
    const fs::path dir = fs::path(base && *base ? base : "/tmp") / ("console-upload-" + std::to_string(getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    FileUtils* files = FileUtils::getInstance();
    // The writable path is state of the FileUtils singleton, so it is put back at the end for
    // later tests.
    const std::string previous = files->getWritablePath();
    files->setWritablePath(dir.string() + "/");

    auto* console = new Console();
    // The caller's own time-out, set to a value that is easy to recognise: it has to read 30000 ms
    // again after the upload.
    setReceiveTimeout(this->console(), std::chrono::seconds(30));
    // The file name and the first three characters of the data; the fourth, "D", follows after 50
    // ms. The file holds "ABC" only if the handler waits and joins both parts.
    write("up.bin QUJ");
    {
        LateBytes late(peer(), "D\nversion\n", std::chrono::milliseconds(50), std::chrono::milliseconds(0), 1);
        // The handler is called directly, without dispatchLine, and reads the name and the data
        // from the socket by itself.
        console->getCommand("upload")->getCallback()(this->console(), std::string());
    }
    EXPECT_EQ(receiveTimeout(this->console()), 30000);
    char rest[16] = {};
    // The next command's 8 bytes are still in the socket, which shows that the upload stopped at
    // its own newline. The buffer is zeroed, so the text is terminated.
    EXPECT_EQ(recv(this->console(), rest, sizeof(rest), MSG_DONTWAIT), 8);
    EXPECT_EQ(std::string(rest), "version\n");
    std::ifstream uploaded(dir / "up.bin", std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(uploaded), {}), "ABC");
    EXPECT_EQ(received(), "");
    console->release();
    files->setWritablePath(previous);
    fs::remove_all(dir);
}

TEST_F(ConsoleSocketTest, ListsCommandsWithAlignedHelpAndSkipsThoseWithout)
{
    // The gap after a name shrinks with its length: three tabs after 2 characters, one after 16
    // and none after 24, which lines the help up at column 24 with tab stops of 8.
    Console::Command::Table table;
    table["ab"] = std::make_unique<Console::Command>("ab", "short name");
    table["abcdefghijklmnop"] = std::make_unique<Console::Command>("abcdefghijklmnop", "sixteen");
    table["abcdefghijklmnopqrstuvwx"] = std::make_unique<Console::Command>("abcdefghijklmnopqrstuvwx", "long");
    table[""] = std::make_unique<Console::Command>("", "");
    Console::sendCommandList(console(), table, "Title:\n");
    const std::string text = received();
    EXPECT_EQ(text.rfind("Title:\n", 0), 0u);
    EXPECT_NE(text.find("\tab\t\t\tshort name\n"), std::string::npos);
    EXPECT_NE(text.find("\tabcdefghijklmnop\tsixteen\n"), std::string::npos);
    EXPECT_NE(text.find("\tabcdefghijklmnopqrstuvwxlong\n"), std::string::npos);
    // The searches above show that each line is there; the equal total length shows that nothing
    // else is.
    EXPECT_EQ(text.size(), std::string("Title:\n\tab\t\t\tshort name\n\tabcdefghijklmnop\tsixteen\n"
                                       "\tabcdefghijklmnopqrstuvwxlong\n")
                               .size())
        << "the command without help is not listed";
}

// The text each handler is given, and which handler a line reaches.
TEST_F(ConsoleSocketTest, DispatchesToCommandsAndSubCommandsWithTheirTexts)
{
    auto* console = new Console();
    std::vector<std::string> calls;
    // Builds a callback that notes the handler's name and its argument text. It refers to `calls`,
    // so the list has to outlive every command that may still be run.
    const auto record = [&calls](const char* who) {
        return [&calls, who](int, const std::string& args) { calls.push_back(std::string(who) + "(" + args + ")"); };
    };
    Console::Command probe("probe", "probe help", record("own"));
    // A sub-command with an empty name takes the line that has no arguments; without it, "probe"
    // alone would not reach "empty".
    probe.addSubCommand(Console::Command("", "", record("empty")));
    probe.addSubCommand(Console::Command("on", "switch on", record("on")));
    console->addCommand(probe);
    Console::Command bare("bare", "bare help");
    bare.addSubCommand(Console::Command("go", "go help", record("go")));
    console->addCommand(bare);

    struct Row {
        const char* line;
        const char* call;
        const char* answer;
    };
    // A matching first word picks the sub-command, which gets the text with its own name still in
    // front, as in "on now". Other arguments go to the command's own handler without their leading
    // blanks. A command with neither, such as "bare" alone, answers with its help.
    const Row rows[] = {
        {"probe", "empty()", ""},
        {"probe on", "on(on)", ""},
        {"probe on now", "on(on now)", ""},
        {"probe 640 960 1", "own(640 960 1)", ""},
        {"probe   spaced", "own(spaced)", ""},
        {"probe -h", nullptr, "\nprobe help\n\ton\t\t\tswitch on\n"},
        {"bare go", "go(go)", ""},
        {"bare", nullptr, "\nbare help\n\tgo\t\t\tgo help\n"},
        {"bare help", nullptr, "\nbare help\n\tgo\t\t\tgo help\n"},
        {"nosuch thing", nullptr, "Unknown command nosuch. Type 'help' for options\n"},
        {"upload", nullptr, "upload: invalid file name!\n"},
        {"", nullptr, ""},
    };
    for (const Row& row : rows) {
        calls.clear();
        console->dispatchLine(this->console(), row.line);
        if (row.call) {
            ASSERT_EQ(calls.size(), 1u) << row.line;
            EXPECT_EQ(calls[0], row.call) << row.line;
        } else {
            EXPECT_TRUE(calls.empty()) << row.line;
        }
        // received() also drains the socket, so the next row starts without leftovers.
        EXPECT_EQ(received(), row.answer) << row.line;
    }
    console->release();
}
