#pragma once

// Shared by the image fuzz targets: one target per format family, each steering its inputs
// to that family's decoder by writing the family's signature over the first bytes.

#include "foundation/Configuration.h"
#include "platform/Image.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include <sanitizer/asan_interface.h>

// Pictures may declare sizes far beyond what the fuzzer's memory limit allows. Requests over
// 32 MB fail as they would on a small device (the loaders then refuse the picture) instead
// of counting as the fuzzer's out-of-memory crash.
extern "C" const char* __asan_default_options()
{
    return "allocator_may_return_null=1:max_allocation_size_mb=32";
}

extern "C" const char* __ubsan_default_options()
{
    return "halt_on_error=1:print_stacktrace=1";
}

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    // The loaders' refusal lines would flood the run; libFuzzer reports on stderr.
    std::freopen("/dev/null", "w", stdout);
    return 0;
}

namespace imagefuzz {

// Which compressed formats the GPU takes, from three bits of the input, so both the hardware
// and the software paths are reached.
inline void probeGPU(unsigned bits)
{
    static const char* const extensions[8] = {
        "",
        "GL_IMG_texture_compression_pvrtc",
        "GL_AMD_compressed_ATC_texture",
        "GL_IMG_texture_compression_pvrtc GL_AMD_compressed_ATC_texture",
        "GL_IMG_texture_format_BGRA8888",
        "GL_IMG_texture_format_BGRA8888 GL_IMG_texture_compression_pvrtc",
        "GL_IMG_texture_format_BGRA8888 GL_AMD_compressed_ATC_texture",
        "GL_IMG_texture_format_BGRA8888 GL_IMG_texture_compression_pvrtc GL_AMD_compressed_ATC_texture",
    };
    kite::Configuration::GPUInfo info;
    info.extensions = extensions[bits & 7];
    kite::Configuration::getInstance()->gatherGPUInfo(info);
}

// Decodes and checks that every byte the image says it holds lies inside a live allocation,
// so a length that promises more than was allocated fails here. (The shadow check is far
// cheaper than reading the bytes under the fuzzer's comparison tracing.)
inline void decode(const uint8_t* data, size_t size)
{
    auto* image = new kite::Image();
    if (image->initWithImageData(data, static_cast<ssize_t>(size))) {
        if (__asan_region_is_poisoned(image->getData(), static_cast<size_t>(image->getDataLen()))) {
            __builtin_trap();
        }
        const kite::MipmapInfo* levels = image->getMipmaps();
        for (int level = 0; level < image->getNumberOfMipmaps(); ++level) {
            if (__asan_region_is_poisoned(levels[level].address, static_cast<size_t>(levels[level].len))) {
                __builtin_trap();
            }
        }
    }
    image->release();
}

// Decodes the input with `signature` written over its bytes at `offset` (inputs too short
// to hold it are decoded as they are).
inline void decodeWithSignature(const uint8_t* data, size_t size, const void* signature, size_t length,
                                size_t offset = 0)
{
    if (size < offset + length) {
        decode(data, size);
        return;
    }
    std::vector<uint8_t> copy(data, data + size);
    std::memcpy(copy.data() + offset, signature, length);
    decode(copy.data(), copy.size());
}

} // namespace imagefuzz
