#pragma once

#include "foundation/Geometry.h"
#include "foundation/Types.h"

#include <string>

namespace kite {

enum class TextHAlignment { LEFT = 0, CENTER = 1, RIGHT = 2 };
enum class TextVAlignment { TOP = 0, CENTER = 1, BOTTOM = 2 };

struct FontShadow {
    bool _shadowEnabled = false;
    Size _shadowOffset;
    float _shadowBlur = 0;
    float _shadowOpacity = 0;
};

struct FontStroke {
    bool _strokeEnabled = false;
    Color3B _strokeColor = Color3B::BLACK;
    uint8_t _strokeAlpha = 255;
    float _strokeSize = 0;
};

// A system-font text as a label hands it to the platform's text renderer.
struct FontDefinition {
    std::string _fontName;
    int _fontSize = 0;
    TextHAlignment _hAlignment = TextHAlignment::CENTER;
    TextVAlignment _vAlignment = TextVAlignment::TOP;
    float _lineSpacing = 0;
    Size _dimensions; // the box in pixels; 0 fits the text
    Color3B _fontFillColor = Color3B::WHITE;
    uint8_t _fontAlpha = 255;
    FontShadow _shadow;
    FontStroke _stroke;
    bool _enableWrap = true;
    int _overflow = 0; // 0 none, 1 clamp, 2 shrink, 3 resize height
};

} // namespace kite
