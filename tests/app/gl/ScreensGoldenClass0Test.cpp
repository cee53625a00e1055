// The screens' golden screenshots on a 768 x 1024 screen at scale 2 (device class 0).
#define KITE_GOLDEN_SCREEN "768x1024@2"
#define KITE_GOLDEN_SIZE "class0"
#include "app/ScreensGolden.h"
