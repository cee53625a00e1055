#pragma once

#include "platform/PixelFormat.h"

#include <sys/types.h>

namespace kite {

// Converts uncompressed pixels between the formats a texture can hold. Sources I8, AI88,
// RGB888 and RGBA8888 convert to RGBA8888, RGB888, RGB565, A8, I8, AI88, RGBA4444 and RGB5A1
// (I8 to A8 excepted); every other pair, a target equal to the source and the automatic
// target leave the data as it is. Returns the format of *outData, which is either the
// caller's data itself or a new malloc'd buffer for the caller to free. Only whole input
// pixels are converted.
PixelFormat convertDataToFormat(const unsigned char* data, ssize_t dataLen, PixelFormat sourceFormat,
                                PixelFormat targetFormat, unsigned char** outData, ssize_t* outDataLen);

} // namespace kite
