// PVR versions 2 and 3 through Image::initWithImageData, with and without PVRTC and BGRA8888
// on the GPU (the input's last byte chooses).
#include "ImageFuzzing.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0) {
        return 0;
    }
    imagefuzz::probeGPU(data[size - 1]);
    static const uint8_t v2Tag[4] = {'P', 'V', 'R', '!'};
    static const uint8_t v3Version[4] = {'P', 'V', 'R', 3};
    if (data[0] == 52) {
        imagefuzz::decodeWithSignature(data, size, v2Tag, 4, 44);
    } else {
        imagefuzz::decodeWithSignature(data, size, v3Version, 4);
    }
    return 0;
}
