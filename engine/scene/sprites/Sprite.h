#pragma once

#include "foundation/Types.h"
#include "renderer/TrianglesCommand.h"
#include "scene/nodes/Node.h"
#include "scene/sprites/PolygonInfo.h"
#include "scene/sprites/TextureProtocol.h"

#include <sys/types.h>

#include <string>

namespace kite {

class SpriteBatchNode;
class SpriteFrame;
class Texture2D;
class TextureAtlas;

// A node that draws a rectangle of a texture: from an image file, a texture or a sprite frame
// of a sheet. Self-rendered it queues one triangles command per frame (a quad, a frame's
// polygon or a nine-slice grid); inside a batch node its quad lives in the batch's atlas.
// Main thread only.
class Sprite : public Node, public TextureProtocol {
public:
    static constexpr ssize_t INDEX_NOT_INITIALIZED = -1;

    enum class RenderMode : int32_t {
        QUAD = 0,
        POLYGON = 1,
        SLICE9 = 2,
        QUAD_BATCHNODE = 3,
    };

    // The 2 x 2 white texture kept in the texture cache for sprites without one.
    static const char* const WHITE_TEXTURE_KEY;

    static Sprite* create();
    // Null for an empty name or a file that does not load.
    static Sprite* create(const std::string& filename);
    static Sprite* createWithTexture(Texture2D* texture);
    static Sprite* createWithTexture(Texture2D* texture, const Rect& rect, bool rotated = false);
    static Sprite* createWithSpriteFrame(SpriteFrame* spriteFrame);
    // Null when the cache has no frame of that name.
    static Sprite* createWithSpriteFrameName(const std::string& spriteFrameName);

    ~Sprite() override;

    // ---- batch mode ----------------------------------------------------------------------
    virtual SpriteBatchNode* getBatchNode() const { return _batchNode; }
    virtual void setBatchNode(SpriteBatchNode* batchNode);

    // ---- texture and rectangle -----------------------------------------------------------
    virtual void setTexture(const std::string& filename);
    void setTexture(Texture2D* texture) override;
    Texture2D* getTexture() const override { return _texture; }
    virtual void setTextureRect(const Rect& rect);
    // The content size becomes the untrimmed size.
    virtual void setTextureRect(const Rect& rect, bool rotated, const Size& untrimmedSize);
    virtual void setVertexRect(const Rect& rect) { _rect = rect; }

    // ---- nine-slice mode -----------------------------------------------------------------
    // Top-left origin, in fractions of the texture rectangle; (0, 0, 1, 1) turns slicing off.
    virtual void setCenterRectNormalized(const Rect& rect);
    virtual Rect getCenterRectNormalized() const;
    // In points inside the texture rectangle.
    virtual void setCenterRect(const Rect& rect);
    virtual Rect getCenterRect() const;

    // ---- frames --------------------------------------------------------------------------
    // Nothing (logged) for a name the cache does not know.
    virtual void setSpriteFrame(const std::string& spriteFrameName);
    // Nothing (logged) for null.
    virtual void setSpriteFrame(SpriteFrame* newFrame);
    virtual void setDisplayFrame(SpriteFrame* newFrame) { setSpriteFrame(newFrame); }
    virtual bool isFrameDisplayed(SpriteFrame* frame) const;
    // The frame last set, else a new autoreleased one describing what is shown.
    virtual SpriteFrame* getSpriteFrame();
    virtual SpriteFrame* getDisplayFrame() { return getSpriteFrame(); }
    virtual SpriteFrame* displayFrame() { return getSpriteFrame(); }
    // Frame `frameIndex` of the cached animation; nothing (logged) when there is none.
    virtual void setDisplayFrameWithAnimationName(const std::string& animationName, ssize_t frameIndex);

    virtual bool isDirty() const { return _dirty; }
    virtual void setDirty(bool dirty) { _dirty = dirty; }

    void setBlendFunc(const BlendFunc& blendFunc) override { _blendFunc = blendFunc; }
    const BlendFunc& getBlendFunc() const override { return _blendFunc; }

    // ---- initialisers --------------------------------------------------------------------
    virtual bool initWithTexture(Texture2D* texture);
    virtual bool initWithPolygon(const PolygonInfo& info);
    virtual bool initWithTexture(Texture2D* texture, const Rect& rect);
    virtual bool initWithTexture(Texture2D* texture, const Rect& rect, bool rotated);
    virtual bool initWithSpriteFrame(SpriteFrame* spriteFrame);
    virtual bool initWithSpriteFrameName(const std::string& spriteFrameName);
    virtual bool initWithFile(const std::string& filename);
    virtual bool initWithFile(const std::string& filename, const Rect& rect);

    virtual void setTextureCoords(const Rect& rect);
    virtual void setTextureCoords(const Rect& rectInPoints, V3F_C4B_T2F_Quad* outQuad);
    virtual void setVertexCoords(const Rect& rect, V3F_C4B_T2F_Quad* outQuad);
    virtual void updateBlendFunc();
    virtual void setReorderChildDirtyRecursively();
    virtual void setDirtyRecursively(bool value);
    virtual void flipX();
    virtual void flipY();

    // ---- flips and stretching ------------------------------------------------------------
    bool isFlippedX() const { return _flippedX; }
    void setFlippedX(bool flippedX);
    bool isFlippedY() const { return _flippedY; }
    void setFlippedY(bool flippedY);
    bool isStretchEnabled() const { return _stretchEnabled; }
    void setStretchEnabled(bool enabled);
    const Vec2& getStretchFactor() const { return _stretchFactor; }

    // ---- what batch nodes and labels read ------------------------------------------------
    TextureAtlas* getTextureAtlas() const { return _textureAtlas; }
    void setTextureAtlas(TextureAtlas* textureAtlas) { _textureAtlas = textureAtlas; }
    ssize_t getAtlasIndex() const { return _atlasIndex; }
    void setAtlasIndex(ssize_t atlasIndex) { _atlasIndex = atlasIndex; }
    const V3F_C4B_T2F_Quad& getQuad() const { return _quad; }
    const Rect& getTextureRect() const { return _rect; }
    bool isTextureRectRotated() const { return _rectRotated; }
    const Vec2& getOffsetPosition() const { return _offsetPosition; }
    RenderMode getRenderMode() const { return _renderMode; }
    const PolygonInfo& getPolygonInfo() const { return _polyInfo; }
    const Mat4& getTransformToBatch() const { return _transformToBatch; }
    // The result of the last culling test.
    bool isInsideBounds() const { return _insideBounds; }
    const std::string& getResourceName() const { return _fileName; }
    int getResourceType() const { return _fileType; }

    // ---- node overrides ------------------------------------------------------------------
    std::string getDescription() const override;
    void setScaleX(float scaleX) override;
    void setScaleY(float scaleY) override;
    void setScale(float scale) override;
    void setScale(float scaleX, float scaleY) override;
    void setPosition(const Vec2& position) override;
    void setPosition(float x, float y) override;
    void setPositionZ(float positionZ) override;
    void setSkewX(float sx) override;
    void setSkewY(float sy) override;
    void setAnchorPoint(const Vec2& anchor) override;
    void setContentSize(const Size& size) override;
    void setVisible(bool visible) override;
    void setRotation(float rotation) override;
    void setRotationSkewX(float rotationX) override;
    void setRotationSkewY(float rotationY) override;
    void setIgnoreAnchorPointForPosition(bool value) override;
    using Node::addChild;
    void addChild(Node* child, int zOrder, int tag) override;
    void addChild(Node* child, int zOrder, const std::string& name) override;
    void removeChild(Node* child, bool cleanup = true) override;
    void removeAllChildrenWithCleanup(bool cleanup) override;
    void reorderChild(Node* child, int zOrder) override;
    void sortAllChildren() override;
    void draw(Renderer* renderer, const Mat4& transform, uint32_t flags) override;
    using Node::draw;
    void updateTransform() override;
    void setOpacityModifyRGB(bool modify) override;
    bool isOpacityModifyRGB() const override { return _opacityModifyRGB; }
    bool init() override;
    void updateColor() override;

    Sprite(const Sprite&) = delete;
    Sprite& operator=(const Sprite&) = delete;

protected:
    Sprite();

    // Two-phase creation around one initialiser.
    template <class Init>
    static Sprite* createWith(Init init);

    void updateStretchFactor();
    void updatePoly();
    void updateSlice9Poly();
    float slice9StretchFactor(float content, float rect, float untrimmed, float origin, float size) const;
    void populateTriangle(int quadIndex, const V3F_C4B_T2F_Quad& quad);
    void allocateSlice9Buffers();
    void freeSlice9Buffers();
    void markDirtyAfterTransformChange();
    bool canBatchChild(Node* child) const;
    // False for a child that cannot be added; a batched sprite's child joins the batch first.
    bool prepareChild(Node* child);

    TextureAtlas* _textureAtlas = nullptr;
    ssize_t _atlasIndex = INDEX_NOT_INITIALIZED;
    SpriteBatchNode* _batchNode = nullptr;
    bool _dirty = false;
    bool _recursiveDirty = false;
    bool _shouldBeHidden = false;
    Mat4 _transformToBatch;
    BlendFunc _blendFunc = BlendFunc::ALPHA_PREMULTIPLIED;
    Texture2D* _texture = nullptr;
    SpriteFrame* _spriteFrame = nullptr;
    TrianglesCommand _trianglesCommand;
    Rect _rect;
    bool _rectRotated = false;
    Rect _centerRectNormalized{0.0f, 0.0f, 1.0f, 1.0f};
    RenderMode _renderMode = RenderMode::QUAD;
    Vec2 _stretchFactor{1.0f, 1.0f};
    Size _untrimmedContentSize;
    Vec2 _offsetPosition;
    Vec2 _unflippedOffsetPositionFromCorner;
    V3F_C4B_T2F_Quad _quad;
    V3F_C4B_T2F* _trianglesVertex = nullptr;
    unsigned short* _trianglesIndex = nullptr;
    PolygonInfo _polyInfo;
    bool _opacityModifyRGB = false;
    bool _flippedX = false;
    bool _flippedY = false;
    bool _insideBounds = true;
    std::string _fileName;
    int _fileType = 0;
    bool _stretchEnabled = true;
};

} // namespace kite
