/*
 * Shows a picture through a Scale9Sprite child and keeps the widget's size and the sprite's in
 * agreement. Loading fills the sprite, then setupTexture records the picture's size, updates the
 * content size and marks the sprite for refitting. The refit itself waits for adaptRenderers, so
 * several changes before it cost one. Scale-9 mode forces the custom size and remembers the
 * earlier choice in _prevIgnoreSize, to restore it when the mode is switched off.
 */
#include "ui/ImageView.h"

#include "ui/Scale9Sprite.h"
#include "ui/UIHelper.h"

#include <new>

namespace kite::ui {

ImageView::ImageView() = default;

ImageView::~ImageView() = default;

ImageView* ImageView::create()
{
    auto* view = new (std::nothrow) ImageView();
    if (view && view->init()) {
        view->autorelease();
        return view;
    }
    delete view;
    return nullptr;
}

ImageView* ImageView::create(const std::string& imageFileName, TextureResType texType)
{
    auto* view = new (std::nothrow) ImageView();
    if (view && view->init(imageFileName, texType)) {
        view->autorelease();
        return view;
    }
    delete view;
    return nullptr;
}

bool ImageView::init()
{
    if (!Widget::init()) {
        return false;
    }
    _imageTexType = TextureResType::LOCAL;
    return true;
}

bool ImageView::init(const std::string& imageFileName, TextureResType texType)
{
    if (!Widget::init()) {
        return false;
    }
    // Needs the sprite made by initRenderer. The result of the load is not looked at, so a missing
    // picture does not fail the init.
    loadTexture(imageFileName, texType);
    return true;
}

void ImageView::initRenderer()
{
    _imageRenderer = Scale9Sprite::create();
    // Matches the initial _scale9Enabled of false; setScale9Enabled changes both together.
    _imageRenderer->setRenderingType(Scale9Sprite::RenderingType::SIMPLE);
    addProtectedChild(_imageRenderer, -1, -1);
}

void ImageView::loadTexture(const std::string& fileName, TextureResType texType)
{
    if (fileName.empty()) {
        return;
    }
    // Recorded before the load, so these two tell what was last asked for, even if the picture did
    // not load.
    _textureFile = fileName;
    _imageTexType = texType;
    // A picture that does not load leaves the renderer as it was.
    switch (texType) {
    case TextureResType::LOCAL:
        _imageRenderer->initWithFile(fileName);
        break;
    case TextureResType::PLIST:
        _imageRenderer->initWithSpriteFrameName(fileName);
        break;
    }
    // A widget that uses a custom size but has none yet adopts the picture's: a 64 x 32 picture
    // gives 64 x 32. A size already set is kept.
    if (!_ignoreSize && _customSize.equals(Size())) {
        _customSize = _imageRenderer->getContentSize();
    }
    setupTexture();
}

void ImageView::setupTexture()
{
    // Must be current before setCapInsets is called, which restricts the insets to this size.
    _imageTextureSize = _imageRenderer->getContentSize();
    updateChildrenDisplayedRGBA();
    updateContentSizeWithTextureSize(_imageTextureSize);
    _imageRendererAdaptDirty = true;
}

void ImageView::setScale9Enabled(bool enabled)
{
    // More than a shortcut: enabling twice would read _ignoreSize after it was forced to false and
    // lose the choice saved the first time.
    if (_scale9Enabled == enabled) {
        return;
    }
    // Changed before the calls below, which test it: with it false, ignoreContentAdaptWithSize
    // accepts true again, and with it true, setCapInsets reaches the sprite.
    _scale9Enabled = enabled;
    _imageRenderer->setRenderingType(enabled ? Scale9Sprite::RenderingType::SLICE
                                             : Scale9Sprite::RenderingType::SIMPLE);
    if (enabled) {
        const bool ignoreBefore = _ignoreSize;
        ignoreContentAdaptWithSize(false);
        // The call above has just overwritten _prevIgnoreSize with false, so the saved value is
        // put back after it.
        _prevIgnoreSize = ignoreBefore;
    } else {
        ignoreContentAdaptWithSize(_prevIgnoreSize);
    }
    setCapInsets(_capInsets);
    _imageRendererAdaptDirty = true;
}

void ImageView::setCapInsets(const Rect& capInsets)
{
    // The restricted rectangle replaces the requested one; the original request is not kept.
    _capInsets = Helper::restrictCapInsetRect(capInsets, _imageTextureSize);
    if (_scale9Enabled) {
        _imageRenderer->setCapInsets(_capInsets);
    }
}

void ImageView::ignoreContentAdaptWithSize(bool ignore)
{
    if (_scale9Enabled && ignore) {
        return;
    }
    Widget::ignoreContentAdaptWithSize(ignore);
    _prevIgnoreSize = ignore;
}

Node* ImageView::getVirtualRenderer()
{
    return _imageRenderer;
}

void ImageView::onSizeChanged()
{
    Widget::onSizeChanged();
    _imageRendererAdaptDirty = true;
}

void ImageView::adaptRenderers()
{
    if (_imageRendererAdaptDirty) {
        _imageRenderer->setPreferredSize(_contentSize);
        // The sprite is placed at the middle of the content: (50, 20) for a size of 100 x 40.
        _imageRenderer->setPosition(Vec2(_contentSize.width / 2.0f, _contentSize.height / 2.0f));
        _imageRendererAdaptDirty = false;
    }
}

void ImageView::setBlendFunc(const BlendFunc& blendFunc)
{
    _imageRenderer->setBlendFunc(blendFunc);
}

const BlendFunc& ImageView::getBlendFunc() const
{
    return _imageRenderer->getBlendFunc();
}

void ImageView::setGLProgram(GLProgram* glProgram)
{
    Widget::setGLProgram(glProgram);
    // The sprite draws the picture, so setting the program on the widget alone would not reach it.
    _imageRenderer->setGLProgram(glProgram);
}

void ImageView::setGLProgramState(GLProgramState* glProgramState)
{
    Widget::setGLProgramState(glProgramState);
    _imageRenderer->setGLProgramState(glProgramState);
}

Widget* ImageView::createCloneInstance()
{
    return ImageView::create();
}

void ImageView::copySpecialProperties(Widget* widget)
{
    auto* model = dynamic_cast<ImageView*>(widget);
    if (!model) {
        return;
    }
    _prevIgnoreSize = model->_prevIgnoreSize;
    setScale9Enabled(model->_scale9Enabled);
    // The clone takes the model's sprite frame directly instead of loading by name. setupTexture
    // must follow to record its size, and the cap insets come last because they are restricted to
    // that size.
    _imageRenderer->setSpriteFrame(model->_imageRenderer->getSpriteFrame());
    setupTexture();
    setCapInsets(model->_capInsets);
}

} // namespace kite::ui
