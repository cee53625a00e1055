#include "host/main/AppMain.h"

#include "host/app/AppSettings.h"
#include "host/app/RunLoop.h"
#include "host/display/WindowSystem.h"
#include "host/main/AppScript.h"

#include <string>

namespace host::app {

int main(int argc, char** argv, const std::function<Delegate*()>& makeDelegate)
{
    (void)argc;
    (void)argv;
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
