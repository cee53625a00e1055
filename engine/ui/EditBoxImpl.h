#pragma once

#include "foundation/Types.h"
#include "foundation/Geometry.h"

#include <memory>
#include <string>

class UIEditBoxImplIOS;

namespace kite {
class Label;
namespace ui {

class EditBox;

// The engine side of an edit box: owns the platform half, places it over the box, keeps the
// text and the maximum length, and passes the platform half's reports to the box's delegate.
// While not editing, the box shows its text (or placeholder) in a label of its own.
class EditBoxImpl {
public:
    explicit EditBoxImpl(EditBox* editBox);
    // Clears the platform half's pointer to this object before letting it go, so that its
    // tear-down reports nothing.
    virtual ~EditBoxImpl();
    EditBoxImpl(const EditBoxImpl&) = delete;
    EditBoxImpl& operator=(const EditBoxImpl&) = delete;

    bool initWithSize(const Size& size);

    void setFont(const std::string& name, float size);
    void setFontColor(const Color4B& color);
    void setPlaceholderFont(const std::string& name, float size);
    void setPlaceholderFontColor(const Color4B& color);
    void setPlaceHolder(const std::string& placeholder);
    void setText(const std::string& text);
    const std::string& getText() const { return _text; }
    void setInputMode(int mode);
    void setInputFlag(int flag);
    void setReturnType(int type);
    void setTextHorizontalAlignment(int alignment);
    void setMaxLength(int length) { _maxLength = length; }
    int getMaxLength() const { return _maxLength; }
    void setVisible(bool visible);
    void openKeyboard();
    void closeKeyboard();
    // Places the platform control over the box when its transform changed.
    void draw(uint32_t flags);
    void onEnter();

    // The platform half's reports.
    void editBoxEditingDidBegin();
    void editBoxEditingDidEnd(const std::string& text, int endAction);
    void editBoxEditingChanged(const std::string& text);
    void refreshInactiveText();
    void onEndEditing(const std::string& text);

    EditBox* getEditBox() const { return _editBox; }
    UIEditBoxImplIOS* getNative() const { return _native.get(); }

private:
    void sendScriptEvent(const char* name);
    std::string inactiveText() const;

    EditBox* _editBox;
    std::unique_ptr<UIEditBoxImplIOS> _native;
    Label* _label = nullptr; // a protected child of the box
    std::string _text;
    std::string _placeholder;
    int _maxLength = -1;
    int _inputFlag = 5;
    std::string _fontName;
    float _fontSize = -1;
    Color4B _fontColor = Color4B(255, 255, 255, 255);
    Color4B _placeholderColor = Color4B(179, 179, 179, 255);
    bool _editing = false;
};

} // namespace ui
} // namespace kite
