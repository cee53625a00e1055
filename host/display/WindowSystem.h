#pragma once

// The SDL side of the host: video, the one native window, events. Nothing in engine/ uses it.
namespace host::ui {

// SDL video and events on the driver host::videoDriver() names; installs the run loop's
// event source and SDL's input pump. False, with a log line, when SDL cannot start.
bool initVideo();
bool videoReady();

// The native window over the main screen at its pixel size, created hidden on first use (the
// first GL context makes it, once the GL attributes are known). An SDL_Window*; null on failure.
void* nativeWindow();
void showNativeWindow();

void startTextInput();
void stopTextInput();

} // namespace host::ui
