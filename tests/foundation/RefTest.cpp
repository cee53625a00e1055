/*
 * Checks reference counting through objects that log their name on destruction, so an expected log
 * shows which objects died and in what order. A new object starts with a count of 1, autorelease
 * leaves one release for the current pool to carry out when drained, and Vector and Map hold a
 * reference of their own to what they store. The pool manager and the script engine manager are
 * shared between tests, so a test that destroys one leaves a new one to be built for those that
 * follow.
 */
#include "foundation/AutoreleasePool.h"
#include "foundation/Map.h"
#include "foundation/Ref.h"
#include "foundation/ScriptSupport.h"
#include "foundation/Vector.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace kite;

namespace {

// Records its own destruction so tests can see exactly when the count reached zero.
class Probe : public Ref {
public:
    // A null log records nothing. Otherwise the vector must outlive the probe, because only its
    // address is kept.
    explicit Probe(std::vector<std::string>* log, std::string name = "")
        : _log(log), _name(std::move(name)) {}
    ~Probe() override
    {
        if (_log) {
            _log->push_back(_name);
        }
    }

    // Autoreleases another object while the pool is being drained.
    Probe* onDestroyAutorelease = nullptr;

private:
    std::vector<std::string>* _log;
    std::string _name;
};

class Chained : public Probe {
public:
    using Probe::Probe;
    // Runs before ~Probe, so the other object enters the pool before this one's name is logged.
    ~Chained() override
    {
        if (onDestroyAutorelease) {
            onDestroyAutorelease->autorelease();
        }
    }
};

void drain()
{
    PoolManager::getInstance()->getCurrentPool()->clear();
}

} // namespace

TEST(Ref, CountAndAutoreleaseLifecycle)
{
    std::vector<std::string> dead;
    auto* lone = new Probe(&dead, "lone");
    EXPECT_EQ(lone->getReferenceCount(), 1u);
    lone->autorelease();
    EXPECT_EQ(lone->getReferenceCount(), 1u);

    auto* kept = new Probe(&dead, "kept");
    kept->autorelease();
    kept->retain();

    drain();
    // Each got one release from the pool: lone went from 1 to 0, kept from 2 to 1.
    EXPECT_EQ(dead, std::vector<std::string>{"lone"});
    EXPECT_EQ(kept->getReferenceCount(), 1u);
    kept->release();
    EXPECT_EQ(dead, (std::vector<std::string>{"lone", "kept"}));
}

TEST(Ref, IdsIncreaseByOne)
{
    auto* a = new Probe(nullptr);
    auto* b = new Probe(nullptr);
    // Holds only if no other Ref is created between the two.
    EXPECT_EQ(b->_ID, a->_ID + 1);
    a->release();
    b->release();
}

TEST(AutoreleasePool, ObjectListedTwiceIsReleasedTwice)
{
    std::vector<std::string> dead;
    auto* obj = new Probe(&dead, "twice");
    // Brings the count to 2 to match the two pool entries; with 1, the second release would hit a
    // destroyed object.
    obj->retain();
    obj->autorelease();
    obj->autorelease();
    drain();
    EXPECT_EQ(dead.size(), 1u);
}

TEST(AutoreleasePool, AutoreleasedDuringDrainWaitsForNextDrain)
{
    std::vector<std::string> dead;
    auto* later = new Probe(&dead, "later");
    auto* first = new Chained(&dead, "first");
    first->onDestroyAutorelease = later;
    first->autorelease();

    drain();
    // Destroying first put later into the pool in mid-drain, where it keeps its count of 1 until
    // the next drain.
    EXPECT_EQ(dead, std::vector<std::string>{"first"});
    drain();
    EXPECT_EQ(dead, (std::vector<std::string>{"first", "later"}));
}

TEST(AutoreleasePool, DestroyingTheManagerReleasesPendingObjects)
{
    std::vector<std::string> dead;
    (new Probe(&dead, "pending"))->autorelease();
    PoolManager::destroyInstance();
    EXPECT_EQ(dead, std::vector<std::string>{"pending"});
    // getInstance builds a new manager with a pool ready, so later tests can go on autoreleasing.
    EXPECT_EQ(PoolManager::getInstance()->getCurrentPool()->getName(), "kite autorelease pool");
}

TEST(Vector, RetainsElementsAndReleasesFrontToBack)
{
    std::vector<std::string> dead;
    auto* a = new Probe(&dead, "a");
    auto* b = new Probe(&dead, "b");
    {
        Vector<Probe*> v;
        v.pushBack(a);
        v.pushBack(b);
        EXPECT_EQ(a->getReferenceCount(), 2u);
        // From here the vector holds the only reference to each probe.
        a->release();
        b->release();
        EXPECT_TRUE(dead.empty());

        Vector<Probe*> copy = v;
        EXPECT_EQ(a->getReferenceCount(), 2u);
        copy.popBack();
        // The copy drops its reference to b, from 2 to 1, while v keeps its own.
        EXPECT_EQ(b->getReferenceCount(), 1u);
    }
    // The copy is destroyed first and takes a from 2 to 1; then v releases a and b in order.
    EXPECT_EQ(dead, (std::vector<std::string>{"a", "b"}));
}

TEST(Vector, ReplaceAndEraseBalanceCounts)
{
    std::vector<std::string> dead;
    auto* a = new Probe(&dead, "a");
    auto* b = new Probe(&dead, "b");
    Vector<Probe*> v;
    v.pushBack(a);
    a->release();
    // The vector's reference was the last one to a, so replacing it destroys a at once.
    v.replace(0, b);
    b->release();
    EXPECT_EQ(dead, std::vector<std::string>{"a"});
    v.eraseObject(b);
    EXPECT_EQ(dead, (std::vector<std::string>{"a", "b"}));
    EXPECT_TRUE(v.empty());
}

TEST(Map, InsertingTheStoredValueKeepsItAlive)
{
    std::vector<std::string> dead;
    auto* a = new Probe(&dead, "a");
    Map<int, Probe*> m;
    m.insert(1, a);
    a->release();
    // The map holds the last reference, so releasing the old value before retaining the new one
    // would destroy a here.
    m.insert(1, a);
    EXPECT_EQ(a->getReferenceCount(), 1u);
    EXPECT_EQ(m.at(1), a);
    EXPECT_EQ(m.at(2), nullptr);
    EXPECT_TRUE(m.erase(1));
    EXPECT_FALSE(m.erase(1));
    EXPECT_EQ(dead, std::vector<std::string>{"a"});
}

TEST(ScriptEngineManager, SendsNothingWithoutAnEngine)
{
    EXPECT_EQ(ScriptEngineManager::getInstance()->getScriptEngine(), nullptr);
    EXPECT_FALSE(ScriptEngineManager::sendActionEvent(nullptr, 0, nullptr));
    EXPECT_FALSE(ScriptEngineManager::sendNodeEvent(nullptr, 0));
    EXPECT_FALSE(ScriptEngineManager::sendNodeEventIfNotFromScript(nullptr, 0));
    EXPECT_FALSE(ScriptEngineManager::sendNodeEventOrClearScriptCall(nullptr, 0));
}

namespace {
// Counts into integers owned by the test, so the totals can be read after the manager is
// destroyed.
struct CountingEngine : ScriptEngineProtocol {
    int* removed;
    int* notified;
    CountingEngine(int* r, int* n) : removed(r), notified(n) {}
    int getScriptType() override { return kScriptTypeWantsReleaseNotification; }
    void removeScriptObject(Ref*) override { ++*removed; }
    void releaseNotification(Ref*) override { ++*notified; }
};
} // namespace

TEST(ScriptEngineManager, ReleaseNotifiesBeforeRemoval)
{
    int removed = 0;
    int notified = 0;
    ScriptEngineManager::getInstance()->setScriptEngine(new CountingEngine(&removed, &notified));
    (new Probe(nullptr))->release();
    // Done before the counters go out of scope, as releases in later tests must not reach this
    // engine.
    ScriptEngineManager::destroyInstance();
    EXPECT_EQ(notified, 1);
    EXPECT_EQ(removed, 1);
}
