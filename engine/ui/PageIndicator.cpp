/*
 * Shows the current page by hiding its dot and putting a separate marker sprite in the same place.
 * Dots are added and removed one at a time; both steps first show the hidden dot again and forget
 * it, so after a change of count the marker covers no dot until the next call of indicate. The
 * setters store their value for dots made later and apply it to those already there. The marker is
 * made in init and used without a null check elsewhere, so init has to succeed before anything
 * else is called.
 */
#include "ui/PageIndicator.h"

#include "scene/sprites/Sprite.h"
#include "scene/sprites/SpriteUtils.h"
#include "ui/BuiltinImages.h"

#include <new>

namespace kite::ui {

namespace {

// The marker: the dot's circle in a blue that stands out against white dots.
const Color3B kDefaultSelectedColor(100, 100, 255);
constexpr int kMarkerZ = 1;

} // namespace

PageIndicator::PageIndicator() = default;

PageIndicator::~PageIndicator() = default;

PageIndicator* PageIndicator::create()
{
    auto* indicator = new (std::nothrow) PageIndicator();
    if (indicator && indicator->init()) {
        indicator->autorelease();
        return indicator;
    }
    delete indicator;
    return nullptr;
}

bool PageIndicator::init()
{
    if (!ProtectedNode::init()) {
        return false;
    }
    _currentIndexNode = utils::createSpriteFromBase64(kCircleImage);
    if (!_currentIndexNode) {
        return false;
    }
    // Hidden until reset has made at least one dot, so an indicator without pages shows nothing.
    _currentIndexNode->setVisible(false);
    _currentIndexNode->setColor(kDefaultSelectedColor);
    _currentIndexNode->setScale(_indexNodesScale);
    addProtectedChild(_currentIndexNode, kMarkerZ);
    return true;
}

void PageIndicator::setDirection(ScrollView::Direction direction)
{
    _direction = direction;
    rearrange();
}

void PageIndicator::reset(ssize_t numberOfTotalPages)
{
    // A dot whose picture can't be made leaves the size as it was; comparing the sizes ends the
    // loop, which would otherwise run forever.
    while (_indexNodes.size() < numberOfTotalPages) {
        const ssize_t before = _indexNodes.size();
        increaseNumberOfPages();
        if (_indexNodes.size() == before) {
            break;
        }
    }
    while (_indexNodes.size() > numberOfTotalPages) {
        decreaseNumberOfPages();
    }
    rearrange();
    _currentIndexNode->setVisible(!_indexNodes.empty());
}

// An index of -1, as for a view without a centre page, leaves the marker and the hidden dot as
// they are.
void PageIndicator::indicate(ssize_t index)
{
    if (index < 0 || index >= _indexNodes.size()) {
        return;
    }
    Sprite* node = _indexNodes.at(index);
    if (node == _currentOverlappingIndexNode) {
        return;
    }
    // The dot covered before has to come back, or each page visited would leave a gap in the row.
    if (_currentOverlappingIndexNode) {
        _currentOverlappingIndexNode->setVisible(true);
    }
    node->setVisible(false);
    _currentIndexNode->setPosition(node->getPosition());
    _currentOverlappingIndexNode = node;
}

void PageIndicator::rearrange()
{
    if (_indexNodes.empty()) {
        return;
    }
    const bool horizontal = _direction == ScrollView::Direction::HORIZONTAL;
    const Size& firstSize = _indexNodes.front()->getContentSize();
    const float side = horizontal ? firstSize.width : firstSize.height;
    const ssize_t count = _indexNodes.size();
    const float total = side * count + _spaceBetweenIndexNodes * (count - 1);
    // Centres the row on 0, with the first dot's size standing for all. Three dots 20 wide with a
    // space of 23 take 106 in total, so their centres lie at 10 - 53 = -43, then 0 and 43. In a
    // column the sign is turned, as y grows upwards and the first page belongs on top.
    float position = side / 2 - total / 2;
    for (Sprite* node : _indexNodes) {
        node->setPosition(horizontal ? Vec2(position, firstSize.height / 2) : Vec2(firstSize.width / 2, -position));
        position += side + _spaceBetweenIndexNodes;
    }
    if (_currentOverlappingIndexNode) {
        _currentIndexNode->setPosition(_currentOverlappingIndexNode->getPosition());
    }
}

Sprite* PageIndicator::makeIndexNode() const
{
    if (_useDefaultTexture) {
        return utils::createSpriteFromBase64(kCircleImage);
    }
    return _indexNodesTexType == Widget::TextureResType::LOCAL
               ? Sprite::create(_indexNodesTextureFile)
               : Sprite::createWithSpriteFrameName(_indexNodesTextureFile);
}

void PageIndicator::increaseNumberOfPages()
{
    // Uncovered before the list changes: the pointer is a plain one, and decreaseNumberOfPages may
    // be about to remove that very dot.
    if (_currentOverlappingIndexNode) {
        _currentOverlappingIndexNode->setVisible(true);
        _currentOverlappingIndexNode = nullptr;
    }
    Sprite* node = makeIndexNode();
    if (!node) {
        return;
    }
    node->setColor(_indexNodesColor);
    node->setScale(_indexNodesScale);
    node->setOpacity(_indexNodesOpacity);
    addProtectedChild(node);
    _indexNodes.pushBack(node);
}

void PageIndicator::decreaseNumberOfPages()
{
    if (_currentOverlappingIndexNode) {
        _currentOverlappingIndexNode->setVisible(true);
        _currentOverlappingIndexNode = nullptr;
    }
    if (_indexNodes.empty()) {
        return;
    }
    // The dots look alike, so it doesn't matter which end loses one. The child is removed while
    // the list still holds its pointer.
    removeProtectedChild(_indexNodes.front(), true);
    _indexNodes.erase(0);
}

void PageIndicator::setSpaceBetweenIndexNodes(float space)
{
    _spaceBetweenIndexNodes = space;
    rearrange();
}

void PageIndicator::setIndexNodesScale(float scale)
{
    _indexNodesScale = scale;
    // The marker is scaled along with the dots so that it still matches the one it replaces.
    _currentIndexNode->setScale(scale);
    for (Sprite* node : _indexNodes) {
        node->setScale(scale);
    }
    rearrange();
}

void PageIndicator::setIndexNodesColor(const Color3B& color)
{
    _indexNodesColor = color;
    for (Sprite* node : _indexNodes) {
        node->setColor(color);
    }
}

void PageIndicator::setIndexNodesOpacity(uint8_t opacity)
{
    _indexNodesOpacity = opacity;
    for (Sprite* node : _indexNodes) {
        node->setOpacity(opacity);
    }
}

void PageIndicator::setIndexNodesTexture(const std::string& texName, Widget::TextureResType texType)
{
    _useDefaultTexture = false;
    _indexNodesTextureFile = texName;
    _indexNodesTexType = texType;
    // The dots already made take the new picture too.
    const ssize_t count = _indexNodes.size();
    // A dot's picture is chosen only when it is made, so the dots are dropped and made again, with
    // the count saved first. The marker keeps its own circle. If the new picture can't be loaded,
    // reset ends with no dots and a hidden marker.
    while (!_indexNodes.empty()) {
        decreaseNumberOfPages();
    }
    reset(count);
}

void PageIndicator::setSelectedIndexColor(const Color3B& color)
{
    _currentIndexNode->setColor(color);
}

const Color3B& PageIndicator::getSelectedIndexColor() const
{
    return _currentIndexNode->getColor();
}

} // namespace kite::ui
