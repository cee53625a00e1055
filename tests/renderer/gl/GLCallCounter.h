#pragma once

// Counts the calls the engine makes to a few GL entry points. The engine libraries are linked
// statically into the test program, so these definitions take the place of the GL library's
// for every caller in it, and each one forwards to the real entry point. Include in one file.

#include "renderer/gl/RealGL.h"

#include <GLES2/gl2.h>

#include <map>
#include <string>

namespace kite {
namespace gltest {

inline std::map<std::string, int>& glCalls()
{
    static std::map<std::string, int> calls;
    return calls;
}

inline int glCallCount(const std::string& name)
{
    auto it = glCalls().find(name);
    return it == glCalls().end() ? 0 : it->second;
}

inline void resetGLCalls()
{
    glCalls().clear();
}

} // namespace gltest
} // namespace kite

#define KITE_COUNTED_GL(ret, name, params, args)                                             \
    extern "C" ret GL_APIENTRY name params                                                  \
    {                                                                                       \
        ++kite::gltest::glCalls()[#name];                                                   \
        using Fn = ret(GL_APIENTRY*) params;                                                \
        static Fn real = kite::gltest::realGL<Fn>(#name);                                   \
        return real args;                                                                   \
    }

KITE_COUNTED_GL(void, glDrawElements, (GLenum mode, GLsizei count, GLenum type, const void* indices),
                (mode, count, type, indices))
KITE_COUNTED_GL(void, glDrawArrays, (GLenum mode, GLint first, GLsizei count), (mode, first, count))
KITE_COUNTED_GL(void, glBlendFunc, (GLenum sfactor, GLenum dfactor), (sfactor, dfactor))
KITE_COUNTED_GL(void, glBindTexture, (GLenum target, GLuint texture), (target, texture))
KITE_COUNTED_GL(void, glActiveTexture, (GLenum texture), (texture))
KITE_COUNTED_GL(void, glUseProgram, (GLuint program), (program))
KITE_COUNTED_GL(void, glUniformMatrix4fv, (GLint location, GLsizei count, GLboolean transpose, const GLfloat* value),
                (location, count, transpose, value))
KITE_COUNTED_GL(void, glUniform2f, (GLint location, GLfloat v0, GLfloat v1), (location, v0, v1))
KITE_COUNTED_GL(void, glTexParameteri, (GLenum target, GLenum pname, GLint param), (target, pname, param))
KITE_COUNTED_GL(void, glPixelStorei, (GLenum pname, GLint param), (pname, param))
KITE_COUNTED_GL(void, glBufferData, (GLenum target, GLsizeiptr size, const void* data, GLenum usage),
                (target, size, data, usage))
KITE_COUNTED_GL(void, glEnableVertexAttribArray, (GLuint index), (index))
KITE_COUNTED_GL(void, glDisableVertexAttribArray, (GLuint index), (index))
