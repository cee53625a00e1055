// JPEG through Image::initWithImageData: every input starts with the start-of-image marker.
#include "ImageFuzzing.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const uint8_t marker[2] = {0xFF, 0xD8};
    imagefuzz::decodeWithSignature(data, size, marker, sizeof(marker));
    return 0;
}
