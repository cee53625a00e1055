#pragma once

#include "renderer/BatchCommand.h"
#include "scene/nodes/Node.h"
#include "scene/sprites/TextureProtocol.h"

#include <sys/types.h>

#include <string>
#include <vector>

namespace kite {

class Sprite;
class Texture2D;
class TextureAtlas;

// Draws many sprites of one texture with a single batch command: their quads lie side by side
// in one texture atlas, in drawing order. Children must be sprites of the node's texture.
// Main thread only.
class SpriteBatchNode : public Node, public TextureProtocol {
public:
    static constexpr ssize_t DEFAULT_CAPACITY = 29;

    // Null without a texture; a capacity below 1 gives the default.
    static SpriteBatchNode* createWithTexture(Texture2D* texture, ssize_t capacity = DEFAULT_CAPACITY);
    static SpriteBatchNode* create(Texture2D* texture, ssize_t capacity = DEFAULT_CAPACITY)
    {
        return createWithTexture(texture, capacity);
    }

    ~SpriteBatchNode() override;

    bool initWithTexture(Texture2D* texture, ssize_t capacity = DEFAULT_CAPACITY);
    bool init() override;

    Texture2D* getTexture() const override;
    void setTexture(Texture2D* texture) override;
    void setBlendFunc(const BlendFunc& blendFunc) override { _blendFunc = blendFunc; }
    const BlendFunc& getBlendFunc() const override { return _blendFunc; }

    TextureAtlas* getTextureAtlas() const { return _textureAtlas; }
    // Every batched sprite at any depth, in atlas order.
    const std::vector<Sprite*>& getDescendants() const { return _descendants; }

    // Grows the atlas only.
    void reserveCapacity(ssize_t newCapacity);
    // A sprite's quad into the atlas without adding the sprite to the tree (label letters).
    void insertQuadFromSprite(Sprite* sprite, ssize_t index);
    // Called by batched sprites.
    void appendChild(Sprite* sprite);
    void removeSpriteFromAtlas(Sprite* sprite);
    void reorderBatch(bool reorder) { _reorderChildDirty = reorder; }

    std::string getDescription() const override;
    using Node::addChild;
    void addChild(Node* child, int zOrder, int tag) override;
    void addChild(Node* child, int zOrder, const std::string& name) override;
    void removeChild(Node* child, bool cleanup = true) override;
    void removeAllChildrenWithCleanup(bool cleanup) override;
    void reorderChild(Node* child, int zOrder) override;
    void sortAllChildren() override;
    void draw(Renderer* renderer, const Mat4& transform, uint32_t flags) override;
    using Node::draw;
    // Draws the whole atlas; the children are not visited one by one.
    void visit(Renderer* renderer, const Mat4& parentTransform, uint32_t parentFlags) override;
    using Node::visit;

    SpriteBatchNode(const SpriteBatchNode&) = delete;
    SpriteBatchNode& operator=(const SpriteBatchNode&) = delete;

protected:
    SpriteBatchNode() = default;

    void updateBlendFunc();
    // False (logged) when the atlas cannot grow further.
    bool increaseAtlasCapacity();
    bool acceptsChild(Node* child) const;
    void updateAtlasIndex(Sprite* sprite, ssize_t* curIndex);
    void placeAtIndex(Sprite* sprite, ssize_t* curIndex);
    void swap(ssize_t oldIndex, ssize_t newIndex);

    TextureAtlas* _textureAtlas = nullptr;
    BlendFunc _blendFunc = BlendFunc::ALPHA_PREMULTIPLIED;
    BatchCommand _batchCommand;
    std::vector<Sprite*> _descendants;
};

} // namespace kite
