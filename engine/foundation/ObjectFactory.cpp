/*
 * Maps class names to creator functions so that objects can be made from a name at run time.
 * Constructing a TypeInfo with a name registers it at once, creating the factory if needed;
 * createObject prefers the plain function and falls back to the std::function.
 */
#include "foundation/ObjectFactory.h"

#include "foundation/Log.h"

#include <new>

namespace kite {

namespace {
// Plain pointer: constant-initialised, so registrations made during static initialisation
// from other files always find it in a defined state.
ObjectFactory* s_sharedFactory = nullptr;
} // namespace

ObjectFactory::TypeInfo::TypeInfo(const std::string& typeName, Instance instance)
    : _class(typeName), _fun(instance)
{
    ObjectFactory::getInstance()->registerType(*this);
}

ObjectFactory::ObjectFactory()
{
    _typeMap.max_load_factor(1.0f);
}

ObjectFactory* ObjectFactory::getInstance()
{
    if (!s_sharedFactory) {
        s_sharedFactory = new ObjectFactory();
    }
    return s_sharedFactory;
}

// The registrations go too: a later getInstance starts with an empty map, and TypeInfo objects
// already constructed do not register again.
void ObjectFactory::destroyInstance()
{
    delete s_sharedFactory;
    s_sharedFactory = nullptr;
}

void ObjectFactory::registerType(const TypeInfo& typeInfo)
{
    _typeMap.emplace(typeInfo._class, typeInfo);
}

Ref* ObjectFactory::createObject(const std::string& typeName)
{
    auto found = _typeMap.find(typeName);
    if (found == _typeMap.end()) {
        log("ObjectFactory::createObject: no class named \"%s\"", typeName.c_str());
        return nullptr;
    }
    const TypeInfo& info = found->second;
    if (info._fun) {
        return info._fun();
    }
    if (info._func) {
        return info._func();
    }
    return nullptr;
}

} // namespace kite
