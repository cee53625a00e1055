#pragma once

#include "foundation/Vector.h"
#include "scene/nodes/ProtectedNode.h"
#include "scene/sprites/Sprite.h"
#include "ui/ScrollView.h"

#include <string>

namespace kite::ui {

// A row (or column) of page dots centred on its origin, with a marker over the current page's
// dot. A page view keeps it in step with its pages. Main thread only.
class PageIndicator : public ProtectedNode {
public:
    static PageIndicator* create();

    ~PageIndicator() override;

    // HORIZONTAL lays the dots out left to right, anything else top to bottom.
    void setDirection(ScrollView::Direction direction);
    // As many dots as pages.
    void reset(ssize_t numberOfTotalPages);
    // The marker over the dot of that page; nothing for an index outside the dots.
    void indicate(ssize_t index);

    void setSpaceBetweenIndexNodes(float space);
    float getSpaceBetweenIndexNodes() const { return _spaceBetweenIndexNodes; }
    void setIndexNodesScale(float scale);
    float getIndexNodesScale() const { return _indexNodesScale; }
    void setIndexNodesColor(const Color3B& color);
    const Color3B& getIndexNodesColor() const { return _indexNodesColor; }
    void setIndexNodesOpacity(uint8_t opacity);
    uint8_t getIndexNodesOpacity() const { return _indexNodesOpacity; }
    // The dots' picture from then on, instead of the built-in circle.
    void setIndexNodesTexture(const std::string& texName, Widget::TextureResType texType = Widget::TextureResType::LOCAL);
    void setSelectedIndexColor(const Color3B& color);
    const Color3B& getSelectedIndexColor() const;

    const Vector<Sprite*>& getIndexNodes() const { return _indexNodes; }
    Sprite* getCurrentIndexNode() const { return _currentIndexNode; }

    bool init() override;

protected:
    PageIndicator();

    void increaseNumberOfPages();
    void decreaseNumberOfPages();
    void rearrange();
    Sprite* makeIndexNode() const;

    ScrollView::Direction _direction = ScrollView::Direction::HORIZONTAL;
    Vector<Sprite*> _indexNodes;
    Sprite* _currentIndexNode = nullptr;
    Sprite* _currentOverlappingIndexNode = nullptr;
    float _spaceBetweenIndexNodes = 23.0f;
    float _indexNodesScale = 0.15f;
    Color3B _indexNodesColor = Color3B::WHITE;
    uint8_t _indexNodesOpacity = 255;
    bool _useDefaultTexture = true;
    std::string _indexNodesTextureFile;
    Widget::TextureResType _indexNodesTexType = Widget::TextureResType::LOCAL;
};

} // namespace kite::ui
