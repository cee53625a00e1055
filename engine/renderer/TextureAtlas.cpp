/*
 * Keeps an array of quads in memory and its GL copy in step, and draws runs of it as indexed
 * triangles. Updating, inserting or removing a quad changes memory only and sets _dirty; the next
 * draw that passes its range check uploads the quads and clears the flag. The indices depend on
 * the capacity alone, so they are built and uploaded at init and on a resize. Where
 * quadBuffersUseVAO() allows it a vertex array object remembers the layout; otherwise each draw
 * sets the attributes again.
 */
#include "renderer/TextureAtlas.h"

#include "foundation/Configuration.h"
#include "foundation/StringUtils.h"
#include "renderer/GLExtensions.h"
#include "renderer/GLStateCache.h"
#include "renderer/QuadLayout.h"
#include "renderer/Renderer.h"
#include "renderer/RendererHooks.h"
#include "renderer/Texture2D.h"

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <new>

namespace kite {

namespace {

constexpr size_t kQuadBytes = sizeof(V3F_C4B_T2F_Quad);
// Two triangles per quad need 6 indices of 2 bytes, so 12 bytes; allocation sizes and draw offsets
// both build on this.
constexpr size_t kIndexBytesPerQuad = 6 * sizeof(GLushort);

} // namespace

TextureAtlas* TextureAtlas::createWithTexture(Texture2D* texture, ssize_t capacity)
{
    auto* atlas = new (std::nothrow) TextureAtlas();
    if (atlas && atlas->initWithTexture(texture, capacity)) {
        atlas->autorelease();
        return atlas;
    }
    // Reached with a null atlas or after a failed init; deleting null does nothing, and the
    // destructor copes with the null members a failed init leaves.
    delete atlas;
    return nullptr;
}

TextureAtlas::TextureAtlas() = default;

TextureAtlas::~TextureAtlas()
{
    std::free(_quads);
    std::free(_indices);
    // Buffer names stay 0 until a setup method has run.
    if (_buffersVBO[0] || _buffersVBO[1]) {
        glDeleteBuffers(2, _buffersVBO);
    }
    if (_VAOname && quadBuffersUseVAO()) {
        GL::extensions().deleteVertexArrays(1, &_VAOname);
        GL::bindVAO(0);
    }
    KITE_SAFE_RELEASE(_texture);
}

bool TextureAtlas::initWithTexture(Texture2D* texture, ssize_t capacity)
{
    if (capacity < 0) {
        return false;
    }
    _totalQuads = 0;
    _capacity = capacity;
    _texture = texture;
    KITE_SAFE_RETAIN(_texture);

    const size_t count = static_cast<size_t>(capacity);
    // Capacity 0 still allocates one element: calloc of zero bytes may return null, which the
    // check below would take for exhausted memory.
    _quads = static_cast<V3F_C4B_T2F_Quad*>(std::calloc(count ? count : 1, kQuadBytes));
    _indices = static_cast<GLushort*>(std::calloc(count ? count : 1, kIndexBytesPerQuad));
    if (!_quads || !_indices) {
        std::free(_quads);
        std::free(_indices);
        _quads = nullptr;
        _indices = nullptr;
        KITE_SAFE_RELEASE_NULL(_texture);
        return false;
    }
    setupIndices();
    if (quadBuffersUseVAO()) {
        setupVBOandVAO();
    } else {
        setupVBO();
    }
    _dirty = true;
    return true;
}

void TextureAtlas::setupIndices()
{
    fillQuadIndices(_indices, _capacity);
}

// Attribute pointers capture the array buffer bound when they are set, and the element buffer
// binding is part of the bound vertex array, so both buffers are bound while _VAOname is.
void TextureAtlas::setupVBOandVAO()
{
    GL::extensions().genVertexArrays(1, &_VAOname);
    GL::bindVAO(_VAOname);
    glGenBuffers(2, _buffersVBO);
    glBindBuffer(GL_ARRAY_BUFFER, _buffersVBO[0]);
    glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(kQuadBytes * static_cast<size_t>(_capacity)), _quads,
                 GL_DYNAMIC_DRAW);
    describeQuadVertexArray();
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, _buffersVBO[1]);
    glBufferData(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLsizeiptr>(kIndexBytesPerQuad * static_cast<size_t>(_capacity)),
                 _indices, GL_STATIC_DRAW);
    // The vertex array goes first: unbinding the element buffer while it was still bound would
    // erase that binding from it and leave later draws without indices.
    GL::bindVAO(0);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
}

void TextureAtlas::setupVBO()
{
    glGenBuffers(2, _buffersVBO);
    mapBuffers();
}

// Allocates both buffers at the current capacity and fills them from memory. The buffer names do
// not change, so a vertex array made earlier still refers to them after a resize.
void TextureAtlas::mapBuffers()
{
    // Keeps the element buffer binds below from altering a vertex array that is still bound.
    GL::bindVAO(0);
    glBindBuffer(GL_ARRAY_BUFFER, _buffersVBO[0]);
    glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(kQuadBytes * static_cast<size_t>(_capacity)), _quads,
                 GL_DYNAMIC_DRAW);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, _buffersVBO[1]);
    glBufferData(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLsizeiptr>(kIndexBytesPerQuad * static_cast<size_t>(_capacity)),
                 _indices, GL_STATIC_DRAW);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
}

void TextureAtlas::updateQuad(const V3F_C4B_T2F_Quad* quad, ssize_t index)
{
    if (!quad || index < 0 || index >= _capacity) {
        return;
    }
    // Writing past the end raises the total: with 3 quads, index 5 makes it 6, and slots 3 and 4
    // count as used with whatever they hold.
    _totalQuads = std::max(_totalQuads, index + 1);
    _quads[index] = *quad;
    _dirty = true;
}

void TextureAtlas::insertQuad(const V3F_C4B_T2F_Quad* quad, ssize_t index)
{
    // Without room the last quad would be pushed past the array.
    if (!quad || index < 0 || index > _totalQuads || _totalQuads >= _capacity) {
        return;
    }
    // With 5 quads and index 2, the three quads in slots 2 to 4 shift to 3 to 5. The ranges
    // overlap, hence memmove.
    const ssize_t moving = _totalQuads - index;
    if (moving > 0) {
        std::memmove(&_quads[index + 1], &_quads[index], kQuadBytes * static_cast<size_t>(moving));
    }
    _quads[index] = *quad;
    ++_totalQuads;
    _dirty = true;
}

void TextureAtlas::removeQuadAtIndex(ssize_t index)
{
    if (index < 0 || index >= _totalQuads) {
        return;
    }
    // With 5 quads and index 2, slots 3 and 4 move down to 2 and 3. Slot 4 keeps its old bytes but
    // lies past the new total.
    const ssize_t moving = _totalQuads - index - 1;
    if (moving > 0) {
        std::memmove(&_quads[index], &_quads[index + 1], kQuadBytes * static_cast<size_t>(moving));
    }
    --_totalQuads;
    _dirty = true;
}

bool TextureAtlas::resizeCapacity(ssize_t capacity)
{
    if (capacity == _capacity) {
        return true;
    }
    const ssize_t oldCapacity = _capacity;
    // Shrinking drops quads from the end: 8 quads cut to capacity 5 leave 5.
    _totalQuads = std::min(_totalQuads, capacity);
    _capacity = capacity;

    // A realloc to size 0 may return null, so at least one element is requested. A negative
    // capacity also gets this far and is rejected below.
    const size_t count = capacity > 0 ? static_cast<size_t>(capacity) : 1;
    auto* quads = static_cast<V3F_C4B_T2F_Quad*>(std::realloc(_quads, kQuadBytes * count));
    // A failed realloc leaves the old block valid, so each member is replaced only on success and
    // the failure branch can free whatever the members hold.
    if (quads) {
        _quads = quads;
    }
    auto* indices = static_cast<GLushort*>(std::realloc(_indices, kIndexBytesPerQuad * count));
    if (indices) {
        _indices = indices;
    }
    if (!quads || !indices || capacity < 0) {
        std::free(_quads);
        std::free(_indices);
        _quads = nullptr;
        _indices = nullptr;
        _totalQuads = 0;
        _capacity = 0;
        return false;
    }
    // The bytes realloc adds are undefined. Going from 4 to 10 clears the 6 quads from slot 4 on.
    if (capacity > oldCapacity) {
        std::memset(static_cast<void*>(_quads + oldCapacity), 0, kQuadBytes * static_cast<size_t>(capacity - oldCapacity));
    }
    // Every index is rewritten for the new capacity.
    setupIndices();
    mapBuffers();
    _dirty = true;
    return true;
}

void TextureAtlas::setTexture(Texture2D* texture)
{
    // Retained before the release, so that setting the texture already held cannot destroy it in
    // between.
    KITE_SAFE_RETAIN(texture);
    KITE_SAFE_RELEASE(_texture);
    _texture = texture;
}

V3F_C4B_T2F_Quad* TextureAtlas::getQuads()
{
    // Writes through the pointer cannot be noticed here, so the flag is set on each call. After a
    // draw has cleared it, fetch the pointer again before writing; a resize may also move the
    // array.
    _dirty = true;
    return _quads;
}

void TextureAtlas::drawQuads()
{
    drawNumberOfQuads(_totalQuads, 0);
}

void TextureAtlas::uploadQuadsMapped()
{
    const size_t bytes = kQuadBytes * static_cast<size_t>(_totalQuads);
    glBindBuffer(GL_ARRAY_BUFFER, _buffersVBO[0]);
    // Passing null gives the buffer fresh storage, so the driver need not wait for draws that
    // still read the old contents.
    glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(kQuadBytes * static_cast<size_t>(_capacity)), nullptr,
                 GL_DYNAMIC_DRAW);
    writeBoundArrayBuffer(_quads, bytes);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
}

void TextureAtlas::drawNumberOfQuads(ssize_t numberOfQuads, ssize_t start)
{
    if (numberOfQuads <= 0 || start < 0 || start >= _capacity) {
        return;
    }
    // The index buffer covers the capacity and no more.
    numberOfQuads = std::min(numberOfQuads, _capacity - start);

    GL::bindTexture2D(_texture);
    const GLsizei indexCount = static_cast<GLsizei>(numberOfQuads * 6);
    // With an element buffer bound, this argument is a byte offset into it. For capacity 10, start
    // 8 and 5 quads asked for, the clamp leaves 2 quads, so 12 indices from byte 8 * 12 = 96.
    const auto* offset = reinterpret_cast<const GLvoid*>(static_cast<uintptr_t>(start) * kIndexBytesPerQuad);
    if (_VAOname) {
        if (_dirty) {
            uploadQuadsMapped();
            _dirty = false;
        }
        GL::bindVAO(_VAOname);
        glDrawElements(GL_TRIANGLES, indexCount, GL_UNSIGNED_SHORT, offset);
        GL::bindVAO(0);
    } else {
        glBindBuffer(GL_ARRAY_BUFFER, _buffersVBO[0]);
        if (_dirty) {
            // Overwrites the front of the storage that mapBuffers allocated at full capacity;
            // quads past the total are not sent.
            glBufferSubData(GL_ARRAY_BUFFER, 0, static_cast<GLsizeiptr>(kQuadBytes * static_cast<size_t>(_totalQuads)),
                            _quads);
            _dirty = false;
        }
        GL::enableVertexAttribs(7);
        // No vertex array remembers the layout on this path, so it is set on each draw while the
        // vertex buffer is bound.
        pointAttributesAtQuadVertices();
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, _buffersVBO[1]);
        glDrawElements(GL_TRIANGLES, indexCount, GL_UNSIGNED_SHORT, offset);
        glBindBuffer(GL_ARRAY_BUFFER, 0);
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
    }
    if (Renderer* renderer = hookedRenderer()) {
        renderer->addDrawnBatches(1);
        // Counts indices rather than distinct vertices: 2 quads add 12, not 8.
        renderer->addDrawnVertices(static_cast<size_t>(indexCount));
    }
}

std::string TextureAtlas::getDescription() const
{
    return StringUtils::format("<TextureAtlas | totalQuads = %d>", static_cast<int>(_totalQuads));
}

} // namespace kite
