/*
 * Draws many sprites with one batch command by keeping their quads side by side in a single
 * texture atlas. Adding a sprite appends it and its sprite descendants to both the atlas and
 * _descendants, where a sprite's atlas index names its slot in each. The append order is
 * provisional: sortAllChildren later walks the tree and swaps slots until they match drawing
 * order. On a visit the node sorts, refreshes its children's transforms and queues the command,
 * without visiting the children themselves. The atlas has to exist first, so an initialiser must
 * succeed before children are added or the node is drawn.
 */
#include "scene/sprites/SpriteBatchNode.h"

#include "foundation/Log.h"
#include "foundation/StringUtils.h"
#include "renderer/GLProgram.h"
#include "renderer/GLProgramState.h"
#include "renderer/Renderer.h"
#include "renderer/Texture2D.h"
#include "renderer/TextureAtlas.h"
#include "scene/director/Director.h"
#include "scene/sprites/Sprite.h"

#include <algorithm>
#include <new>
#include <utility>

namespace kite {

namespace {

// 16-bit indices reach 65536 vertices: four per quad.
constexpr ssize_t kMaxAtlasQuads = 65536 / 4;

} // namespace

// The node comes back autoreleased, so a caller that keeps it must retain it or add it to a
// parent. A null texture or a failed initialisation gives null.
SpriteBatchNode* SpriteBatchNode::createWithTexture(Texture2D* texture, ssize_t capacity)
{
    if (!texture) {
        return nullptr;
    }
    auto* node = new (std::nothrow) SpriteBatchNode();
    if (node && node->initWithTexture(texture, capacity)) {
        node->autorelease();
        return node;
    }
    delete node;
    return nullptr;
}

SpriteBatchNode::~SpriteBatchNode()
{
    // Sprites that outlive the node must not point at its atlas.
    for (Sprite* sprite : _descendants) {
        sprite->setBatchNode(nullptr);
    }
    KITE_SAFE_RELEASE(_textureAtlas);
}

// Starts on an empty texture; the capacity of 0 is turned into DEFAULT_CAPACITY by
// initWithTexture.
bool SpriteBatchNode::init()
{
    auto* texture = new (std::nothrow) Texture2D();
    if (!texture) {
        return false;
    }
    texture->autorelease();
    return initWithTexture(texture, 0);
}

bool SpriteBatchNode::initWithTexture(Texture2D* texture, ssize_t capacity)
{
    if (!texture) {
        return false;
    }
    if (capacity < 1) {
        capacity = DEFAULT_CAPACITY;
    }
    // Initialising again drops the previous atlas first. If the new one fails, the pointer is left
    // null, which getTexture tolerates.
    KITE_SAFE_RELEASE_NULL(_textureAtlas);
    _textureAtlas = new (std::nothrow) TextureAtlas();
    if (!_textureAtlas || !_textureAtlas->initWithTexture(texture, capacity)) {
        KITE_SAFE_RELEASE_NULL(_textureAtlas);
        return false;
    }
    // Has to follow the creation of the atlas, because the blend function is chosen from the
    // texture the atlas holds.
    updateBlendFunc();
    _children.reserve(capacity);
    _descendants.reserve(static_cast<size_t>(capacity));
    setGLProgramState(
        GLProgramState::getOrCreateWithGLProgramName(GLProgram::SHADER_NAME_POSITION_TEXTURE_COLOR, texture));
    return true;
}

Texture2D* SpriteBatchNode::getTexture() const
{
    return _textureAtlas ? _textureAtlas->getTexture() : nullptr;
}

void SpriteBatchNode::setTexture(Texture2D* texture)
{
    _textureAtlas->setTexture(texture);
    updateBlendFunc();
}

void SpriteBatchNode::updateBlendFunc()
{
    // The helper receives the address of _blendFunc and may rewrite it to suit the texture; its
    // result decides whether opacity also scales the colour channels.
    setOpacityModifyRGB(setBlendFuncForTexture(getTexture(), &_blendFunc));
}

std::string SpriteBatchNode::getDescription() const
{
    return StringUtils::format("<SpriteBatchNode | tag = %d>", _tag);
}

// ---- the atlas -----------------------------------------------------------------------------

bool SpriteBatchNode::increaseAtlasCapacity()
{
    const ssize_t capacity = _textureAtlas->getCapacity();
    // Grows by about a third: 29 quads become 30 * 4 / 3 = 40. The + 1 keeps small sizes moving,
    // since 1 * 4 / 3 and 2 * 4 / 3 would round back to 1 and 2. At the 16384 limit the result
    // equals the capacity and the call fails.
    const ssize_t quantity = std::min((capacity + 1) * 4 / 3, kMaxAtlasQuads);
    if (quantity <= capacity || !_textureAtlas->resizeCapacity(quantity)) {
        log("SpriteBatchNode: the atlas cannot grow beyond %zd quads", capacity);
        return false;
    }
    return true;
}

void SpriteBatchNode::reserveCapacity(ssize_t newCapacity)
{
    if (newCapacity > _textureAtlas->getCapacity()) {
        _textureAtlas->resizeCapacity(std::min(newCapacity, kMaxAtlasQuads));
    }
}

// Places a quad at a chosen index without entering the sprite in _descendants or in the child
// list, so sorting does not assign it a slot.
void SpriteBatchNode::insertQuadFromSprite(Sprite* sprite, ssize_t index)
{
    if (!sprite || index < 0) {
        return;
    }
    // One growth step may not be enough: the loop runs until the index lies within the capacity
    // and at least one slot is free.
    while (index >= _textureAtlas->getCapacity() || _textureAtlas->getCapacity() == _textureAtlas->getTotalQuads()) {
        if (!increaseAtlasCapacity()) {
            return;
        }
    }
    sprite->setBatchNode(this);
    sprite->setAtlasIndex(index);
    const V3F_C4B_T2F_Quad quad = sprite->getQuad();
    _textureAtlas->insertQuad(&quad, index);
    sprite->setDirty(true);
    sprite->updateTransform();
}

// Appends the sprite, then its sprite children depth first, each taking the last slot. Children
// that are not sprites are skipped along with their subtrees.
void SpriteBatchNode::appendChild(Sprite* sprite)
{
    if (_textureAtlas->getTotalQuads() == _textureAtlas->getCapacity() && !increaseAtlasCapacity()) {
        return;
    }
    // Slots are handed out in order of arrival, regardless of z, so the next visit has to sort
    // them.
    _reorderChildDirty = true;
    sprite->setBatchNode(this);
    sprite->setDirty(true);
    _descendants.push_back(sprite);
    const ssize_t index = static_cast<ssize_t>(_descendants.size()) - 1;
    sprite->setAtlasIndex(index);
    const V3F_C4B_T2F_Quad quad = sprite->getQuad();
    _textureAtlas->insertQuad(&quad, index);
    for (Node* child : sprite->getChildren()) {
        if (auto* childSprite = dynamic_cast<Sprite*>(child)) {
            appendChild(childSprite);
        }
    }
}

void SpriteBatchNode::removeSpriteFromAtlas(Sprite* sprite)
{
    // The index is read before the sprite is detached from the batch, while it still names the
    // quad's slot.
    _textureAtlas->removeQuadAtIndex(sprite->getAtlasIndex());
    sprite->setBatchNode(nullptr);
    auto it = std::find(_descendants.begin(), _descendants.end(), sprite);
    if (it != _descendants.end()) {
        // Later sprites move down one slot to follow the atlas: removing slot 1 of 4 turns indices
        // 2 and 3 into 1 and 2. This must precede the recursion, which relies on the children's
        // corrected indices.
        for (auto next = it + 1; next != _descendants.end(); ++next) {
            (*next)->setAtlasIndex((*next)->getAtlasIndex() - 1);
        }
        _descendants.erase(it);
    }
    for (Node* child : sprite->getChildren()) {
        if (auto* childSprite = dynamic_cast<Sprite*>(child)) {
            removeSpriteFromAtlas(childSprite);
        }
    }
}

// ---- children ------------------------------------------------------------------------------

bool SpriteBatchNode::acceptsChild(Node* child) const
{
    auto* sprite = dynamic_cast<Sprite*>(child);
    if (!sprite) {
        log("SpriteBatchNode: only sprites can be added");
        return false;
    }
    return true;
}

void SpriteBatchNode::addChild(Node* child, int zOrder, int tag)
{
    if (!child || !acceptsChild(child)) {
        return;
    }
    Node::addChild(child, zOrder, tag);
    // The cast relies on acceptsChild having confirmed the type.
    appendChild(static_cast<Sprite*>(child));
}

void SpriteBatchNode::addChild(Node* child, int zOrder, const std::string& name)
{
    if (!child || !acceptsChild(child)) {
        return;
    }
    Node::addChild(child, zOrder, name);
    appendChild(static_cast<Sprite*>(child));
}

void SpriteBatchNode::removeChild(Node* child, bool cleanup)
{
    // A node with another parent is ignored; its atlas index would refer to some other quad here.
    if (!child || child->getParent() != this) {
        return;
    }
    if (auto* sprite = dynamic_cast<Sprite*>(child)) {
        // Comes before the base call, which may release the child while its index and children are
        // still needed.
        removeSpriteFromAtlas(sprite);
    }
    Node::removeChild(child, cleanup);
}

void SpriteBatchNode::removeAllChildrenWithCleanup(bool cleanup)
{
    // Sprites are detached while they still exist, since the base call may destroy them.
    for (Sprite* sprite : _descendants) {
        sprite->setBatchNode(nullptr);
    }
    Node::removeAllChildrenWithCleanup(cleanup);
    _descendants.clear();
    _textureAtlas->removeAllQuads();
}

void SpriteBatchNode::reorderChild(Node* child, int zOrder)
{
    if (!child || zOrder == child->getLocalZOrder()) {
        return;
    }
    Node::reorderChild(child, zOrder);
}

void SpriteBatchNode::sortAllChildren()
{
    if (!_reorderChildDirty) {
        return;
    }
    Node::sortAllChildren();
    // Each child's own list must be in z order before indices are assigned, because
    // updateAtlasIndex takes the front child as the lowest.
    for (Node* child : _children) {
        child->sortAllChildren();
    }
    ssize_t index = 0;
    for (Node* child : _children) {
        if (auto* sprite = dynamic_cast<Sprite*>(child)) {
            updateAtlasIndex(sprite, &index);
        }
    }
    _reorderChildDirty = false;
}

// Gives the sprite the next slot and advances the counter. Whatever occupied that slot moves to
// the sprite's old one, so slots below the counter are settled.
void SpriteBatchNode::placeAtIndex(Sprite* sprite, ssize_t* curIndex)
{
    const ssize_t oldIndex = sprite->getAtlasIndex();
    sprite->setAtlasIndex(*curIndex);
    if (oldIndex != *curIndex) {
        swap(oldIndex, *curIndex);
    }
    ++*curIndex;
}

// Children with negative z come before their parent in the atlas, the others after it.
void SpriteBatchNode::updateAtlasIndex(Sprite* sprite, ssize_t* curIndex)
{
    const Vector<Node*>& children = sprite->getChildren();
    if (children.empty()) {
        placeAtIndex(sprite, curIndex);
        return;
    }
    // True until the parent has its slot. With children at z -1 and 2 and a counter of 0, the
    // first child gets 0, the parent 1 and the second child 2.
    bool needNewIndex = true;
    if (children.front()->getLocalZOrder() >= 0) {
        placeAtIndex(sprite, curIndex);
        needNewIndex = false;
    }
    for (Node* child : children) {
        auto* childSprite = dynamic_cast<Sprite*>(child);
        if (!childSprite) {
            continue;
        }
        if (needNewIndex && childSprite->getLocalZOrder() >= 0) {
            placeAtIndex(sprite, curIndex);
            needNewIndex = false;
        }
        updateAtlasIndex(childSprite, curIndex);
    }
    // All sprite children had negative z, so the parent comes last and is drawn over them.
    if (needNewIndex) {
        placeAtIndex(sprite, curIndex);
    }
}

void SpriteBatchNode::swap(ssize_t oldIndex, ssize_t newIndex)
{
    const auto count = static_cast<ssize_t>(_descendants.size());
    if (oldIndex < 0 || newIndex < 0 || oldIndex >= count || newIndex >= count
        || oldIndex >= _textureAtlas->getTotalQuads() || newIndex >= _textureAtlas->getTotalQuads()) {
        return;
    }
    V3F_C4B_T2F_Quad* quads = _textureAtlas->getQuads();
    // Quads and _descendants are exchanged together to keep one index valid for both. To reach C,
    // A, B from A, B, C, placing C swaps slots 0 and 2, giving C, B, A; placing A then swaps 1 and
    // 2.
    std::swap(quads[oldIndex], quads[newIndex]);
    std::swap(_descendants[static_cast<size_t>(oldIndex)], _descendants[static_cast<size_t>(newIndex)]);
    // Only the displaced sprite needs updating, as placeAtIndex has already set the other's index.
    // Its own later placement starts from this value.
    _descendants[static_cast<size_t>(oldIndex)]->setAtlasIndex(oldIndex);
}

// ---- drawing -------------------------------------------------------------------------------

void SpriteBatchNode::visit(Renderer* renderer, const Mat4& parentTransform, uint32_t parentFlags)
{
    if (!_visible) {
        return;
    }
    // Runs before drawing so that the quads are in their final order when the command is queued.
    sortAllChildren();
    const uint32_t flags = processParentFlags(parentTransform, parentFlags);
    if (isVisitableByVisitingCamera()) {
        _director->pushMatrix(MATRIX_STACK_TYPE::MATRIX_STACK_MODELVIEW);
        _director->loadMatrix(MATRIX_STACK_TYPE::MATRIX_STACK_MODELVIEW, _modelViewTransform);
        draw(renderer, _modelViewTransform, flags);
        _director->popMatrix(MATRIX_STACK_TYPE::MATRIX_STACK_MODELVIEW);
    }
}

void SpriteBatchNode::draw(Renderer* renderer, const Mat4& transform, uint32_t flags)
{
    if (_textureAtlas->getTotalQuads() == 0) {
        return;
    }
    // Transforms are refreshed after sorting, when each sprite's atlas index is final.
    for (Node* child : _children) {
        child->updateTransform();
    }
    GLProgramState* state = getGLProgramState();
    _batchCommand.init(_globalZOrder, state ? state->getGLProgram() : nullptr, _blendFunc, _textureAtlas, transform,
                       flags);
    // The renderer is given the address of a member, so the node must stay alive until the queued
    // command has been processed.
    renderer->addCommand(&_batchCommand);
}

} // namespace kite
