#include "host/main/AppMain.h"

#include "host/app/AppSettings.h"
#include "host/app/RunLoop.h"
#include "host/display/WindowSystem.h"
#include "host/main/AppScript.h"

#include <signal.h>

#include <string>

namespace host::app {

namespace {

void onFileSizeLimit(int) {}

} // namespace

void setUpProcessSignals()
{
    // A write past the process's file-size limit raises SIGXFSZ, which by default kills the game;
    // caught, the write fails with EFBIG and is reported as a failed write (the store, the file
    // writers). Caught and not ignored: exec resets a caught signal to its default, so every child
    // (Xvfb, the web engine's processes) starts as processes do, where an ignored one would be
    // inherited. A disposition the process was started with or given already is left as it is.
    struct sigaction current {};
    if (::sigaction(SIGXFSZ, nullptr, &current) != 0 || (current.sa_flags & SA_SIGINFO) ||
        current.sa_handler != SIG_DFL) {
        return;
    }
    struct sigaction caught {};
    caught.sa_handler = onFileSizeLimit;
    caught.sa_flags = SA_RESTART;
    sigemptyset(&caught.sa_mask);
    ::sigaction(SIGXFSZ, &caught, nullptr);
}

int main(int argc, char** argv, const std::function<Delegate*()>& makeDelegate)
{
    (void)argc;
    (void)argv;
    // Before anything writes a file or starts a process.
    setUpProcessSignals();
    if (!ui::initVideo()) {
        return 1;
    }
    launch(makeDelegate ? makeDelegate() : nullptr);
    const std::string script = setting("HOST_SCRIPT");
    if (!script.empty() && !test::runScript(script)) {
        return 1;
    }
    const double quitAfter = settingNumber("HOST_QUIT_AFTER", 0);
    if (quitAfter > 0) {
        dispatchMainAfter(quitAfter - secondsSinceLaunch(), [] { quit(); });
    }
    RunLoop::main().run();
    quit();
}

} // namespace host::app
