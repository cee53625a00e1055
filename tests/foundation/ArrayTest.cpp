/*
 * Exercises the plain RefArray functions and the __Array object built for reference-counted
 * elements. Probes write their names to a log when they are destroyed, so a test can check both
 * how many references an array holds and in which order it lets go of them. Objects made by the
 * create and clone calls belong to the autorelease pool, and drain() empties it when a test needs
 * those references gone. After that the remaining counts belong to the arrays and to the test
 * itself.
 */
#include "foundation/Array.h"
#include "foundation/AutoreleasePool.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace kite;

namespace {

// Records its name in the given log on destruction. The log is borrowed and has to outlive the
// probe; with a null log the probe dies silently.
class Probe : public Ref {
public:
    explicit Probe(std::vector<std::string>* dead = nullptr, std::string name = "")
        : _dead(dead), _name(std::move(name)) {}
    ~Probe() override
    {
        if (_dead) {
            _dead->push_back(_name);
        }
    }
    const std::string& name() const { return _name; }

private:
    std::vector<std::string>* _dead;
    std::string _name;
};

class ClonableProbe : public Probe, public Clonable {
public:
    using Probe::Probe;
    ClonableProbe* clone() const override
    {
        // The copy gets no log, so destroying a clone never adds to the names a test collects. The
        // trailing apostrophe tells it from its source.
        auto* copy = new ClonableProbe(nullptr, name() + "'");
        // The pool takes over the creation reference, so a caller that wants to keep the clone has
        // to retain it.
        copy->autorelease();
        return copy;
    }
};

void drain()
{
    PoolManager::getInstance()->getCurrentPool()->clear();
}

// An array that owns only its references: each probe starts with the array's one.
struct Filled {
    RefArray* array;
    // Plain pointers without a reference. One of them dangles as soon as the array has dropped its
    // probe, unless the test retained it.
    std::vector<Probe*> probes;
    Filled(int n, ssize_t capacity, std::vector<std::string>* dead = nullptr) : array(refArrayNew(capacity))
    {
        for (int i = 0; i < n; ++i) {
            auto* p = new Probe(dead, std::string(1, static_cast<char>('a' + i)));
            refArrayAppendWithResize(array, p);
            // Gives up the creation reference, which leaves the array's as the only one. Removing
            // a probe from the array therefore destroys it at once.
            p->release();
            probes.push_back(p);
        }
    }
    ~Filled() { refArrayFree(array); }
    std::string order() const
    {
        std::string s;
        for (ssize_t i = 0; i < array->count; ++i) {
            s += static_cast<Probe*>(array->items[i])->name();
        }
        return s;
    }
};

} // namespace

TEST(RefArray, GrowsOnlyByDoubling)
{
    struct Case {
        ssize_t initial;
        int appended;
        ssize_t extra;
        ssize_t capacity;
    };
    const Case cases[] = {
        {0, 0, 0, 7},    // the default
        {-3, 0, 0, 7},
        {5, 0, 0, 5},    // as asked
        {0, 7, 0, 7},    // exactly full
        {0, 8, 0, 14},   // the eighth element doubles it
        {0, 7, 20, 28},  // room for 27: 7 -> 14 -> 28
        {1, 3, 0, 4},
    };
    for (const Case& c : cases) {
        Filled f(c.appended, c.initial);
        // The room asked for is counted on top of the elements present. With 0 extra a full array
        // must stay as it is, so seven elements in seven slots keep capacity 7. From capacity 1,
        // three appends go 1 -> 2 -> 4.
        EXPECT_TRUE(refArrayEnsureExtraCapacity(f.array, c.extra));
        EXPECT_EQ(f.array->capacity, c.capacity) << "initial " << c.initial << " appended " << c.appended;
        EXPECT_EQ(f.array->count, c.appended);
    }
}

TEST(RefArray, NewSlotsAreZeroed)
{
    RefArray* array = refArrayNew(4);
    for (ssize_t i = 0; i < array->capacity; ++i) {
        EXPECT_EQ(array->items[i], nullptr);
    }
    refArrayFree(array);
    // Freeing also clears the caller's pointer, which is what makes the second call below
    // harmless.
    EXPECT_EQ(array, nullptr);
    refArrayFree(array); // a null pointer is left alone
}

TEST(RefArray, LookupByIdentity)
{
    Filled f(3, 0);
    Probe absent;
    EXPECT_EQ(refArrayIndexOf(f.array, f.probes[1]), 1);
    EXPECT_EQ(refArrayIndexOf(f.array, &absent), -1);
    EXPECT_FALSE(refArrayContains(f.array, &absent));

    Filled empty(0, 0);
    // An empty array has nothing to compare with, so even a live object is reported as -1.
    EXPECT_EQ(refArrayIndexOf(empty.array, f.probes[0]), -1);
}

TEST(RefArray, RemovalKeepsOrderAndBalancesCounts)
{
    std::vector<std::string> dead;
    {
        Filled f(4, 0, &dead);
        refArrayRemoveAtIndex(f.array, 0);
        EXPECT_EQ(f.order(), "bcd");
        EXPECT_EQ(dead, std::vector<std::string>{"a"});

        refArrayRemoveAtIndex(f.array, 2);
        EXPECT_EQ(f.order(), "bc");

        // The probes list still has its original numbering, so index 1 is b although b now sits at
        // index 0 of the array.
        Probe* b = f.probes[1];
        b->retain();
        // With false the array forgets the entry but leaves its reference behind. That makes two
        // to give back by hand: the array's old one and the one retained above.
        refArrayRemoveAtIndex(f.array, 0, false);
        EXPECT_EQ(b->getReferenceCount(), 2u); // not released by the array
        b->release();
        b->release();

        Probe absent;
        // An object that was not found must not be released, or its count would fall to 0 here.
        refArrayRemoveObject(f.array, &absent);
        EXPECT_EQ(absent.getReferenceCount(), 1u);
        refArrayRemoveAtIndex(f.array, 5); // out of range: nothing
        refArrayRemoveAtIndex(f.array, -1);
        EXPECT_EQ(f.order(), "c");
    }
    // a, d and b died during the block; c went when Filled freed the array at the closing brace.
    EXPECT_EQ(dead, (std::vector<std::string>{"a", "d", "b", "c"}));
}

TEST(RefArray, FreeReleasesEachEntryLastToFirst)
{
    std::vector<std::string> dead;
    auto* twice = new Probe(&dead, "twice");
    RefArray* array = refArrayNew(0);
    // Capacity 0 gives the default of 7 slots, so the append that never grows has room for both
    // entries.
    refArrayAppend(array, twice);
    refArrayAppend(array, twice);
    twice->release();
    // Each of the two entries holds its own reference. Releasing just one per distinct object
    // would leave the probe alive after the free.
    EXPECT_EQ(twice->getReferenceCount(), 2u);
    refArrayFree(array);
    EXPECT_EQ(dead, std::vector<std::string>{"twice"});

    Filled f(3, 0, &dead);
    // Drops the name logged above so that the log holds just the order in which f lets go.
    dead.clear();
    refArrayRemoveAll(f.array);
    EXPECT_EQ(dead, (std::vector<std::string>{"c", "b", "a"}));
    EXPECT_EQ(f.array->count, 0);
}

TEST(RefArray, AppendingNeedsRoomAndAnObject)
{
    Filled f(2, 2);
    Probe extra;
    refArrayAppend(f.array, &extra); // full: refused rather than written past the slots
    EXPECT_EQ(f.array->count, 2);
    EXPECT_EQ(extra.getReferenceCount(), 1u);
    refArrayAppendWithResize(f.array, nullptr);
    EXPECT_EQ(f.array->count, 2);
}

TEST(RefArray, AppendingAnArrayToItself)
{
    Filled f(3, 3);
    // The source is also the array that grows: the slots may move while it is being read, and its
    // count rises with each append. Exactly the three original entries must be copied, which
    // doubles the capacity from 3 to 6.
    refArrayAppendArrayWithResize(f.array, f.array);
    EXPECT_EQ(f.order(), "abcabc");
    EXPECT_EQ(f.array->capacity, 6);
    EXPECT_EQ(f.probes[0]->getReferenceCount(), 2u);
}

TEST(Array, HoldsAndReleasesItsElements)
{
    std::vector<std::string> dead;
    __Array* array = __Array::createWithCapacity(0);
    ASSERT_NE(array, nullptr);
    // Takes a reference of the test's own before the pool gives up the one from creation, so the
    // count is 1 after the drain.
    array->retain();
    drain();
    EXPECT_EQ(array->getReferenceCount(), 1u);

    auto* a = new Probe(&dead, "a");
    auto* b = new Probe(&dead, "b");
    array->addObject(a);
    array->addObject(b);
    a->release();
    b->release();
    EXPECT_EQ(array->count(), 2);
    EXPECT_EQ(array->getObjectAtIndex(1), b);
    EXPECT_EQ(array->getObjectAtIndex(2), nullptr);
    EXPECT_EQ(array->getObjectAtIndex(-1), nullptr);

    __Array* more = __Array::createWithCapacity(1);
    more->addObjectsFromArray(array);
    EXPECT_EQ(more->count(), 2);
    EXPECT_EQ(a->getReferenceCount(), 2u);
    // The second array was held by the pool alone, so it goes now and returns its references. The
    // probes survive on those of the first array.
    drain();
    EXPECT_TRUE(dead.empty());

    array->removeObject(a);
    EXPECT_EQ(dead, std::vector<std::string>{"a"});
    EXPECT_TRUE(array->containsObject(b));
    array->release();
    EXPECT_EQ(dead, (std::vector<std::string>{"a", "b"}));
}

TEST(Array, CloneCopiesOnlyClonableElements)
{
    std::vector<std::string> dead;
    __Array* array = __Array::createWithCapacity(3);
    auto* x = new ClonableProbe(&dead, "x");
    auto* plain = new Probe(&dead, "plain");
    auto* y = new ClonableProbe(&dead, "y");
    for (Ref* r : std::vector<Ref*>{x, plain, y}) {
        array->addObject(r);
        // Ownership passes to the array, so x, plain and y die together with it.
        r->release();
    }

    __Array* copy = array->clone();
    ASSERT_NE(copy, nullptr);
    ASSERT_EQ(copy->count(), 2);
    auto* first = static_cast<ClonableProbe*>(copy->getObjectAtIndex(0));
    auto* second = static_cast<ClonableProbe*>(copy->getObjectAtIndex(1));
    EXPECT_NE(first, x);
    EXPECT_EQ(first->name(), "x'");
    EXPECT_EQ(second->name(), "y'");

    // Both arrays and the clones go with the pool; the copy holds the clones' only reference.
    copy->retain();
    drain();
    // The three names are x, plain and y from the original array. The clones have no log and are
    // kept alive by the copy.
    EXPECT_EQ(dead.size(), 3u);
    EXPECT_EQ(first->getReferenceCount(), 1u);
    copy->release();

    __Array* empty = __Array::createWithCapacity(0)->clone();
    EXPECT_EQ(empty->count(), 0);
    drain();
}

TEST(Array, AcceptVisitorHandsItselfToTheVisitor)
{
    // Notes which array it was called with, so that the test can compare the address.
    struct Recorder : ArrayVisitor {
        const __Array* seen = nullptr;
        void visit(const __Array* array) override { seen = array; }
    } recorder;
    __Array* array = __Array::createWithCapacity(1);
    array->acceptVisitor(recorder);
    EXPECT_EQ(recorder.seen, array);
    drain();
}
