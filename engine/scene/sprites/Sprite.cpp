/*
 * Gives the renderer a textured quad or polygon, either through a triangles command of its own or
 * as one quad in a batch node's atlas. The initialisers lead to the three-argument
 * initWithTexture, which resets the state before texture and rectangle are set; frames and
 * polygons are applied on top of that. A sprite outside a batch keeps its quad in local
 * coordinates and passes its transform with the command in draw. For a batched one the transform
 * setters mark it dirty, and updateTransform then writes the transformed corners into the atlas,
 * which needs parents handled before their children.
 */
#include "scene/sprites/Sprite.h"

#include "foundation/Log.h"
#include "foundation/StringUtils.h"
#include "platform/Image.h"
#include "renderer/GLProgram.h"
#include "renderer/GLProgramCache.h"
#include "renderer/GLProgramState.h"
#include "renderer/Renderer.h"
#include "renderer/Texture2D.h"
#include "renderer/TextureAtlas.h"
#include "renderer/TextureCache.h"
#include "scene/sprites/Animation.h"
#include "scene/sprites/AnimationCache.h"
#include "scene/nodes/Camera.h"
#include "scene/director/Director.h"
#include "scene/sprites/SpriteBatchNode.h"
#include "scene/sprites/SpriteFrame.h"
#include "scene/sprites/SpriteFrameCache.h"

#include <cstring>
#include <new>

namespace kite {

const char* const Sprite::WHITE_TEXTURE_KEY = "/kt_2x2_white_image";

namespace {

// Made once and kept in the texture cache.
Texture2D* whiteTexture()
{
    // Null when there is no texture cache or the image cannot be made, so callers must accept a
    // null texture.
    TextureCache* cache = Director::getInstance()->getTextureCache();
    if (!cache) {
        return nullptr;
    }
    Texture2D* texture = cache->getTextureForKey(Sprite::WHITE_TEXTURE_KEY);
    if (texture) {
        return texture;
    }
    unsigned char pixels[16];
    // Four pixels of four bytes fill the 16; with all bytes at 0xFF each pixel is opaque white.
    std::memset(pixels, 0xFF, sizeof(pixels));
    auto* image = new (std::nothrow) Image();
    if (image && image->initWithRawData(pixels, sizeof(pixels), 2, 2, 8, false)) {
        texture = cache->addImage(image, Sprite::WHITE_TEXTURE_KEY);
    }
    KITE_SAFE_RELEASE(image);
    return texture;
}

Texture2D* cachedTexture(const std::string& filename)
{
    TextureCache* cache = Director::getInstance()->getTextureCache();
    return cache ? cache->addImage(filename) : nullptr;
}

SpriteFrame* frameNamed(const std::string& spriteFrameName)
{
    SpriteFrame* frame = SpriteFrameCache::getInstance()->getSpriteFrameByName(spriteFrameName);
    if (!frame) {
        log("Sprite: no sprite frame named '%s'", spriteFrameName.c_str());
    }
    return frame;
}

// The quad's corners over the rectangle at `origin`, each placed by `place` (x, y).
template <class Place>
void placeCorners(V3F_C4B_T2F_Quad& quad, const Vec2& origin, const Size& size, const Place& place)
{
    const float x1 = origin.x;
    const float y1 = origin.y;
    const float x2 = x1 + size.width;
    const float y2 = y1 + size.height;
    quad.bl.vertices = place(x1, y1);
    quad.br.vertices = place(x2, y1);
    quad.tl.vertices = place(x1, y2);
    quad.tr.vertices = place(x2, y2);
}

} // namespace

// Shared body of the create functions. When init returns false the sprite is deleted and the
// caller gets null; otherwise the result is autoreleased, so whoever wants to keep it must retain
// it.
template <class Init>
Sprite* Sprite::createWith(Init init)
{
    auto* sprite = new (std::nothrow) Sprite();
    if (sprite && init(sprite)) {
        sprite->autorelease();
        return sprite;
    }
    delete sprite;
    return nullptr;
}

// ---- creation ------------------------------------------------------------------------------

Sprite* Sprite::create()
{
    return createWith([](Sprite* s) { return s->init(); });
}

Sprite* Sprite::create(const std::string& filename)
{
    return createWith([&](Sprite* s) { return s->initWithFile(filename); });
}

Sprite* Sprite::createWithTexture(Texture2D* texture)
{
    return createWith([&](Sprite* s) { return s->initWithTexture(texture); });
}

Sprite* Sprite::createWithTexture(Texture2D* texture, const Rect& rect, bool rotated)
{
    return createWith([&](Sprite* s) { return s->initWithTexture(texture, rect, rotated); });
}

Sprite* Sprite::createWithSpriteFrame(SpriteFrame* spriteFrame)
{
    if (!spriteFrame) {
        return nullptr;
    }
    return createWith([&](Sprite* s) { return s->initWithSpriteFrame(spriteFrame); });
}

Sprite* Sprite::createWithSpriteFrameName(const std::string& spriteFrameName)
{
    SpriteFrame* frame = frameNamed(spriteFrameName);
    return frame ? createWithSpriteFrame(frame) : nullptr;
}

Sprite::Sprite()
{
    std::memset(static_cast<void*>(&_quad), 0, sizeof(_quad));
}

Sprite::~Sprite()
{
    freeSlice9Buffers();
    KITE_SAFE_RELEASE(_spriteFrame);
    KITE_SAFE_RELEASE(_texture);
}

// ---- initialisers --------------------------------------------------------------------------

bool Sprite::init()
{
    initWithTexture(nullptr, Rect());
    return true;
}

bool Sprite::initWithTexture(Texture2D* texture)
{
    Rect rect;
    // Without a texture the rectangle stays empty, and setTexture puts the white texture in.
    if (texture) {
        rect.size = texture->getContentSize();
    }
    return initWithTexture(texture, rect, false);
}

bool Sprite::initWithTexture(Texture2D* texture, const Rect& rect)
{
    return initWithTexture(texture, rect, false);
}

bool Sprite::initWithTexture(Texture2D* texture, const Rect& rect, bool rotated)
{
    bool result = false;
    if (Node::init()) {
        _batchNode = nullptr;
        _recursiveDirty = false;
        setDirty(false);
        _flippedX = false;
        _flippedY = false;
        setAnchorPoint(Vec2(0.5f, 0.5f));
        _offsetPosition = Vec2();
        std::memset(static_cast<void*>(&_quad), 0, sizeof(_quad));
        _quad.bl.colors = Color4B::WHITE;
        _quad.br.colors = Color4B::WHITE;
        _quad.tl.colors = Color4B::WHITE;
        _quad.tr.colors = Color4B::WHITE;
        setTexture(texture);
        setTextureRect(rect, rotated, rect.size);
        // Comes after the rectangle is set, because leaving batch mode places the quad from
        // _offsetPosition and _rect and attaches it to _polyInfo.
        setBatchNode(nullptr);
        result = true;
    }
    // setBatchNode(nullptr) has just cleared both flags; they are set again so that the first
    // updateTransform computes the quad.
    _recursiveDirty = true;
    setDirty(true);
    return result;
}

bool Sprite::initWithFile(const std::string& filename)
{
    if (filename.empty()) {
        return false;
    }
    _fileName = filename;
    // 0 marks _fileName as a file path, 1 as a sprite frame name. Both fields are stored before
    // loading, so they stay set when it fails.
    _fileType = 0;
    Texture2D* texture = cachedTexture(filename);
    return texture && initWithTexture(texture, Rect(Vec2(), texture->getContentSize()));
}

bool Sprite::initWithFile(const std::string& filename, const Rect& rect)
{
    if (filename.empty()) {
        return false;
    }
    _fileName = filename;
    _fileType = 0;
    Texture2D* texture = cachedTexture(filename);
    return texture && initWithTexture(texture, rect);
}

bool Sprite::initWithSpriteFrameName(const std::string& spriteFrameName)
{
    if (spriteFrameName.empty()) {
        return false;
    }
    _fileName = spriteFrameName;
    _fileType = 1;
    return initWithSpriteFrame(SpriteFrameCache::getInstance()->getSpriteFrameByName(spriteFrameName));
}

bool Sprite::initWithSpriteFrame(SpriteFrame* spriteFrame)
{
    if (!spriteFrame) {
        return false;
    }
    // initWithTexture comes first because it resets the render mode and the quad; afterwards
    // setSpriteFrame adds the frame's offset, original size, polygon, anchor and centre rectangle.
    const bool result = initWithTexture(spriteFrame->getTexture(), spriteFrame->getRect(), spriteFrame->isRotated());
    setSpriteFrame(spriteFrame);
    return result;
}

bool Sprite::initWithPolygon(const PolygonInfo& info)
{
    Texture2D* texture = cachedTexture(info.getFilename());
    if (!texture || !initWithTexture(texture)) {
        return false;
    }
    // Has to follow initWithTexture, which points _polyInfo at the sprite's own quad. The
    // assignment copies the arrays deeply, so info may go away afterwards.
    _polyInfo = info;
    _renderMode = RenderMode::POLYGON;
    // Turns pixels into points: a rectangle 200 wide at a scale factor of 2 gives a content width
    // of 100.
    setContentSize(info.getRect().size / Director::getInstance()->getContentScaleFactor());
    return true;
}

// ---- texture -------------------------------------------------------------------------------

void Sprite::setTexture(const std::string& filename)
{
    Texture2D* texture = cachedTexture(filename);
    setTexture(texture);
    // A plain file has no trimming offset, so one left by an earlier frame is dropped. A file that
    // fails to load ends as the white texture with an empty rectangle.
    _unflippedOffsetPositionFromCorner = Vec2();
    Rect rect;
    if (texture) {
        rect.size = texture->getContentSize();
    }
    setTextureRect(rect);
}

void Sprite::setTexture(Texture2D* texture)
{
    // Made only when none is set, so a shader chosen earlier survives a change of texture.
    if (!getGLProgramState()) {
        setGLProgramState(GLProgramState::getOrCreateWithGLProgramName(
            GLProgram::SHADER_NAME_POSITION_TEXTURE_COLOR_NO_MVP, texture));
    }
    if (!texture) {
        texture = whiteTexture();
    }
    // A batched sprite draws from the batch node's atlas, so its own texture and blend function
    // stay as they are.
    if (_renderMode == RenderMode::QUAD_BATCHNODE) {
        return;
    }
    if (_texture != texture) {
        KITE_SAFE_RETAIN(texture);
        KITE_SAFE_RELEASE(_texture);
        _texture = texture;
    }
    updateBlendFunc();
}

void Sprite::updateBlendFunc()
{
    setOpacityModifyRGB(setBlendFuncForTexture(_texture, &_blendFunc));
}

void Sprite::setTextureRect(const Rect& rect)
{
    setTextureRect(rect, false, rect.size);
}

void Sprite::setTextureRect(const Rect& rect, bool rotated, const Size& untrimmedSize)
{
    _rectRotated = rotated;
    // The Node version is called because Sprite::setContentSize would update the stretch factor
    // and the triangles before setVertexRect has run. For a trimmed frame the two sizes differ: a
    // 60 by 40 rectangle cut from a 100 by 80 picture still gives a content size of 100 by 80.
    Node::setContentSize(untrimmedSize);
    _untrimmedContentSize = untrimmedSize;
    setVertexRect(rect);
    updateStretchFactor();
    updatePoly();
}

// ---- frames --------------------------------------------------------------------------------

void Sprite::setSpriteFrame(const std::string& spriteFrameName)
{
    if (spriteFrameName.empty()) {
        return;
    }
    if (SpriteFrame* frame = frameNamed(spriteFrameName)) {
        setSpriteFrame(frame);
    }
}

void Sprite::setSpriteFrame(SpriteFrame* newFrame)
{
    if (!newFrame) {
        log("Sprite: setSpriteFrame without a frame");
        return;
    }
    if (newFrame != _spriteFrame) {
        newFrame->retain();
        KITE_SAFE_RELEASE(_spriteFrame);
        _spriteFrame = newFrame;
    }
    _unflippedOffsetPositionFromCorner = newFrame->getOffset();
    Texture2D* texture = newFrame->getTexture();
    if (texture != _texture) {
        setTexture(texture);
    }
    // A plain frame after a polygon one draws as a quad again.
    if (_renderMode == RenderMode::POLYGON && !newFrame->hasPolygonInfo()) {
        _renderMode = RenderMode::QUAD;
    }
    _rectRotated = newFrame->isRotated();
    setTextureRect(newFrame->getRect(), _rectRotated, newFrame->getOriginalSize());
    if (newFrame->hasPolygonInfo()) {
        // A deep copy that brings the frame's own vertices, so flips already switched on and the
        // sprite's colour have to be applied to it again.
        _polyInfo = newFrame->getPolygonInfo();
        _renderMode = RenderMode::POLYGON;
        if (_flippedX) {
            flipX();
        }
        if (_flippedY) {
            flipY();
        }
        updateColor();
    }
    if (newFrame->hasAnchorPoint()) {
        setAnchorPoint(newFrame->getAnchorPoint());
    }
    if (newFrame->hasCenterRect()) {
        setCenterRect(newFrame->getCenterRect());
    }
}

bool Sprite::isFrameDisplayed(SpriteFrame* frame) const
{
    if (!frame || !frame->getTexture() || !_texture) {
        return false;
    }
    // Compares values, not frame objects: two frames with equal rectangle, texture name and offset
    // count as the same, whatever their rotation or original size.
    return frame->getRect().equals(_rect) && frame->getTexture()->getName() == _texture->getName()
           && frame->getOffset().equals(_unflippedOffsetPositionFromCorner);
}

SpriteFrame* Sprite::getSpriteFrame()
{
    if (_spriteFrame) {
        return _spriteFrame;
    }
    // With no frame set, a new one is built on each call and not stored. Points become pixels
    // here: a 50 by 20 rectangle at scale factor 2 becomes 100 by 40.
    const float s = Director::getInstance()->getContentScaleFactor();
    return SpriteFrame::createWithTexture(
        _texture, Rect(_rect.origin.x * s, _rect.origin.y * s, _rect.size.width * s, _rect.size.height * s),
        _rectRotated, Vec2(_unflippedOffsetPositionFromCorner.x * s, _unflippedOffsetPositionFromCorner.y * s),
        _untrimmedContentSize * s);
}

void Sprite::setDisplayFrameWithAnimationName(const std::string& animationName, ssize_t frameIndex)
{
    if (animationName.empty()) {
        return;
    }
    Animation* animation = AnimationCache::getInstance()->getAnimation(animationName);
    // Valid indices run from 0 to the frame count minus one; an unknown animation or another index
    // is logged and the sprite keeps its picture.
    if (!animation || frameIndex < 0 || frameIndex >= animation->getFrames().size()) {
        log("Sprite: animation '%s' has no frame %zd", animationName.c_str(), frameIndex);
        return;
    }
    setSpriteFrame(animation->getFrames().at(frameIndex)->getSpriteFrame());
}

// ---- dirty marking -------------------------------------------------------------------------

void Sprite::markDirtyAfterTransformChange()
{
    // Already marked since the last updateTransform, so moving, scaling and rotating in one go
    // walks the children once.
    if (_recursiveDirty) {
        return;
    }
    _recursiveDirty = true;
    setDirty(true);
    if (!_children.empty()) {
        setDirtyRecursively(true);
    }
}

void Sprite::setDirtyRecursively(bool value)
{
    _recursiveDirty = value;
    setDirty(value);
    for (Node* child : _children) {
        // Children get true whatever value is. The walk goes through sprites only and stops at any
        // other node.
        if (auto* sprite = dynamic_cast<Sprite*>(child)) {
            sprite->setDirtyRecursively(true);
        }
    }
}

// Each of these changes where or whether the sprite shows: its quad and its sprite children's are placed again.
#define KITE_SPRITE_TRANSFORM_SETTER(name, params, args) \
    void Sprite::name params                             \
    {                                                    \
        Node::name args;                                 \
        markDirtyAfterTransformChange();                 \
    }

// Visibility belongs in this list because updateTransform gives a hidden sprite a quad without
// area, and setPositionZ because its value becomes the z of the corners.
KITE_SPRITE_TRANSFORM_SETTER(setScaleX, (float scaleX), (scaleX))
KITE_SPRITE_TRANSFORM_SETTER(setScaleY, (float scaleY), (scaleY))
KITE_SPRITE_TRANSFORM_SETTER(setScale, (float scale), (scale))
KITE_SPRITE_TRANSFORM_SETTER(setScale, (float scaleX, float scaleY), (scaleX, scaleY))
KITE_SPRITE_TRANSFORM_SETTER(setPosition, (const Vec2& position), (position))
KITE_SPRITE_TRANSFORM_SETTER(setPosition, (float x, float y), (x, y))
KITE_SPRITE_TRANSFORM_SETTER(setPositionZ, (float positionZ), (positionZ))
KITE_SPRITE_TRANSFORM_SETTER(setSkewX, (float sx), (sx))
KITE_SPRITE_TRANSFORM_SETTER(setSkewY, (float sy), (sy))
KITE_SPRITE_TRANSFORM_SETTER(setAnchorPoint, (const Vec2& anchor), (anchor))
KITE_SPRITE_TRANSFORM_SETTER(setVisible, (bool visible), (visible))
KITE_SPRITE_TRANSFORM_SETTER(setRotation, (float rotation), (rotation))
KITE_SPRITE_TRANSFORM_SETTER(setRotationSkewX, (float rotationX), (rotationX))
KITE_SPRITE_TRANSFORM_SETTER(setRotationSkewY, (float rotationY), (rotationY))

#undef KITE_SPRITE_TRANSFORM_SETTER

void Sprite::setIgnoreAnchorPointForPosition(bool value)
{
    Node::setIgnoreAnchorPointForPosition(value);
}

void Sprite::setContentSize(const Size& size)
{
    Node::setContentSize(size);
    updateStretchFactor();
    updatePoly();
}

// ---- children in batch mode ----------------------------------------------------------------

bool Sprite::canBatchChild(Node* child) const
{
    if (_renderMode != RenderMode::QUAD_BATCHNODE) {
        return true;
    }
    // A batch draws quads from one atlas, so a node that is not a sprite has none to put there.
    if (dynamic_cast<Sprite*>(child) && _batchNode) {
        return true;
    }
    log("Sprite: a batched sprite takes only sprite children");
    return false;
}

bool Sprite::prepareChild(Node* child)
{
    if (!child || !canBatchChild(child)) {
        return false;
    }
    if (_renderMode == RenderMode::QUAD_BATCHNODE) {
        _batchNode->appendChild(static_cast<Sprite*>(child));
        if (!_reorderChildDirty) {
            setReorderChildDirtyRecursively();
        }
    }
    return true;
}

void Sprite::addChild(Node* child, int zOrder, int tag)
{
    if (prepareChild(child)) {
        Node::addChild(child, zOrder, tag);
    }
}

void Sprite::addChild(Node* child, int zOrder, const std::string& name)
{
    if (prepareChild(child)) {
        Node::addChild(child, zOrder, name);
    }
}

void Sprite::reorderChild(Node* child, int zOrder)
{
    if (!child || child->getParent() != this || zOrder == child->getLocalZOrder()) {
        return;
    }
    // The marking walks up only while _reorderChildDirty is clear, so it comes before
    // Node::reorderChild, which may set that flag itself.
    if (_renderMode == RenderMode::QUAD_BATCHNODE && !_reorderChildDirty) {
        setReorderChildDirtyRecursively();
        _batchNode->reorderBatch(true);
    }
    Node::reorderChild(child, zOrder);
}

void Sprite::removeChild(Node* child, bool cleanup)
{
    if (!child || child->getParent() != this) {
        return;
    }
    if (_renderMode == RenderMode::QUAD_BATCHNODE && _batchNode) {
        // The quad leaves the atlas while the child is still attached; Node::removeChild may drop
        // the last reference to it.
        if (auto* sprite = dynamic_cast<Sprite*>(child)) {
            _batchNode->removeSpriteFromAtlas(sprite);
        }
    }
    Node::removeChild(child, cleanup);
}

void Sprite::removeAllChildrenWithCleanup(bool cleanup)
{
    if (_renderMode == RenderMode::QUAD_BATCHNODE && _batchNode) {
        for (Node* child : _children) {
            if (auto* sprite = dynamic_cast<Sprite*>(child)) {
                _batchNode->removeSpriteFromAtlas(sprite);
            }
        }
    }
    Node::removeAllChildrenWithCleanup(cleanup);
}

void Sprite::sortAllChildren()
{
    if (!_reorderChildDirty) {
        return;
    }
    Node::sortAllChildren();
    // In batch mode all levels share one atlas, so the order has to be settled down the tree;
    // sprite children without changes return at their own flag.
    if (_renderMode == RenderMode::QUAD_BATCHNODE) {
        for (Node* child : _children) {
            child->sortAllChildren();
        }
    }
}

void Sprite::setReorderChildDirtyRecursively()
{
    if (_reorderChildDirty) {
        return;
    }
    _reorderChildDirty = true;
    // A parent already marked returns at once, but the loop still goes on to the ones above it. It
    // ends below the batch node, or at a node that is not a sprite.
    for (Node* node = _parent; node && node != static_cast<Node*>(_batchNode); node = node->getParent()) {
        auto* sprite = dynamic_cast<Sprite*>(node);
        if (!sprite) {
            break;
        }
        sprite->setReorderChildDirtyRecursively();
    }
}

// ---- batch mode ----------------------------------------------------------------------------

void Sprite::setBatchNode(SpriteBatchNode* batchNode)
{
    _batchNode = batchNode;
    if (!_batchNode) {
        // A sliced sprite keeps its mode and triangles. Others, a polygon sprite too, go back to a
        // quad that _polyInfo borrows, so later writes to _quad show without copying.
        if (_renderMode != RenderMode::SLICE9) {
            _renderMode = RenderMode::QUAD;
            _polyInfo.setQuad(&_quad);
        }
        _atlasIndex = INDEX_NOT_INITIALIZED;
        setTextureAtlas(nullptr);
        _recursiveDirty = false;
        setDirty(false);
        // Local coordinates, because draw passes the transform separately; in batch mode
        // updateTransform works it into the corners instead.
        placeCorners(_quad, _offsetPosition, _rect.size, [](float x, float y) { return Vec3(x, y, 0); });
    } else {
        _renderMode = RenderMode::QUAD_BATCHNODE;
        _transformToBatch = Mat4::IDENTITY;
        setTextureAtlas(_batchNode->getTextureAtlas());
    }
}

void Sprite::updateTransform()
{
    if (isDirty()) {
        auto* parentSprite = dynamic_cast<Sprite*>(_parent);
        // True when the sprite itself is invisible or its sprite parent is hidden. Four equal
        // corners cover no area, yet the atlas slot stays in use, and _shouldBeHidden passes the
        // state on to sprite children.
        if (!_visible || (_parent && _parent != static_cast<Node*>(_batchNode) && parentSprite
                          && parentSprite->_shouldBeHidden)) {
            _quad.bl.vertices = Vec3();
            _quad.br.vertices = Vec3();
            _quad.tl.vertices = Vec3();
            _quad.tr.vertices = Vec3();
            _shouldBeHidden = true;
        } else {
            _shouldBeHidden = false;
            if (!_parent || _parent == static_cast<Node*>(_batchNode) || !parentSprite) {
                _transformToBatch = getNodeToParentTransform();
            } else {
                // Uses the parent's matrix as it stands, so the parent must have been updated
                // before this sprite.
                Mat4::multiply(parentSprite->_transformToBatch, getNodeToParentTransform(), &_transformToBatch);
            }
            const float* m = _transformToBatch.m;
            // The matrix is stored by columns, and c is the negated m[4], so x * a - y * c adds
            // m[4] * y. For a quarter turn counter-clockwise and a shift of (10, 20), a = 0, b =
            // 1, c = 1 and d = 0, and the point (5, 2) lands on (8, 25).
            const float tx = m[12], ty = m[13], a = m[0], b = m[1], d = m[5], c = -m[4];
            const float z = _positionZ;
            placeCorners(_quad, _offsetPosition, _rect.size,
                         [&](float x, float y) { return Vec3(x * a - y * c + tx, x * b + y * d + ty, z); });
            setTextureCoords(_rect);
        }
        // Without an atlas slot the quad is computed but not written; the flags are cleared all
        // the same.
        if (_textureAtlas && _atlasIndex != INDEX_NOT_INITIALIZED) {
            _textureAtlas->updateQuad(&_quad, _atlasIndex);
        }
        _recursiveDirty = false;
        setDirty(false);
    }
    Node::updateTransform();
}

// ---- drawing -------------------------------------------------------------------------------

namespace {

// Source-over of an opaque picture at full opacity through the sprite's own shader gives the
// picture itself, so blending is left off: on a software rasteriser a full-screen blend costs
// a read of every pixel under it.
BlendFunc blendToDraw(const BlendFunc& blend, const Texture2D* texture, uint8_t opacity, const GLProgram* program)
{
    // Built once: opaque sprites ask for it on every draw.
    static const std::string ownShader(GLProgram::SHADER_NAME_POSITION_TEXTURE_COLOR_NO_MVP);
    // The texture must not be null, which draw has checked. One failed condition keeps the blend:
    // a texture not marked opaque, a lowered opacity, another blend function, or a different
    // shader, whose output alpha is not known here.
    if (!texture->isOpaque() || opacity != 255 ||
        !(blend == BlendFunc::ALPHA_PREMULTIPLIED || blend == BlendFunc::ALPHA_NON_PREMULTIPLIED) ||
        program != GLProgramCache::getInstance()->getGLProgram(ownShader)) {
        return blend;
    }
    return BlendFunc::DISABLE;
}

} // namespace

void Sprite::draw(Renderer* renderer, const Mat4& transform, uint32_t flags)
{
    if (!_texture) {
        return;
    }
    Camera* visiting = Camera::getVisitingCamera();
    // Without a visiting camera nothing is culled. Under the default camera the last answer is
    // reused until the node's transform or the view projection changes; under another camera the
    // test runs on each draw.
    if (!visiting) {
        _insideBounds = true;
    } else if (visiting == Camera::getDefaultCamera()) {
        if ((flags & FLAGS_TRANSFORM_DIRTY) || visiting->isViewProjectionUpdated()) {
            _insideBounds = renderer->checkVisibility(transform, _contentSize);
        }
    } else {
        _insideBounds = renderer->checkVisibility(transform, _contentSize);
    }
    if (!_insideBounds) {
        return;
    }
    // For a plain sprite the triangles are _quad itself, for a polygon one the arrays _polyInfo
    // owns, so both go through the same command.
    _trianglesCommand.init(_globalZOrder, _texture, getGLProgramState(),
                           blendToDraw(_blendFunc, _texture, _displayedOpacity, getGLProgram()), _polyInfo.triangles,
                           transform, flags);
    renderer->addCommand(&_trianglesCommand);
}

std::string Sprite::getDescription() const
{
    GLuint name = 0;
    // A batched sprite shows its batch's atlas texture, so that name comes first; with neither
    // texture the name is 0.
    if (_batchNode && _batchNode->getTextureAtlas() && _batchNode->getTextureAtlas()->getTexture()) {
        name = _batchNode->getTextureAtlas()->getTexture()->getName();
    } else if (_texture) {
        name = _texture->getName();
    }
    return StringUtils::format("<Sprite | Tag = %d, TextureID = %d>", _tag, static_cast<int>(name));
}

} // namespace kite
