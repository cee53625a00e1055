#pragma once

#include "foundation/Ref.h"
#include "renderer/RenderCommand.h"

#include <unordered_map>
#include <vector>

namespace kite {

class Renderer;

// Hands out render-queue ids to group commands. A released id is the next one handed out, so
// a group command initialised every frame keeps its queue. Owned by the renderer.
class GroupCommandManager : public Ref {
public:
    explicit GroupCommandManager(Renderer* renderer);
    ~GroupCommandManager() override;

    // A released id, else a new render queue of the renderer.
    int getGroupID();
    void releaseGroupID(int groupID);

private:
    Renderer* _renderer;
    std::unordered_map<int, bool> _groupMapping;
    std::vector<int> _freeIDs;
};

// Stands for a render queue of its own: the renderer visits that queue where it meets the
// command. Between Renderer::pushGroup and popGroup with the command's id, queued commands go
// into it (clipping containers).
class GroupCommand : public RenderCommand {
public:
    // Takes an id from the manager of the director's renderer (none without a renderer).
    GroupCommand();
    ~GroupCommand() override;

    // Gives back the id held and takes a fresh one (normally the same).
    void init(float globalOrder);
    int getRenderQueueID() const { return _renderQueueID; }

private:
    int _renderQueueID = -1;
};

} // namespace kite
