#pragma once

#include "platform/FontDefinition.h"
#include "ui/EditBoxDelegate.h"
#include "ui/Widget.h"

#include <memory>

namespace kite::ui {

class EditBoxImpl;

// A text-entry widget whose editing happens in the platform's own text control, laid over the
// box while the keyboard is open: a tap on the box opens it. Holds the delegate (not retained),
// the maximum length (negative for none) and the text. Main thread only.
class EditBox : public Widget {
public:
    enum class InputMode { ANY = 0, EMAIL_ADDRESS = 1, NUMERIC = 2, PHONE_NUMBER = 3, URL = 4, DECIMAL = 5,
                           SINGLE_LINE = 6 };
    enum class InputFlag { PASSWORD = 0, SENSITIVE = 1, INITIAL_CAPS_WORD = 2, INITIAL_CAPS_SENTENCE = 3,
                           INITIAL_CAPS_ALL_CHARACTERS = 4, LOWERCASE_ALL_CHARACTERS = 5 };
    enum class KeyboardReturnType { DEFAULT = 0, DONE = 1, SEND = 2, SEARCH = 3, GO = 4, NEXT = 5 };

    static EditBox* create(const Size& size);
    ~EditBox() override;

    std::string getDescription() const override { return "EditBox"; }

    void setDelegate(EditBoxDelegate* delegate) { _delegate = delegate; }
    EditBoxDelegate* getDelegate() const { return _delegate; }

    void setText(const std::string& text);
    const std::string& getText() const;
    void setPlaceHolder(const std::string& placeholder);
    void setFont(const std::string& name, float size);
    void setFontColor(const Color4B& color);
    void setPlaceholderFont(const std::string& name, float size);
    void setPlaceholderFontColor(const Color4B& color);
    void setInputMode(InputMode mode);
    void setInputFlag(InputFlag flag);
    void setReturnType(KeyboardReturnType type);
    void setTextHorizontalAlignment(TextHAlignment alignment);
    void setMaxLength(int length);
    int getMaxLength() const;
    void openKeyboard();
    void closeKeyboard();

    // The script handler for the editing events; none is ever registered here (0).
    void registerScriptEditBoxHandler(int handler) { _scriptEditBoxHandler = handler; }
    void unregisterScriptEditBoxHandler() { _scriptEditBoxHandler = 0; }
    int getScriptEditBoxHandler() const { return _scriptEditBoxHandler; }

    EditBoxImpl* getImpl() const { return _impl.get(); }

    void setVisible(bool visible) override;
    void onEnter() override;
    void onExit() override;
    void draw(Renderer* renderer, const Mat4& transform, uint32_t flags) override;

protected:
    EditBox();
    bool initWithSize(const Size& size);
    void releaseUpEvent() override;

private:
    std::unique_ptr<EditBoxImpl> _impl;
    EditBoxDelegate* _delegate = nullptr;
    int _scriptEditBoxHandler = 0;
};

} // namespace kite::ui
