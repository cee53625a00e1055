/*
 * Checks a factory that maps names to creator functions and hands back autoreleased objects.
 * Constructing a TypeInfo from a name and a function is enough to register it, since the tests
 * create objects straight afterwards. The tests share one registry through getInstance, and the
 * last test destroys it, static registration included, so the test that relies on that
 * registration has to run first.
 */
#include "foundation/AutoreleasePool.h"
#include "foundation/ObjectFactory.h"

#include <gtest/gtest.h>

using kite::ObjectFactory;
using kite::Ref;

namespace {

class First : public Ref {};
class Second : public Ref {};

Ref* createFirst()
{
    return (new First())->autorelease();
}

Ref* createSecond()
{
    return (new Second())->autorelease();
}

// Registered during static initialisation, as the widget classes do.
const ObjectFactory::TypeInfo staticRegistration("StaticWidget", createFirst);

class ObjectFactoryTest : public ::testing::Test {
protected:
    // Created objects are held only by the pool, so emptying it here keeps them from outliving
    // their test.
    void TearDown() override { kite::PoolManager::getInstance()->getCurrentPool()->clear(); }
};

TEST_F(ObjectFactoryTest, StaticRegistrationIsPresentAtStart)
{
    Ref* object = ObjectFactory::getInstance()->createObject("StaticWidget");
    EXPECT_NE(dynamic_cast<First*>(object), nullptr);
}

TEST_F(ObjectFactoryTest, FirstRegistrationOfANameStays)
{
    ObjectFactory::TypeInfo first("Button", createFirst);
    ObjectFactory::TypeInfo second("Button", createSecond);
    // The refused entry still carries its own creator; the lookup below shows which one the
    // registry kept.
    EXPECT_EQ(second._fun, createSecond);
    EXPECT_FALSE(second._func);

    Ref* object = ObjectFactory::getInstance()->createObject("Button");
    ASSERT_NE(object, nullptr);
    EXPECT_NE(dynamic_cast<First*>(object), nullptr);
    EXPECT_EQ(object->getReferenceCount(), 1u); // held only by the pool
}

TEST_F(ObjectFactoryTest, UnknownNameAndFunctionObjectEntries)
{
    EXPECT_EQ(ObjectFactory::getInstance()->createObject("Missing"), nullptr);

    // Built without a name or creator, so the fields are filled in before registerType is called
    // by hand.
    ObjectFactory::TypeInfo withFunction;
    withFunction._class = "Lambda";
    withFunction._func = [] { return (new Second())->autorelease(); };
    ObjectFactory::getInstance()->registerType(withFunction);
    EXPECT_NE(dynamic_cast<Second*>(ObjectFactory::getInstance()->createObject("Lambda")), nullptr);

    // With no creator of either kind, the name is registered but there is nothing to call, so the
    // result is null.
    ObjectFactory::TypeInfo empty;
    empty._class = "Empty";
    ObjectFactory::getInstance()->registerType(empty);
    EXPECT_EQ(ObjectFactory::getInstance()->createObject("Empty"), nullptr);
}

TEST_F(ObjectFactoryTest, DestroyInstanceStartsAnEmptyRegistry)
{
    ObjectFactory::TypeInfo registration("Temporary", createFirst);
    ASSERT_NE(ObjectFactory::getInstance()->createObject("Temporary"), nullptr);

    ObjectFactory::destroyInstance();
    ObjectFactory::destroyInstance(); // a second call with no factory is harmless
    ObjectFactory* fresh = ObjectFactory::getInstance();
    EXPECT_EQ(fresh->createObject("Temporary"), nullptr);
    // Static registrations run once at program start and are not repeated for a new registry.
    EXPECT_EQ(fresh->createObject("StaticWidget"), nullptr);
    ObjectFactory::destroyInstance();
}

} // namespace
