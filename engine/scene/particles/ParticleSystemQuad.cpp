/*
 * Turns the particle arrays of the base class into textured squares and hands them to the
 * renderer. Initialisation sizes quads, indices and GL buffers by the allocated slots; after that
 * updateParticleQuads writes corners and colours, postStep copies them into the vertex buffer, and
 * draw queues one command that points at the quads in memory. Texture coordinates are written
 * separately, only when the texture, the arrays or the batch change. Joining a batch gives up the
 * system's own arrays and buffers in favour of the batch's atlas, and leaving it builds them
 * again, so most methods first look at _batchNode.
 */
#include "scene/particles/ParticleSystemQuad.h"

#include "foundation/Configuration.h"
#include "foundation/Log.h"
#include "foundation/StringUtils.h"
#include "foundation/math/Vec4.h"
#include "renderer/GLExtensions.h"
#include "renderer/GLProgram.h"
#include "renderer/GLProgramState.h"
#include "renderer/GLStateCache.h"
#include "renderer/QuadLayout.h"
#include "renderer/Renderer.h"
#include "renderer/Texture2D.h"
#include "renderer/TextureAtlas.h"
#include "scene/director/Director.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>

namespace kite {

namespace {

constexpr size_t kQuadBytes = sizeof(V3F_C4B_T2F_Quad);
// Two triangles of three indices each, sharing the quad's four vertices. A 16-bit index reaches
// 65536 vertices, which is 16384 quads.
constexpr size_t kIndexBytesPerQuad = 6 * sizeof(GLushort);

// Zeroed room for `count` quads and their indices; zero slots are a success with nothing held.
bool allocateQuads(int count, V3F_C4B_T2F_Quad** quads, GLushort** indices)
{
    *quads = nullptr;
    *indices = nullptr;
    if (count <= 0) {
        return true;
    }
    *quads = static_cast<V3F_C4B_T2F_Quad*>(std::calloc(size_t(count), kQuadBytes));
    *indices = static_cast<GLushort*>(std::calloc(size_t(count), kIndexBytesPerQuad));
    // One of the two may have succeeded, so both are freed, which is harmless for a null pointer,
    // and the caller never sees half a pair.
    if (!*quads || !*indices) {
        std::free(*quads);
        std::free(*indices);
        *quads = nullptr;
        *indices = nullptr;
        return false;
    }
    return true;
}

// A colour channel as a byte, truncated; values outside 0..255 saturate.
inline GLubyte channelByte(float value)
{
    value *= 255.0f;
    // With truncation 0.5 gives 127, from 127.5. The range is tested before the cast because
    // converting an out-of-range float to a byte is undefined; a NaN fails the first comparison
    // and becomes 0.
    return value > 0.0f ? (value < 255.0f ? static_cast<GLubyte>(value) : GLubyte(255)) : GLubyte(0);
}

} // namespace

ParticleSystemQuad* ParticleSystemQuad::create(const std::string& plistFile)
{
    // Starts out owned by this function: success passes it to the autorelease pool, failure
    // deletes it, and deleting null does nothing.
    auto* system = new (std::nothrow) ParticleSystemQuad();
    if (system && system->initWithFile(plistFile)) {
        system->autorelease();
        return system;
    }
    delete system;
    return nullptr;
}

ParticleSystemQuad::ParticleSystemQuad() = default;

ParticleSystemQuad::~ParticleSystemQuad()
{
    // In a batch there is nothing to free, as setBatchNode gave up the arrays and buffers on
    // joining.
    if (!_batchNode) {
        std::free(_quads);
        std::free(_indices);
        deleteBuffers();
    }
}

std::string ParticleSystemQuad::getDescription() const
{
    return StringUtils::format("<ParticleSystemQuad | Tag = %d, Total Particles = %d>", _tag, _totalParticles);
}

bool ParticleSystemQuad::initWithTotalParticles(int numberOfParticles)
{
    if (!ParticleSystem::initWithTotalParticles(numberOfParticles)) {
        return false;
    }
    // Sized by _allocatedParticles, so the base initialisation has to come before it.
    if (!allocMemory()) {
        log("ParticleSystem: %s: no memory for the quads of %d particles", describeSource().c_str(), _totalParticles);
        return false;
    }
    // Indices must be filled before setupBuffers, which is the only place where they are uploaded.
    initIndices();
    setupBuffers();
    setGLProgramState(GLProgramState::getOrCreateWithGLProgramName(GLProgram::SHADER_NAME_POSITION_TEXTURE_COLOR_NO_MVP));
    return true;
}

// The quads, indices and buffers have room for every particle slot, not only for the current
// total: a system may grow back up to its slots, and addParticles may fill them all.
bool ParticleSystemQuad::allocMemory()
{
    // Safe to repeat: the old arrays go first, and allocateQuads nulls both pointers before it
    // tries, so a failure leaves no dangling pointer.
    std::free(_quads);
    std::free(_indices);
    return allocateQuads(_allocatedParticles, &_quads, &_indices);
}

void ParticleSystemQuad::initIndices()
{
    // Null while in a batch or with zero slots; there is then nothing to number.
    if (_indices) {
        fillQuadIndices(_indices, _allocatedParticles);
    }
}

void ParticleSystemQuad::deleteBuffers()
{
    // Names are zeroed once deleted, so a second call does nothing. The setup methods rely on this
    // when they call here before making new buffers.
    if (_buffersVBO[0] || _buffersVBO[1]) {
        glDeleteBuffers(2, _buffersVBO);
        _buffersVBO[0] = _buffersVBO[1] = 0;
    }
    if (_VAOname && quadBuffersUseVAO()) {
        GL::extensions().deleteVertexArrays(1, &_VAOname);
        GL::bindVAO(0);
    }
    _VAOname = 0;
}

void ParticleSystemQuad::setupBuffers()
{
    if (quadBuffersUseVAO()) {
        setupVBOandVAO();
    } else {
        setupVBO();
    }
}

void ParticleSystemQuad::setupVBOandVAO()
{
    deleteBuffers();
    GL::extensions().genVertexArrays(1, &_VAOname);
    GL::bindVAO(_VAOname);
    glGenBuffers(2, _buffersVBO);
    // The vertex buffer has to be bound before the attributes are described, because GL stores the
    // currently bound buffer with each attribute pointer.
    glBindBuffer(GL_ARRAY_BUFFER, _buffersVBO[0]);
    glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(kQuadBytes * size_t(_allocatedParticles)), _quads, GL_DYNAMIC_DRAW);
    describeQuadVertexArray();
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, _buffersVBO[1]);
    glBufferData(GL_ELEMENT_ARRAY_BUFFER, GLsizeiptr(kIndexBytesPerQuad * size_t(_allocatedParticles)), _indices,
                 GL_STATIC_DRAW);
    // The vertex array is unbound first. It remembers the index buffer binding, so clearing that
    // binding while it was still bound would leave it without indices.
    GL::bindVAO(0);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
}

void ParticleSystemQuad::setupVBO()
{
    deleteBuffers();
    glGenBuffers(2, _buffersVBO);
    glBindBuffer(GL_ARRAY_BUFFER, _buffersVBO[0]);
    glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(kQuadBytes * size_t(_allocatedParticles)), _quads, GL_DYNAMIC_DRAW);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, _buffersVBO[1]);
    glBufferData(GL_ELEMENT_ARRAY_BUFFER, GLsizeiptr(kIndexBytesPerQuad * size_t(_allocatedParticles)), _indices,
                 GL_STATIC_DRAW);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
}

void ParticleSystemQuad::postStep()
{
    // Without a vertex buffer, as in a batch, there is nothing to upload to.
    if (!_quads || !_buffersVBO[0] || _totalParticles <= 0) {
        return;
    }
    glBindBuffer(GL_ARRAY_BUFFER, _buffersVBO[0]);
    // Sends the quads up to the limit, not just the live ones. This fits because the buffer was
    // made for _allocatedParticles, which the limit does not exceed.
    glBufferSubData(GL_ARRAY_BUFFER, 0, GLsizeiptr(kQuadBytes * size_t(_totalParticles)), _quads);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
}

void ParticleSystemQuad::draw(Renderer* renderer, const Mat4& transform, uint32_t flags)
{
    // A batched system's quads are the batch's to draw.
    if (_particleCount <= 0 || !_quads) {
        return;
    }
    _quadCommand.init(_globalZOrder, _texture, getGLProgramState(), _blendFunc, _quads, _particleCount, transform,
                      flags);
    // The renderer is given the address of a member, not of a local, so the command still exists
    // after this function returns.
    renderer->addCommand(&_quadCommand);
}

// ---- texture coordinates -----------------------------------------------------------------

void ParticleSystemQuad::setTexture(Texture2D* texture)
{
    if (!texture) {
        return;
    }
    // The content size is in points, the unit setTextureWithRect expects.
    const Size size = texture->getContentSize();
    setTextureWithRect(texture, Rect(0, 0, size.width, size.height));
}

void ParticleSystemQuad::setTextureWithRect(Texture2D* texture, const Rect& rect)
{
    if (!texture) {
        return;
    }
    // Only a different GL texture goes through the base class, but the coordinates are redone
    // either way, since the rectangle may differ for the same texture.
    if (!_texture || texture->getName() != _texture->getName()) {
        ParticleSystem::setTexture(texture);
    }
    initTexCoordsWithRect(rect);
}

void ParticleSystemQuad::updateTexCoords()
{
    if (_texture) {
        const Size size = _texture->getContentSize();
        initTexCoordsWithRect(Rect(0, 0, size.width, size.height));
    }
}

void ParticleSystemQuad::initTexCoordsWithRect(const Rect& pointRect)
{
    // Points become pixels here, because the division below is by the texture's size in pixels.
    // With a scale of 2, a rectangle 32 points wide on a texture 64 pixels wide gives 64 / 64 = 1.
    const float scale = _director ? _director->getContentScaleFactor() : 1.0f;
    const Rect rect(pointRect.origin.x * scale, pointRect.origin.y * scale, pointRect.size.width * scale,
                    pointRect.size.height * scale);
    float wide = pointRect.size.width;
    float high = pointRect.size.height;
    if (_texture) {
        wide = float(_texture->getPixelsWide());
        high = float(_texture->getPixelsHigh());
    }
    const float left = rect.origin.x / wide;
    const float right = left + rect.size.width / wide;
    // The top edge gets the smaller coordinate, so the rectangle's y runs downwards through the
    // image while vertex y runs upwards.
    const float top = rect.origin.y / high;
    const float bottom = top + rect.size.height / high;

    // In a batch this is null when the atlas has no room, and the coordinates are then left
    // unwritten.
    V3F_C4B_T2F_Quad* quads = _batchNode ? batchQuads() : _quads;
    if (!quads) {
        return;
    }
    // Own quads cover every slot, so that growing back into them needs no new coordinates.
    const int count = _batchNode ? _totalParticles : _allocatedParticles;
    for (int i = 0; i < count; ++i) {
        V3F_C4B_T2F_Quad& quad = quads[i];
        quad.bl.texCoords = Tex2F{left, bottom};
        quad.br.texCoords = Tex2F{right, bottom};
        quad.tl.texCoords = Tex2F{left, top};
        quad.tr.texCoords = Tex2F{right, top};
    }
}

// ---- the quads ---------------------------------------------------------------------------

void ParticleSystemQuad::updateParticleQuads()
{
    if (_particleCount <= 0) {
        return;
    }
    Vec2 currentPosition;
    // A GROUPED system leaves this at zero and does not use it.
    if (_positionType == PositionType::FREE) {
        currentPosition = convertToWorldSpace(Vec2());
    } else if (_positionType == PositionType::RELATIVE) {
        currentPosition = _position;
    }

    V3F_C4B_T2F_Quad* quads = _batchNode ? batchQuads() : _quads;
    // Quads in a batch share the batch's space, so the node's own position has to be added to
    // each. Own quads stay in node space and get their transform through the quad command.
    const Vec2 offset = _batchNode ? _position : Vec2();
    if (!quads) {
        return;
    }

    const ParticleData& d = _particleData;
    const float* centreX = d.posx;
    const float* centreY = d.posy;
    // Writes the four corners of particle i around the centre (x, y), leaving its colours and
    // texture coordinates alone.
    const auto place = [&](int i, float x, float y) {
        V3F_C4B_T2F_Quad& quad = _batchNode ? quads[d.atlasIndex[i]] : quads[i];
        const float h = d.size[i] * 0.5f;
        // Unturned particles are common and need no trigonometry: cos 0 and sin 0 are exact.
        float c = 1.0f;
        float s = 0.0f;
        if (d.rotation[i] != 0.0f) {
            // Degrees to radians, with the sign turned so that positive angles go clockwise.
            const float r = -d.rotation[i] * 0.017453292f;
            c = std::cos(r);
            s = std::sin(r);
        }
        // Each corner (±h, ±h) is rotated by (c, s) and moved to the centre. With size 10 at (100,
        // 50) and no rotation, bottom left is (95, 45); at 90 degrees c = 0 and s = -1 bring it to
        // (95, 55), a quarter turn clockwise.
        quad.bl.vertices.x = -h * c + h * s + x;
        quad.bl.vertices.y = -h * s - h * c + y;
        quad.br.vertices.x = h * c + h * s + x;
        quad.br.vertices.y = h * s - h * c + y;
        quad.tr.vertices.x = h * c - h * s + x;
        quad.tr.vertices.y = h * s + h * c + y;
        quad.tl.vertices.x = -h * c - h * s + x;
        quad.tl.vertices.y = -h * s + h * c + y;
    };

    if (_positionType == PositionType::FREE) {
        // Fetched once for the whole loop, as it is the same for every particle.
        const Mat4 worldToNode = getWorldToNodeTransform();
        Vec3 p1;
        worldToNode.transformVector(currentPosition.x, currentPosition.y, 0.0f, 1.0f, &p1);
        // Points of the z = 0 plane: only the matrix's x and y rows and its translation matter.
        const float* m = worldToNode.m;
        for (int i = 0; i < _particleCount; ++i) {
            const float p2x = m[0] * d.startPosX[i] + m[4] * d.startPosY[i] + m[12];
            const float p2y = m[1] * d.startPosX[i] + m[5] * d.startPosY[i] + m[13];
            // p1 is the node's origin and p2 the particle's start point, both in node space, so
            // the particle is shifted by p2 - p1. If an unrotated, unscaled node has moved 30 to
            // the right since emission, the shift is -30 and the particle stays where it was in
            // the world.
            place(i, centreX[i] - ((p1.x - p2x) - offset.x), centreY[i] - ((p1.y - p2y) - offset.y));
        }
    } else if (_positionType == PositionType::RELATIVE) {
        for (int i = 0; i < _particleCount; ++i) {
            // The same shift, taken directly in the parent's space without a matrix, so the node's
            // own rotation and scale are not undone.
            place(i, centreX[i] - (currentPosition.x - d.startPosX[i]) + offset.x,
                  centreY[i] - (currentPosition.y - d.startPosY[i]) + offset.y);
        }
    } else {
        for (int i = 0; i < _particleCount; ++i) {
            place(i, centreX[i] + offset.x, centreY[i] + offset.y);
        }
    }

    for (int i = 0; i < _particleCount; ++i) {
        V3F_C4B_T2F_Quad& quad = _batchNode ? quads[d.atlasIndex[i]] : quads[i];
        const float a = d.colorA[i];
        Color4B colour;
        // Multiplied as floats, before the conversion to bytes, so the product is truncated only
        // once. The alpha byte is the same in both branches.
        if (_opacityModifyRGB) {
            colour = Color4B(channelByte(d.colorR[i] * a), channelByte(d.colorG[i] * a), channelByte(d.colorB[i] * a),
                             channelByte(a));
        } else {
            colour = Color4B(channelByte(d.colorR[i]), channelByte(d.colorG[i]), channelByte(d.colorB[i]),
                             channelByte(a));
        }
        quad.bl.colors = quad.br.colors = quad.tl.colors = quad.tr.colors = colour;
    }
}

// ---- resizing and batches ----------------------------------------------------------------

void ParticleSystemQuad::setTotalParticles(int totalParticles)
{
    const int tp = clampTotalParticles(totalParticles);
    // Compared with the slots, not the current limit: with 100 slots and a limit of 50, a request
    // for 80 allocates nothing.
    if (tp > _allocatedParticles) {
        // Everything new is had before anything old is let go, so a failure changes nothing.
        ParticleData grown;
        V3F_C4B_T2F_Quad* quads = nullptr;
        GLushort* indices = nullptr;
        // In a batch only the particle arrays grow, since the quads are in the atlas. If the quads
        // fail after grown has succeeded, its destructor releases the new arrays on return.
        if (!grown.init(tp) || (!_batchNode && !allocateQuads(tp, &quads, &indices))) {
            log("ParticleSystem: %s: no memory for %d particles; keeping %d", describeSource().c_str(), tp,
                _totalParticles);
            return;
        }
        // Only live entries are worth keeping; those past _particleCount hold no particle.
        grown.copyFrom(_particleData, _particleCount);
        _particleData.swap(grown);
        if (!_batchNode) {
            std::free(_quads);
            std::free(_indices);
            _quads = quads;
            _indices = indices;
        }
        // Set before the calls below, because the indices, buffers and texture coordinates are all
        // sized by this count.
        _allocatedParticles = tp;
        _totalParticles = tp;
        if (_batchNode) {
            // The new entries have no quad assigned yet, so all are numbered afresh, particle i to
            // quad i of this system's share of the atlas.
            for (int i = 0; i < tp; ++i) {
                _particleData.atlasIndex[i] = static_cast<unsigned int>(i);
            }
        }
        initIndices();
        if (!_batchNode) {
            setupBuffers();
        }
        // Newly allocated quads are zeroed, so without this every corner would sample the same
        // point of the texture.
        updateTexCoords();
    } else {
        _totalParticles = tp;
    }
    // Emitting the limit once per lifetime keeps about that many alive: 100 particles living 2
    // seconds need 50 per second.
    _emissionRate = float(_totalParticles) / _life;
    resetSystem();
}

void ParticleSystemQuad::setBatchNode(ParticleBatch* batchNode)
{
    if (_batchNode == batchNode) {
        return;
    }
    // Remembered first, because the base call replaces _batchNode, and the atlas texture is still
    // wanted on leaving.
    ParticleBatch* oldBatch = _batchNode;
    ParticleSystem::setBatchNode(batchNode);

    if (!batchNode) {
        // Leaving the batch: own quads again, with the batch's texture.
        if (!allocMemory()) {
            log("ParticleSystem: %s: no memory for the quads of %d particles", describeSource().c_str(),
                _allocatedParticles);
        }
        initIndices();
        // By now _batchNode is null, so the coordinates go into the system's own new quads, which
        // is why the allocation comes earlier and the upload in setupBuffers later.
        if (TextureAtlas* atlas = oldBatch ? oldBatch->getTextureAtlas() : nullptr) {
            setTexture(atlas->getTexture());
        }
        setupBuffers();
    } else if (!oldBatch) {
        // Joining one: the quads move into its atlas.
        V3F_C4B_T2F_Quad* target = batchQuads();
        // The copy carries over texture coordinates as well as corners and colours. With no room
        // in the atlas the target is null and nothing is copied, but the system's own arrays are
        // still given up.
        if (target && _quads) {
            std::memcpy(target, _quads, kQuadBytes * size_t(_totalParticles));
        }
        std::free(_quads);
        std::free(_indices);
        _quads = nullptr;
        _indices = nullptr;
        deleteBuffers();
    }
}

} // namespace kite
