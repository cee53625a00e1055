#pragma once

#include "foundation/Ref.h"

#include <functional>
#include <string>
#include <unordered_map>

namespace kite {

// Process-wide registry from a class name to a function that creates an instance of it.
// Classes fill it during static initialisation through static TypeInfo objects.
class ObjectFactory {
public:
    using Instance = Ref* (*)();
    using InstanceFunc = std::function<Ref*()>;

    struct TypeInfo {
        TypeInfo() = default;
        // Registers a copy of itself with the factory; a name already present keeps its entry.
        TypeInfo(const std::string& typeName, Instance instance);

        std::string _class;
        Instance _fun = nullptr;
        InstanceFunc _func;
    };

    static ObjectFactory* getInstance();
    static void destroyInstance();

    void registerType(const TypeInfo& typeInfo);
    // A new autoreleased object of the named class, or null when the name is unknown.
    Ref* createObject(const std::string& typeName);

    virtual ~ObjectFactory() = default;

protected:
    ObjectFactory();

private:
    std::unordered_map<std::string, TypeInfo> _typeMap;
};

} // namespace kite
