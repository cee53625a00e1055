#pragma once

#include <cstdint>

// The key the container fuzzer and its seed generator agree on.
constexpr uint32_t kFuzzKTZKey[4] = {0x2b7e1516, 0x28aed2a6, 0xabf71588, 0x09cf4f3c};
