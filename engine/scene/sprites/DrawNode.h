#pragma once

#include "foundation/Types.h"
#include "foundation/math/Vec2.h"
#include "renderer/CustomCommand.h"
#include "scene/nodes/Node.h"

#include <GLES2/gl2.h>

namespace kite {

// A draw node's vertices are V2F_C4B_T2F: in the triangles buffer the texture coordinate
// carries the edge normal the shader smooths borders with, (0, 0) inside.
// Collects coloured primitives (filled and outlined polygons, lines) in three client-side
// vertex buffers, kept until clear, and draws each non-empty buffer with one custom command.
// Main thread only.
class DrawNode : public Node {
public:
    static DrawNode* create(float defaultLineWidth = 2.0f);

    bool init() override;

    void drawLine(const Vec2& from, const Vec2& to, const Color4F& color);
    // Fewer than three vertices draw nothing. Counter-clockwise polygons are ear-clipped,
    // others filled as a fan; a border of borderWidth straddles the edges when its colour is
    // not transparent.
    void drawPolygon(const Vec2* verts, int count, const Color4F& fillColor, float borderWidth,
                     const Color4F& borderColor);
    // Empties the buffers (keeping their room) and restores the default line width.
    void clear();

    void setLineWidth(float lineWidth) { _lineWidth = lineWidth; }
    float getLineWidth() const { return _lineWidth; }
    const BlendFunc& getBlendFunc() const { return _blendFunc; }
    void setBlendFunc(const BlendFunc& blendFunc) { _blendFunc = blendFunc; }
    // Drawn in its own space, as if the parent's transform were the identity.
    void setIsolated(bool isolated) { _isolated = isolated; }
    bool isIsolated() const { return _isolated; }

    int getTriangleVertexCount() const { return _triangles.count; }
    int getLineVertexCount() const { return _lines.count; }
    int getTriangleCapacity() const { return _triangles.capacity; }
    const V2F_C4B_T2F* getTriangleVertices() const { return _triangles.data; }

    virtual void onDraw(const Mat4& transform, uint32_t flags);
    virtual void onDrawGLLine(const Mat4& transform, uint32_t flags);
    virtual void onDrawGLPoint(const Mat4& transform, uint32_t flags);

    void draw(Renderer* renderer, const Mat4& transform, uint32_t flags) override;
    using Node::draw;
    void visit(Renderer* renderer, const Mat4& parentTransform, uint32_t parentFlags) override;
    using Node::visit;

protected:
    explicit DrawNode(float lineWidth);
    ~DrawNode() override;

    struct VertexBuffer {
        GLuint vao = 0;
        GLuint vbo = 0;
        int capacity = 0;
        int count = 0;
        V2F_C4B_T2F* data = nullptr;
        bool dirty = true;
    };

    // False when memory runs out; the buffer is then unchanged.
    static bool ensureCapacity(VertexBuffer& buffer, int count);
    void setupBuffer();
    void uploadAndBind(VertexBuffer& buffer);
    void unbind();
    // With the program in use: the opacity and blending, the draw, then the renderer's counts.
    void drawBuffer(VertexBuffer& buffer, GLenum mode, GLProgram* program);
    int fillPolygon(const Vec2* verts, int count, const Color4F& fill, V2F_C4B_T2F* out);
    int outlinePolygon(const Vec2* verts, int count, float width, const Color4F& border, V2F_C4B_T2F* out);

    VertexBuffer _triangles;
    VertexBuffer _points;
    VertexBuffer _lines;

    BlendFunc _blendFunc = BlendFunc::ALPHA_PREMULTIPLIED;
    CustomCommand _customCommand;
    CustomCommand _customCommandGLPoint;
    CustomCommand _customCommandGLLine;
    bool _isolated = false;
    float _lineWidth;
    float _defaultLineWidth;
};

// Releases the shared program of the immediate drawing functions when one was made; the
// director's reset calls it.
void freeDrawPrimitives();

} // namespace kite
