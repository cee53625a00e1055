#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

// System alerts. They never block: showing one returns at once. One is on screen at a time,
// over everything (test ads included), and takes every touch until one of its buttons is tapped
// or the program dismisses it; later ones wait in order. Main thread only.
namespace host::ui {

struct AlertView {
    std::string title;
    std::string message;
    // Empty for none. An alert without any button goes only when the program dismisses it.
    std::string cancelButtonTitle = "OK";
    std::vector<std::string> otherButtonTitles{};
    bool hasTitle = true;
    bool hasMessage = true;
    int tag = 0;
    // Called once the alert has gone, with the index of the button tapped (see buttons()), or
    // -1 when the program dismissed or withdrew it.
    std::function<void(int buttonIndex)> completion{};

    // The cancel button first (when there is one), then the others, in order.
    std::vector<std::string> buttons() const;
};

// Queues the alert; returns its id (never 0).
int showAlert(const AlertView& alert);

// The alert on screen, null when none is.
const AlertView* visibleAlert();
int visibleAlertId();
size_t pendingAlertCount();

// Taps a button of the visible alert: it goes, its completion gets the index and the next one,
// if any, comes up. False when no alert is up or it has no such button.
bool tapAlertButton(int index);
// The program takes the alert away, on screen or still queued; its completion gets -1. False
// when no such alert is waiting.
bool dismissAlert(int id);
// dismissAlert() of the visible alert.
void dismissVisibleAlert();

// Puts the visible alert's overlay back on top of views added to the window after it.
void bringAlertToFront();

} // namespace host::ui
