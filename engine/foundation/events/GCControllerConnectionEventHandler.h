#pragma once

#include "foundation/Ref.h"

#include <functional>
#include <mutex>
#include <string>

namespace kite {

// Turns the platform's game-controller connect and disconnect notifications
// into two callbacks. The platform posts them, with the controller as sender,
// through the process-wide notification centre. The callbacks may be read and
// replaced from any thread.
class GCControllerConnectionEventHandler : public Ref {
public:
    using ControllerCallback = std::function<void(Ref* controller)>;

    static const std::string DID_CONNECT_NOTIFICATION;
    static const std::string DID_DISCONNECT_NOTIFICATION;

    static GCControllerConnectionEventHandler* getInstance();
    static void destroyInstance();

    void observeConnectionAndDisconnection(const ControllerCallback& connected,
                                           const ControllerCallback& disconnected);

    void onControllerConnected(Ref* controller);
    void onControllerDisconnected(Ref* controller);

    ControllerCallback getConnectionCallback() const;
    void setConnectionCallback(const ControllerCallback& callback);
    ControllerCallback getDisconnectionCallback() const;
    void setDisconnectionCallback(const ControllerCallback& callback);

private:
    GCControllerConnectionEventHandler() = default;
    ~GCControllerConnectionEventHandler() override;

    static GCControllerConnectionEventHandler* s_instance;

    mutable std::mutex _mutex;
    ControllerCallback _connected;
    ControllerCallback _disconnected;
};

} // namespace kite
