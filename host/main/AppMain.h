#pragma once

#include "host/app/App.h"

#include <functional>

namespace host::app {

// The application main: video set-up, the delegate built by `makeDelegate`, launch
// (inactive during didFinishLaunching), activation, the run loop, and on quit the terminate
// sequence and exit(0). Runs take HOST_SCRIPT, HOST_QUIT_AFTER (seconds) and
// HOST_QUIT_AFTER_FRAMES (presented frames).
int main(int argc, char** argv, const std::function<Delegate*()>& makeDelegate);

} // namespace host::app
