/*
 * Gives a label its outline, glow, shadow, bold and underline, picks the shader that fits them,
 * and draws the result. Effect setters mostly record state and mark the content dirty; the next
 * visit rebuilds the content, computes the shadow's transform and then draws. Text takes one of
 * two routes: a system-font label owns a text sprite and an optional shadow sprite that are
 * visited directly, while other labels draw the quads of their batch nodes through a render
 * command. Colour, opacity, camera and blend changes must be passed to those two sprites by hand,
 * since they are not added as children.
 */
#include "scene/text/Label.h"

#include "renderer/GLProgram.h"
#include "renderer/GLProgramState.h"
#include "renderer/GLStateCache.h"
#include "renderer/Renderer.h"
#include "renderer/Texture2D.h"
#include "renderer/TextureAtlas.h"
#include "scene/nodes/Camera.h"
#include "scene/director/Director.h"
#include "scene/sprites/DrawNode.h"
#include "scene/text/FontAtlasCache.h"
#include "scene/sprites/Sprite.h"
#include "scene/sprites/SpriteBatchNode.h"

#include <algorithm>
#include <new>

namespace kite {

namespace {

// Far above ordinary children, so that sorting puts the underline after them and it is drawn on
// top of the text.
constexpr int kUnderlineZOrder = 100000;

Color4F toColor4F(const Color4B& color)
{
    return Color4F(color.r / 255.0f, color.g / 255.0f, color.b / 255.0f, color.a / 255.0f);
}

uint8_t channelByte(float channel)
{
    // Truncates instead of rounding: 0.5 gives 127. The channel is expected to lie between 0 and
    // 1, as larger values wrap in the byte.
    return static_cast<uint8_t>(static_cast<int>(channel * 255));
}

} // namespace

// ---- effects -----------------------------------------------------------------------------------

void Label::setTextColor(const Color4B& color)
{
    // A system-font texture has the text colour rendered into it and must be made again; TTF text
    // gets the colour as a uniform at draw time. The comparison needs the old value, so it comes
    // before the assignment.
    if (_currentLabelType == LabelType::STRING_TEXTURE && _textColor != color) {
        _contentDirty = true;
    }
    _textColor = color;
    _textColorF = toColor4F(color);
}

void Label::enableOutline(const Color4B& outlineColor, int outlineSize)
{
    // A size of zero or less is ignored unless an outline is already in effect. In that case a TTF
    // label keeps its current font and takes over just the colour and the stored size.
    if (outlineSize <= 0 && _currLabelEffect != LabelEffect::OUTLINE) {
        return;
    }
    if (_currentLabelType == LabelType::TTF) {
        _effectColorF = toColor4F(outlineColor);
        // For TTF the outline size belongs to the font configuration, so a new size means applying
        // a changed copy of it. A new colour needs no such work because drawBatches passes it as a
        // uniform.
        if (outlineSize >= 1 && _fontConfig.outlineSize != outlineSize) {
            TTFConfig config = _fontConfig;
            config.outlineSize = outlineSize;
            setTTFConfig(config);
        }
    } else if (_effectColorF != outlineColor || _outlineSize != static_cast<float>(outlineSize)) {
        // Without a TTF font the outline becomes part of the rebuilt content, so a change of
        // colour or size waits for the next visit.
        _effectColorF = toColor4F(outlineColor);
        _currLabelEffect = LabelEffect::OUTLINE;
        _contentDirty = true;
    }
    _outlineSize = static_cast<float>(outlineSize);
}

void Label::enableGlow(const Color4B& glowColor)
{
    if (_currentLabelType != LabelType::TTF) {
        return;
    }
    // Glow is drawn from a distance field font. Switching to one also drops the outline size from
    // the configuration.
    if (!_fontConfig.distanceFieldEnabled) {
        TTFConfig config = _fontConfig;
        config.outlineSize = 0;
        config.distanceFieldEnabled = true;
        setTTFConfig(config);
        _contentDirty = true;
    }
    // Set after the font change and before the shader update, which chooses the program from
    // _currLabelEffect.
    _currLabelEffect = LabelEffect::GLOW;
    _effectColorF = toColor4F(glowColor);
    updateShaderProgram();
}

void Label::enableShadow(const Color4B& shadowColor, const Size& offset, int /*blurRadius: drawn unblurred*/)
{
    _shadowEnabled = true;
    _shadowDirty = true;
    _shadowOffset = offset;
    _shadowColor3B = Color3B(shadowColor.r, shadowColor.g, shadowColor.b);
    _shadowOpacity = shadowColor.a;

    // The shadow sprite is built at once only when the text sprite is up to date; with a rebuild
    // pending, a sprite made now would be based on old content.
    if (!_systemFontDirty && !_contentDirty && _textSprite) {
        const FontDefinition definition = buildFontDefinition();
        if (_shadowNode) {
            // A new colour means a new shadow texture, while a new offset only moves the existing
            // sprite. _shadowColor4F still holds the previous colour here, so it must not be
            // updated until after this comparison.
            if (_shadowColor4F != shadowColor) {
                KITE_SAFE_RELEASE_NULL(_shadowNode);
                createSystemFontShadow(definition);
            } else {
                _shadowNode->setPosition(_shadowOffset.width, _shadowOffset.height);
            }
        } else {
            createSystemFontShadow(definition);
        }
    }
    _shadowColor4F = toColor4F(shadowColor);
    // A shadowed label of these types is drawn by drawBatches with one matrix for the shadow and
    // another for the text, so it needs a program that applies the matrix itself.
    if (_currentLabelType == LabelType::BMFONT || _currentLabelType == LabelType::CHARMAP) {
        setEffectProgram(GLProgram::SHADER_NAME_POSITION_TEXTURE_COLOR, true);
    }
}

void Label::enableBold()
{
    // Leaving early keeps a repeated call from adding the extra kerning twice.
    if (_boldEnabled) {
        return;
    }
    // Bold is a second copy of the text shifted 0.9 to the right. The white matters little for
    // batch-drawn labels, since drawBatches uses the text colour for the shadow pass while
    // _boldEnabled is set.
    enableShadow(Color4B::WHITE, Size(0.9f, 0), 0);
    if (_currentLabelType != LabelType::STRING_TEXTURE) {
        _additionalKerning += 1;
        _contentDirty = true;
    }
    _boldEnabled = true;
}

void Label::enableUnderline()
{
    // Underline and strikethrough share this one node; the strikethrough flag only raises the line
    // in drawUnderlines.
    if (_underlineNode) {
        return;
    }
    _underlineNode = DrawNode::create(2);
    if (_underlineNode) {
        addChild(_underlineNode, kUnderlineZOrder);
        _contentDirty = true;
    }
}

void Label::disableEffect()
{
    disableEffect(LabelEffect::ALL);
}

void Label::disableEffect(LabelEffect effect)
{
    switch (effect) {
    case LabelEffect::NORMAL: break;
    case LabelEffect::OUTLINE:
        if (_currLabelEffect == LabelEffect::OUTLINE) {
            // The TTF outline lives in the font, so the font is configured again without it.
            if (_currentLabelType == LabelType::TTF) {
                TTFConfig config = _fontConfig;
                config.outlineSize = 0;
                setTTFConfig(config);
            }
            _currLabelEffect = LabelEffect::NORMAL;
            _contentDirty = true;
        }
        break;
    case LabelEffect::SHADOW:
        if (_shadowEnabled) {
            // Cleared before the shader is chosen, because updateShaderProgram picks a different
            // program for a plain label with a shadow.
            _shadowEnabled = false;
            KITE_SAFE_RELEASE_NULL(_shadowNode);
            updateShaderProgram();
        }
        break;
    case LabelEffect::GLOW:
        if (_currLabelEffect == LabelEffect::GLOW) {
            _currLabelEffect = LabelEffect::NORMAL;
            updateShaderProgram();
        }
        break;
    case LabelEffect::ITALICS: setRotationSkewX(0); break;
    case LabelEffect::BOLD:
        if (_boldEnabled) {
            _boldEnabled = false;
            _additionalKerning -= 1;
            // Bold is made from the shadow, so turning it off also removes a shadow that was
            // enabled separately.
            disableEffect(LabelEffect::SHADOW);
        }
        break;
    case LabelEffect::UNDERLINE:
        if (_underlineNode) {
            removeChild(_underlineNode, true);
            _underlineNode = nullptr;
        }
        break;
    case LabelEffect::STRIKETHROUGH:
        _strikethroughEnabled = false;
        // Removes the shared line node, so an underline goes together with the strikethrough.
        disableEffect(LabelEffect::UNDERLINE);
        break;
    case LabelEffect::ALL:
        // The list leaves out ALL itself, so the recursion goes one round and ends. Effects that
        // are not active fall through their own checks.
        for (LabelEffect each : {LabelEffect::SHADOW, LabelEffect::GLOW, LabelEffect::OUTLINE, LabelEffect::ITALICS,
                                 LabelEffect::BOLD, LabelEffect::UNDERLINE, LabelEffect::STRIKETHROUGH}) {
            disableEffect(each);
        }
        break;
    }
}

// ---- shader selection --------------------------------------------------------------------------

void Label::setEffectProgram(const char* programName, bool withTexture)
{
    // With a texture, the state is looked up for the program together with the atlas texture. If
    // none is found, the label keeps the state it had.
    GLProgramState* state = withTexture ? GLProgramState::getOrCreateWithGLProgramName(programName, getAtlasTexture())
                                        : GLProgramState::getOrCreateWithGLProgramName(programName);
    if (state) {
        setGLProgramState(state);
    }
}

void Label::updateShaderProgram()
{
    // For plain text a distance field font takes precedence over an A8 texture, and both over the
    // shadow, which matters only for the two programs that remain. Uniform locations belong to one
    // program, so they are fetched again whenever the program may have changed.
    switch (_currLabelEffect) {
    case LabelEffect::NORMAL:
        if (_useDistanceField) {
            setEffectProgram(GLProgram::SHADER_NAME_LABEL_DISTANCEFIELD_NORMAL, false);
        } else if (_useA8Shader) {
            setEffectProgram(GLProgram::SHADER_NAME_LABEL_NORMAL, false);
        } else if (_shadowEnabled) {
            setEffectProgram(GLProgram::SHADER_NAME_POSITION_TEXTURE_COLOR, true);
        } else {
            setEffectProgram(GLProgram::SHADER_NAME_POSITION_TEXTURE_COLOR_NO_MVP, true);
        }
        break;
    case LabelEffect::OUTLINE:
        setEffectProgram(GLProgram::SHADER_NAME_LABEL_OUTLINE, false);
        if (GLProgramState* state = getGLProgramState()) {
            _uniformEffectColor = glGetUniformLocation(state->getGLProgram()->getProgram(), "u_effectColor");
            _uniformEffectType = glGetUniformLocation(state->getGLProgram()->getProgram(), "u_effectType");
        }
        break;
    case LabelEffect::GLOW:
        // Without a distance field no glow program is selected and the current one stays.
        if (_useDistanceField) {
            setEffectProgram(GLProgram::SHADER_NAME_LABEL_DISTANCEFIELD_GLOW, false);
            if (GLProgramState* state = getGLProgramState()) {
                _uniformEffectColor = glGetUniformLocation(state->getGLProgram()->getProgram(), "u_effectColor");
            }
        }
        break;
    default: return;
    }
    if (GLProgramState* state = getGLProgramState()) {
        _uniformTextColor = glGetUniformLocation(state->getGLProgram()->getProgram(), "u_textColor");
    }
}

Texture2D* Label::getAtlasTexture() const
{
    // Null is a normal result for a label without a font atlas or whose atlas has no pages yet.
    if (!_fontAtlas || _fontAtlas->getTextures().empty()) {
        return nullptr;
    }
    return _fontAtlas->getTextures().begin()->second;
}

// ---- colour, order and blending ----------------------------------------------------------------

void Label::updateDisplayedOpacity(uint8_t parentOpacity)
{
    Node::updateDisplayedOpacity(parentOpacity);
    // Runs after the base class has worked out _displayedOpacity, which becomes the parent opacity
    // of the sprites and letters.
    if (_textSprite) {
        _textSprite->updateDisplayedOpacity(_displayedOpacity);
        if (_shadowNode) {
            _shadowNode->updateDisplayedOpacity(_displayedOpacity);
        }
    }
    for (auto& entry : _letters) {
        entry.second->updateDisplayedOpacity(_displayedOpacity);
    }
}

void Label::updateDisplayedColor(const Color3B& parentColor)
{
    Node::updateDisplayedColor(parentColor);
    if (_textSprite) {
        _textSprite->updateDisplayedColor(_displayedColor);
    }
    if (_shadowNode) {
        _shadowNode->updateDisplayedColor(_displayedColor);
    }
    // The colour is written into the line when it is drawn, so the line has to be drawn again.
    if (_underlineNode) {
        _contentDirty = true;
    }
    for (auto& entry : _letters) {
        entry.second->updateDisplayedColor(_displayedColor);
    }
}

void Label::setOpacityModifyRGB(bool isOpacityModifyRGB)
{
    if (isOpacityModifyRGB != _isOpacityModifyRGB) {
        _isOpacityModifyRGB = isOpacityModifyRGB;
        updateColor();
    }
}

void Label::updateColor()
{
    if (_batchNodes.empty()) {
        return;
    }
    Color4B color(_displayedColor.r, _displayedColor.g, _displayedColor.b, _displayedOpacity);
    // Scales the colour by the opacity for blending with premultiplied colours; a channel of 255
    // at opacity 51 becomes 51.
    if (_isOpacityModifyRGB) {
        color.r = static_cast<uint8_t>(color.r * _displayedOpacity / 255);
        color.g = static_cast<uint8_t>(color.g * _displayedOpacity / 255);
        color.b = static_cast<uint8_t>(color.b * _displayedOpacity / 255);
    }
    for (SpriteBatchNode* batchNode : _batchNodes) {
        TextureAtlas* atlas = batchNode->getTextureAtlas();
        V3F_C4B_T2F_Quad* quads = atlas->getQuads();
        const ssize_t count = atlas->getTotalQuads();
        for (ssize_t i = 0; i < count; ++i) {
            quads[i].bl.colors = color;
            quads[i].br.colors = color;
            quads[i].tl.colors = color;
            quads[i].tr.colors = color;
            atlas->updateQuad(&quads[i], i);
        }
    }
}

void Label::setGlobalZOrder(float globalZOrder)
{
    Node::setGlobalZOrder(globalZOrder);
    if (_textSprite) {
        _textSprite->setGlobalZOrder(globalZOrder);
        if (_shadowNode) {
            _shadowNode->setGlobalZOrder(globalZOrder);
        }
    }
}

void Label::setCameraMask(unsigned short mask, bool applyChildren)
{
    Node::setCameraMask(mask, applyChildren);
    if (_textSprite) {
        _textSprite->setCameraMask(mask, applyChildren);
    }
    if (_shadowNode) {
        _shadowNode->setCameraMask(mask, applyChildren);
    }
}

void Label::setBlendFunc(const BlendFunc& blendFunc)
{
    _blendFunc = blendFunc;
    // Remembered so that sprites created later take this blend function too; until it is set they
    // keep their own default.
    _blendFuncDirty = true;
    if (_textSprite) {
        _textSprite->setBlendFunc(blendFunc);
        if (_shadowNode) {
            _shadowNode->setBlendFunc(blendFunc);
        }
    }
}

// ---- drawing -------------------------------------------------------------------------------------

void Label::visit(Renderer* renderer, const Mat4& parentTransform, uint32_t parentFlags)
{
    if (!_visible || (_utf8Text.empty() && _children.empty())) {
        return;
    }
    // Done before anything else so that the transform, the shadow and the drawing work with the
    // current text and size.
    if (_systemFontDirty || _contentDirty) {
        updateContent();
    }
    const uint32_t flags = processParentFlags(parentTransform, parentFlags);

    // The shadow's matrix is obtained by moving the label for a moment: at (10, 20) with offset
    // (2, -2) it is computed at (12, 18). The dirty flags are set before, so the shifted position
    // is not answered from the cache, and again after, so the shifted matrix does not stay as the
    // label's own.
    if (!_utf8Text.empty() && _shadowEnabled && ((flags & FLAGS_DIRTY_MASK) || _shadowDirty)) {
        _position.x += _shadowOffset.width;
        _position.y += _shadowOffset.height;
        _transformDirty = _inverseDirty = true;
        _shadowTransform = transform(parentTransform);
        _position.x -= _shadowOffset.width;
        _position.y -= _shadowOffset.height;
        _transformDirty = _inverseDirty = true;
        _shadowDirty = false;
    }

    const bool visibleByCamera = isVisitableByVisitingCamera();
    // Only a label with nothing but its own glyphs may stop here; children and the text sprite are
    // still visited. The return comes before pushMatrix, so push and pop stay balanced.
    if (_children.empty() && !_textSprite && !visibleByCamera) {
        return;
    }
    Director* director = Director::getInstance();
    director->pushMatrix(MATRIX_STACK_TYPE::MATRIX_STACK_MODELVIEW);
    director->loadMatrix(MATRIX_STACK_TYPE::MATRIX_STACK_MODELVIEW, _modelViewTransform);
    if (_children.empty()) {
        drawContent(visibleByCamera, renderer, flags);
    } else {
        // Sorting lets the first loop stop at the first child with order 0 or more. Orders -1, 0
        // and 5 give: child -1, the text, child 0, child 5.
        sortAllChildren();
        ssize_t i = 0;
        for (; i < _children.size(); ++i) {
            Node* child = _children.at(i);
            if (child->getLocalZOrder() >= 0) {
                break;
            }
            child->visit(renderer, _modelViewTransform, flags);
        }
        drawContent(visibleByCamera, renderer, flags);
        for (; i < _children.size(); ++i) {
            _children.at(i)->visit(renderer, _modelViewTransform, flags);
        }
    }
    director->popMatrix(MATRIX_STACK_TYPE::MATRIX_STACK_MODELVIEW);
}

void Label::drawContent(bool visible, Renderer* renderer, uint32_t flags)
{
    if (_textSprite) {
        // The shadow goes first so that it lies beneath the text. The visible flag is not applied
        // to these sprites.
        if (_shadowNode) {
            _shadowNode->visit(renderer, _modelViewTransform, flags);
        }
        _textSprite->visit(renderer, _modelViewTransform, flags);
    } else if (visible && !_utf8Text.empty()) {
        draw(renderer, _modelViewTransform, flags);
    }
}

void Label::draw(Renderer* renderer, const Mat4& transform, uint32_t flags)
{
    if (_batchNodes.empty() || _lengthOfString < 1) {
        return;
    }
    const Camera* visiting = Camera::getVisitingCamera();
    const Camera* defaultCamera = Camera::getDefaultCamera();
    // The last visibility result is reused only while the default camera is visiting and neither
    // the label nor the camera has moved; otherwise the bounds are tested again.
    const bool unchanged = visiting && visiting == defaultCamera && !(flags & FLAGS_TRANSFORM_DIRTY) &&
                           !visiting->isViewProjectionUpdated();
    if (!unchanged) {
        _insideBounds = renderer->checkVisibility(transform, _contentSize);
    }
    if (!_insideBounds) {
        return;
    }
    // Without a shadow these fonts need a single pass over the first batch node, so a quad command
    // is enough. The letters are brought up to date first because the command receives the atlas's
    // quads.
    if (!_shadowEnabled && (_currentLabelType == LabelType::BMFONT || _currentLabelType == LabelType::CHARMAP)) {
        updateLetterTransforms();
        TextureAtlas* atlas = _batchNodes.at(0)->getTextureAtlas();
        _quadCommand.init(_globalZOrder, atlas->getTexture(), getGLProgramState(), _blendFunc, atlas->getQuads(),
                          atlas->getTotalQuads(), transform, flags);
        renderer->addCommand(&_quadCommand);
        return;
    }
    // The remaining cases may need several passes with different uniforms, which a callback can
    // issue. It runs later from the renderer, so the label has to be alive until then.
    _customCommand.init(_globalZOrder, transform, flags);
    // Kept in the label so that the command's function captures only `this` and allocates nothing.
    _drawTransform = transform;
    _customCommand.func = [this] { drawBatches(_drawTransform); };
    renderer->addCommand(&_customCommand);
}

void Label::updateLetterTransforms()
{
    for (auto& entry : _letters) {
        entry.second->updateTransform();
    }
}

void Label::drawPages()
{
    // Draws with whatever program and uniforms are set at that moment, so each pass sets its own
    // before calling it.
    for (SpriteBatchNode* batchNode : _batchNodes) {
        batchNode->getTextureAtlas()->drawQuads();
    }
}

// Shadow, then outline, then text; a glowing label draws glow and text in one pass.
void Label::drawBatches(const Mat4& transform)
{
    GLProgramState* state = getGLProgramState();
    if (!state) {
        return;
    }
    GLProgram* program = state->getGLProgram();
    // Must precede the uniform calls below, since OpenGL sets uniforms on the program in use.
    program->use();
    GL::blendFunc(_blendFunc.src, _blendFunc.dst);
    if (_shadowEnabled) {
        drawShadowPass(program, _boldEnabled ? _textColorF : _shadowColor4F);
    }
    // Set after the shadow pass, which leaves its own shifted matrix in the program.
    program->setUniformsForBuiltins(transform);
    updateLetterTransforms();
    if (_currentLabelType == LabelType::TTF) {
        switch (_currLabelEffect) {
        case LabelEffect::NORMAL: break;
        case LabelEffect::GLOW:
            program->setUniformLocationWith4f(_uniformEffectColor, _effectColorF.r, _effectColorF.g, _effectColorF.b,
                                              _effectColorF.a);
            break;
        case LabelEffect::OUTLINE:
            // The type uniform selects what the outline shader draws: 2 for the shadow, 1 for the
            // outline, 0 for the text. A shadowed, outlined label therefore draws its pages three
            // times, in that order.
            program->setUniformLocationWith1i(_uniformEffectType, 1);
            program->setUniformLocationWith4f(_uniformEffectColor, _effectColorF.r, _effectColorF.g, _effectColorF.b,
                                              _effectColorF.a);
            drawPages();
            program->setUniformLocationWith1i(_uniformEffectType, 0);
            break;
        default: drawPages(); return;
        }
        program->setUniformLocationWith4f(_uniformTextColor, _textColorF.r, _textColorF.g, _textColorF.b,
                                          _textColorF.a);
    }
    drawPages();
}

void Label::drawShadowPass(GLProgram* program, const Color4F& color)
{
    if (_currentLabelType == LabelType::TTF) {
        if (_currLabelEffect == LabelEffect::OUTLINE) {
            program->setUniformLocationWith1i(_uniformEffectType, 2);
            program->setUniformLocationWith4f(_uniformEffectColor, color.r, color.g, color.b, color.a);
        } else {
            program->setUniformLocationWith4f(_uniformTextColor, color.r, color.g, color.b, color.a);
            // Glow and text share one pass, so both colours are replaced to give the whole shadow
            // one colour.
            if (_currLabelEffect == LabelEffect::GLOW) {
                program->setUniformLocationWith4f(_uniformEffectColor, color.r, color.g, color.b, color.a);
            }
        }
        program->setUniformsForBuiltins(_shadowTransform);
        updateLetterTransforms();
        drawPages();
        return;
    }
    // These fonts carry their colour in the vertices, so the label itself takes on the shadow's
    // colour for one pass and gets its own back afterwards.
    const uint8_t savedOpacity = _displayedOpacity;
    const Color3B savedColor = _realColor;
    // The shadow's alpha is scaled by the label's opacity: alpha 0.75 at opacity 102 gives 76. It
    // is set before setColor so that the recoloured quads use it.
    _displayedOpacity = static_cast<uint8_t>(static_cast<int>(color.a * (savedOpacity / 255.0f) * 255));
    setColor(Color3B(channelByte(color.r), channelByte(color.g), channelByte(color.b)));
    program->setUniformsForBuiltins(_shadowTransform);
    updateLetterTransforms();
    drawPages();
    // The opacity is restored first for the same reason, so that setColor recolours the text with
    // its real opacity.
    _displayedOpacity = savedOpacity;
    setColor(savedColor);
}

// ---- system-font sprites -------------------------------------------------------------------------

void Label::createSystemFontSprite(const FontDefinition& fontDefinition)
{
    // Expects the previous text sprite to have been released already, as the pointer is simply
    // overwritten.
    _currentLabelType = LabelType::STRING_TEXTURE;
    auto* texture = new (std::nothrow) Texture2D();
    if (!texture) {
        return;
    }
    texture->initWithString(_utf8Text.c_str(), fontDefinition);
    _textSprite = Sprite::createWithTexture(texture);
    // Gives up the creation reference; the sprite keeps the texture from here on.
    texture->release();
    if (!_textSprite) {
        return;
    }
    _textSprite->setCameraMask(getCameraMask());
    _textSprite->setGlobalZOrder(getGlobalZOrder());
    _textSprite->setAnchorPoint(Vec2(0, 0));
    setContentSize(_textSprite->getContentSize());
    if (_blendFuncDirty) {
        _textSprite->setBlendFunc(_blendFunc);
    }
    // The sprite is not added as a child, so the label holds this reference itself.
    _textSprite->retain();
    _textSprite->updateDisplayedColor(_displayedColor);
    _textSprite->updateDisplayedOpacity(_displayedOpacity);
}

void Label::createSystemFontShadow(const FontDefinition& fontDefinition)
{
    if (!_textSprite) {
        return;
    }
    // When the shadow would look exactly like the text, the text's own texture serves for both. A
    // stroke rules this out because it can have another colour.
    if (!fontDefinition._stroke._strokeEnabled && fontDefinition._fontFillColor == _shadowColor3B &&
        fontDefinition._fontAlpha == _shadowOpacity) {
        _shadowNode = Sprite::createWithTexture(_textSprite->getTexture());
    } else {
        // Fill and stroke both take the shadow colour, so an outlined text casts a shadow of a
        // single colour.
        FontDefinition shadowDefinition = fontDefinition;
        shadowDefinition._fontFillColor = _shadowColor3B;
        shadowDefinition._fontAlpha = _shadowOpacity;
        shadowDefinition._stroke._strokeColor = _shadowColor3B;
        shadowDefinition._stroke._strokeAlpha = _shadowOpacity;
        auto* texture = new (std::nothrow) Texture2D();
        if (!texture) {
            return;
        }
        texture->initWithString(_utf8Text.c_str(), shadowDefinition);
        _shadowNode = Sprite::createWithTexture(texture);
        texture->release();
    }
    if (!_shadowNode) {
        return;
    }
    if (_blendFuncDirty) {
        _shadowNode->setBlendFunc(_blendFunc);
    }
    _shadowNode->setCameraMask(getCameraMask());
    _shadowNode->setGlobalZOrder(getGlobalZOrder());
    _shadowNode->setAnchorPoint(Vec2(0, 0));
    // The offset is relative to the label, because the sprite is visited with the label's own
    // transform.
    _shadowNode->setPosition(_shadowOffset.width, _shadowOffset.height);
    _shadowNode->retain();
    _shadowNode->updateDisplayedColor(_displayedColor);
    _shadowNode->updateDisplayedOpacity(_displayedOpacity);
}

// Lines from the bottom of the text block upwards, one per laid-out line.
void Label::drawUnderlines()
{
    // Needs an existing _underlineNode. Old lines are cleared first, since drawing adds to what
    // the node already holds.
    _underlineNode->clear();
    if (_numberOfLines > 0) {
        const float h = _textDesiredHeight / static_cast<float>(_numberOfLines);
        _underlineNode->setLineWidth(h / 6);
        const Color4F color(_displayedColor, 1.0f);
        // Limits the loop to lines that have both an offset and a width recorded.
        const int lines = std::min({_numberOfLines, static_cast<int>(_linesOffsetX.size()),
                                    static_cast<int>(_linesWidth.size())});
        for (int i = 0; i < lines; ++i) {
            // Index 0 is the top line. A block 60 high with 3 lines has h = 20, so the lines lie
            // at 40, 20 and 0; strikethrough raises each by 10.
            float y = h * static_cast<float>(_numberOfLines - 1 - i);
            if (_strikethroughEnabled) {
                y += h / 2;
            }
            const float x = _linesOffsetX[static_cast<size_t>(i)];
            _underlineNode->drawLine(Vec2(x, y), Vec2(x + _linesWidth[static_cast<size_t>(i)], y), color);
        }
    } else if (_textSprite) {
        // A system-font label has no laid-out lines to count, so one line spans the whole sprite
        // and its thickness follows the sprite's full height.
        const float h = _textSprite->getContentSize().height;
        _underlineNode->setLineWidth(h / 6);
        const float y = _strikethroughEnabled ? h / 2 : 0;
        _underlineNode->drawLine(Vec2(0, y), Vec2(_textSprite->getContentSize().width, y),
                                 Color4F(_textSprite->getDisplayedColor(), 1.0f));
    }
}

} // namespace kite
