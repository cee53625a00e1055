#pragma once

#include <GLES2/gl2.h>
#include <GLES2/gl2ext.h>

namespace kite {
namespace GL {

// The OES entry points the renderer uses beyond ES 2.0 core. They are looked up once a GL
// context exists; each is null where the GL does not offer it, and callers test for that.
struct Extensions {
    PFNGLGENVERTEXARRAYSOESPROC genVertexArrays = nullptr;
    PFNGLBINDVERTEXARRAYOESPROC bindVertexArray = nullptr;
    PFNGLDELETEVERTEXARRAYSOESPROC deleteVertexArrays = nullptr;
    PFNGLMAPBUFFEROESPROC mapBuffer = nullptr;
    PFNGLUNMAPBUFFEROESPROC unmapBuffer = nullptr;
};

// Looked up on the first call that finds a GL to ask.
const Extensions& extensions();

} // namespace GL
} // namespace kite
