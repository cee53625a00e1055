/*
 * Maps each program to its one shared state, creating the state on first request. The map owns a
 * reference to each state and the state retains its program, so a program used as a key stays
 * alive, and its address cannot be reused, while its entry exists.
 */
#include "renderer/GLProgramStateCache.h"

#include "renderer/GLProgramState.h"

#include <new>

namespace kite {

namespace {
GLProgramStateCache* s_instance = nullptr;
}

GLProgramStateCache* GLProgramStateCache::getInstance()
{
    if (!s_instance) {
        s_instance = new (std::nothrow) GLProgramStateCache();
    }
    return s_instance;
}

void GLProgramStateCache::destroyInstance()
{
    delete s_instance;
    s_instance = nullptr;
}

GLProgramStateCache::GLProgramStateCache()
{
    _glProgramStates.max_load_factor(1.0f);
}

GLProgramStateCache::~GLProgramStateCache()
{
    // Drops the map's own reference; a state retained elsewhere lives on.
    for (auto& entry : _glProgramStates) {
        entry.second->release();
    }
    _glProgramStates.clear();
}

GLProgramState* GLProgramStateCache::getGLProgramState(GLProgram* program)
{
    auto it = _glProgramStates.find(program);
    if (it != _glProgramStates.end()) {
        return it->second;
    }
    auto* state = new (std::nothrow) GLProgramState();
    // init() refuses a null program, so asking for the state of null stores nothing and returns
    // null.
    if (!state || !state->init(program)) {
        delete state;
        return nullptr;
    }
    _glProgramStates.emplace(program, state);
    return state;
}

} // namespace kite
