#pragma once

#include "foundation/Ref.h"

#include <GLES2/gl2.h>

#include <map>

namespace kite {

class IndexBuffer;
class VertexBuffer;

// Where one vertex attribute sits in its buffer; the semantic is the attribute location.
struct VertexStreamAttribute {
    bool _normalize = false;
    int _offset = 0;
    int _semantic = 0;
    GLenum _type = GL_FLOAT;
    int _size = 0;
};

// The vertex streams of a primitive, by attribute location; each keeps its buffer.
class VertexData : public Ref {
public:
    static VertexData* create();

    // Replaces the stream of the same semantic; retains the buffer. False for no buffer.
    bool setStream(VertexBuffer* buffer, const VertexStreamAttribute& stream);
    void removeStream(int semantic);
    // The fewest vertices any stream's buffer holds (0 without streams).
    int getVertexCount() const;

    // Enables exactly the streams' attribute arrays and points each at its buffer.
    void use();

protected:
    VertexData() = default;
    ~VertexData() override;

private:
    struct BufferAttribute {
        VertexBuffer* buffer;
        VertexStreamAttribute stream;
    };
    std::map<int, BufferAttribute> _vertexStreams;
};

// Vertex data with optional indices, drawn as one GL primitive from start for count.
class Primitive : public Ref {
public:
    // Autoreleased; retains both; null without vertex data.
    static Primitive* create(VertexData* verts, IndexBuffer* indices, GLenum type);

    // Nothing without vertex data; the range is cut to what the buffers hold.
    void draw();

    void setStart(int start) { _start = start; }
    void setCount(int count) { _count = count; }
    int getStart() const { return _start; }
    int getCount() const { return _count; }
    GLenum getType() const { return _type; }
    VertexData* getVertexData() const { return _verts; }
    IndexBuffer* getIndexData() const { return _indices; }

protected:
    Primitive() = default;
    ~Primitive() override;

private:
    VertexData* _verts = nullptr;
    IndexBuffer* _indices = nullptr;
    int _start = 0;
    int _count = 0;
    GLenum _type = GL_TRIANGLES;
};

} // namespace kite
