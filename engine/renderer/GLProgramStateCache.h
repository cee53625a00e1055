#pragma once

#include <unordered_map>

namespace kite {

class GLProgram;
class GLProgramState;

// One shared program state per program, so that everything drawn with a program shares its
// values and batches. The map holds one reference to each state. Main (GL) thread only.
class GLProgramStateCache {
public:
    static GLProgramStateCache* getInstance();
    static void destroyInstance();

    GLProgramStateCache();
    ~GLProgramStateCache();

    // The program's state, made and kept on first use; null when it cannot be made. No
    // reference is added for the caller.
    GLProgramState* getGLProgramState(GLProgram* program);

    GLProgramStateCache(const GLProgramStateCache&) = delete;
    GLProgramStateCache& operator=(const GLProgramStateCache&) = delete;

private:
    std::unordered_map<GLProgram*, GLProgramState*> _glProgramStates;
};

} // namespace kite
