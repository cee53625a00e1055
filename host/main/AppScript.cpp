/*
 * Turns a text script into timed actions on the running host. The text is first parsed in full
 * into a list of steps, each holding its trigger and a command with its arguments already bound,
 * and a bad line returns before anything is scheduled. Lines with absolute times then go to the
 * main run loop, while a relative line waits until the line above it has run and armed it. The
 * scheduled closures share the list through a shared_ptr, which keeps it alive after runScriptText
 * returns.
 */
#include "host/main/AppScript.h"

#include "host/app/App.h"
#include "host/app/AppDiagnostics.h"
#include "host/app/Log.h"
#include "host/app/RunLoop.h"
#include "host/display/AlertView.h"
#include "host/display/GLContext.h"
#include "host/media/AudioSession.h"
#include "host/services/AdMediation.h"

#include <csignal>
#include <fstream>
#include <functional>
#include <memory>
#include <regex>
#include <sstream>
#include <vector>

#include <unistd.h>

namespace host::test {

namespace {

// Seconds between the down and the up of one tap.
constexpr double kTapLength = 0.05;

// Declared ahead of its definition because parseAfter needs it.
bool parseQuoted(std::istringstream& in, std::string* out);

struct Step {
    enum class Kind { At, AfterDelay, AfterRecord };
    Kind kind = Kind::At;
    double seconds = 0; // At: the host-clock time; the others: the delay
    std::string pattern; // AfterRecord
    std::function<void()> run;
};
using Steps = std::vector<Step>;

// Arms the `after` line at `index`, if that is one: it runs its command, then arms the line
// after it.
void arm(const std::shared_ptr<Steps>& steps, size_t index)
{
    // The end of the list ends the chain. An `at` line has its own timer from runScriptText, so
    // arming it here too would run it twice.
    if (index >= steps->size() || (*steps)[index].kind == Step::Kind::At) {
        return;
    }
    const Step& step = (*steps)[index];
    // The next line is armed only once this command has returned, so its delay counts from there:
    // after "at 2", lines "after 3" and "after 1" run at about 5 and 6 seconds.
    auto fire = [steps, index] {
        (*steps)[index].run();
        arm(steps, index + 1);
    };
    if (step.kind == Step::Kind::AfterDelay) {
        dispatchMainAfter(step.seconds, fire);
        return;
    }
    // The delay starts when the record is seen, not when the watch is set. Without "+S" it is 0
    // and still goes through dispatchMainAfter.
    const double delay = step.seconds;
    watchRecord(step.pattern, [delay, fire] { dispatchMainAfter(delay, fire); });
}

// "after "RE" [+S] COMMAND" or "after S COMMAND"
bool parseAfter(std::istringstream& in, Step* step)
{
    in >> std::ws;
    // A quote starts a pattern; whatever else stands here must read as a number, so an empty rest
    // of the line fails below.
    if (in.peek() != '"') {
        step->kind = Step::Kind::AfterDelay;
        return static_cast<bool>(in >> step->seconds) && step->seconds >= 0;
    }
    step->kind = Step::Kind::AfterRecord;
    if (!parseQuoted(in, &step->pattern)) {
        return false;
    }
    // Compiled only to test it: a malformed expression throws here and fails the line while
    // nothing is scheduled yet.
    try {
        std::regex check(step->pattern, std::regex::ECMAScript);
    } catch (const std::regex_error&) {
        return false;
    }
    in >> std::ws;
    // The delay is optional; without the plus sign the seconds stay 0 and the next word is left
    // for parseCommand.
    if (in.peek() == '+') {
        in.get();
        return static_cast<bool>(in >> step->seconds) && step->seconds >= 0;
    }
    return true;
}

// Leaves *phase untouched when the word is unknown.
bool parsePhase(const std::string& word, ui::Phase* phase)
{
    static const std::pair<const char*, ui::Phase> phases[] = {
        {"down", ui::Phase::Began}, {"move", ui::Phase::Moved},
        {"up", ui::Phase::Ended}, {"cancel", ui::Phase::Cancelled}};
    for (const auto& [name, value] : phases) {
        if (word == name) {
            *phase = value;
            return true;
        }
    }
    return false;
}

// Takes the text up to the next quote, spaces included. There is no escape, so the text cannot
// hold a quote itself; "" gives an empty string and succeeds.
bool parseQuoted(std::istringstream& in, std::string* out)
{
    in >> std::ws;
    if (in.get() != '"') {
        return false;
    }
    std::getline(in, *out, '"');
    return !in.fail() && !in.eof(); // eof: no closing quote
}

// Keep these words in step with lifecycle(): the command built from them drops its result, so a
// word known only here would pass the check and then do nothing.
bool isLifecycleWord(const std::string& word)
{
    return word == "resign" || word == "activate" || word == "background" || word == "foreground"
        || word == "quit";
}

// ads show interstitial|rewarded P | ads close | ads reward | ads banner-fail |
// ads rewarded-available 0|1
bool parseAds(std::istringstream& in, std::function<void()>* run)
{
    std::string what;
    in >> what;
    if (what == "show") {
        std::string kind;
        std::string placement;
        if (!(in >> kind >> placement) || (kind != "interstitial" && kind != "rewarded")) {
            return false;
        }
        *run = [kind, placement] { ads::test::show(kind, placement); };
    } else if (what == "close") {
        *run = [] { ads::test::pressClose(); };
    } else if (what == "reward") {
        *run = [] { ads::test::sendReward(); };
    } else if (what == "banner-fail") {
        *run = [] { ads::test::failNextBanner(); };
    } else if (what == "rewarded-available") {
        std::string flag;
        // Read as text so that only these two spellings pass; "true" or "01" fails the line.
        if (!(in >> flag) || (flag != "0" && flag != "1")) {
            return false;
        }
        *run = [flag] { ads::test::setRewardedAvailable(flag == "1"); };
    } else {
        return false;
    }
    return true;
}

// Checks the arguments now and binds copies of them into *run, which does nothing until its step
// fires. The stream must stand just after the timing part of the line.
bool parseCommand(std::istringstream& in, std::function<void()>* run)
{
    std::string command;
    in >> command;
    // Both halves of a tap carry identity 1, the same finger as a `touch` line with ID 1 would
    // use.
    if (command == "tap") {
        double x = 0;
        double y = 0;
        if (!(in >> x >> y)) {
            return false;
        }
        *run = [x, y] {
            touch(ui::Phase::Began, 1, x, y);
            dispatchMainAfter(kTapLength, [x, y] { touch(ui::Phase::Ended, 1, x, y); });
        };
    } else if (command == "touch") {
        std::string word;
        ui::Phase phase = ui::Phase::Began;
        long long id = 0;
        double x = 0;
        double y = 0;
        if (!(in >> word) || !parsePhase(word, &phase) || !(in >> id >> x >> y)) {
            return false;
        }
        *run = [phase, id, x, y] { touch(phase, static_cast<intptr_t>(id), x, y); };
    } else if (command == "kill") {
        // No exit handlers, nothing flushed: what a killed phone app leaves behind.
        *run = [] { ::kill(::getpid(), SIGKILL); };
    } else if (isLifecycleWord(command)) {
        *run = [command] { lifecycle(command); };
    } else if (command == "screenshot") {
        // A path with spaces comes in quotes.
        std::string file;
        in >> std::ws;
        // A quoted name must be closed and not empty; an unquoted one ends at the first space.
        if (in.peek() == '"' ? !parseQuoted(in, &file) || file.empty() : !(in >> file)) {
            return false;
        }
        *run = [file] { captureFrame(file); };
    } else if (command == "interruption") {
        std::string word;
        if (!(in >> word) || (word != "begin" && word != "end")) {
            return false;
        }
        *run = [word] { audioInterruption(word); };
    } else if (command == "ads") {
        if (!parseAds(in, run)) {
            return false;
        }
    } else if (command == "alert") {
        std::string what;
        int index = -1;
        if (!(in >> what) || what != "tap" || !(in >> index) || index < 0) {
            return false;
        }
        *run = [index] { ui::tapAlertButton(index); };
    } else if (command == "key") {
        std::string what;
        in >> what;
        std::string text;
        // A missing or unclosed string matches no later branch either, so the line is refused at
        // the end of the chain. An empty string is accepted, which `compose` needs to end a
        // composition.
        if (what == "text" && parseQuoted(in, &text)) {
            *run = [text] { ui::deliverText(text); };
        } else if (what == "compose" && parseQuoted(in, &text)) {
            *run = [text] { ui::deliverComposition(text); };
        } else if (what == "backspace") {
            *run = [] { ui::deliverBackspace(); };
        } else if (what == "back") {
            *run = [] { ui::deliverBackKey(); };
        } else if (what == "return") {
            *run = [] { ui::deliverText("\n"); };
        } else {
            return false;
        }
    } else {
        return false;
    }
    // Leftover words fail the line: "tap 10 20 30" is refused, while trailing blanks are not.
    std::string rest;
    return !(in >> rest);
}

} // namespace

void touch(ui::Phase phase, intptr_t identity, double xPx, double yPx)
{
    ui::queueTouch(phase, identity, xPx, yPx);
}

bool lifecycle(const std::string& event)
{
    if (event == "resign") {
        app::resignActive();
    } else if (event == "activate") {
        app::becomeActive();
    } else if (event == "background") {
        app::enterBackground();
    } else if (event == "foreground") {
        app::enterForeground();
    } else if (event == "quit") {
        app::quit();
    } else {
        return false;
    }
    return true;
}

void advance(double seconds)
{
    RunLoop::main().runFor(seconds);
}

bool runScriptText(const std::string& text)
{
    auto steps = std::make_shared<Steps>();
    std::istringstream lines(text);
    std::string line;
    // Skipped lines are counted too, so the logged number is the line's place in the text.
    for (int number = 1; std::getline(lines, line); ++number) {
        std::istringstream in(line);
        std::string word;
        if (!(in >> word) || word[0] == '#') {
            continue;
        }
        Step step{};
        // A first word other than these two leaves `timed` false and fails the line.
        const bool timed = word == "at" ? static_cast<bool>(in >> step.seconds) : word == "after" && parseAfter(in, &step);
        if (!timed || !parseCommand(in, &step.run)) {
            log("host: script line %d not understood: %s", number, line.c_str());
            return false;
        }
        steps->push_back(std::move(step));
    }
    for (size_t i = 0; i < steps->size(); ++i) {
        if ((*steps)[i].kind != Step::Kind::At) {
            continue;
        }
        // Script times count from launch but the timer counts from now: "at 5" scheduled 1.2
        // seconds after launch waits 3.8.
        dispatchMainAfter((*steps)[i].seconds - secondsSinceLaunch(), [steps, i] {
            (*steps)[i].run();
            arm(steps, i + 1);
        });
    }
    // An `after` on the first line has no line above to arm it, so it is armed here; for an `at`
    // line this call does nothing.
    if (!steps->empty()) {
        arm(steps, 0);
    }
    return true;
}

bool runScript(const std::string& path)
{
    std::ifstream file(path);
    if (!file) {
        log("host: cannot read the script %s", path.c_str());
        return false;
    }
    std::stringstream text;
    text << file.rdbuf();
    return runScriptText(text.str());
}

} // namespace host::test
