/*
 * Describes the simulated device from settings, read afresh at each call, with a usable default
 * for each value.
 */
#include "host/app/Device.h"

#include "host/app/AppSettings.h"

#include <cstdio>

namespace host::device {

Screen mainScreen()
{
    const std::string fallback = isHeadless() ? "1080x2160@3" : "540x1080@1.5";
    int w = 0;
    int h = 0;
    double scale = 0;
    const std::string text = setting("HOST_SCREEN", fallback);
    if (std::sscanf(text.c_str(), "%dx%d@%lf", &w, &h, &scale) != 3 || w <= 0 || h <= 0 || scale <= 0) {
        // A failed scan may already have filled some values, so all three are replaced together.
        // For 1080x2160@3 the result is 360 by 720 points.
        std::sscanf(fallback.c_str(), "%dx%d@%lf", &w, &h, &scale);
    }
    return Screen{w / scale, h / scale, scale, w, h};
}

Insets safeAreaInsets()
{
    Insets insets{0, 0, 0, 0};
    const std::string text = setting("HOST_SAFE_AREA");
    if (!text.empty()) {
        // Fields that do not parse keep their zero: "20,0" sets top and left and leaves bottom and
        // right at 0.
        std::sscanf(text.c_str(), "%lf,%lf,%lf,%lf", &insets.top, &insets.left, &insets.bottom, &insets.right);
    }
    return insets;
}

int idiom()
{
    const std::string text = setting("HOST_IDIOM", "phone");
    return text == "pad" || text == "1" ? 1 : 0;
}

std::string systemVersion()
{
    return setting("HOST_OS_VERSION", "16.0");
}

int statusBarOrientation()
{
    return static_cast<int>(settingNumber("HOST_ORIENTATION", 1));
}

} // namespace host::device
