/*
 * Keeps two views of one text in step: a label drawn by the engine while the box is idle, and a
 * platform control while it is edited. Setters store what the label needs, pass the value to the
 * control and rebuild the label through refreshInactiveText. Editing begins and ends with the
 * control's reports, not with openKeyboard: they switch _editing, which decides whether the label
 * shows. Each report also goes to the delegate first and then to the script handler.
 */
#include "ui/EditBoxImpl.h"

#include "foundation/ScriptSupport.h"
#include "platform/GLView.h"
#include "scene/director/Director.h"
#include "scene/text/Label.h"
#include "ui/EditBox.h"
#include "ui/PlatformViewFrame.h"
#include "ui/UIEditBoxImplIOS.h"

#include <cstring>

namespace kite::ui {

namespace {

// Design units to the native view's points.
float nativeSize(float size)
{
    // With a scale of 1.5 and a content factor of 2, a size of 24 becomes 24 * 1.5 / 2 = 18.
    // Without a view, or with a factor that cannot be divided by, the size is returned unchanged.
    const GLView* view = Director::getInstance()->getOpenGLView();
    if (!view || view->getContentScaleFactor() <= 0) {
        return size;
    }
    return size * view->getScaleX() / view->getContentScaleFactor();
}

void toFloats(const Color4B& c, float out[4])
{
    // Maps 0..255 to 0..1, so 51 becomes 0.2.
    out[0] = c.r / 255.0f;
    out[1] = c.g / 255.0f;
    out[2] = c.b / 255.0f;
    out[3] = c.a / 255.0f;
}

} // namespace

EditBoxImpl::EditBoxImpl(EditBox* editBox) : _editBox(editBox) {}

EditBoxImpl::~EditBoxImpl()
{
    if (_native) {
        _native->setEditBox(nullptr);
    }
    _native.reset();
}

bool EditBoxImpl::initWithSize(const Size& size)
{
    _native = std::make_unique<UIEditBoxImplIOS>(platformViewFrame(_editBox), this);
    (void)size;
    _label = Label::create();
    // A false result here makes EditBox::create delete the box and return null.
    if (!_label) {
        return false;
    }
    // The anchor is the middle of the left edge, so the position set in refreshInactiveText
    // centres the label vertically whatever its height.
    _label->setAnchorPoint(Vec2(0, 0.5f));
    _editBox->addProtectedChild(_label);
    refreshInactiveText();
    return true;
}

void EditBoxImpl::setFont(const std::string& name, float size)
{
    _fontName = name;
    _fontSize = size;
    // The control gets the size in native points, while the label keeps using the design size in
    // _fontSize.
    _native->setFont({name, nativeSize(size)});
    refreshInactiveText();
}

void EditBoxImpl::setFontColor(const Color4B& color)
{
    _fontColor = color;
    float rgba[4];
    toFloats(color, rgba);
    _native->setTextColor(rgba);
    refreshInactiveText();
}

void EditBoxImpl::setPlaceholderFont(const std::string& name, float size)
{
    _native->setPlaceholderFont({name, nativeSize(size)});
}

void EditBoxImpl::setPlaceholderFontColor(const Color4B& color)
{
    _placeholderColor = color;
    float rgba[4];
    toFloats(color, rgba);
    _native->setPlaceholderTextColor(rgba);
    refreshInactiveText();
}

void EditBoxImpl::setPlaceHolder(const std::string& placeholder)
{
    _placeholder = placeholder;
    _native->setPlaceHolder(placeholder);
    refreshInactiveText();
}

void EditBoxImpl::setText(const std::string& text)
{
    _text = text;
    _native->setText(text);
    refreshInactiveText();
}

void EditBoxImpl::setInputMode(int mode)
{
    _native->setInputMode(mode);
}

void EditBoxImpl::setInputFlag(int flag)
{
    // Kept here as well because inactiveText masks the label's text when the flag is 0, the
    // password flag.
    _inputFlag = flag;
    _native->setInputFlag(flag);
    refreshInactiveText();
}

void EditBoxImpl::setReturnType(int type)
{
    _native->setReturnType(type);
}

void EditBoxImpl::setTextHorizontalAlignment(int alignment)
{
    _native->setTextHorizontalAlignment(alignment);
}

void EditBoxImpl::setVisible(bool visible)
{
    // Showing the box must not bring up the control unless editing is under way; otherwise it
    // would cover the label.
    _native->setVisible(visible && _editing);
}

void EditBoxImpl::openKeyboard()
{
    // The frame is brought up to date before the control is shown, so that it does not appear at
    // an old place.
    _native->updateFrame(platformViewFrame(_editBox));
    _native->setVisible(true);
    _native->openKeyboard();
}

void EditBoxImpl::closeKeyboard()
{
    _native->closeKeyboard();
}

void EditBoxImpl::draw(uint32_t flags)
{
    if (flags & Node::FLAGS_TRANSFORM_DIRTY) {
        _native->updateFrame(platformViewFrame(_editBox));
    }
}

void EditBoxImpl::onEnter()
{
    refreshInactiveText();
}

std::string EditBoxImpl::inactiveText() const
{
    if (_inputFlag != 0) {
        return _text;
    }
    std::string bullets;
    for (unsigned char c : _text) {
        // Counts UTF-8 characters, not bytes: continuation bytes have the form 10xxxxxx and are
        // skipped. The bytes 61 C3 A9 ("aé") therefore give two bullets.
        if ((c & 0xC0) != 0x80) {
            bullets += "\xE2\x80\xA2";
        }
    }
    return bullets;
}

void EditBoxImpl::refreshInactiveText()
{
    if (!_label) {
        return;
    }
    const bool empty = _text.empty();
    _label->setSystemFontName(_fontName);
    // Without a positive font size the text takes two thirds of the box height: a box 60 high
    // gives 40.
    _label->setSystemFontSize(_fontSize > 0 ? _fontSize : _editBox->getContentSize().height * 2 / 3);
    _label->setTextColor(empty ? _placeholderColor : _fontColor);
    // The placeholder is shown as it is, even for a password box; only real text goes through the
    // masking.
    _label->setString(empty ? _placeholder : inactiveText());
    _label->setPosition(Vec2(5, _editBox->getContentSize().height / 2));
    _label->setVisible(!_editing);
}

void EditBoxImpl::sendScriptEvent(const char* name)
{
    const int handler = _editBox->getScriptEditBoxHandler();
    ScriptEngineProtocol* engine = ScriptEngineManager::getInstance()->getScriptEngine();
    if (handler == 0 || !engine) {
        return;
    }
    CommonScriptData data(handler, name, _editBox);
    ScriptEvent event(kCommonEvent, &data);
    engine->sendEvent(&event);
}

void EditBoxImpl::editBoxEditingDidBegin()
{
    _editing = true;
    refreshInactiveText();
    if (EditBoxDelegate* delegate = _editBox->getDelegate()) {
        delegate->editBoxEditingDidBegin(_editBox);
    }
    sendScriptEvent("began");
}

void EditBoxImpl::editBoxEditingDidEnd(const std::string& text, int endAction)
{
    // Stored before the callbacks, so that getText called from them already returns the final
    // text.
    _text = text;
    if (EditBoxDelegate* delegate = _editBox->getDelegate()) {
        delegate->editBoxEditingDidEndWithAction(_editBox, static_cast<EditBoxDelegate::EditBoxEndAction>(endAction));
        delegate->editBoxEditingDidEnd(_editBox);
        delegate->editBoxReturn(_editBox);
    }
    sendScriptEvent("ended");
    sendScriptEvent("return");
    onEndEditing(text);
}

void EditBoxImpl::editBoxEditingChanged(const std::string& text)
{
    // The label is not refreshed here, since it is hidden during editing; onEndEditing does that
    // once.
    _text = text;
    if (EditBoxDelegate* delegate = _editBox->getDelegate()) {
        delegate->editBoxTextChanged(_editBox, text);
    }
    sendScriptEvent("changed");
}

void EditBoxImpl::onEndEditing(const std::string& text)
{
    // Cleared before the refresh below, which reads it to show the label again.
    _editing = false;
    _text = text;
    _native->setVisible(false);
    refreshInactiveText();
}

} // namespace kite::ui
