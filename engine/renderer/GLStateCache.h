#pragma once

#include <GLES2/gl2.h>

#include <cstdint>

namespace kite {

class Texture2D;

// Every bind of a program, texture, blend function, vertex-array object or attribute array
// goes through here, so that a call that would change nothing never reaches the GL.
// Main (GL) thread only.
namespace GL {

// Resets the director's matrix stacks and forgets every cached value: the next call of each
// kind reaches the GL.
void invalidateStateCache();
// Kept for callers that change the projection; there is nothing to mark.
void setProjectionMatrixDirty();

void useProgram(GLuint program);
void deleteProgram(GLuint program);

// GL_ONE, GL_ZERO switches blending off instead; mirrored into the default render state.
void blendFunc(GLenum sfactor, GLenum dfactor);

void bindTexture2D(GLuint textureId);
// The texture's name on unit 0 and its separate alpha texture, if any, on unit 1.
void bindTexture2D(Texture2D* texture);
// Units 0 to 15.
void bindTexture2DN(GLuint textureUnit, GLuint textureId);
void bindTextureN(GLuint textureUnit, GLuint textureId, GLenum textureType = GL_TEXTURE_2D);
// Forgotten on every unit that holds it, then deleted.
void deleteTexture(GLuint textureId);

// Does nothing at all where vertex-array objects are not supported.
void bindVAO(GLuint vaoId);
// Bit i enables attribute array i (0 position, 1 colour, 2 texture coordinate); unbinds any
// vertex-array object first.
void enableVertexAttribs(uint32_t flags);

} // namespace GL
} // namespace kite
