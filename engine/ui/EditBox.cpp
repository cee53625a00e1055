/*
 * Creates the box and passes its text, styling and keyboard calls to an EditBoxImpl, which keeps
 * the state and drives the platform control. The implementation is built in initWithSize, and the
 * forwarding methods use it without a null test, so they need a successful init first. Entering,
 * leaving, drawing and visibility changes go to both the base widget and the implementation.
 */
#include "ui/EditBox.h"

#include "ui/EditBoxImpl.h"
#include "ui/KeepAlive.h"

#include <new>

namespace kite::ui {

EditBox::EditBox() = default;

EditBox::~EditBox()
{
    // The platform half is told first that nobody listens any more.
    _impl.reset();
}

EditBox* EditBox::create(const Size& size)
{
    auto* box = new (std::nothrow) EditBox();
    if (box && box->initWithSize(size)) {
        box->autorelease();
        return box;
    }
    delete box;
    return nullptr;
}

bool EditBox::initWithSize(const Size& size)
{
    // When this fails _impl is still null; create then deletes the box, and the destructor's reset
    // does nothing.
    if (!Widget::init()) {
        return false;
    }
    // Set before the implementation is built, because the label's first refresh reads the content
    // height.
    setContentSize(size);
    setTouchEnabled(true);
    _impl = std::make_unique<EditBoxImpl>(this);
    return _impl->initWithSize(size);
}

void EditBox::setText(const std::string& text)
{
    _impl->setText(text);
}

const std::string& EditBox::getText() const
{
    return _impl->getText();
}

void EditBox::setPlaceHolder(const std::string& placeholder)
{
    _impl->setPlaceHolder(placeholder);
}

void EditBox::setFont(const std::string& name, float size)
{
    _impl->setFont(name, size);
}

void EditBox::setFontColor(const Color4B& color)
{
    _impl->setFontColor(color);
}

void EditBox::setPlaceholderFont(const std::string& name, float size)
{
    _impl->setPlaceholderFont(name, size);
}

void EditBox::setPlaceholderFontColor(const Color4B& color)
{
    _impl->setPlaceholderFontColor(color);
}

void EditBox::setInputMode(InputMode mode)
{
    // The implementation takes plain integers, so the enum's numbers must not be reordered:
    // NUMERIC arrives as 2.
    _impl->setInputMode(static_cast<int>(mode));
}

void EditBox::setInputFlag(InputFlag flag)
{
    _impl->setInputFlag(static_cast<int>(flag));
}

void EditBox::setReturnType(KeyboardReturnType type)
{
    _impl->setReturnType(static_cast<int>(type));
}

void EditBox::setTextHorizontalAlignment(TextHAlignment alignment)
{
    _impl->setTextHorizontalAlignment(static_cast<int>(alignment));
}

void EditBox::setMaxLength(int length)
{
    _impl->setMaxLength(length);
}

int EditBox::getMaxLength() const
{
    return _impl->getMaxLength();
}

void EditBox::openKeyboard()
{
    _impl->openKeyboard();
}

void EditBox::closeKeyboard()
{
    _impl->closeKeyboard();
}

void EditBox::setVisible(bool visible)
{
    Widget::setVisible(visible);
    _impl->setVisible(visible);
}

void EditBox::onEnter()
{
    Widget::onEnter();
    _impl->onEnter();
}

void EditBox::onExit()
{
    // Closed before the base call, while the box has not yet gone through its own exit.
    _impl->closeKeyboard();
    Widget::onExit();
}

void EditBox::draw(Renderer* renderer, const Mat4& transform, uint32_t flags)
{
    Widget::draw(renderer, transform, flags);
    _impl->draw(flags);
}

void EditBox::releaseUpEvent()
{
    // Taken before the base handles the release, because openKeyboard still uses this box
    // afterwards.
    KeepAlive self(this);
    Widget::releaseUpEvent();
    openKeyboard();
}

} // namespace kite::ui
