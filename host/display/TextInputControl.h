#pragma once

#include "host/display/View.h"

#include <memory>
#include <string>

namespace host::text {
class BitmapContext;
class Font;
} // namespace host::text

namespace host::ui {

// A range of UTF-16 units, as the phone's text controls count them.
struct TextRange {
    size_t location = 0;
    size_t length = 0;
    size_t end() const { return location + length; }
};

class TextInputControl;

// What a text control asks and tells its delegate. Every answer defaults to yes.
struct TextInputDelegate {
    virtual ~TextInputDelegate() = default;
    virtual bool shouldBeginEditing(TextInputControl& control) { (void)control; return true; }
    virtual bool shouldEndEditing(TextInputControl& control) { (void)control; return true; }
    // Before every typed insertion or deletion; `range` may reach past the text.
    virtual bool shouldChangeText(TextInputControl& control, TextRange range, const std::u16string& replacement)
    {
        (void)control, (void)range, (void)replacement;
        return true;
    }
    // The single-line field, on a typed line feed (which it never inserts).
    virtual bool shouldReturn(TextInputControl& control) { (void)control; return true; }
    // After every change of the text by typing or composing (the field's editing-changed event,
    // the text view's did-change call).
    virtual void textDidChange(TextInputControl& control) { (void)control; }
};

// Keyboard traits: stored and recorded only (there is no on-screen keyboard, and nothing
// filters typed characters, as with a hardware keyboard on the phone).
struct TextInputTraits {
    int keyboardType = 0;
    int returnKeyType = 0;
    int autocorrectionType = 0;
    int autocapitalizationType = 0;
};

// The common part of the single-line field and the multi-line text view: UTF-16 text with a
// selection and a marked (composing) range, placeholder, font, colours, alignment, secure
// entry and traits, drawn with the system font into the view's content image: the text (or the
// placeholder when empty), bullets for secure entry, an underline under marked text and a
// steady caret while first responder. Main thread only.
class TextInputControl : public View, public InputSink {
public:
    ~TextInputControl() override;

    void setDelegate(TextInputDelegate* delegate) { _delegate = delegate; }
    TextInputDelegate* delegate() const { return _delegate; }

    // Setting the text moves the caret to its end and clears any marked text; it reports no change.
    virtual void setText(const std::u16string& text);
    const std::u16string& text() const { return _text; }
    std::string textUTF8() const;
    void setTextUTF8(const std::string& utf8);

    void setPlaceholder(const std::u16string& placeholder);
    const std::u16string& placeholder() const { return _placeholder; }

    // A font name ("" for the system font) at a size in points.
    struct FontChoice {
        std::string name;
        double size = 17;
    };
    void setFont(const FontChoice& font);
    const FontChoice& font() const { return _font; }
    void setTextColor(const float rgba[4]);
    const float* textColor() const { return _textColor; }
    void setBackgroundColor(const float rgba[4]);
    // 0 left, 1 centre, 2 right.
    void setTextAlignment(int alignment);
    int textAlignment() const { return _alignment; }
    void setSecureTextEntry(bool secure);
    bool isSecureTextEntry() const { return _secure; }

    void setTraits(const TextInputTraits& traits);
    const TextInputTraits& traits() const { return _traits; }

    // The caret is a selection of length 0. Clamped to the text.
    void setSelectedRange(TextRange range);
    TextRange selectedRange() const { return _selection; }
    bool hasMarkedText() const { return _marked.length > 0; }
    TextRange markedRange() const { return _marked; }

    // Text controls take first responder; becoming and resigning it ask the delegate first.
    bool canBecomeFirstResponder() const override { return true; }

    // InputSink: typed text, deletion and composition.
    void insertText(const std::string& utf8) override;
    void deleteBackward() override;
    void setMarkedText(const std::string& utf8) override;
    void unmarkText() override;

    void layoutSubviews() override;
    // The content image is redrawn at the end of the pass.
    void setNeedsDisplay() { setNeedsLayout(); }

    // Drawing steps, in this view's points; the subclasses of the phone's controls override them.
    virtual Rect textRectForBounds(const Rect& bounds) const { return bounds; }
    virtual Rect editingRectForBounds(const Rect& bounds) const { return textRectForBounds(bounds); }
    // Draws the placeholder in its colour and font; `context` covers the view at `scale`.
    virtual void drawPlaceholderInRect(const Rect& rect, text::BitmapContext& context, double scale);

    static constexpr float kPlaceholderGrey[4] = {0.7f, 0.7f, 0.7f, 1};

protected:
    explicit TextInputControl(Kind kind, bool multiline);

    bool shouldBecomeFirstResponder() override;
    bool shouldResignFirstResponder() override;
    void didBecomeFirstResponder() override;
    void didResignFirstResponder() override;

    // The field handles a typed line feed itself; true when it did.
    virtual bool handleLineFeed() { return false; }
    // The subclass's change event; the base records the change first.
    virtual void didChangeText();

    std::shared_ptr<text::Font> fontAt(const FontChoice& font, double scale) const;

private:
    void replace(TextRange range, const std::u16string& with, bool composing);
    std::u16string shownText() const;
    void redraw();

    bool _multiline;
    TextInputDelegate* _delegate = nullptr;
    std::u16string _text;
    std::u16string _placeholder;
    FontChoice _font;
    float _textColor[4] = {0, 0, 0, 1};
    float _background[4] = {0, 0, 0, 0};
    int _alignment = 0;
    bool _secure = false;
    TextInputTraits _traits;
    TextRange _selection;
    TextRange _marked;
};

// UTF-8 and UTF-16 for the text controls; broken sequences become U+FFFD.
std::u16string utf16FromUTF8(const std::string& utf8);
std::string utf8FromUTF16(const std::u16string& utf16);

} // namespace host::ui
