// The `kite` program: the game's application object, built before main, and the process entry,
// which hands control to the platform's application loop with the shell's application
// controller as its delegate.
#include "app/AppController.h"
#include "app/AppDelegate.h"
#include "foundation/AutoreleasePool.h"
#include "host/main/AppMain.h"

namespace {
// Records itself as the application singleton; its destructor ends the audio engine at exit.
AppDelegate s_application;
} // namespace

int main(int argc, char** argv)
{
    // The pool manager owns the scope's pool and ends it with the application object at exit,
    // since the application main quits the process instead of returning.
    auto* scope = new kite::AutoreleasePool("main scope");
    const int result = host::app::main(argc, argv, [] { return new AppController; });
    delete scope;
    return result;
}
