#pragma once

#include "scene/sprites/AtlasNode.h"
#include "scene/text/LabelProtocol.h"

#include <string>

namespace kite {

// A single line of text from a grid image of equal cells, one byte per character, the cell
// following from the code minus the start character. The statistics display uses it.
class LabelAtlas : public AtlasNode, public LabelProtocol {
public:
    // Empty and not initialised.
    static LabelAtlas* create();

    bool initWithString(const std::string& string, Texture2D* texture, int itemWidth, int itemHeight,
                        int startCharMap);

    std::string getDescription() const override;
    void updateColor() override;
    void updateAtlasValues() override;
    void setString(const std::string& label) override;
    const std::string& getString() const override { return _string; }

protected:
    LabelAtlas() = default;
    ~LabelAtlas() override = default;

    std::string _string;
    int _mapStartChar = 0;
};

} // namespace kite
