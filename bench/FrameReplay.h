#pragma once

// A frame's draws as GL saw them (texture, blending, triangles in clip space), caught by standing
// in for glDrawElements and glDrawArrays, and a raw-GL floor that draws them again from one
// prebuilt buffer with a small program. One benchmark source per executable includes it: it
// defines the two GL entry points. Its build adds tests/ to the include path (the GL helper).

#include "BenchGL.h"

#include "renderer/gl/RealGL.h"

#include <GLES3/gl3.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

namespace framereplay {

using benchgl::msSince;

// One vertex of a captured draw, in clip space.
struct FloorVertex {
    float position[4];
    uint8_t color[4];
    float texCoord[2];
};

// Consecutive draws of one texture and blending, as one call of the floor.
struct FloorDraw {
    GLuint texture = 0;
    bool blend = false;
    GLint src = GL_ONE;
    GLint dst = GL_ZERO;
    GLint first = 0;
    GLsizei count = 0;
    // Every vertex opaque white: the texture alone is drawn, as the engine draws it.
    bool white = true;
};

struct Capture {
    bool on = false;
    bool failed = false;
    std::vector<FloorVertex> vertices;
    std::vector<FloorDraw> draws;
    int calls = 0; // the engine's own, before consecutive ones of one texture are merged
};
inline Capture s_capture;

// The bytes of a buffer object, read back through the copy-read binding (ES 3), which no draw uses.
inline std::vector<uint8_t> bufferBytes(GLuint buffer)
{
    GLint previous = 0;
    glGetIntegerv(GL_COPY_READ_BUFFER_BINDING, &previous);
    glBindBuffer(GL_COPY_READ_BUFFER, buffer);
    GLint size = 0;
    glGetBufferParameteriv(GL_COPY_READ_BUFFER, GL_BUFFER_SIZE, &size);
    std::vector<uint8_t> bytes;
    if (const void* mapped = size > 0 ? glMapBufferRange(GL_COPY_READ_BUFFER, 0, size, GL_MAP_READ_BIT) : nullptr) {
        bytes.assign(static_cast<const uint8_t*>(mapped), static_cast<const uint8_t*>(mapped) + size);
        glUnmapBuffer(GL_COPY_READ_BUFFER);
    }
    glBindBuffer(GL_COPY_READ_BUFFER, static_cast<GLuint>(previous));
    return bytes;
}

// Vertex attribute `index` as the draw reads it: the bytes from its buffer or client memory.
struct Attribute {
    bool enabled = false;
    GLint size = 4;
    GLenum type = GL_FLOAT;
    bool normalized = false;
    GLsizei stride = 0;
    std::vector<uint8_t> buffer; // empty: client memory at `pointer`
    const uint8_t* pointer = nullptr;
    GLfloat current[4] = {0, 0, 0, 1};

    explicit Attribute(GLuint index)
    {
        GLint value = 0;
        glGetVertexAttribiv(index, GL_VERTEX_ATTRIB_ARRAY_ENABLED, &value);
        enabled = value != 0;
        glGetVertexAttribfv(index, GL_CURRENT_VERTEX_ATTRIB, current);
        if (!enabled) {
            return;
        }
        glGetVertexAttribiv(index, GL_VERTEX_ATTRIB_ARRAY_SIZE, &size);
        glGetVertexAttribiv(index, GL_VERTEX_ATTRIB_ARRAY_TYPE, &value);
        type = static_cast<GLenum>(value);
        glGetVertexAttribiv(index, GL_VERTEX_ATTRIB_ARRAY_NORMALIZED, &value);
        normalized = value != 0;
        GLint givenStride = 0;
        glGetVertexAttribiv(index, GL_VERTEX_ATTRIB_ARRAY_STRIDE, &givenStride);
        const int bytesPerComponent = type == GL_FLOAT ? 4 : type == GL_UNSIGNED_SHORT || type == GL_SHORT ? 2 : 1;
        stride = givenStride ? givenStride : size * bytesPerComponent;
        void* at = nullptr;
        glGetVertexAttribPointerv(index, GL_VERTEX_ATTRIB_ARRAY_POINTER, &at);
        GLint bufferName = 0;
        glGetVertexAttribiv(index, GL_VERTEX_ATTRIB_ARRAY_BUFFER_BINDING, &bufferName);
        if (bufferName) {
            buffer = bufferBytes(static_cast<GLuint>(bufferName));
            pointer = buffer.data() + reinterpret_cast<uintptr_t>(at);
        } else {
            pointer = static_cast<const uint8_t*>(at);
        }
    }

    // Component values of vertex `vertex` as floats (normalised bytes to 0..1).
    void read(unsigned vertex, float out[4]) const
    {
        if (!enabled) {
            std::copy(current, current + 4, out);
            return;
        }
        out[0] = out[1] = out[2] = 0;
        out[3] = 1;
        const uint8_t* at = pointer + static_cast<size_t>(vertex) * static_cast<size_t>(stride);
        for (int c = 0; c < size && c < 4; ++c) {
            if (type == GL_FLOAT) {
                std::memcpy(&out[c], at + c * 4, 4);
            } else if (type == GL_UNSIGNED_BYTE) {
                out[c] = normalized ? at[c] / 255.0f : at[c];
            }
        }
    }
};

inline GLint uniformOf(GLuint program, const char* name)
{
    return glGetUniformLocation(program, name);
}

// One draw as GL is set up for it: triangles into clip space with the program's matrix, the
// texture on unit 0 (none when the program samples none), the blending.
inline void captureDraw(GLsizei count, const std::vector<unsigned>& indices)
{
    GLint program = 0;
    glGetIntegerv(GL_CURRENT_PROGRAM, &program);
    const GLuint p = static_cast<GLuint>(program);
    float matrix[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    const GLint mvp = uniformOf(p, "KT_MVPMatrix");
    const GLint projection = uniformOf(p, "KT_PMatrix");
    if (mvp >= 0) {
        glGetUniformfv(p, mvp, matrix);
    } else if (projection >= 0) {
        glGetUniformfv(p, projection, matrix);
    }
    FloorDraw draw;
    if (uniformOf(p, "KT_Texture0") >= 0) {
        GLint active = 0;
        GLint texture = 0;
        glGetIntegerv(GL_ACTIVE_TEXTURE, &active);
        glActiveTexture(GL_TEXTURE0);
        glGetIntegerv(GL_TEXTURE_BINDING_2D, &texture);
        glActiveTexture(static_cast<GLenum>(active));
        draw.texture = static_cast<GLuint>(texture);
    }
    ++s_capture.calls;
    draw.blend = glIsEnabled(GL_BLEND) == GL_TRUE;
    glGetIntegerv(GL_BLEND_SRC_RGB, &draw.src);
    glGetIntegerv(GL_BLEND_DST_RGB, &draw.dst);

    const Attribute position(0);
    const Attribute color(1);
    const Attribute texCoord(2);
    draw.first = static_cast<GLint>(s_capture.vertices.size());
    draw.count = count;
    for (unsigned index : indices) {
        float in[4];
        position.read(index, in);
        FloorVertex v{};
        for (int row = 0; row < 4; ++row) {
            v.position[row] = matrix[row] * in[0] + matrix[4 + row] * in[1] + matrix[8 + row] * in[2] +
                              matrix[12 + row] * in[3];
        }
        float c[4];
        color.read(index, c);
        for (int k = 0; k < 4; ++k) {
            v.color[k] = static_cast<uint8_t>(std::clamp(c[k], 0.0f, 1.0f) * 255 + 0.5f);
            draw.white = draw.white && v.color[k] == 255;
        }
        float t[4];
        texCoord.read(index, t);
        v.texCoord[0] = t[0];
        v.texCoord[1] = t[1];
        s_capture.vertices.push_back(v);
    }
    FloorDraw* last = s_capture.draws.empty() ? nullptr : &s_capture.draws.back();
    if (last && last->texture == draw.texture && last->blend == draw.blend &&
        (!draw.blend || (last->src == draw.src && last->dst == draw.dst))) {
        last->count += draw.count;
        last->white = last->white && draw.white;
    } else {
        s_capture.draws.push_back(draw);
    }
}

} // namespace framereplay

extern "C" void glDrawElements(GLenum mode, GLsizei count, GLenum type, const void* indices)
{
    using Fn = void (*)(GLenum, GLsizei, GLenum, const void*);
    static const auto real = kite::gltest::realGL<Fn>("glDrawElements");
    if (framereplay::s_capture.on) {
        GLint elements = 0;
        glGetIntegerv(GL_ELEMENT_ARRAY_BUFFER_BINDING, &elements);
        std::vector<uint8_t> bytes;
        const uint8_t* at = static_cast<const uint8_t*>(indices);
        if (elements) {
            bytes = framereplay::bufferBytes(static_cast<GLuint>(elements));
            at = bytes.data() + reinterpret_cast<uintptr_t>(indices);
        }
        std::vector<unsigned> list(static_cast<size_t>(count));
        for (GLsizei i = 0; i < count; ++i) {
            if (type == GL_UNSIGNED_SHORT) {
                uint16_t index = 0;
                std::memcpy(&index, at + i * 2, 2);
                list[static_cast<size_t>(i)] = index;
            } else if (type == GL_UNSIGNED_BYTE) {
                list[static_cast<size_t>(i)] = at[i];
            } else {
                std::memcpy(&list[static_cast<size_t>(i)], at + i * 4, 4);
            }
        }
        if (mode == GL_TRIANGLES && (!elements || !bytes.empty())) {
            framereplay::captureDraw(count, list);
        } else {
            framereplay::s_capture.failed = true;
        }
    }
    real(mode, count, type, indices);
}

extern "C" void glDrawArrays(GLenum mode, GLint first, GLsizei count)
{
    using Fn = void (*)(GLenum, GLint, GLsizei);
    static const auto real = kite::gltest::realGL<Fn>("glDrawArrays");
    if (framereplay::s_capture.on) {
        std::vector<unsigned> list;
        if (mode == GL_TRIANGLES) {
            for (GLsizei i = 0; i < count; ++i) {
                list.push_back(static_cast<unsigned>(first + i));
            }
        } else if (mode == GL_TRIANGLE_STRIP || mode == GL_TRIANGLE_FAN) {
            for (GLsizei i = 2; i < count; ++i) {
                const unsigned a = static_cast<unsigned>(mode == GL_TRIANGLE_FAN ? first : first + i - 2);
                list.insert(list.end(), {a, static_cast<unsigned>(first + i - 1), static_cast<unsigned>(first + i)});
            }
        } else {
            framereplay::s_capture.failed = true;
        }
        if (!list.empty()) {
            framereplay::captureDraw(static_cast<GLsizei>(list.size()), list);
        }
    }
    real(mode, first, count);
}

namespace framereplay {

// Clears what `clear` names and sets up a floor's vertices: position (`positionSize` floats),
// colour and texture coordinate, at attribute locations 0, 1 and 2.
template <typename Vertex>
inline void beginFrame(GLuint buffer, GLint positionSize, GLbitfield clear)
{
    glDepthMask(GL_TRUE);
    glClear(clear);
    glActiveTexture(GL_TEXTURE0);
    glBindBuffer(GL_ARRAY_BUFFER, buffer);
    for (GLuint a = 0; a < 3; ++a) {
        glEnableVertexAttribArray(a);
    }
    constexpr GLsizei stride = sizeof(Vertex);
    glVertexAttribPointer(0, positionSize, GL_FLOAT, GL_FALSE, stride,
                          reinterpret_cast<void*>(offsetof(Vertex, position)));
    glVertexAttribPointer(1, 4, GL_UNSIGNED_BYTE, GL_TRUE, stride, reinterpret_cast<void*>(offsetof(Vertex, color)));
    glVertexAttribPointer(2, 2, GL_FLOAT, GL_FALSE, stride, reinterpret_cast<void*>(offsetof(Vertex, texCoord)));
}

// A floor's programs over the attributes p, c and t: the colour times the texture; for draws
// whose every vertex is opaque white the texture alone, and for draws of no texture the colour
// alone, as the engine draws those. `position` declares p, `placed` is gl_Position made from it.
struct FloorPrograms {
    GLuint tinted = 0;
    GLuint plain = 0;
    GLuint coloured = 0;

    void make(const std::string& position, const std::string& placed);
};

// Binds a program and a texture and sets blending only when they change, as the engine's state
// cache does.
struct DrawState {
    GLuint program = 0;
    GLuint texture = 0;
    int blend = -1;
    GLint src = -1;
    GLint dst = -1;

    void use(const FloorPrograms& programs, bool white, GLuint wantedTexture, bool wantedBlend, GLint wantedSrc,
             GLint wantedDst)
    {
        const GLuint wantedProgram = !wantedTexture ? programs.coloured : white ? programs.plain : programs.tinted;
        if (wantedProgram != program) {
            glUseProgram(wantedProgram);
            program = wantedProgram;
        }
        if (wantedTexture != texture) {
            glBindTexture(GL_TEXTURE_2D, wantedTexture);
            texture = wantedTexture;
        }
        if (int(wantedBlend) != blend) {
            wantedBlend ? glEnable(GL_BLEND) : glDisable(GL_BLEND);
            blend = wantedBlend;
        }
        if (wantedBlend && (wantedSrc != src || wantedDst != dst)) {
            glBlendFunc(static_cast<GLenum>(wantedSrc), static_cast<GLenum>(wantedDst));
            src = wantedSrc;
            dst = wantedDst;
        }
    }
};

// What the engine's state cache believes bound: put back as it was.
struct Saved {
    GLint program = 0, active = 0, texture = 0, arrayBuffer = 0, src = 0, dst = 0;
    GLboolean blend = GL_FALSE;
    GLboolean depthMask = GL_FALSE;
    Saved()
    {
        glGetBooleanv(GL_DEPTH_WRITEMASK, &depthMask);
        glGetIntegerv(GL_CURRENT_PROGRAM, &program);
        glGetIntegerv(GL_ACTIVE_TEXTURE, &active);
        glActiveTexture(GL_TEXTURE0);
        glGetIntegerv(GL_TEXTURE_BINDING_2D, &texture);
        glGetIntegerv(GL_ARRAY_BUFFER_BINDING, &arrayBuffer);
        glGetIntegerv(GL_BLEND_SRC_RGB, &src);
        glGetIntegerv(GL_BLEND_DST_RGB, &dst);
        blend = glIsEnabled(GL_BLEND);
    }
    ~Saved()
    {
        glUseProgram(static_cast<GLuint>(program));
        glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(texture));
        glActiveTexture(static_cast<GLenum>(active));
        glBindBuffer(GL_ARRAY_BUFFER, static_cast<GLuint>(arrayBuffer));
        glBlendFunc(static_cast<GLenum>(src), static_cast<GLenum>(dst));
        blend ? glEnable(GL_BLEND) : glDisable(GL_BLEND);
        glDepthMask(depthMask);
    }
};

// A program of the two sources with the attributes at the locations given, in order.
inline GLuint makeProgram(const char* vs, const char* fs, std::initializer_list<const char*> attributes)
{
    const GLuint program = glCreateProgram();
    for (auto [type, source] : {std::pair{GL_VERTEX_SHADER, vs}, std::pair{GL_FRAGMENT_SHADER, fs}}) {
        const GLuint shader = glCreateShader(type);
        glShaderSource(shader, 1, &source, nullptr);
        glCompileShader(shader);
        glAttachShader(program, shader);
        glDeleteShader(shader);
    }
    GLuint location = 0;
    for (const char* name : attributes) {
        glBindAttribLocation(program, location++, name);
    }
    glLinkProgram(program);
    return program;
}

inline void FloorPrograms::make(const std::string& position, const std::string& placed)
{
    const std::string tintedVs = "attribute " + position + " p; attribute vec4 c; attribute vec2 t; varying lowp vec4 vc;"
                                 " varying mediump vec2 vt; void main() { vc = c; vt = t; gl_Position = " + placed + "; }";
    const std::string plainVs = "attribute " + position + " p; attribute vec2 t; varying mediump vec2 vt;"
                                " void main() { vt = t; gl_Position = " + placed + "; }";
    const char* tintedFs = "precision mediump float; varying lowp vec4 vc; varying mediump vec2 vt; uniform sampler2D s;"
                           " void main() { gl_FragColor = vc * texture2D(s, vt); }";
    const char* plainFs = "precision mediump float; varying mediump vec2 vt; uniform sampler2D s;"
                          " void main() { gl_FragColor = texture2D(s, vt); }";
    const std::string colouredVs = "attribute " + position + " p; attribute vec4 c; varying lowp vec4 vc;"
                                   " void main() { vc = c; gl_Position = " + placed + "; }";
    const char* colouredFs = "precision mediump float; varying lowp vec4 vc; void main() { gl_FragColor = vc; }";
    tinted = makeProgram(tintedVs.c_str(), tintedFs, {"p", "c", "t"});
    plain = makeProgram(plainVs.c_str(), plainFs, {"p", "c", "t"});
    coloured = makeProgram(colouredVs.c_str(), colouredFs, {"p", "c", "t"});
}

inline void realDrawArrays(GLenum mode, GLint first, GLsizei count)
{
    using Fn = void (*)(GLenum, GLint, GLsizei);
    static const auto real = kite::gltest::realGL<Fn>("glDrawArrays");
    real(mode, first, count);
}

// The captured frame drawn again: one static buffer, the floor's programs, the draws' textures
// and blending.
class RawFloor {
public:
    bool prepare(const Capture& capture)
    {
        if (capture.failed || capture.draws.empty()) {
            return false;
        }
        if (!_programs.tinted) {
            _programs.make("vec4", "p");
            glGenBuffers(1, &_buffer);
        }
        _draws = capture.draws;
        glBindBuffer(GL_ARRAY_BUFFER, _buffer);
        glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(capture.vertices.size() * sizeof(FloorVertex)),
                     capture.vertices.data(), GL_STATIC_DRAW);
        glBindBuffer(GL_ARRAY_BUFFER, 0);
        return glGetError() == GL_NO_ERROR;
    }

    // One frame with its GL work finished; the engine's bindings are put back after it.
    double frame()
    {
        const Saved saved;
        const auto start = benchgl::Clock::now();
        beginFrame<FloorVertex>(_buffer, 4, GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
        DrawState state;
        for (const FloorDraw& draw : _draws) {
            state.use(_programs, draw.white, draw.texture, draw.blend, draw.src, draw.dst);
            realDrawArrays(GL_TRIANGLES, draw.first, draw.count);
        }
        benchgl::OffscreenTarget::finish();
        return msSince(start);
    }

    size_t drawCalls() const { return _draws.size(); }

private:
    FloorPrograms _programs;
    GLuint _buffer = 0;
    std::vector<FloorDraw> _draws;
};

} // namespace framereplay
