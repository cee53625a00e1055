#pragma once

#include "foundation/Types.h"
#include "foundation/Vector.h"
#include "platform/FontDefinition.h"
#include "renderer/CustomCommand.h"
#include "renderer/QuadCommand.h"
#include "scene/text/FontAtlas.h"
#include "scene/text/LabelProtocol.h"
#include "scene/nodes/Node.h"
#include "scene/sprites/SpriteBatchNode.h"
#include "scene/text/TTFConfig.h"
#include "scene/sprites/TextureProtocol.h"

#include <GLES2/gl2.h>

#include <functional>
#include <string>
#include <unordered_map>
#include <vector>

namespace kite {

class DrawNode;
class EventListenerCustom;
class GLProgram;
class Sprite;
class Texture2D;

enum class LabelType { TTF = 0, BMFONT = 1, CHARMAP = 2, STRING_TEXTURE = 3 };

enum class LabelEffect {
    NORMAL = 0,
    OUTLINE = 1,
    SHADOW = 2,
    GLOW = 3,
    ITALICS = 4,
    BOLD = 5,
    UNDERLINE = 6,
    STRIKETHROUGH = 7,
    ALL = 8, // only to disable every effect
};

// The text node: a UTF-8 string in a TrueType font (glyph atlas), a bitmap font, a character map
// or a system font rendered by the platform into one texture. Atlas labels lay their letters
// out themselves and draw them as quads of one batch per atlas page. Setters only record and
// mark the label dirty; the rebuild runs once, at the next visit, content-size query or letter
// request. Main thread only.
class Label : public Node, public LabelProtocol, public BlendProtocol {
public:
    enum class Overflow { NONE = 0, CLAMP = 1, SHRINK = 2, RESIZE_HEIGHT = 3 };

    // The most code points a label lays out; longer texts are cut (their quads then stay
    // within 65536 vertices).
    static constexpr int MAX_TEXT_LENGTH = 16384;

    // Null when the font file does not exist; a file FreeType cannot open gives an empty
    // system-font label.
    static Label* createWithTTF(const std::string& text, const std::string& fontFilePath, float fontSize,
                                const Size& dimensions = Size(), TextHAlignment hAlignment = TextHAlignment::LEFT,
                                TextVAlignment vAlignment = TextVAlignment::TOP);
    // An empty system-font label, to be given a font and a text.
    static Label* create();

    // ---- font ------------------------------------------------------------------------------
    virtual bool setTTFConfig(const TTFConfig& ttfConfig);
    virtual const TTFConfig& getTTFConfig() const { return _fontConfig; }
    virtual bool setBMFontFilePath(const std::string& bmfontFilePath, float fontSize = 0);
    virtual bool setBMFontFilePath(const std::string& bmfontFilePath, const Rect& imageRect, bool imageRotated,
                                   float fontSize = 0);
    virtual bool setBMFontFilePath(const std::string& bmfontFilePath, const std::string& subTextureKey,
                                   float fontSize = 0);
    virtual bool setBMFontFilePath(const std::string& bmfontFilePath, const Vec2& imageOffset, float fontSize = 0);
    virtual bool setCharMap(const std::string& charMapFile, int itemWidth, int itemHeight, int startCharMap);
    virtual bool setCharMap(Texture2D* texture, int itemWidth, int itemHeight, int startCharMap);
    virtual bool setCharMap(const std::string& plistFile);
    virtual void setSystemFontName(const std::string& font);
    virtual const std::string& getSystemFontName() const { return _systemFont; }
    virtual void setSystemFontSize(float fontSize);
    virtual float getSystemFontSize() const { return _systemFontSize; }
    virtual void requestSystemFontRefresh() { _systemFontDirty = true; }

    // ---- text and box ----------------------------------------------------------------------
    void setString(const std::string& text) override;
    const std::string& getString() const override { return _utf8Text; }
    // The box; 0 grows with the text, and a width wraps the text.
    void setDimensions(float width, float height);
    const Size& getDimensions() const { return _labelDimensions; }
    void setAlignment(TextHAlignment hAlignment, TextVAlignment vAlignment);
    TextHAlignment getHorizontalAlignment() const { return _hAlignment; }
    TextVAlignment getVerticalAlignment() const { return _vAlignment; }
    void setLineHeight(float height);
    float getLineHeight() const { return _lineHeight; }
    void setOverflow(Overflow overflow);
    Overflow getOverflow() const { return _overflow; }
    int getStringLength();
    int getStringNumLines() const { return _numberOfLines; }
    LabelType getLabelType() const { return _currentLabelType; }
    FontAtlas* getFontAtlas() const { return _fontAtlas; }

    // ---- effects ---------------------------------------------------------------------------
    virtual void setTextColor(const Color4B& color);
    const Color4B& getTextColor() const { return _textColor; }
    virtual void enableShadow(const Color4B& shadowColor = Color4B::BLACK, const Size& offset = Size(2, -2),
                              int blurRadius = 0);
    virtual void enableOutline(const Color4B& outlineColor, int outlineSize = -1);
    virtual void enableGlow(const Color4B& glowColor);
    void enableBold();
    void enableUnderline();
    virtual void disableEffect();
    virtual void disableEffect(LabelEffect effect);
    LabelEffect getLabelEffectType() const { return _currLabelEffect; }
    const Color4F& getEffectColor() const { return _effectColorF; }
    bool isShadowEnabled() const { return _shadowEnabled; }
    const Size& getShadowOffset() const { return _shadowOffset; }

    // ---- content ---------------------------------------------------------------------------
    virtual void updateContent();
    // A sprite standing for one letter (made on demand, a child of the label) whose transform
    // and colour go into the letter's quad; null for system-font labels, letters without a
    // quad and indices past the text.
    virtual Sprite* getLetter(int letterIndex);

    const BlendFunc& getBlendFunc() const override { return _blendFunc; }
    void setBlendFunc(const BlendFunc& blendFunc) override;

    virtual void setFontDefinition(const FontDefinition& textDefinition);
    // The system-font description the label's text is rendered with.
    FontDefinition buildFontDefinition();
    virtual void setFontAtlas(FontAtlas* atlas, bool distanceFieldEnabled = false, bool useA8Shader = false);
    virtual bool alignText();
    virtual void updateShaderProgram();

    // ---- node overrides --------------------------------------------------------------------
    std::string getDescription() const override;
    void setGlobalZOrder(float globalZOrder) override;
    const Size& getContentSize() const override;
    using Node::removeChild;
    void removeChild(Node* child, bool cleanup = true) override;
    void removeAllChildrenWithCleanup(bool cleanup) override;
    void draw(Renderer* renderer, const Mat4& transform, uint32_t flags) override;
    using Node::draw;
    void visit(Renderer* renderer, const Mat4& parentTransform, uint32_t parentFlags) override;
    using Node::visit;
    Rect getBoundingBox() const override;
    void updateDisplayedOpacity(uint8_t parentOpacity) override;
    void updateDisplayedColor(const Color3B& parentColor) override;
    void setOpacityModifyRGB(bool isOpacityModifyRGB) override;
    bool isOpacityModifyRGB() const override { return _isOpacityModifyRGB; }
    void setCameraMask(unsigned short mask, bool applyChildren = true) override;
    void updateColor() override;

    ~Label() override;

protected:
    struct LetterLayout {
        char32_t character = 0;
        bool valid = false;
        float positionX = 0;
        float positionY = 0;
        int atlasIndex = -1;
        int lineIndex = 0;
    };
    using TokenLength = std::function<int(const std::u32string& text, int start, int length)>;
    // The pen of one wrapping pass, in pixels before the division by the content scale factor.
    struct WrapState {
        float csf = 1;
        float scale = 1;
        float lineSpacing = 0;
        int length = 0;
        int lineIndex = 0;
        float nextTokenX = 0;
        float nextTokenY = 0;
        float letterRight = 0; // right edge of the current line
        float highestY = 0;
        float lowestY = 0;
        float whitespace = 0; // trailing spaces of the current line
        bool advance = true;  // false after a backspace
    };

    explicit Label(TextHAlignment hAlignment = TextHAlignment::LEFT, TextVAlignment vAlignment = TextVAlignment::TOP);

    bool initWithTTF(const std::string& text, const std::string& fontFilePath, float fontSize,
                     const Size& dimensions);
    void reset();
    bool setTTFConfigInternal(const TTFConfig& ttfConfig);
    bool setBMFontAtlas(FontAtlas* atlas, float fontSize);
    bool setCharMapAtlas(FontAtlas* atlas);
    void onPurgeFontAtlas(void* atlas);
    void onResetFontAtlas(void* atlas);
    void releaseAtlasPages();

    // Layout.
    // Wraps by word or by letter, as the box asks, and aligns the lines.
    void layOutLines();
    bool wrapTextByWord();
    bool wrapTextByChar();
    bool wrapText(const TokenLength& tokenLength);
    void stepLine(WrapState& state);
    bool placeToken(WrapState& state, int index, int tokenLen);
    void finishWrap(const WrapState& state);
    int wordTokenLength(const std::u32string& text, int start, int length);
    static int charTokenLength(const std::u32string&, int, int) { return 1; }
    void computeLineOffsets();
    bool placeLetterQuads();
    void shrinkToFit(const std::function<bool()>& exceeds);
    bool textExceedsHeight() const;
    bool textExceedsWidth();
    bool isHorizontallyClamped(float letterCentreX, int lineIndex) const;
    void computeBMFontScale();
    void applyLetterScale(Sprite* sprite);
    void recordLetter(const Vec2& position, char32_t character, int letterIndex, int lineIndex);
    void recordSkippedChar(int letterIndex, char32_t character);
    bool computeHorizontalKernings(const std::u32string& text);
    float getRenderingFontSize() const;
    void restoreFontSize();
    void applyBMFontSize(float fontSize);
    void applyShrunkFontSize(float fontSize);

    // Letters.
    void refreshLetterSprites();
    const FontLetterDefinition* findLetterDefinition(char32_t character) const;

    // Drawing and effects.
    void drawContent(bool visible, Renderer* renderer, uint32_t flags);
    void drawBatches(const Mat4& transform);
    void drawShadowPass(GLProgram* program, const Color4F& color);
    void drawPages();
    void updateLetterTransforms();
    void createSystemFontSprite(const FontDefinition& fontDefinition);
    void createSystemFontShadow(const FontDefinition& fontDefinition);
    void drawUnderlines();
    Texture2D* getAtlasTexture() const;
    void setEffectProgram(const char* programName, bool withTexture);

    LabelType _currentLabelType = LabelType::STRING_TEXTURE;
    bool _contentDirty = false;
    std::u32string _utf32Text;
    std::string _utf8Text;
    int _numberOfLines = 0;

    std::string _bmFontPath;
    std::string _bmSubTextureKey;
    Rect _bmRect;
    bool _bmRotated = false;
    TTFConfig _fontConfig;
    float _outlineSize = 0;

    bool _systemFontDirty = false;
    std::string _systemFont;
    float _systemFontSize = 12;
    Sprite* _textSprite = nullptr;
    Sprite* _shadowNode = nullptr;

    FontAtlas* _fontAtlas = nullptr;
    Vector<SpriteBatchNode*> _batchNodes;
    std::vector<LetterLayout> _lettersInfo;
    Sprite* _reusedLetter = nullptr;
    Rect _reusedRect;
    int _lengthOfString = 0;

    float _lineHeight = 0;
    float _lineSpacing = 0;
    float _additionalKerning = 0;
    int* _horizontalKernings = nullptr;
    bool _lineBreakWithoutSpaces = false;
    float _maxLineWidth = 0;
    Size _labelDimensions;
    float _labelWidth = 0;
    float _labelHeight = 0;
    TextHAlignment _hAlignment = TextHAlignment::LEFT;
    TextVAlignment _vAlignment = TextVAlignment::TOP;
    float _textDesiredHeight = 0;
    std::vector<float> _linesWidth;
    std::vector<float> _linesOffsetX;
    float _letterOffsetY = 0;
    float _tailoredTopY = 0;
    float _tailoredBottomY = 0;

    LabelEffect _currLabelEffect = LabelEffect::NORMAL;
    Color4F _effectColorF{0, 0, 0, 1};
    Color4B _textColor{255, 255, 255, 255};
    Color4F _textColorF{1, 1, 1, 1};
    QuadCommand _quadCommand;
    CustomCommand _customCommand;
    Mat4 _shadowTransform;
    Mat4 _drawTransform; // of the pending custom command
    GLint _uniformEffectColor = -1;
    GLint _uniformEffectType = -1;
    GLint _uniformTextColor = -1;
    bool _useDistanceField = false;
    bool _useA8Shader = false;
    bool _shadowDirty = false;
    bool _shadowEnabled = false;
    Size _shadowOffset;
    Color4F _shadowColor4F{0, 0, 0, 1};
    Color3B _shadowColor3B{0, 0, 0};
    uint8_t _shadowOpacity = 255;
    float _shadowBlurRadius = 0;
    bool _blendFuncDirty = false;
    BlendFunc _blendFunc = BlendFunc::ALPHA_PREMULTIPLIED;
    bool _insideBounds = true;
    bool _isOpacityModifyRGB = false;
    std::unordered_map<int, Sprite*> _letters;
    EventListenerCustom* _purgeTextureListener = nullptr;
    EventListenerCustom* _resetTextureListener = nullptr;
    bool _enableWrap = true;
    float _bmFontSize = -1;
    float _bmfontScale = 1;
    Overflow _overflow = Overflow::NONE;
    float _originalFontSize = 0;
    bool _boldEnabled = false;
    DrawNode* _underlineNode = nullptr;
    bool _strikethroughEnabled = false;
};

} // namespace kite
