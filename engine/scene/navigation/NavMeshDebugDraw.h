#pragma once

#include "renderer/CustomCommand.h"
#include "renderer/RenderState.h"

#include <recastnavigation/DebugDraw.h>

#include <GLES2/gl2.h>

#include <cstdint>
#include <vector>

namespace kite {

class GLProgram;
class Mat4;
class Renderer;

// The navigation library's debug drawing, collected into one vertex buffer and drawn by the
// renderer as a 3D custom command: primitives of points (recorded, never drawn), lines and
// triangles, each with its depth-write state and line width.
class NavMeshDebugDraw : public duDebugDraw {
public:
    // A position and an RGBA colour of 0 to 1: 28 bytes.
    struct Vertex {
        float position[3];
        float color[4];
    };
    struct Primitive {
        GLenum type = GL_POINTS;
        bool depthMask = true;
        // 32-bit, so that more than 65535 vertices still draw the right ranges.
        uint32_t start = 0;
        uint32_t end = 0;
        float size = 1.0f;
    };

    NavMeshDebugDraw();
    ~NavMeshDebugDraw() override;

    void depthMask(bool state) override;
    void texture(bool) override {}
    // Ignored while a primitive is open. Quads are not drawn as quads: they become points.
    void begin(duDebugDrawPrimitives prim, float size = 1.0f) override;
    // The colour's bytes, lowest first, are red, green, blue and alpha. Ignored with no open
    // primitive.
    void vertex(const float* pos, unsigned int color) override;
    void vertex(const float x, const float y, const float z, unsigned int color) override;
    void vertex(const float* pos, unsigned int color, const float* uv) override;
    void vertex(const float x, const float y, const float z, unsigned int color, const float u,
                const float v) override;
    void end() override;

    void clear();
    // Queues the drawing of what was collected.
    void draw(Renderer* renderer);

    const std::vector<Vertex>& getVertices() const { return _vertices; }
    const std::vector<Primitive>& getPrimitives() const { return _primitives; }

    NavMeshDebugDraw(const NavMeshDebugDraw&) = delete;
    NavMeshDebugDraw& operator=(const NavMeshDebugDraw&) = delete;

private:
    void drawImplementation(Renderer* renderer, const Mat4& transform);

    std::vector<Vertex> _vertices;
    std::vector<Primitive> _primitives;
    // Open between begin and end.
    Primitive _currentPrimitive;
    bool _primitiveOpen = false;
    GLProgram* _program = nullptr;
    CustomCommand _customCommand;
    RenderState::StateBlock* _stateBlock = nullptr;
    bool _currentDepthMask = true;
    GLuint _vbo = 0;
    bool _dirty = false;
};

} // namespace kite
