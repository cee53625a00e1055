#pragma once

#include "foundation/Configuration.h"

namespace kite {

// Reads what the current GL context can do (strings, limits, extensions) for
// Configuration::gatherGPUInfo. Needs a current context; without one every string is empty
// and every limit 0. The extension pointer is GL's own and lives as long as the context.
Configuration::GPUInfo probeGPU();

} // namespace kite
