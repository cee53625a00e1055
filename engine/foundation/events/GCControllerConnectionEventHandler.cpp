/*
 * Relays controller connect and disconnect notifications to two replaceable callbacks through one
 * lazily created instance. observeConnectionAndDisconnection stores the callbacks and subscribes
 * to both notifications; the notification center then calls the matching onController method,
 * which fetches its callback and runs it. A mutex guards the two callback fields.
 */
#include "foundation/events/GCControllerConnectionEventHandler.h"

#include "foundation/NotificationCenter.h"

#include <new>

namespace kite {

const std::string GCControllerConnectionEventHandler::DID_CONNECT_NOTIFICATION = "GCControllerDidConnectNotification";
const std::string GCControllerConnectionEventHandler::DID_DISCONNECT_NOTIFICATION =
    "GCControllerDidDisconnectNotification";

GCControllerConnectionEventHandler* GCControllerConnectionEventHandler::s_instance = nullptr;

GCControllerConnectionEventHandler* GCControllerConnectionEventHandler::getInstance()
{
    if (!s_instance) {
        // s_instance holds the reference that comes with new until destroyInstance releases it.
        s_instance = new (std::nothrow) GCControllerConnectionEventHandler();
    }
    return s_instance;
}

void GCControllerConnectionEventHandler::destroyInstance()
{
    // The pointer is nulled as well, so a later getInstance builds a new handler, which has to be
    // given its callbacks and subscribed again.
    KITE_SAFE_RELEASE_NULL(s_instance);
}

GCControllerConnectionEventHandler::~GCControllerConnectionEventHandler()
{
    // Both subscriptions end here, under the same names they were made with, so the center does
    // not go on notifying a destroyed object.
    auto* center = __NotificationCenter::getInstance();
    center->removeObserver(this, DID_CONNECT_NOTIFICATION);
    center->removeObserver(this, DID_DISCONNECT_NOTIFICATION);
    std::lock_guard<std::mutex> lock(_mutex);
    _connected = nullptr;
    _disconnected = nullptr;
}

void GCControllerConnectionEventHandler::observeConnectionAndDisconnection(const ControllerCallback& connected,
                                                                           const ControllerCallback& disconnected)
{
    // Stored before subscribing, so the first notification already finds its callback. Each setter
    // takes the lock itself and std::mutex is not recursive, so this method must not hold it.
    setConnectionCallback(connected);
    setDisconnectionCallback(disconnected);
    auto* center = __NotificationCenter::getInstance();
    center->addObserver(this, KITE_CALLFUNCO_SELECTOR(GCControllerConnectionEventHandler::onControllerConnected),
                        DID_CONNECT_NOTIFICATION, nullptr);
    center->addObserver(this, KITE_CALLFUNCO_SELECTOR(GCControllerConnectionEventHandler::onControllerDisconnected),
                        DID_DISCONNECT_NOTIFICATION, nullptr);
}

// Called outside the lock, so a callback may replace the callbacks.
void GCControllerConnectionEventHandler::onControllerConnected(Ref* controller)
{
    ControllerCallback callback = getConnectionCallback();
    if (callback) {
        callback(controller);
    }
}

void GCControllerConnectionEventHandler::onControllerDisconnected(Ref* controller)
{
    ControllerCallback callback = getDisconnectionCallback();
    // With no callback set, the notification is dropped.
    if (callback) {
        callback(controller);
    }
}

GCControllerConnectionEventHandler::ControllerCallback GCControllerConnectionEventHandler::getConnectionCallback() const
{
    std::lock_guard<std::mutex> lock(_mutex);
    // The copy is made while the lock is held; a reference would let a setter change the function
    // while the caller is running it.
    return _connected;
}

void GCControllerConnectionEventHandler::setConnectionCallback(const ControllerCallback& callback)
{
    std::lock_guard<std::mutex> lock(_mutex);
    _connected = callback;
}

GCControllerConnectionEventHandler::ControllerCallback
GCControllerConnectionEventHandler::getDisconnectionCallback() const
{
    std::lock_guard<std::mutex> lock(_mutex);
    return _disconnected;
}

void GCControllerConnectionEventHandler::setDisconnectionCallback(const ControllerCallback& callback)
{
    std::lock_guard<std::mutex> lock(_mutex);
    _disconnected = callback;
}

} // namespace kite
