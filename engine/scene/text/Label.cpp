/*
 * Records a label's font, text and box, and rebuilds the content when its size is asked for. Atlas
 * fonts are fetched from FontAtlasCache and handed to setFontAtlas; a system font choice just
 * raises _systemFontDirty. Other changes raise _contentDirty, and updateContent then lays out
 * letters from _fontAtlas if there is one, or has a sprite built from a FontDefinition. A null
 * atlas sends the label through reset(). For TTF labels the purge event must precede the reset
 * event: the first gives back the atlas reference, the second drops the pointer.
 */
#include "scene/text/Label.h"

#include "foundation/Log.h"
#include "foundation/StringUtils.h"
#include "foundation/events/EventCustom.h"
#include "foundation/events/EventDispatcher.h"
#include "foundation/events/EventListenerCustom.h"
#include "platform/FileUtils.h"
#include "scene/director/Director.h"
#include "scene/sprites/DrawNode.h"
#include "scene/text/FontAtlasCache.h"
#include "scene/text/FontFNT.h"
#include "scene/sprites/Sprite.h"
#include "scene/sprites/SpriteBatchNode.h"

#include <cfloat>
#include <cmath>
#include <new>

namespace kite {

namespace {

// The text as code points, at most MAX_TEXT_LENGTH of them; false for text that is not UTF-8.
bool toUTF32(const std::string& utf8, std::u32string& out)
{
    // Decoded into a local, so out keeps its former content when the bytes are not UTF-8.
    std::u32string utf32;
    if (!StringUtils::UTF8ToUTF32(utf8, utf32)) {
        return false;
    }
    // The limit counts code points, not bytes: a text of 20000 code points keeps its first 16384,
    // whatever their encoded length.
    if (utf32.size() > static_cast<size_t>(Label::MAX_TEXT_LENGTH)) {
        log("Error: Label text is too long %d > %d and it will be truncated!", static_cast<int>(utf32.size()),
            Label::MAX_TEXT_LENGTH);
        utf32.resize(static_cast<size_t>(Label::MAX_TEXT_LENGTH));
    }
    out.swap(utf32);
    return true;
}

} // namespace

// The label comes back autoreleased, so a caller that keeps it must retain it or add it to a
// parent. When initialisation fails it is deleted here instead and null is returned.
Label* Label::createWithTTF(const std::string& text, const std::string& fontFilePath, float fontSize,
                            const Size& dimensions, TextHAlignment hAlignment, TextVAlignment vAlignment)
{
    auto* label = new (std::nothrow) Label(hAlignment, vAlignment);
    if (label && label->initWithTTF(text, fontFilePath, fontSize, dimensions)) {
        label->autorelease();
        return label;
    }
    delete label;
    return nullptr;
}

Label* Label::create()
{
    auto* label = new (std::nothrow) Label();
    if (label) {
        label->autorelease();
    }
    return label;
}

Label::Label(TextHAlignment hAlignment, TextVAlignment vAlignment)
{
    setAnchorPoint(Vec2(0.5f, 0.5f));
    // Must come before the two assignments below, because it sets the alignment back to LEFT and
    // TOP.
    reset();
    _hAlignment = hAlignment;
    _vAlignment = vAlignment;

    // Both callbacks capture this, so the listeners have to leave the dispatcher before the label
    // is gone. The extra retain keeps the two pointers valid until the destructor does that.
    _purgeTextureListener = EventListenerCustom::create(
        FontAtlas::CMD_PURGE_FONTATLAS, [this](EventCustom* event) { onPurgeFontAtlas(event->getUserData()); });
    _purgeTextureListener->retain();
    _eventDispatcher->addEventListenerWithFixedPriority(_purgeTextureListener, 1);
    _resetTextureListener = EventListenerCustom::create(
        FontAtlas::CMD_RESET_FONTATLAS, [this](EventCustom* event) { onResetFontAtlas(event->getUserData()); });
    _resetTextureListener->retain();
    _eventDispatcher->addEventListenerWithFixedPriority(_resetTextureListener, 2);
}

Label::~Label()
{
    delete[] _horizontalKernings;
    // The letters, the shared sprite and the batch nodes go first, because they draw from the
    // pages of the atlas released after them.
    if (_fontAtlas) {
        Node::removeAllChildrenWithCleanup(true);
        KITE_SAFE_RELEASE_NULL(_reusedLetter);
        _batchNodes.clear();
        FontAtlasCache::releaseFontAtlas(_fontAtlas);
        _fontAtlas = nullptr;
    }
    // Held by the label too: the director's reset may have dropped every listener already.
    _eventDispatcher->removeEventListener(_purgeTextureListener);
    _eventDispatcher->removeEventListener(_resetTextureListener);
    KITE_SAFE_RELEASE_NULL(_purgeTextureListener);
    KITE_SAFE_RELEASE_NULL(_resetTextureListener);
    KITE_SAFE_RELEASE_NULL(_textSprite);
    KITE_SAFE_RELEASE_NULL(_shadowNode);
}

bool Label::initWithTTF(const std::string& text, const std::string& fontFilePath, float fontSize,
                        const Size& dimensions)
{
    // Checked before the font cache is asked, so a missing file returns false without touching the
    // label's state.
    if (!FileUtils::getInstance()->isFileExist(fontFilePath)) {
        return false;
    }
    // A file that yields no font says why in the font's log line.
    TTFConfig config(fontFilePath, fontSize, GlyphCollection::DYNAMIC, nullptr, false, 0);
    if (!setTTFConfig(config)) {
        return false;
    }
    setDimensions(dimensions.width, dimensions.height);
    setString(text);
    return true;
}

// Serves the constructor and also each font choice that yields no atlas. A failed font change
// therefore costs the label its text, box, alignment, overflow mode and effects as well, and
// removes its children, including those that are not letters.
void Label::reset()
{
    KITE_SAFE_RELEASE_NULL(_textSprite);
    KITE_SAFE_RELEASE_NULL(_shadowNode);
    Node::removeAllChildrenWithCleanup(true);
    KITE_SAFE_RELEASE_NULL(_reusedLetter);
    _letters.clear();
    _batchNodes.clear();
    _lettersInfo.clear();
    // Given back after the sprites and batches that use its pages, and nulled so that neither the
    // destructor nor a later setFontAtlas releases it again.
    if (_fontAtlas) {
        FontAtlasCache::releaseFontAtlas(_fontAtlas);
        _fontAtlas = nullptr;
    }

    _currentLabelType = LabelType::STRING_TEXTURE;
    _contentDirty = false;
    _utf32Text.clear();
    _utf8Text.clear();
    _numberOfLines = 0;
    _lengthOfString = 0;
    _bmFontPath.clear();
    _bmSubTextureKey.clear();
    _bmRect = Rect();
    _bmRotated = false;
    _fontConfig = TTFConfig();
    _outlineSize = 0;
    _systemFontDirty = false;
    _systemFont = "Helvetica";
    _systemFontSize = 12;
    _lineHeight = 0;
    _lineSpacing = 0;
    _additionalKerning = 0;
    // Nulled after the delete, since the destructor and computeHorizontalKernings delete the same
    // pointer.
    delete[] _horizontalKernings;
    _horizontalKernings = nullptr;
    _lineBreakWithoutSpaces = false;
    _maxLineWidth = 0;
    _labelDimensions = Size();
    _labelWidth = 0;
    _labelHeight = 0;
    _hAlignment = TextHAlignment::LEFT;
    _vAlignment = TextVAlignment::TOP;
    _currLabelEffect = LabelEffect::NORMAL;
    _effectColorF = Color4F(0, 0, 0, 1);
    _textColor = Color4B::WHITE;
    _textColorF = Color4F(1, 1, 1, 1);
    setColor(Color3B::WHITE);
    // OpenGL ES silently ignores a glUniform call for location -1.
    _uniformEffectColor = -1;
    _uniformEffectType = -1;
    _uniformTextColor = -1;
    _useDistanceField = false;
    _useA8Shader = false;
    _shadowDirty = false;
    _shadowEnabled = false;
    _shadowBlurRadius = 0;
    _blendFuncDirty = false;
    _blendFunc = BlendFunc::ALPHA_PREMULTIPLIED;
    _insideBounds = true;
    _isOpacityModifyRGB = false;
    _enableWrap = true;
    _bmFontSize = -1;
    _bmfontScale = 1;
    _overflow = Overflow::NONE;
    _originalFontSize = 0;
    _boldEnabled = false;
    _underlineNode = nullptr; // went with the children
    _strikethroughEnabled = false;
    setRotationSkewX(0);
}

// ---- font selection --------------------------------------------------------------------------

bool Label::setTTFConfig(const TTFConfig& ttfConfig)
{
    // The size the caller asked for, to which restoreFontSize goes back. Shrinking calls
    // setTTFConfigInternal directly so that this value survives.
    _originalFontSize = ttfConfig.fontSize;
    return setTTFConfigInternal(ttfConfig);
}

bool Label::setTTFConfigInternal(const TTFConfig& ttfConfig)
{
    FontAtlas* atlas = FontAtlasCache::getFontAtlasTTF(&ttfConfig);
    if (!atlas) {
        reset();
        return false;
    }
    // Set before setFontAtlas, which reads the type: for other kinds it picks the effect and
    // shader itself, while for TTF that waits until the outline size below is known.
    _currentLabelType = LabelType::TTF;
    setFontAtlas(atlas, ttfConfig.distanceFieldEnabled, true);
    _fontConfig = ttfConfig;
    // An outline rules out the distance field. With outlineSize 2 and distanceFieldEnabled true,
    // setFontAtlas has just turned _useDistanceField on; it is turned off again here, before
    // updateShaderProgram runs.
    if (_fontConfig.outlineSize > 0) {
        _fontConfig.distanceFieldEnabled = false;
        _useDistanceField = false;
        _currLabelEffect = LabelEffect::OUTLINE;
    } else {
        _currLabelEffect = LabelEffect::NORMAL;
    }
    updateShaderProgram();
    // The style flags only add: a false one leaves in place what an earlier config switched on,
    // until reset() or another call clears it.
    if (ttfConfig.italics) {
        setRotationSkewX(12);
    }
    if (ttfConfig.bold) {
        enableBold();
    }
    if (ttfConfig.underline) {
        enableUnderline();
    }
    // Strikethrough goes through enableUnderline plus a flag of its own. The flag also keeps a
    // later font size change, which applies the same config again, from repeating the call.
    if (ttfConfig.strikethrough && !_strikethroughEnabled) {
        enableUnderline();
        _strikethroughEnabled = true;
    }
    return true;
}

bool Label::setBMFontAtlas(FontAtlas* atlas, float fontSize)
{
    if (!atlas) {
        reset();
        return false;
    }
    // Size 0 asks for the font file's own size, converted from pixels: an original size of 32 at a
    // content scale factor of 2 gives 16. A negative size leaves _bmFontSize as it was.
    if (std::fabs(fontSize) < FLT_EPSILON) {
        if (auto* font = dynamic_cast<FontFNT*>(atlas->getFont())) {
            _bmFontSize = static_cast<float>(font->getOriginalFontSize()) / Director::getInstance()->getContentScaleFactor();
        }
    }
    if (fontSize > 0) {
        _bmFontSize = fontSize;
    }
    _currentLabelType = LabelType::BMFONT;
    setFontAtlas(atlas, false, false);
    return true;
}

bool Label::setBMFontFilePath(const std::string& bmfontFilePath, float fontSize)
{
    if (!setBMFontAtlas(FontAtlasCache::getFontAtlasFNT(bmfontFilePath), fontSize)) {
        return false;
    }
    // Recorded after success, because a failure has just cleared it in reset(). applyBMFontSize
    // loads the font again from this path.
    _bmFontPath = bmfontFilePath;
    return true;
}

bool Label::setBMFontFilePath(const std::string& bmfontFilePath, const Rect& imageRect, bool imageRotated,
                              float fontSize)
{
    if (!setBMFontAtlas(FontAtlasCache::getFontAtlasFNT(bmfontFilePath, imageRect, imageRotated), fontSize)) {
        return false;
    }
    _bmFontPath = bmfontFilePath;
    _bmRect = imageRect;
    _bmRotated = imageRotated;
    return true;
}

bool Label::setBMFontFilePath(const std::string& bmfontFilePath, const std::string& subTextureKey, float fontSize)
{
    if (!setBMFontAtlas(FontAtlasCache::getFontAtlasFNT(bmfontFilePath, subTextureKey), fontSize)) {
        return false;
    }
    _bmFontPath = bmfontFilePath;
    _bmSubTextureKey = subTextureKey;
    return true;
}

bool Label::setBMFontFilePath(const std::string& bmfontFilePath, const Vec2& imageOffset, float fontSize)
{
    // The offset travels as the origin of a rectangle of zero size, and _bmRect keeps that
    // rectangle for later size changes.
    return setBMFontFilePath(bmfontFilePath, Rect(imageOffset.x, imageOffset.y, 0, 0), false, fontSize);
}

// Common end of the three setCharMap overloads, which differ just in how they look up the atlas.
bool Label::setCharMapAtlas(FontAtlas* atlas)
{
    if (!atlas) {
        reset();
        return false;
    }
    _currentLabelType = LabelType::CHARMAP;
    setFontAtlas(atlas, false, false);
    return true;
}

bool Label::setCharMap(const std::string& charMapFile, int itemWidth, int itemHeight, int startCharMap)
{
    return setCharMapAtlas(FontAtlasCache::getFontAtlasCharMap(charMapFile, itemWidth, itemHeight, startCharMap));
}

bool Label::setCharMap(Texture2D* texture, int itemWidth, int itemHeight, int startCharMap)
{
    return setCharMapAtlas(FontAtlasCache::getFontAtlasCharMap(texture, itemWidth, itemHeight, startCharMap));
}

bool Label::setCharMap(const std::string& plistFile)
{
    return setCharMapAtlas(FontAtlasCache::getFontAtlasCharMap(plistFile));
}

void Label::setSystemFontName(const std::string& font)
{
    if (font == _systemFont) {
        return;
    }
    _systemFont = font;
    // The type changes at once, but _fontAtlas stays until updateContent sees the dirty flag. Code
    // running in between can meet a STRING_TEXTURE label that still holds an atlas.
    _currentLabelType = LabelType::STRING_TEXTURE;
    _systemFontDirty = true;
}

void Label::setSystemFontSize(float fontSize)
{
    if (_systemFontSize == fontSize) {
        return;
    }
    _systemFontSize = fontSize;
    _originalFontSize = fontSize;
    _currentLabelType = LabelType::STRING_TEXTURE;
    _systemFontDirty = true;
}

// The letters stop writing into the pages' quads until the next layout points them at new ones.
void Label::releaseAtlasPages()
{
    // Links are cut but the entries stay, so sprites already handed out by getLetter remain
    // children of the label and can be attached again.
    for (auto& entry : _letters) {
        entry.second->setTextureAtlas(nullptr);
    }
    if (_reusedLetter) {
        _reusedLetter->setBatchNode(nullptr);
    }
    // Last, once neither the letters nor the shared sprite refer to the batches.
    _batchNodes.clear();
}

// Puts the label on another atlas, holding a reference of its own to it. A null atlas leaves the
// label without one, so that updateContent takes the system font path.
void Label::setFontAtlas(FontAtlas* atlas, bool distanceFieldEnabled, bool useA8Shader)
{
    if (atlas) {
        // Choosing an atlas cancels a pending switch to a system font; otherwise the next
        // updateContent would throw the new atlas away.
        _systemFontDirty = false;
    }
    // The same atlas keeps its pages and layout. Nothing is marked dirty and the two shader flags
    // below are not touched, so callers changing just a size must mark the content themselves.
    if (atlas == _fontAtlas) {
        return;
    }
    KITE_SAFE_RETAIN(atlas);
    if (_fontAtlas) {
        releaseAtlasPages();
        FontAtlasCache::releaseFontAtlas(_fontAtlas);
    }
    _fontAtlas = atlas;
    // This sprite outlives a change of atlas; reset() and a switch to a system font release it,
    // after which it is made anew here. Anchor (0, 1) is its top left corner.
    if (!_reusedLetter) {
        _reusedLetter = Sprite::create();
        _reusedLetter->setOpacityModifyRGB(_isOpacityModifyRGB);
        _reusedLetter->retain();
        _reusedLetter->setAnchorPoint(Vec2(0, 1));
    }
    if (_fontAtlas) {
        // Overwrites a height given through setLineHeight, which is why onResetFontAtlas saves it
        // and puts it back.
        _lineHeight = _fontAtlas->getLineHeight();
        _contentDirty = true;
    }
    _useDistanceField = distanceFieldEnabled;
    _useA8Shader = useA8Shader;
    // A TTF label gets its effect and shader from setTTFConfigInternal, which knows the outline
    // size.
    if (_currentLabelType != LabelType::TTF) {
        _currLabelEffect = LabelEffect::NORMAL;
        updateShaderProgram();
    }
}

void Label::setFontDefinition(const FontDefinition& textDefinition)
{
    _systemFont = textDefinition._fontName;
    _systemFontSize = static_cast<float>(textDefinition._fontSize);
    _hAlignment = textDefinition._hAlignment;
    _vAlignment = textDefinition._vAlignment;
    setDimensions(textDefinition._dimensions.width, textDefinition._dimensions.height);
    const Color3B& fill = textDefinition._fontFillColor;
    setTextColor(Color4B(fill.r, fill.g, fill.b, textDefinition._fontAlpha));
    const FontStroke& stroke = textDefinition._stroke;
    // A stroke of size 0 counts as none. Stroke and shadow are only ever switched on here; a
    // definition without them leaves earlier effects standing.
    if (stroke._strokeEnabled && stroke._strokeSize > 0) {
        enableOutline(Color4B(stroke._strokeColor.r, stroke._strokeColor.g, stroke._strokeColor.b, stroke._strokeAlpha),
                      static_cast<int>(stroke._strokeSize));
    }
    const FontShadow& shadow = textDefinition._shadow;
    if (shadow._shadowEnabled) {
        // The opacity is scaled to a byte and truncated: 0.5 gives 127.5 and so 127.
        enableShadow(Color4B(0, 0, 0, static_cast<uint8_t>(static_cast<int>(shadow._shadowOpacity * 255))),
                     shadow._shadowOffset, static_cast<int>(shadow._shadowBlur));
    }
}

FontDefinition Label::buildFontDefinition()
{
    FontDefinition definition;
    definition._fontName = _systemFont;
    // An atlas with a name overrides the system font's name. updateContent calls this when there
    // is no atlas, so _systemFont is what it gets.
    if (_fontAtlas) {
        const std::string atlasName = _fontAtlas->getFontName();
        if (!atlasName.empty()) {
            definition._fontName = atlasName;
        }
    }
    // Fractions are cut: a size of 12.5 is described as 12.
    definition._fontSize = static_cast<int>(_systemFontSize);
    definition._hAlignment = _hAlignment;
    definition._vAlignment = _vAlignment;
    definition._lineSpacing = _lineSpacing;
    definition._dimensions = Size(_labelWidth, _labelHeight);
    definition._fontFillColor = Color3B(_textColor.r, _textColor.g, _textColor.b);
    definition._fontAlpha = _textColor.a;
    // Left out of the description because updateContent has the shadow made separately, by
    // createSystemFontShadow.
    definition._shadow._shadowEnabled = false;
    definition._enableWrap = _enableWrap;
    definition._overflow = static_cast<int>(_overflow);
    // Both conditions matter: an OUTLINE effect with size 0 gives no stroke. The float colour
    // channels are truncated to bytes.
    if (_currLabelEffect == LabelEffect::OUTLINE && _outlineSize > 0) {
        definition._stroke._strokeEnabled = true;
        definition._stroke._strokeSize = _outlineSize;
        definition._stroke._strokeColor = Color3B(static_cast<uint8_t>(static_cast<int>(_effectColorF.r * 255)),
                                                  static_cast<uint8_t>(static_cast<int>(_effectColorF.g * 255)),
                                                  static_cast<uint8_t>(static_cast<int>(_effectColorF.b * 255)));
        definition._stroke._strokeAlpha = static_cast<uint8_t>(static_cast<int>(_effectColorF.a * 255));
    } else {
        definition._stroke._strokeEnabled = false;
    }
    return definition;
}

// ---- text and box ----------------------------------------------------------------------------

void Label::setString(const std::string& text)
{
    if (text == _utf8Text) {
        return;
    }
    _utf8Text = text;
    _contentDirty = true;
    toUTF32(_utf8Text, _utf32Text);
}

void Label::setDimensions(float width, float height)
{
    // Done before the comparison, so that under RESIZE_HEIGHT the boxes 200 by 50 and 200 by 0
    // count as the same and the second call changes nothing.
    if (_overflow == Overflow::RESIZE_HEIGHT) {
        height = 0;
    }
    if (width == _labelWidth && height == _labelHeight) {
        return;
    }
    _labelWidth = width;
    _labelHeight = height;
    _labelDimensions = Size(width, height);
    // The wrapping width follows the box width; 0 sets no limit.
    _maxLineWidth = width;
    _contentDirty = true;
    // A larger box may hold the text at its original size, so shrinking has to start again from
    // there and not from the size the old box forced.
    if (_overflow == Overflow::SHRINK && _originalFontSize > 0) {
        restoreFontSize();
    }
}

void Label::setAlignment(TextHAlignment hAlignment, TextVAlignment vAlignment)
{
    if (hAlignment == _hAlignment && vAlignment == _vAlignment) {
        return;
    }
    _hAlignment = hAlignment;
    _vAlignment = vAlignment;
    _contentDirty = true;
}

void Label::setLineHeight(float height)
{
    if (_lineHeight != height) {
        _lineHeight = height;
        _contentDirty = true;
    }
}

void Label::setOverflow(Overflow overflow)
{
    if (_overflow == overflow) {
        return;
    }
    // Leaving SHRINK undoes the reduced size, as no other mode would bring it back.
    if (_overflow == Overflow::SHRINK && _originalFontSize > 0) {
        restoreFontSize();
    }
    // Assigned before setDimensions, whose rule of forcing the height to 0 depends on the new
    // mode.
    _overflow = overflow;
    if (overflow == Overflow::RESIZE_HEIGHT) {
        setDimensions(_labelDimensions.width, 0);
    }
    _contentDirty = true;
}

int Label::getStringLength()
{
    // Counts code points after any cut to MAX_TEXT_LENGTH, not bytes: a two-letter text with one
    // accented letter, three bytes long in UTF-8, can give 2.
    _lengthOfString = static_cast<int>(_utf32Text.length());
    return _lengthOfString;
}

// ---- content ---------------------------------------------------------------------------------

void Label::updateContent()
{
    // The switch to a system font takes effect here. The pages go before the atlas, and the null
    // pointer left behind steers the branch below to the platform sprite.
    if (_systemFontDirty) {
        if (_fontAtlas) {
            releaseAtlasPages();
            KITE_SAFE_RELEASE_NULL(_reusedLetter);
            FontAtlasCache::releaseFontAtlas(_fontAtlas);
            _fontAtlas = nullptr;
        }
        _systemFontDirty = false;
    }
    // Left from the last system font rendering and dropped on both paths, so that a label now
    // using an atlas does not keep them.
    KITE_SAFE_RELEASE_NULL(_textSprite);
    KITE_SAFE_RELEASE_NULL(_shadowNode);

    // Stays true for a system font. When alignText returns false the content remains dirty, and
    // the next size query tries again.
    bool finished = true;
    if (_fontAtlas) {
        // Has to precede alignText, so that the layout works with kernings of the current text and
        // not the former one.
        computeHorizontalKernings(_utf32Text);
        finished = alignText();
    } else {
        const FontDefinition definition = buildFontDefinition();
        createSystemFontSprite(definition);
        if (_shadowEnabled) {
            createSystemFontShadow(definition);
        }
    }
    // Drawn after either branch, when the new layout or sprite is in place.
    if (_underlineNode) {
        drawUnderlines();
    }
    if (finished) {
        _contentDirty = false;
    }
}

bool Label::computeHorizontalKernings(const std::u32string& text)
{
    delete[] _horizontalKernings;
    _horizontalKernings = nullptr;
    int letters = 0;
    // The array belongs to the label from here on and is freed with delete[]. It may be null,
    // which the return value reports; the letter count is not used.
    _horizontalKernings = _fontAtlas->getFont()->getHorizontalKerningForTextUTF32(text, letters);
    return _horizontalKernings != nullptr;
}

// ---- font sizes (the shrink overflow) ------------------------------------------------------------

float Label::getRenderingFontSize() const
{
    switch (_currentLabelType) {
    case LabelType::TTF: return _fontConfig.fontSize;
    case LabelType::STRING_TEXTURE: return _systemFontSize;
    case LabelType::BMFONT: return _bmFontSize;
    // A character map has no font size, so its scaled line height stands in: a height of 20 at
    // scale 1 gives 20.
    case LabelType::CHARMAP: return _textSprite ? 0 : _lineHeight * _bmfontScale;
    }
    return 0;
}

void Label::restoreFontSize()
{
    switch (_currentLabelType) {
    case LabelType::STRING_TEXTURE: setSystemFontSize(_originalFontSize); break;
    case LabelType::BMFONT: applyBMFontSize(_originalFontSize); break;
    case LabelType::TTF: {
        // A copy, since setTTFConfigInternal assigns _fontConfig itself and clears it on failure.
        // The other setter is avoided so that _originalFontSize is not written again.
        TTFConfig config = _fontConfig;
        config.fontSize = _originalFontSize;
        setTTFConfigInternal(config);
        break;
    }
    case LabelType::CHARMAP: break;
    }
}

void Label::applyBMFontSize(float fontSize)
{
    if (_currentLabelType != LabelType::BMFONT) {
        return;
    }
    // A stored sub-texture key wins over the rectangle, so the atlas is looked up in the way it
    // was first chosen.
    if (!_bmSubTextureKey.empty()) {
        setBMFontFilePath(_bmFontPath, _bmSubTextureKey, fontSize);
    } else {
        setBMFontFilePath(_bmFontPath, _bmRect, _bmRotated, fontSize);
    }
    // Needed because the lookup may return the atlas already in use, for which setFontAtlas
    // returns before marking anything.
    _contentDirty = true;
}

// A character map has no size to shrink to: it is laid out again only by its own changes, so a
// text that never fits does not rebuild the label forever.
void Label::applyShrunkFontSize(float fontSize)
{
    switch (_currentLabelType) {
    case LabelType::STRING_TEXTURE: setSystemFontSize(fontSize); break;
    case LabelType::BMFONT:
        // A size of 0 would make setBMFontAtlas go back to the file's own size, the opposite of
        // shrinking, so 0.1 is passed. This path returns without updateContent and leaves the
        // content dirty.
        if (std::fabs(fontSize) < FLT_EPSILON) {
            applyBMFontSize(0.1f);
            return;
        }
        applyBMFontSize(fontSize);
        break;
    case LabelType::TTF: {
        TTFConfig config = _fontConfig;
        config.fontSize = fontSize;
        setTTFConfigInternal(config);
        break;
    }
    case LabelType::CHARMAP: return;
    }
    // Rebuilds at once instead of waiting for a query, so the text has been laid out at the new
    // size when the call returns.
    updateContent();
}

// ---- font-atlas purge ------------------------------------------------------------------------

void Label::onPurgeFontAtlas(void* atlas)
{
    // The event carries the atlas concerned; labels that use another one, or are not TTF, ignore
    // it.
    if (!_fontAtlas || _currentLabelType != LabelType::TTF || atlas != _fontAtlas) {
        return;
    }
    for (auto& entry : _letters) {
        entry.second->setTexture(nullptr);
    }
    releaseAtlasPages();
    // The reference is given back but the pointer stays, because onResetFontAtlas compares it with
    // its event to recognise the label's atlas.
    FontAtlasCache::releaseFontAtlas(_fontAtlas);
}

void Label::onResetFontAtlas(void* atlas)
{
    if (!_fontAtlas || _currentLabelType != LabelType::TTF || atlas != _fontAtlas) {
        return;
    }
    // The purge has already released this atlas. Null keeps setFontAtlas from releasing it a
    // second time and from taking a new atlas at the same address for the old one.
    _fontAtlas = nullptr;
    const float lineHeight = _lineHeight;
    setTTFConfig(_fontConfig);
    // If the font could not be loaded again, reset() has made this a STRING_TEXTURE label, and the
    // old line height no longer applies.
    if (_currentLabelType != LabelType::STRING_TEXTURE) {
        setLineHeight(lineHeight);
    }
    // The keys are copied first because getLetter may change _letters, which would invalidate an
    // iterator over the map.
    std::vector<int> indices;
    indices.reserve(_letters.size());
    for (const auto& entry : _letters) {
        indices.push_back(entry.first);
    }
    for (int index : indices) {
        // Called for its effect on the letter's sprite; the returned pointer is not needed.
        getLetter(index);
    }
}

// ---- node overrides ----------------------------------------------------------------------------

std::string Label::getDescription() const
{
    return StringUtils::format("<Label | Tag = %d, Label = >", _tag) + _utf8Text;
}

const Size& Label::getContentSize() const
{
    // A const query may thus run a whole rebuild, which replaces sprites and can change the font
    // size.
    if (_systemFontDirty || _contentDirty) {
        const_cast<Label*>(this)->updateContent();
    }
    return _contentSize;
}

Rect Label::getBoundingBox() const
{
    // The result is discarded: the call brings _contentSize up to date before the base class
    // computes the box.
    getContentSize();
    return Node::getBoundingBox();
}

void Label::removeChild(Node* child, bool cleanup)
{
    Node::removeChild(child, cleanup);
    for (auto it = _letters.begin(); it != _letters.end(); ++it) {
        // Only the pointer's value is compared, since Node::removeChild may already have destroyed
        // the child.
        if (it->second == child) {
            // The erase invalidates the iterator, so the loop has to end here.
            _letters.erase(it);
            break;
        }
    }
}

void Label::removeAllChildrenWithCleanup(bool cleanup)
{
    Node::removeAllChildrenWithCleanup(cleanup);
    // The map holds plain pointers, which must not outlive the children just removed.
    _letters.clear();
}

} // namespace kite
