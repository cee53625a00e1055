#pragma once

#include "host/display/View.h"

#include <cstdint>
#include <string>

// Test control of the host, in process or from a script file (HOST_SCRIPT).
namespace host::test {

// Queues a finger event (drawable pixels, origin top left) for the run loop's next pass.
void touch(ui::Phase phase, intptr_t identity, double xPx, double yPx);
// "resign", "activate", "background", "foreground" or "quit"; false for another word.
bool lifecycle(const std::string& event);
// Turns the main run loop until the host clock has moved by `seconds`.
void advance(double seconds);

// Script lines: "at <t> <command>", t in host-clock seconds since launch; "after <s> <command>",
// s seconds after the line above has run; "after \"<regex>\" [+<s>] <command>", (s seconds) after
// the first record line that the expression finds (see watchRecord) written once the line above
// has run. Blank lines and lines starting with '#' are skipped. Commands:
//   tap X Y | touch down|move|up|cancel ID X Y      (drawable pixels)
//   resign | activate | background | foreground | quit
//   screenshot FILE.png | screenshot "FILE.png"      (quoted: a path with spaces)
//   key text "..." | key backspace | key return
//   key back                                        (the back key, code 6, to the engine)
//   key compose "..."                               (marked text; "" ends the composition)
//   interruption begin|end                          (the audio session's)
//   ads show interstitial|rewarded PLACEMENT | ads close | ads reward | ads banner-fail |
//   ads rewarded-available 0|1                      (the ad-mediation service's test ads)
//   alert tap I                                     (the visible alert's button I)
//   kill                                            (SIGKILL: no exit handlers, nothing flushed)
// Every line is checked first; a bad line fails the whole script with a log line naming it.
bool runScript(const std::string& path);
bool runScriptText(const std::string& text);

} // namespace host::test
