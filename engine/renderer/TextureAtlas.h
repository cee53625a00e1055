#pragma once

#include "foundation/Ref.h"
#include "foundation/Types.h"

#include <GLES2/gl2.h>
#include <sys/types.h>

#include <string>

namespace kite {

class Texture2D;

// One texture and an array of quads drawn from it with one glDrawElements. The quads in
// memory are the truth; every change marks the atlas dirty and the next draw uploads them.
// Indices are 16-bit, so an atlas holds at most 16384 quads. Main (GL) thread only.
class TextureAtlas : public Ref {
public:
    // Autoreleased; null when the atlas cannot be made.
    static TextureAtlas* createWithTexture(Texture2D* texture, ssize_t capacity);

    TextureAtlas();
    ~TextureAtlas() override;

    // Retains the texture (which may be null); false when memory runs out.
    bool initWithTexture(Texture2D* texture, ssize_t capacity);

    // The index is below the capacity.
    void updateQuad(const V3F_C4B_T2F_Quad* quad, ssize_t index);
    // The caller makes room first: total quads must be below the capacity.
    void insertQuad(const V3F_C4B_T2F_Quad* quad, ssize_t index);
    void removeQuadAtIndex(ssize_t index);
    void removeAllQuads() { _totalQuads = 0; }
    void increaseTotalQuadsWith(ssize_t amount) { _totalQuads += amount; }
    // False when memory runs out; the atlas is then empty with capacity 0.
    bool resizeCapacity(ssize_t capacity);

    ssize_t getTotalQuads() const { return _totalQuads; }
    ssize_t getCapacity() const { return _capacity; }
    Texture2D* getTexture() const { return _texture; }
    void setTexture(Texture2D* texture);
    // Marks the atlas dirty: the caller may write into the quads.
    V3F_C4B_T2F_Quad* getQuads();
    bool isDirty() const { return _dirty; }

    void drawQuads();
    // Binds the texture, uploads the quads when dirty and draws; the caller has set the
    // program and the blend function. Quads past the capacity are not drawn.
    void drawNumberOfQuads(ssize_t numberOfQuads, ssize_t start = 0);

    virtual std::string getDescription() const;

    TextureAtlas(const TextureAtlas&) = delete;
    TextureAtlas& operator=(const TextureAtlas&) = delete;

private:
    void setupIndices();
    void setupVBOandVAO();
    void setupVBO();
    void mapBuffers();
    void uploadQuadsMapped();

    GLushort* _indices = nullptr;
    GLuint _VAOname = 0;
    GLuint _buffersVBO[2] = {0, 0};
    bool _dirty = false;
    ssize_t _totalQuads = 0;
    ssize_t _capacity = 0;
    Texture2D* _texture = nullptr;
    V3F_C4B_T2F_Quad* _quads = nullptr;
};

} // namespace kite
