// WebP through Image::initWithImageData: every input is a RIFF "WEBP" file.
#include "ImageFuzzing.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 12) {
        imagefuzz::decode(data, size);
        return 0;
    }
    std::vector<uint8_t> copy(data, data + size);
    std::memcpy(copy.data(), "RIFF", 4);
    std::memcpy(copy.data() + 8, "WEBP", 4);
    imagefuzz::decode(copy.data(), copy.size());
    return 0;
}
