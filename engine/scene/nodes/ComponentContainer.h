#pragma once

#include <string>
#include <unordered_map>

namespace kite {

class Component;
class Node;

// The components of one node by name, each retained. Owned and deleted by its node; loops run
// in the map's order, which means nothing. Main thread only.
class ComponentContainer {
public:
    explicit ComponentContainer(Node* owner);
    ~ComponentContainer();

    Component* get(const std::string& name) const;
    // False, changing nothing, when the name is taken.
    bool add(Component* component);
    bool remove(const std::string& name);
    bool remove(Component* component);
    // Also stops the owner's per-frame update when there was anything to remove.
    void removeAll();
    // Each component's update with the frame's delta; the owner is kept alive meanwhile.
    void visit(float delta);
    void onEnter();
    void onExit();
    bool isEmpty() const { return _componentMap.empty(); }

    ComponentContainer(const ComponentContainer&) = delete;
    ComponentContainer& operator=(const ComponentContainer&) = delete;

private:
    std::unordered_map<std::string, Component*> _componentMap;
    Node* _owner;
};

} // namespace kite
