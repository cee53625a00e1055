/*
 * Holds a node's components by name and passes the node's update, enter and exit on to them. A
 * reference is taken in add and given back on removal, with the owner set before onAdd and cleared
 * after onRemove, so both hooks can use it. The per-frame visit works on a copy of the list, while
 * enter and exit walk the map itself.
 */
#include "scene/nodes/ComponentContainer.h"

#include "scene/nodes/Component.h"
#include "scene/nodes/Node.h"

#include <vector>

namespace kite {

ComponentContainer::ComponentContainer(Node* owner) : _owner(owner)
{
    _componentMap.max_load_factor(1.0f);
}

ComponentContainer::~ComponentContainer()
{
    // The node empties its container first; this only covers a container dropped on its own.
    for (auto& entry : _componentMap) {
        entry.second->setOwner(nullptr);
        entry.second->release();
    }
}

Component* ComponentContainer::get(const std::string& name) const
{
    auto it = _componentMap.find(name);
    return it != _componentMap.end() ? it->second : nullptr;
}

bool ComponentContainer::add(Component* component)
{
    if (!component || _componentMap.count(component->getName())) {
        return false;
    }
    // The key is the name at this moment; a later setName does not move the entry.
    _componentMap.emplace(component->getName(), component);
    component->retain();
    component->setOwner(_owner);
    component->onAdd();
    return true;
}

bool ComponentContainer::remove(const std::string& name)
{
    auto it = _componentMap.find(name);
    if (it == _componentMap.end()) {
        return false;
    }
    Component* component = it->second;
    // Erased before onRemove, so a lookup from that hook no longer finds it. The release comes
    // last because it may destroy the component.
    _componentMap.erase(it);
    component->onRemove();
    component->setOwner(nullptr);
    component->release();
    return true;
}

bool ComponentContainer::remove(Component* component)
{
    return component && remove(component->getName());
}

void ComponentContainer::removeAll()
{
    if (_componentMap.empty()) {
        return;
    }
    // Taken out first, so a component's onRemove that touches the container sees it empty.
    std::unordered_map<std::string, Component*> removed;
    removed.swap(_componentMap);
    for (auto& entry : removed) {
        entry.second->onRemove();
        entry.second->setOwner(nullptr);
        entry.second->release();
    }
    _owner->unscheduleUpdate();
}

void ComponentContainer::visit(float delta)
{
    if (_componentMap.empty()) {
        return;
    }
    // An update may drop the last other reference to the owner, and this container would be
    // deleted with it in the middle of the loop.
    _owner->retain();
    // Walked over a snapshot, each kept alive: an update may add or remove components.
    std::vector<Component*> current;
    current.reserve(_componentMap.size());
    for (auto& entry : _componentMap) {
        entry.second->retain();
        current.push_back(entry.second);
    }
    for (Component* component : current) {
        // A component removed earlier in this pass is still updated, with a null owner; one added
        // now waits for the next visit.
        component->update(delta);
    }
    for (Component* component : current) {
        component->release();
    }
    _owner->release();
}

void ComponentContainer::onEnter()
{
    // No component may be added or removed from onEnter, since that could invalidate the iterator;
    // the same holds for onExit.
    for (auto& entry : _componentMap) {
        entry.second->onEnter();
    }
}

void ComponentContainer::onExit()
{
    for (auto& entry : _componentMap) {
        entry.second->onExit();
    }
}

} // namespace kite
