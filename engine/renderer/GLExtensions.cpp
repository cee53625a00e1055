#include "renderer/GLExtensions.h"

#include "host/display/GLContext.h"

namespace kite {
namespace GL {

namespace {

template <typename Fn>
Fn lookUp(const char* name)
{
    return reinterpret_cast<Fn>(host::GLContext::procAddress(name));
}

} // namespace

const Extensions& extensions()
{
    static Extensions found;
    static bool complete = false;
    if (!complete) {
        found.genVertexArrays = lookUp<PFNGLGENVERTEXARRAYSOESPROC>("glGenVertexArraysOES");
        found.bindVertexArray = lookUp<PFNGLBINDVERTEXARRAYOESPROC>("glBindVertexArrayOES");
        found.deleteVertexArrays = lookUp<PFNGLDELETEVERTEXARRAYSOESPROC>("glDeleteVertexArraysOES");
        found.mapBuffer = lookUp<PFNGLMAPBUFFEROESPROC>("glMapBufferOES");
        found.unmapBuffer = lookUp<PFNGLUNMAPBUFFEROESPROC>("glUnmapBufferOES");
        // Before the window system is up nothing can be found; ask again next time.
        complete = found.genVertexArrays || found.mapBuffer;
    }
    return found;
}

} // namespace GL
} // namespace kite
