#pragma once

#include "renderer/QuadCommand.h"
#include "scene/particles/ParticleSystem.h"

#include <GLES2/gl2.h>

#include <string>

namespace kite {

// The particle system the game draws: every particle slot has a textured, rotated square in
// one array of quads, and the live ones are drawn with one quad command per frame.
// Main (GL) thread only.
class ParticleSystemQuad : public ParticleSystem {
public:
    // Null (logged) when the definition does not load.
    static ParticleSystemQuad* create(const std::string& plistFile);

    ~ParticleSystemQuad() override;

    std::string getDescription() const override;
    void draw(Renderer* renderer, const Mat4& transform, uint32_t flags) override;
    using Node::draw;
    void updateParticleQuads() override;
    void postStep() override;
    void setBatchNode(ParticleBatch* batchNode) override;
    // Clamped as the base clamps; growing keeps the old arrays when the new ones cannot be had.
    void setTotalParticles(int totalParticles) override;
    // Null is ignored: the texture coordinates are made from the texture's size.
    void setTexture(Texture2D* texture) override;
    bool initWithTotalParticles(int numberOfParticles) override;

    // The rectangle is in points.
    void setTextureWithRect(Texture2D* texture, const Rect& rect);

    const V3F_C4B_T2F_Quad* getQuads() const { return _quads; }
    const GLushort* getIndices() const { return _indices; }

    ParticleSystemQuad(const ParticleSystemQuad&) = delete;
    ParticleSystemQuad& operator=(const ParticleSystemQuad&) = delete;

protected:
    ParticleSystemQuad();

    void initTexCoordsWithRect(const Rect& rect);
    void updateTexCoords();
    void initIndices();
    void setupVBOandVAO();
    void setupVBO();
    void setupBuffers();
    void deleteBuffers();
    bool allocMemory();

    V3F_C4B_T2F_Quad* _quads = nullptr;
    GLushort* _indices = nullptr;
    GLuint _VAOname = 0;
    GLuint _buffersVBO[2] = {0, 0};
    QuadCommand _quadCommand;
};

} // namespace kite
