// The screens' golden screenshots on a 1080 x 2160 screen at scale 3 (device class 4).
#define KITE_GOLDEN_SCREEN "1080x2160@3"
#define KITE_GOLDEN_SIZE "class4"
#include "app/ScreensGolden.h"
