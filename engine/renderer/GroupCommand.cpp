/*
 * Gives each group command a render queue of its own, identified by number, and recycles the
 * numbers. A command borrows an id from the manager of the hooked renderer when built and returns
 * it when destroyed. With no renderer hooked, neither step does anything.
 */
#include "renderer/GroupCommand.h"

#include "renderer/Renderer.h"
#include "renderer/RendererHooks.h"

namespace kite {

namespace {

GroupCommandManager* managerOfHookedRenderer()
{
    Renderer* renderer = hookedRenderer();
    return renderer ? renderer->getGroupCommandManager() : nullptr;
}

} // namespace

GroupCommandManager::GroupCommandManager(Renderer* renderer) : _renderer(renderer) {}

GroupCommandManager::~GroupCommandManager() = default;

int GroupCommandManager::getGroupID()
{
    int groupID;
    // The id released last is reused first, and a new queue is created only when none is free.
    if (!_freeIDs.empty()) {
        groupID = _freeIDs.back();
        _freeIDs.pop_back();
    } else {
        groupID = _renderer->createRenderQueue();
    }
    _groupMapping[groupID] = true;
    return groupID;
}

void GroupCommandManager::releaseGroupID(int groupID)
{
    _groupMapping[groupID] = false;
    _freeIDs.push_back(groupID);
}

GroupCommand::GroupCommand()
{
    _type = Type::GROUP_COMMAND;
    if (GroupCommandManager* manager = managerOfHookedRenderer()) {
        _renderQueueID = manager->getGroupID();
    }
}

GroupCommand::~GroupCommand()
{
    // A negative id means that no queue was ever taken.
    if (_renderQueueID >= 0) {
        if (GroupCommandManager* manager = managerOfHookedRenderer()) {
            manager->releaseGroupID(_renderQueueID);
        }
    }
}

void GroupCommand::init(float globalOrder)
{
    _globalOrder = globalOrder;
    if (GroupCommandManager* manager = managerOfHookedRenderer()) {
        // Releasing before asking returns the same number: id 4 is pushed, then popped again, so
        // repeated init() calls create no further queues. A command built before a renderer was
        // hooked gets its first id here.
        if (_renderQueueID >= 0) {
            manager->releaseGroupID(_renderQueueID);
        }
        _renderQueueID = manager->getGroupID();
    }
}

} // namespace kite
