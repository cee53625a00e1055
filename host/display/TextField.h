#pragma once

#include "host/display/TextInputControl.h"

#include <functional>

namespace host::ui {

// The single-line text field: a typed line feed asks the delegate whether to return and is
// never inserted; every change fires its editing-changed event.
class TextField : public TextInputControl {
public:
    TextField();

    // The editing-changed control event (one target).
    void setEditingChanged(std::function<void(TextField&)> handler) { _editingChanged = std::move(handler); }

protected:
    bool handleLineFeed() override;
    void didChangeText() override;

private:
    std::function<void(TextField&)> _editingChanged;
};

} // namespace host::ui
