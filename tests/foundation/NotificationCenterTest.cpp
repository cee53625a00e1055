/*
 * Covers the rules by which the notification centre delivers: one registration per target, name
 * and sender, exact names, filtering by sender, and changes made while a post is under way.
 * Listeners append what they receive to one list, so a single comparison checks receivers, senders
 * and order. Tests register through the fixture's observe(), which keeps the record that
 * TearDown() works from.
 */
#include "foundation/AutoreleasePool.h"
#include "foundation/NotificationCenter.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

using namespace kite;

namespace {

// Senders are compared by address and never looked into, which the test with a made-up pointer
// depends on.
struct Call {
    std::string who;
    Ref* sender;
    bool operator==(const Call& o) const { return who == o.who && sender == o.sender; }
};

// Lets GoogleTest print a failed comparison as who@address. It has to share the namespace of Call
// to be found by argument-dependent lookup.
std::ostream& operator<<(std::ostream& os, const Call& c)
{
    return os << c.who << "@" << c.sender;
}

class Listener : public Ref {
public:
    Listener(std::vector<Call>* calls, std::string who) : _calls(calls), _who(std::move(who)) {}
    void onNotification(Ref* sender)
    {
        // Recorded before the hook runs, so the call is listed whatever the hook changes. The list
        // pointer is null in the two sender objects, so those must not be registered as targets.
        _calls->push_back({_who, sender});
        if (onCall) {
            onCall();
        }
    }
    std::function<void()> onCall;

private:
    std::vector<Call>* _calls;
    std::string _who;
};

// The centre lives for the whole run, so each test takes back what it registered.
class NotificationCenterTest : public testing::Test {
protected:
    void observe(Listener& target, const std::string& name, Ref* sender = nullptr)
    {
        center->addObserver(&target, KITE_CALLFUNCO_SELECTOR(Listener::onNotification), name, sender);
        // Added even when the registration was a duplicate. A removal takes out one registration
        // at a time, so there must be at least as many entries here as registrations.
        registered.push_back({&target, name});
    }
    void TearDown() override
    {
        // Each observe() registered at most one observer; removing an absent one does nothing.
        for (auto& r : registered) {
            center->removeObserver(r.first, r.second);
        }
        PoolManager::getInstance()->getCurrentPool()->clear();
    }

    __NotificationCenter* center = __NotificationCenter::getInstance();
    std::vector<std::pair<Ref*, std::string>> registered;
    // Declared ahead of the listeners that hold its address, so it is built before them and
    // destroyed after them.
    std::vector<Call> calls;
    Listener first{&calls, "first"};
    Listener second{&calls, "second"};
    Listener third{&calls, "third"};
    Listener senderA{nullptr, "A"};
    Listener senderB{nullptr, "B"};
};

} // namespace

TEST_F(NotificationCenterTest, OneRegistrationPerTargetNameAndSender)
{
    EXPECT_EQ(__NotificationCenter::getInstance(), center);
    observe(first, "coins");
    observe(first, "coins");
    center->postNotification("coins");
    EXPECT_EQ(calls, (std::vector<Call>{{"first", nullptr}}));

    calls.clear();
    // Another sender makes this a second registration. A post from A matches both it and the one
    // open to any sender, so `first` is called twice.
    observe(first, "coins", &senderA);
    EXPECT_TRUE(center->observerExisted(&first, "coins", &senderA));
    EXPECT_FALSE(center->observerExisted(&first, "coins", &senderB));
    center->postNotification("coins", &senderA);
    EXPECT_EQ(calls, (std::vector<Call>{{"first", &senderA}, {"first", &senderA}}));
}

TEST_F(NotificationCenterTest, SenderFilter)
{
    observe(first, "n");             // any sender
    observe(second, "n", &senderA);  // A only, or posts without a sender
    observe(third, "n", &senderB);

    center->postNotification("n", &senderA);
    EXPECT_EQ(calls, (std::vector<Call>{{"first", &senderA}, {"second", &senderA}}));

    calls.clear();
    center->postNotification("n");
    // Without a sender, an observer registered with one is handed its own.
    EXPECT_EQ(calls, (std::vector<Call>{{"first", nullptr}, {"second", &senderA}, {"third", &senderB}}));
}

TEST_F(NotificationCenterTest, NamesMatchExactly)
{
    observe(first, "Coins");
    center->postNotification("coins");
    center->postNotification("Coin");
    center->postNotification("nobody listens");
    EXPECT_TRUE(calls.empty());
}

TEST_F(NotificationCenterTest, AnIntegerCarriedAsTheSenderIsPassedThrough)
{
    observe(first, "progress");
    // A number in the place of a pointer: no object lies at that address, so the centre must
    // neither retain nor dereference the sender.
    auto* carried = reinterpret_cast<Ref*>(static_cast<intptr_t>(-1));
    center->postNotification("progress", carried);
    EXPECT_EQ(calls, (std::vector<Call>{{"first", carried}}));
}

TEST_F(NotificationCenterTest, ChangesDuringAPostApplyFromTheNextPost)
{
    observe(first, "n");
    observe(second, "n");
    // Runs in the middle of the post and removes the very observer being called, removes the next
    // in line and adds a new one.
    first.onCall = [&] {
        center->removeObserver(&first, "n");
        center->removeObserver(&second, "n");
        observe(third, "n");
    };
    center->postNotification("n");
    // second was removed but still in this post's snapshot; third came too late.
    EXPECT_EQ(calls, (std::vector<Call>{{"first", nullptr}, {"second", nullptr}}));

    calls.clear();
    first.onCall = nullptr;
    center->postNotification("n");
    EXPECT_EQ(calls, (std::vector<Call>{{"third", nullptr}}));
}

TEST_F(NotificationCenterTest, RemoveTakesOnlyTheFirstRegistration)
{
    observe(first, "n", &senderA);
    observe(first, "n", &senderB);
    observe(first, "other");
    // The call names no sender, so the earliest registration under this target and name goes, here
    // the one for A. The one for B and the one under the other name stay.
    center->removeObserver(&first, "n");
    EXPECT_FALSE(center->observerExisted(&first, "n", &senderA));
    EXPECT_TRUE(center->observerExisted(&first, "n", &senderB));
    EXPECT_TRUE(center->observerExisted(&first, "other", nullptr));

    center->removeObserver(&second, "n"); // never registered: nothing
    center->postNotification("n", &senderB);
    EXPECT_EQ(calls, (std::vector<Call>{{"first", &senderB}}));
}

TEST_F(NotificationCenterTest, ObserverWithoutTargetIsSkipped)
{
    // Built directly and not through the centre, so the test owns it and releases it itself. With
    // no target there is no object to call the selector on, and performSelector() has to return
    // without doing so.
    NotificationObserver* observer =
        new NotificationObserver(nullptr, KITE_CALLFUNCO_SELECTOR(Listener::onNotification), "n", nullptr);
    observer->performSelector(&senderA);
    observer->release();
    EXPECT_TRUE(calls.empty());
}
