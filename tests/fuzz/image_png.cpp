// PNG through Image::initWithImageData: every input carries the PNG signature.
#include "ImageFuzzing.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const uint8_t signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    imagefuzz::decodeWithSignature(data, size, signature, sizeof(signature));
    return 0;
}
