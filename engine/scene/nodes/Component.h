#pragma once

#include "foundation/Ref.h"

#include <string>

namespace kite {

class Node;

// A named piece of behaviour attached to a node instead of built into a node subclass. The
// node's component container retains it and forwards the node's update, enter and exit.
// Main thread only.
class Component : public Ref {
public:
    ~Component() override;

    virtual bool init();
    virtual void setEnabled(bool enabled);
    virtual void setName(const std::string& name);
    // Not retained; set and cleared by the container.
    virtual void setOwner(Node* owner);
    virtual void update(float delta);
    virtual bool serialize(void* r);
    virtual void onEnter();
    virtual void onExit();
    virtual void onAdd();
    virtual void onRemove();

    const std::string& getName() const { return _name; }
    Node* getOwner() const { return _owner; }
    bool isEnabled() const { return _enabled; }

    Component(const Component&) = delete;
    Component& operator=(const Component&) = delete;

protected:
    Component();

    Node* _owner = nullptr;
    std::string _name;
    bool _enabled = true;
    int _scriptType = 0;
};

} // namespace kite
