#pragma once

#include <string>

// The device the host stands in for; every value is a setting.
namespace host::device {

// HOST_SCREEN="<width px>x<height px>@<scale>"; points = pixels / scale. Defaults:
// 1080x2160@3 headless, 540x1080@1.5 in an X11 window (so that it fits on a desktop).
struct Screen {
    double widthPt;
    double heightPt;
    double scale;
    int widthPx;
    int heightPx;
};
Screen mainScreen();

// HOST_SAFE_AREA="top,left,bottom,right" in points, 0,0,0,0 by default.
struct Insets {
    double top, left, bottom, right;
};
Insets safeAreaInsets();

// HOST_IDIOM: 0 phone (default), 1 pad.
int idiom();
// HOST_OS_VERSION, "16.0" by default.
std::string systemVersion();
// HOST_ORIENTATION: 1 portrait (default), 2 upside down, 3 landscape right, 4 landscape left
// (any other value is passed on as it is).
int statusBarOrientation();

} // namespace host::device
