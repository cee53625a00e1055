#pragma once

#include "foundation/Data.h"
#include "platform/FontDefinition.h"

namespace kite {

// Platform services with no other home: system-font text into a bitmap, the screen's dots per
// inch and the accelerometer.
class Device {
public:
    // High nibble vertical (1 top, 2 bottom, 3 centre), low nibble horizontal (1 left, 2 right,
    // 3 centre): 0x33 is centred both ways.
    using AlignmentCode = unsigned int;

    // The text drawn in the definition's font (the last path component of its name without
    // extension, else the system font) at its size in pixels, into W x H premultiplied RGBA
    // bytes, rows top to bottom. Empty, with the outputs untouched, on every failure.
    static Data getTextureDataForText(const char* text, const FontDefinition& textDefinition, AlignmentCode align,
                                      int& width, int& height, bool& hasPremultipliedAlpha);

    static int getDPI();

    static void setAccelerometerEnabled(bool isEnabled);
    static void setAccelerometerInterval(float interval);
};

// A system alert with one "OK" button; returns at once, reports nothing back.
void MessageBox(const char* msg, const char* title);

} // namespace kite
