#pragma once

#include "host/app/App.h"

#include <functional>

namespace host::app {

// The application main: video set-up, the delegate built by `makeDelegate`, launch
// (inactive during didFinishLaunching), activation, the run loop, and on quit the terminate
// sequence and exit(0). Runs take HOST_SCRIPT, HOST_QUIT_AFTER (seconds) and
// HOST_QUIT_AFTER_FRAMES (presented frames).
int main(int argc, char** argv, const std::function<Delegate*()>& makeDelegate);

// The signal settings that main makes first, for the whole process: a write past the file-size
// limit fails instead of ending it (SIGXFSZ is caught), and the processes it starts get every
// signal at its default. A test that plays a process's start calls it.
void setUpProcessSignals();

} // namespace host::app
