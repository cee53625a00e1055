// The gameplay screen on Mesa llvmpipe, headless, on the virtual clock (the director's main
// loop with 1/60 s):
//  - a frame with its GL work finished (one pixel read back), over a stretch of the open puzzle
//    (its animation running) and of the level-up screen (its confetti), at class 3 on 750 x 1334
//    pixels and at class 4 on 1080 x 2160, on the game's surface (RGBA8, depth 24 and stencil 8,
//    cleared every frame by every side); mean, median and 95th percentile; beside it, frame for
//    frame, a raw-GL floor drawing the same pictures: every draw of one of the screen's frames as
//    GL saw it (texture, blending, triangles), replayed from one prebuilt buffer with a small
//    program (the texture alone where every vertex is opaque white, as the engine draws those,
//    else colour times texture), and the ratio, which holds on a busy machine where the
//    milliseconds do not; it draws what the engine draws, so it cannot show what the screen draws
//    twice or samples from pictures larger than shown;
//  - beside it, frame for frame, the real floor (`floor_ms`, open puzzle only): the same screen
//    as a hand-written program draws it from screen-size pictures, each pixel once (1:1 nearest
//    sampling, nothing under an opaque quad, one call per picture where the order allows, no
//    colour multiply where it is opaque white, no colour clear where its opaque pictures cover
//    every pixel), with the pixels each side fills
//    (`filled_mpx`, `floor_mpx`) and the ratios by wall and by CPU time, of means (`x_floor`,
//    `x_floor_cpu`) and of medians (`x_floor_median`, `x_floor_cpu_median`); each floor draws one
//    frame before it is timed, which compiles what its GL state needs;
//  - tap to next puzzle: from the continue tap to the first frame showing the next puzzle's first
//    frame, in total and its longest frame (the sheet load on the main thread), against libpng
//    reading the same sheet images in the same run.
#include "BenchGL.h"
#include "PeerTiming.h"

#include "foundation/StringUtils.h"
#include "foundation/UserDefault.h"
#include "game/Game.h"
#include "game/GameScene.h"
#include "game/LevelHelper.h"
#include "game/SplashScene.h"
#include "host/storage/UserDefaults.h"
#include "platform/FileUtils.h"
#include "renderer/TextureCache.h"
#include "renderer/gl/RealGL.h"
#include "scene/director/Director.h"
#include "scene/nodes/Scene.h"
#include "scene/sprites/SpriteFrameCache.h"

#include <GLES3/gl3.h>
#include <benchmark/benchmark.h>
#include <png.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <initializer_list>
#include <string>
#include <time.h>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;
using benchgl::msSince;


// ---- The raw-GL floor --------------------------------------------------------------------------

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
Capture s_capture;

// The bytes of a buffer object, read back through the copy-read binding (ES 3), which no draw uses.
std::vector<uint8_t> bufferBytes(GLuint buffer)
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

GLint uniformOf(GLuint program, const char* name)
{
    return glGetUniformLocation(program, name);
}

// One draw as GL is set up for it: triangles into clip space with the program's matrix, the
// texture on unit 0 (none when the program samples none), the blending.
void captureDraw(GLsizei count, const std::vector<unsigned>& indices)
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

} // namespace

extern "C" void glDrawElements(GLenum mode, GLsizei count, GLenum type, const void* indices)
{
    using Fn = void (*)(GLenum, GLsizei, GLenum, const void*);
    static const auto real = kite::gltest::realGL<Fn>("glDrawElements");
    if (s_capture.on) {
        GLint elements = 0;
        glGetIntegerv(GL_ELEMENT_ARRAY_BUFFER_BINDING, &elements);
        std::vector<uint8_t> bytes;
        const uint8_t* at = static_cast<const uint8_t*>(indices);
        if (elements) {
            bytes = bufferBytes(static_cast<GLuint>(elements));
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
            captureDraw(count, list);
        } else {
            s_capture.failed = true;
        }
    }
    real(mode, count, type, indices);
}

extern "C" void glDrawArrays(GLenum mode, GLint first, GLsizei count)
{
    using Fn = void (*)(GLenum, GLint, GLsizei);
    static const auto real = kite::gltest::realGL<Fn>("glDrawArrays");
    if (s_capture.on) {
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
            s_capture.failed = true;
        }
        if (!list.empty()) {
            captureDraw(static_cast<GLsizei>(list.size()), list);
        }
    }
    real(mode, first, count);
}

namespace {

// Clears what `clear` names and sets up a floor's vertices: position (`positionSize` floats),
// colour and texture coordinate, at attribute locations 0, 1 and 2.
template <typename Vertex>
void beginFrame(GLuint buffer, GLint positionSize, GLbitfield clear)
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

// A floor's two programs over the attributes p, c and t: the colour times the texture, and for
// draws whose every vertex is opaque white the texture alone, as the engine draws those.
// `position` declares p, `placed` is gl_Position made from it.
struct FloorPrograms {
    GLuint tinted = 0;
    GLuint plain = 0;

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
        const GLuint wantedProgram = white ? programs.plain : programs.tinted;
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
GLuint makeProgram(const char* vs, const char* fs, std::initializer_list<const char*> attributes)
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

void FloorPrograms::make(const std::string& position, const std::string& placed)
{
    const std::string tintedVs = "attribute " + position + " p; attribute vec4 c; attribute vec2 t; varying lowp vec4 vc;"
                                 " varying mediump vec2 vt; void main() { vc = c; vt = t; gl_Position = " + placed + "; }";
    const std::string plainVs = "attribute " + position + " p; attribute vec2 t; varying mediump vec2 vt;"
                                " void main() { vt = t; gl_Position = " + placed + "; }";
    const char* tintedFs = "precision mediump float; varying lowp vec4 vc; varying mediump vec2 vt; uniform sampler2D s;"
                           " void main() { gl_FragColor = vc * texture2D(s, vt); }";
    const char* plainFs = "precision mediump float; varying mediump vec2 vt; uniform sampler2D s;"
                          " void main() { gl_FragColor = texture2D(s, vt); }";
    tinted = makeProgram(tintedVs.c_str(), tintedFs, {"p", "c", "t"});
    plain = makeProgram(plainVs.c_str(), plainFs, {"p", "c", "t"});
}

void realDrawArrays(GLenum mode, GLint first, GLsizei count)
{
    using Fn = void (*)(GLenum, GLint, GLsizei);
    static const auto real = kite::gltest::realGL<Fn>("glDrawArrays");
    real(mode, first, count);
}

// The captured frame drawn again: one static buffer, one program (colour times texture), a white
// texel where the engine's program samples none, the draws' textures and blending.
class RawFloor {
public:
    bool prepare(const Capture& capture)
    {
        if (capture.failed || capture.draws.empty()) {
            return false;
        }
        if (!_programs.tinted) {
            _programs.make("vec4", "p");
            const uint8_t white[4] = {255, 255, 255, 255};
            glGenTextures(1, &_white);
            glBindTexture(GL_TEXTURE_2D, _white);
            glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, white);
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
            state.use(_programs, draw.white, draw.texture ? draw.texture : _white, draw.blend, draw.src, draw.dst);
            realDrawArrays(GL_TRIANGLES, draw.first, draw.count);
        }
        benchgl::OffscreenTarget::finish();
        return msSince(start);
    }

    size_t drawCalls() const { return _draws.size(); }

private:
    FloorPrograms _programs;
    GLuint _white = 0;
    GLuint _buffer = 0;
    std::vector<FloorDraw> _draws;
};

// ---- The screen floor --------------------------------------------------------------------------

// Whole pixels [x0, x1) x [y0, y1) in window coordinates.
struct PixelRect {
    int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    bool empty() const { return x1 <= x0 || y1 <= y0; }
    double area() const { return empty() ? 0.0 : double(x1 - x0) * double(y1 - y0); }
    bool overlaps(const PixelRect& o) const { return x0 < o.x1 && o.x0 < x1 && y0 < o.y1 && o.y0 < y1; }
};

// What is left of `r` outside `cut`, as up to four bands.
void subtract(const PixelRect& r, const PixelRect& cut, std::vector<PixelRect>* out)
{
    if (!r.overlaps(cut)) {
        out->push_back(r);
        return;
    }
    if (r.y0 < cut.y0) {
        out->push_back({r.x0, r.y0, r.x1, cut.y0});
    }
    if (cut.y1 < r.y1) {
        out->push_back({r.x0, cut.y1, r.x1, r.y1});
    }
    const int y0 = std::max(r.y0, cut.y0);
    const int y1 = std::min(r.y1, cut.y1);
    if (r.x0 < cut.x0) {
        out->push_back({r.x0, y0, cut.x0, y1});
    }
    if (cut.x1 < r.x1) {
        out->push_back({cut.x1, y0, r.x1, y1});
    }
}

// The captured screen drawn as a hand-written program would draw it from pictures made at the
// size they are shown: every quad's visible part is sampled once, at set-up, into an atlas of its
// texture at screen resolution; a frame then draws each part 1:1 with nearest sampling, nothing
// under an opaque quad drawn after it, and the parts of one atlas in one call wherever no part of
// another atlas between them overlaps. Only for frames made of axis-aligned quads.
class ScreenFloor {
public:
    bool prepare(const Capture& capture)
    {
        release();
        if (capture.failed || capture.draws.empty()) {
            return false;
        }
        GLint viewport[4] = {0, 0, 0, 0};
        glGetIntegerv(GL_VIEWPORT, viewport);
        _width = viewport[2];
        _height = viewport[3];
        std::vector<Quad> quads;
        if (!readQuads(capture, &quads)) {
            return false;
        }
        _engineFilled = 0;
        for (const Quad& q : quads) {
            _engineFilled += q.rect.area();
        }
        // Each quad's parts that no later opaque quad covers.
        std::vector<Piece> pieces;
        for (size_t i = 0; i < quads.size(); ++i) {
            std::vector<PixelRect> left{quads[i].rect};
            for (size_t j = i + 1; j < quads.size() && !left.empty(); ++j) {
                if (!quads[j].opaque) {
                    continue;
                }
                std::vector<PixelRect> next;
                for (const PixelRect& r : left) {
                    subtract(r, quads[j].rect, &next);
                }
                left.swap(next);
            }
            for (const PixelRect& r : left) {
                pieces.push_back({r, i, 0, 0});
            }
        }
        if (!makeAtlases(quads, &pieces)) {
            release();
            return false;
        }
        build(quads, pieces);
        return glGetError() == GL_NO_ERROR;
    }

    double frame()
    {
        const Saved saved;
        const auto start = benchgl::Clock::now();
        beginFrame<ScreenVertex>(_buffer, 2, _clear);
        DrawState state;
        for (const Batch& batch : _batches) {
            const Atlas& atlas = _atlases[batch.atlas];
            state.use(_programs, batch.white, atlas.texture, atlas.blend, atlas.src, atlas.dst);
            realDrawArrays(GL_TRIANGLES, batch.first, batch.count);
        }
        benchgl::OffscreenTarget::finish();
        return msSince(start);
    }

    size_t drawCalls() const { return _batches.size(); }
    // Pixels written per frame by the engine's draws (on screen) and by this floor's.
    double engineFilledPixels() const { return _engineFilled; }
    double filledPixels() const { return _filled; }
    bool clearsColour() const { return (_clear & GL_COLOR_BUFFER_BIT) != 0; }

private:
    struct Quad {
        const FloorVertex* vertices; // two triangles
        PixelRect rect;
        bool opaque;
        size_t atlas;
    };
    struct Piece {
        PixelRect rect;
        size_t quad;
        int atlasX, atlasY;
    };
    // One source texture with one blending, at screen resolution.
    struct Atlas {
        GLuint source;
        bool blend;
        GLint src, dst;
        GLuint texture = 0;
        int width = 0, height = 0;
    };
    struct ScreenVertex {
        float position[2];
        uint8_t color[4];
        float texCoord[2];
    };
    struct Batch {
        size_t atlas;
        std::vector<size_t> pieces;
        GLint first = 0;
        GLsizei count = 0;
        bool white = true;
    };

    // Every two triangles of the frame as one axis-aligned rectangle on screen; false for any
    // other shape.
    bool readQuads(const Capture& capture, std::vector<Quad>* quads)
    {
        for (const FloorDraw& draw : capture.draws) {
            if (draw.count % 6 != 0) {
                return false;
            }
            size_t atlas = 0;
            for (; atlas < _atlases.size(); ++atlas) {
                const Atlas& a = _atlases[atlas];
                if (a.source == draw.texture && a.blend == draw.blend &&
                    (!draw.blend || (a.src == draw.src && a.dst == draw.dst))) {
                    break;
                }
            }
            if (atlas == _atlases.size()) {
                _atlases.push_back({draw.texture, draw.blend, draw.src, draw.dst});
            }
            for (GLsizei i = 0; i < draw.count; i += 6) {
                const FloorVertex* v = &capture.vertices[static_cast<size_t>(draw.first + i)];
                float x[6], y[6];
                for (int k = 0; k < 6; ++k) {
                    x[k] = (v[k].position[0] / v[k].position[3] * 0.5f + 0.5f) * static_cast<float>(_width);
                    y[k] = (v[k].position[1] / v[k].position[3] * 0.5f + 0.5f) * static_cast<float>(_height);
                }
                const float x0 = *std::min_element(x, x + 6), x1 = *std::max_element(x, x + 6);
                const float y0 = *std::min_element(y, y + 6), y1 = *std::max_element(y, y + 6);
                double area = 0;
                for (int k = 0; k < 6; ++k) {
                    const bool cornerX = std::fabs(x[k] - x0) < 0.05f || std::fabs(x[k] - x1) < 0.05f;
                    const bool cornerY = std::fabs(y[k] - y0) < 0.05f || std::fabs(y[k] - y1) < 0.05f;
                    if (!cornerX || !cornerY) {
                        return false;
                    }
                }
                for (int t = 0; t < 6; t += 3) {
                    area += std::fabs((x[t + 1] - x[t]) * (y[t + 2] - y[t]) - (x[t + 2] - x[t]) * (y[t + 1] - y[t])) / 2;
                }
                if (std::fabs(area - double(x1 - x0) * double(y1 - y0)) > 0.01 * double(x1 - x0) * double(y1 - y0) + 1) {
                    return false;
                }
                PixelRect r{static_cast<int>(std::lround(x0)), static_cast<int>(std::lround(y0)),
                            static_cast<int>(std::lround(x1)), static_cast<int>(std::lround(y1))};
                r = {std::max(r.x0, 0), std::max(r.y0, 0), std::min(r.x1, _width), std::min(r.y1, _height)};
                if (!r.empty()) {
                    quads->push_back({v, r, !draw.blend, atlas});
                }
            }
        }
        return !quads->empty();
    }

    // Shelves as wide as the screen; each piece is drawn into its place from its quad with the
    // source texture's own filtering.
    bool makeAtlases(const std::vector<Quad>& quads, std::vector<Piece>* pieces)
    {
        if (!_programs.tinted) {
            _programs.make("vec2", "vec4(p, 0.0, 1.0)");
            const char* copyVs = "attribute vec4 p; attribute vec2 t; varying highp vec2 vt;"
                                 " void main() { vt = t; gl_Position = p; }";
            const char* copyFs = "precision mediump float; varying highp vec2 vt; uniform sampler2D s;"
                                 " void main() { gl_FragColor = texture2D(s, vt); }";
            _copyProgram = makeProgram(copyVs, copyFs, {"p", "t"});
            const uint8_t white[4] = {255, 255, 255, 255};
            glGenTextures(1, &_white);
            glBindTexture(GL_TEXTURE_2D, _white);
            glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, white);
            glGenBuffers(1, &_buffer);
        }
        for (size_t a = 0; a < _atlases.size(); ++a) {
            int x = 0, y = 0, shelf = 0;
            for (Piece& p : *pieces) {
                if (quads[p.quad].atlas != a) {
                    continue;
                }
                const int w = p.rect.x1 - p.rect.x0;
                const int h = p.rect.y1 - p.rect.y0;
                if (x + w > _width) {
                    x = 0;
                    y += shelf;
                    shelf = 0;
                }
                p.atlasX = x;
                p.atlasY = y;
                x += w;
                shelf = std::max(shelf, h);
            }
            _atlases[a].width = _width;
            _atlases[a].height = std::max(1, y + shelf);
        }

        const Saved saved;
        GLint framebuffer = 0;
        glGetIntegerv(GL_FRAMEBUFFER_BINDING, &framebuffer);
        const GLboolean scissor = glIsEnabled(GL_SCISSOR_TEST);
        GLint scissorBox[4] = {0, 0, 0, 0};
        glGetIntegerv(GL_SCISSOR_BOX, scissorBox);
        GLuint target = 0;
        glGenFramebuffers(1, &target);
        glBindFramebuffer(GL_FRAMEBUFFER, target);
        glUseProgram(_copyProgram);
        glDisable(GL_BLEND);
        glEnable(GL_SCISSOR_TEST);
        glActiveTexture(GL_TEXTURE0);
        glBindBuffer(GL_ARRAY_BUFFER, 0);
        glEnableVertexAttribArray(0);
        glEnableVertexAttribArray(1);
        glDisableVertexAttribArray(2);
        bool complete = true;
        for (Atlas& atlas : _atlases) {
            glGenTextures(1, &atlas.texture);
            glBindTexture(GL_TEXTURE_2D, atlas.texture);
            // Opaque pictures without alpha, as the engine's JPEG and sheets are.
            const GLenum fmt = atlas.blend ? GL_RGBA : GL_RGB;
            glTexImage2D(GL_TEXTURE_2D, 0, fmt, atlas.width, atlas.height, 0, fmt, GL_UNSIGNED_BYTE, nullptr);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
            glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, atlas.texture, 0);
            complete = complete && glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
            glClearColor(0, 0, 0, 0);
            glClear(GL_COLOR_BUFFER_BIT);
            glBindTexture(GL_TEXTURE_2D, atlas.source ? atlas.source : _white);
            for (const Piece& p : *pieces) {
                const Quad& q = quads[p.quad];
                if (&_atlases[q.atlas] != &atlas) {
                    continue;
                }
                // The screen, shifted so that the piece lands on its place in the atlas.
                glViewport(p.atlasX - p.rect.x0, p.atlasY - p.rect.y0, _width, _height);
                glScissor(p.atlasX, p.atlasY, p.rect.x1 - p.rect.x0, p.rect.y1 - p.rect.y0);
                glVertexAttribPointer(0, 4, GL_FLOAT, GL_FALSE, sizeof(FloorVertex), q.vertices->position);
                glVertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, sizeof(FloorVertex), q.vertices->texCoord);
                realDrawArrays(GL_TRIANGLES, 0, 6);
            }
        }
        glDeleteFramebuffers(1, &target);
        glBindFramebuffer(GL_FRAMEBUFFER, static_cast<GLuint>(framebuffer));
        glViewport(0, 0, _width, _height);
        glScissor(scissorBox[0], scissorBox[1], scissorBox[2], scissorBox[3]);
        scissor ? glEnable(GL_SCISSOR_TEST) : glDisable(GL_SCISSOR_TEST);
        return complete;
    }

    // The draw list: each piece joins the last batch of its atlas when no piece of a batch after
    // that one overlaps it, since drawing it earlier then changes no pixel.
    void build(const std::vector<Quad>& quads, const std::vector<Piece>& pieces)
    {
        _batches.clear();
        _filled = 0;
        // Pieces never overlap an opaque quad drawn after them, so opaque pieces never overlap
        // each other: where their areas add up to the screen, nothing of the clear colour shows.
        double opaque = 0;
        for (const Piece& p : pieces) {
            opaque += quads[p.quad].opaque ? p.rect.area() : 0;
        }
        _clear = GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT |
                 (opaque < double(_width) * double(_height) ? GL_COLOR_BUFFER_BIT : 0);
        for (size_t i = 0; i < pieces.size(); ++i) {
            const size_t atlas = quads[pieces[i].quad].atlas;
            ptrdiff_t join = -1;
            for (ptrdiff_t b = static_cast<ptrdiff_t>(_batches.size()) - 1; b >= 0; --b) {
                if (_batches[static_cast<size_t>(b)].atlas == atlas) {
                    join = b;
                    break;
                }
                const auto& others = _batches[static_cast<size_t>(b)].pieces;
                if (std::any_of(others.begin(), others.end(),
                                [&](size_t o) { return pieces[o].rect.overlaps(pieces[i].rect); })) {
                    break;
                }
            }
            if (join < 0) {
                _batches.push_back({atlas, {}});
                join = static_cast<ptrdiff_t>(_batches.size()) - 1;
            }
            _batches[static_cast<size_t>(join)].pieces.push_back(i);
            _filled += pieces[i].rect.area();
        }
        std::vector<ScreenVertex> vertices;
        for (Batch& batch : _batches) {
            const Atlas& atlas = _atlases[batch.atlas];
            batch.first = static_cast<GLint>(vertices.size());
            for (size_t i : batch.pieces) {
                const Piece& p = pieces[i];
                const uint8_t* colour = quads[p.quad].vertices->color;
                batch.white = batch.white && colour[0] == 255 && colour[1] == 255 && colour[2] == 255 && colour[3] == 255;
                const float sx[2] = {2.0f * p.rect.x0 / _width - 1, 2.0f * p.rect.x1 / _width - 1};
                const float sy[2] = {2.0f * p.rect.y0 / _height - 1, 2.0f * p.rect.y1 / _height - 1};
                const float u[2] = {float(p.atlasX) / atlas.width, float(p.atlasX + p.rect.x1 - p.rect.x0) / atlas.width};
                const float v[2] = {float(p.atlasY) / atlas.height, float(p.atlasY + p.rect.y1 - p.rect.y0) / atlas.height};
                for (int corner : {0, 1, 2, 2, 1, 3}) {
                    const int cx = corner & 1;
                    const int cy = corner >> 1;
                    ScreenVertex out{{sx[cx], sy[cy]}, {colour[0], colour[1], colour[2], colour[3]}, {u[cx], v[cy]}};
                    vertices.push_back(out);
                }
            }
            batch.count = static_cast<GLsizei>(vertices.size()) - batch.first;
        }
        glBindBuffer(GL_ARRAY_BUFFER, _buffer);
        glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(vertices.size() * sizeof(ScreenVertex)), vertices.data(),
                     GL_STATIC_DRAW);
        glBindBuffer(GL_ARRAY_BUFFER, 0);
    }

    void release()
    {
        for (Atlas& atlas : _atlases) {
            if (atlas.texture) {
                glDeleteTextures(1, &atlas.texture);
            }
        }
        _atlases.clear();
        _batches.clear();
    }

    FloorPrograms _programs;
    GLuint _copyProgram = 0;
    GLuint _white = 0;
    GLuint _buffer = 0;
    int _width = 0;
    int _height = 0;
    double _engineFilled = 0;
    double _filled = 0;
    GLbitfield _clear = GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT;
    std::vector<Atlas> _atlases;
    std::vector<Batch> _batches;
};

#ifdef KITE_RESOURCE_BUNDLE

struct Size {
    int width, height, deviceClass;
    float designHeight;
};
const Size kSizes[2] = {{750, 1334, 3, 1136}, {1080, 2160, 4, 1280}};

// The generated bundle, a scratch store, one GL context and the director drawing into it.
class Stage {
public:
    bool open()
    {
        benchgl::scratchHome("gameplay");
        ::setenv("HOST_BUNDLE", KITE_RESOURCE_BUNDLE, 1);
        if (!_target.open(true, kSizes[0].width, kSizes[0].height)) {
            return false;
        }
        kite::Director* director = kite::Director::getInstance();
        _view = new (std::nothrow) benchgl::OffscreenView();
        _view->autorelease();
        director->setOpenGLView(_view);
        director->setContentScaleFactor(2.5f);
        kite::FileUtils::getInstance()->setSearchResolutionsOrder({"w1600"});
        SplashScene::loadSharedResources();
        Game::getInstance()->setSoundOn(false);
        return true;
    }

    void use(const Size& size)
    {
        _target.resize(size.width, size.height);
        _view->setFrameSize(static_cast<float>(size.width), static_cast<float>(size.height));
        _view->setDesignResolutionSize(640, size.designHeight, kite::ResolutionPolicy::STRETCH);
        Game::getInstance()->setDeviceClass(size.deviceClass);
    }

    // A new screen at the position, its puzzle loaded.
    GameScene* openScreen(int position, int coins = 1000)
    {
        kite::UserDefault* store = kite::UserDefault::getInstance();
        store->setIntegerForKey("pos", position);
        store->setIntegerForKey("coins", coins);
        store->setBoolForKey(("shown_" + std::to_string(position)).c_str(), false);
        store->flush();
        LevelHelper::destroyInstance();
        Game::getInstance()->reloadCoins();
        std::srand(1);
        kite::RandomHelper::getEngine().seed(1);
        kite::Scene* scene = GameScene::createScene();
        kite::Director* director = kite::Director::getInstance();
        if (director->getRunningScene()) {
            director->replaceScene(scene);
        } else {
            director->runWithScene(scene);
        }
        _screen = static_cast<GameScene*>(scene->getChildByName("game_layer"));
        for (int i = 0; i < 80; ++i) {
            frame();
        }
        return _screen;
    }

    // One main-loop pass with its GL work done; its milliseconds.
    double frame()
    {
        const auto start = benchgl::Clock::now();
        _target.bind();
        kite::Director::getInstance()->mainLoop(1.0f / 60);
        benchgl::OffscreenTarget::finish();
        return msSince(start);
    }

    // Taps the screen at a point in design units through the GL view.
    void tap(kite::Vec2 at, float designHeight)
    {
        intptr_t id = 1;
        const kite::Size frameSize = _view->getFrameSize();
        float x = at.x * frameSize.width / 640;
        float y = (designHeight - at.y) * frameSize.height / designHeight;
        _view->handleTouchesBegin(1, &id, &x, &y);
        _view->handleTouchesEnd(1, &id, &x, &y);
    }

private:
    benchgl::OffscreenTarget _target;
    benchgl::OffscreenView* _view = nullptr;
    GameScene* _screen = nullptr;
};

Stage* stage()
{
    static Stage* opened = [] {
        auto* made = new Stage();
        return made->open() ? made : nullptr;
    }();
    return opened;
}

double processCpuMs()
{
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) * 1000 + static_cast<double>(now.tv_nsec) / 1e6;
}

double mean(const std::vector<double>& values)
{
    double sum = 0;
    for (double v : values) {
        sum += v;
    }
    return values.empty() ? 0 : sum / static_cast<double>(values.size());
}

void reportFrames(benchmark::State& state, std::vector<double> ms)
{
    if (ms.empty()) {
        return;
    }
    state.counters["mean_ms"] = mean(ms);
    state.counters["median_ms"] = peertiming::median(ms);
    std::sort(ms.begin(), ms.end());
    state.counters["p95_ms"] = ms[std::min(ms.size() - 1, ms.size() * 95 / 100)];
    state.counters["target_ms"] = 8;
}

// One side's milliseconds a frame, by the wall and by every thread's CPU time.
struct FrameTimes {
    std::vector<double> wall;
    std::vector<double> cpu;

    template <class Frame>
    void add(Frame frame)
    {
        const double before = processCpuMs();
        wall.push_back(frame());
        cpu.push_back(processCpuMs() - before);
    }
};

// The engine over a floor as `x_<name>`: by wall and CPU time, the ratio of means and beside it
// the ratio of medians, which one slow frame of a loaded machine does not move.
void reportRatios(benchmark::State& state, const std::string& name, const FrameTimes& engine, const FrameTimes& floor)
{
    state.counters["x_" + name] = mean(engine.wall) / mean(floor.wall);
    state.counters["x_" + name + "_median"] = peertiming::median(engine.wall) / peertiming::median(floor.wall);
    state.counters["x_" + name + "_cpu"] = mean(engine.cpu) / mean(floor.cpu);
    state.counters["x_" + name + "_cpu_median"] = peertiming::median(engine.cpu) / peertiming::median(floor.cpu);
}

// range(0): the size (0: class 3 on 750 x 1334, 1: class 4 on 1080 x 2160); range(1): 0 the open
// puzzle, 1 the level-up screen.
void BM_GameplayFrame(benchmark::State& state)
{
    Stage* s = stage();
    if (!s) {
        state.SkipWithError("no headless GL");
        return;
    }
    const Size& size = kSizes[state.range(0)];
    s->use(size);
    GameScene* screen = s->openScreen(state.range(1) == 1 ? 10 : 0);
    if (state.range(1) == 1 && !screen->nodes().levelUpLayer) {
        state.SkipWithError("no level-up screen");
        return;
    }
    // One frame's draws, for the floor.
    s_capture = Capture();
    s_capture.on = true;
    s->frame();
    s_capture.on = false;
    static RawFloor floor;
    const bool withFloor = floor.prepare(s_capture);
    static ScreenFloor screenFloor;
    const bool withScreenFloor = screenFloor.prepare(s_capture);
    // Untimed: a floor's first frame compiles the shader variants its state needs.
    if (withFloor) {
        floor.frame();
    }
    if (withScreenFloor) {
        screenFloor.frame();
    }
    FrameTimes engine;
    FrameTimes raw;
    FrameTimes real;
    for (auto _ : state) {
        engine.add([s] { return s->frame(); });
        state.SetIterationTime(engine.wall.back() / 1000);
        if (withFloor) {
            raw.add([] { return floor.frame(); });
        }
        if (withScreenFloor) {
            real.add([] { return screenFloor.frame(); });
        }
    }
    // Every thread's time, llvmpipe's rasterisers included: less at the mercy of a loaded machine
    // than the wall time.
    state.counters["cpu_ms_all_threads"] = mean(engine.cpu);
    reportFrames(state, engine.wall);
    if (withFloor) {
        state.counters["raw_gl_ms"] = mean(raw.wall);
        state.counters["raw_gl_cpu_ms_all_threads"] = mean(raw.cpu);
        reportRatios(state, "raw_gl", engine, raw);
        state.counters["raw_gl_draw_calls"] = static_cast<double>(floor.drawCalls());
        state.counters["draw_calls"] = static_cast<double>(s_capture.calls);
    } else {
        state.counters["raw_gl_ms"] = -1; // the frame's draws could not be read back
    }
    if (withScreenFloor) {
        state.counters["floor_ms"] = mean(real.wall);
        state.counters["floor_median_ms"] = peertiming::median(real.wall);
        state.counters["floor_cpu_ms_all_threads"] = mean(real.cpu);
        reportRatios(state, "floor", engine, real);
        state.counters["floor_draw_calls"] = static_cast<double>(screenFloor.drawCalls());
        state.counters["floor_clears_colour"] = screenFloor.clearsColour() ? 1 : 0;
        state.counters["floor_mpx"] = screenFloor.filledPixels() / 1e6;
        state.counters["filled_mpx"] = screenFloor.engineFilledPixels() / 1e6;
    } else {
        state.counters["floor_ms"] = -1; // not a frame of axis-aligned quads
    }
    state.SetLabel(std::to_string(size.width) + " x " + std::to_string(size.height)
                   + (state.range(1) == 1 ? ", level-up" : ", open puzzle"));
}
BENCHMARK(BM_GameplayFrame)->Args({0, 0})->Args({0, 1})->Args({1, 0})->Args({1, 1})->Iterations(300)->UseManualTime();



// libpng decoding the files, the floor under a sheet load.
double decodeWithLibpng(const std::vector<std::string>& files)
{
    const auto start = benchgl::Clock::now();
    for (const std::string& file : files) {
        png_image image{};
        image.version = PNG_IMAGE_VERSION;
        if (!png_image_begin_read_from_file(&image, file.c_str())) {
            continue;
        }
        image.format = PNG_FORMAT_RGBA;
        std::vector<unsigned char> pixels(PNG_IMAGE_SIZE(image));
        png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr);
        benchmark::DoNotOptimize(pixels.data());
    }
    return msSince(start);
}

void BM_TapToNextPuzzle(benchmark::State& state)
{
    Stage* s = stage();
    if (!s) {
        state.SkipWithError("no headless GL");
        return;
    }
    const Size& size = kSizes[0];
    s->use(size);
    double longest = 0;
    double libpng = 0;
    double total = 0;
    for (auto _ : state) {
        state.PauseTiming();
        GameScene* screen = s->openScreen(0);
        screen->quickSolve();
        s->frame();
        state.ResumeTiming();
        const auto start = benchgl::Clock::now();
        s->tap(kite::Vec2(320, 130), size.designHeight);
        double slowest = 0;
        for (int i = 0; i < 200 && (screen->nodes().spinner->isVisible() || !screen->nodes().picture->isVisible()); ++i) {
            slowest = std::max(slowest, s->frame());
        }
        slowest = std::max(slowest, s->frame());
        const double elapsed = msSince(start);
        state.SetIterationTime(elapsed / 1000);
        total += elapsed;
        longest += slowest;

        state.PauseTiming();
        std::vector<std::string> files;
        for (const std::string& sheet : screen->getLoadedSheets()) {
            files.push_back(kite::FileUtils::getInstance()->fullPathForFilename(sheet));
        }
        libpng += decodeWithLibpng(files);
        // The next round loads the same sheets from their files again.
        for (const std::string& sheet : screen->getLoadedSheets()) {
            kite::SpriteFrameCache::getInstance()->removeSpriteFramesFromFile(sheet.substr(0, sheet.size() - 2) + "list");
            kite::Director::getInstance()->getTextureCache()->removeTextureForKey(sheet);
        }
        state.ResumeTiming();
    }
    const double rounds = static_cast<double>(state.iterations());
    state.counters["total_ms"] = total / rounds;
    state.counters["longest_frame_ms"] = longest / rounds;
    state.counters["libpng_ms"] = libpng / rounds;
    state.counters["longest_over_libpng"] = longest / libpng;
    state.SetLabel("peer: libpng reading the same sheets");
}
BENCHMARK(BM_TapToNextPuzzle)->Iterations(8)->UseManualTime();

#endif

} // namespace

BENCHMARK_MAIN();
