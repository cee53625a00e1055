#pragma once

#include <string>

namespace kite::ui {

class EditBox;

// Told about an edit box's editing, in this order for one session: began, changed (once per
// edit), ended with its action, ended, return.
class EditBoxDelegate {
public:
    enum class EditBoxEndAction { UNKNOWN = 0, TAB_TO_NEXT = 1, TAB_TO_PREVIOUS = 2, RETURN = 3 };

    virtual ~EditBoxDelegate() = default;
    virtual void editBoxEditingDidBegin(EditBox* editBox) { (void)editBox; }
    virtual void editBoxEditingDidEnd(EditBox* editBox) { (void)editBox; }
    virtual void editBoxTextChanged(EditBox* editBox, const std::string& text) { (void)editBox, (void)text; }
    virtual void editBoxReturn(EditBox* editBox) = 0;
    virtual void editBoxEditingDidEndWithAction(EditBox* editBox, EditBoxEndAction action)
    {
        (void)editBox, (void)action;
    }
};

} // namespace kite::ui
