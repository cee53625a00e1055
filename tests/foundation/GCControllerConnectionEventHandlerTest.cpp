/*
 * Drives the controller event handler through the notification centre: posts under its connect and
 * disconnect names must arrive at the two callbacks handed to it, in posting order and with the
 * sender as the argument. Handler and centre are both shared instances, so the test ends by
 * destroying the handler and checking that its registration went with it.
 */
#include "foundation/AutoreleasePool.h"
#include "foundation/NotificationCenter.h"
#include "foundation/events/GCControllerConnectionEventHandler.h"

#include <gtest/gtest.h>

#include <vector>

using namespace kite;

namespace {
class Controller : public Ref {};
} // namespace

TEST(GCControllerConnectionEventHandler, NotificationsBecomeCallbacksUntilTheInstanceGoes)
{
    auto* handler = GCControllerConnectionEventHandler::getInstance();
    ASSERT_NE(handler, nullptr);
    EXPECT_EQ(handler, GCControllerConnectionEventHandler::getInstance());

    std::vector<Ref*> connected;
    std::vector<Ref*> disconnected;
    handler->observeConnectionAndDisconnection([&](Ref* c) { connected.push_back(c); },
                                               [&](Ref* c) { disconnected.push_back(c); });
    // Observing twice registers once.
    handler->observeConnectionAndDisconnection([&](Ref* c) { connected.push_back(c); },
                                               [&](Ref* c) { disconnected.push_back(c); });

    // Stack objects are enough: the posts have delivered by the time they return, and the vectors
    // are compared by address only.
    Controller first, second;
    auto* center = __NotificationCenter::getInstance();
    center->postNotification(GCControllerConnectionEventHandler::DID_CONNECT_NOTIFICATION, &first);
    center->postNotification(GCControllerConnectionEventHandler::DID_CONNECT_NOTIFICATION, &second);
    center->postNotification(GCControllerConnectionEventHandler::DID_DISCONNECT_NOTIFICATION, &first);
    EXPECT_EQ(connected, (std::vector<Ref*>{&first, &second}));
    EXPECT_EQ(disconnected, std::vector<Ref*>{&first});
    EXPECT_TRUE(handler->getConnectionCallback());

    // From here on `handler` serves only as an address to look up. The size staying at 2 shows
    // that the further post reached no callback.
    GCControllerConnectionEventHandler::destroyInstance();
    center->postNotification(GCControllerConnectionEventHandler::DID_CONNECT_NOTIFICATION, &first);
    EXPECT_EQ(connected.size(), 2u);
    EXPECT_FALSE(center->observerExisted(handler, GCControllerConnectionEventHandler::DID_CONNECT_NOTIFICATION,
                                         nullptr));
    PoolManager::getInstance()->getCurrentPool()->clear();
}
