#pragma once

#include "foundation/Types.h"
#include "renderer/CustomCommand.h"

#include <LinearMath/btIDebugDraw.h>

#include <GLES2/gl2.h>

#include <vector>

namespace kite {

class GLProgram;
class Mat4;
class Renderer;

// Bullet's debug drawing, collected as coloured lines in one vertex buffer and drawn by the
// renderer through a custom command, with depth testing on for its draw only.
class Physics3DDebugDrawer : public btIDebugDraw {
public:
    // A position and an RGBA colour of 0 to 1: 28 bytes.
    struct Vertex {
        float position[3];
        float color[4];
    };

    Physics3DDebugDrawer();
    ~Physics3DDebugDrawer() override;

    void drawLine(const btVector3& from, const btVector3& to, const btVector3& color) override;
    // A short line from the point along the normal.
    void drawContactPoint(const btVector3& pointOnB, const btVector3& normalOnB, btScalar distance, int lifeTime,
                          const btVector3& color) override;
    void reportErrorWarning(const char* warningString) override;
    void draw3dText(const btVector3&, const char*) override {}
    void setDebugMode(int debugMode) override { _debugMode = debugMode; }
    int getDebugMode() const override { return _debugMode; }

    // Forgets the lines (the buffer keeps its room).
    void clear() { _bufferCount = 0; }
    // Queues the drawing of what was collected.
    void draw(Renderer* renderer);

    int getVertexCount() const { return _bufferCount; }
    const Vertex* getVertices() const { return _buffer.data(); }

    Physics3DDebugDrawer(const Physics3DDebugDrawer&) = delete;
    Physics3DDebugDrawer& operator=(const Physics3DDebugDrawer&) = delete;

private:
    void ensureCapacity(int count);
    bool initGL();
    void pointAttributes();
    void drawImplementation(Renderer* renderer, const Mat4& transform);

    GLuint _vao = 0;
    GLuint _vbo = 0;
    int _bufferCapacity = 0;
    int _bufferCount = 0;
    std::vector<Vertex> _buffer;
    BlendFunc _blendFunc = BlendFunc::ALPHA_NON_PREMULTIPLIED;
    CustomCommand _customCommand;
    GLProgram* _program = nullptr;
    bool _dirty = true;
    int _debugMode = DBG_DrawWireframe;
};

} // namespace kite
