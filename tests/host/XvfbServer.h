#pragma once

#include "host/display/Xvfb.h"

#include <cstdlib>
#include <string>

// A private X server for one test: the window path, as a desktop would run it. It sets DISPLAY
// for this process while it runs.
class XvfbServer {
public:
    XvfbServer()
    {
        if (_server.start("640x800", false)) {
            setenv("DISPLAY", _server.display().c_str(), 1);
        }
    }

    bool running() const { return _server.running(); }
    const std::string& display() const { return _server.display(); }

private:
    host::Xvfb _server;
};
