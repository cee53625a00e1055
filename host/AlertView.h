#pragma once

#include <cstddef>
#include <string>

// System alerts. They never block: showing one returns at once. One is on screen at a time,
// over everything, and takes every touch until its button is tapped; later ones wait in order.
namespace host::ui {

struct AlertView {
    std::string title;
    std::string message;
    std::string cancelButtonTitle = "OK";
    bool hasTitle = true;
    bool hasMessage = true;
};

void showAlert(const AlertView& alert);

// The alert on screen, null when none is.
const AlertView* visibleAlert();
size_t pendingAlertCount();
// Taps the visible alert's button: it goes and the next one, if any, comes up.
void dismissVisibleAlert();

} // namespace host::ui
