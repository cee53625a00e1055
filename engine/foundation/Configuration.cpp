/*
 * Holds one dictionary of named settings and graphics capabilities behind a shared instance.
 * Creation fills in the fixed build entries; gatherGPUInfo later adds what the caller learned
 * about the GPU, storing the limits and feature flags both as members and as dictionary values.
 * Readers look up a key with a fallback or take the whole dictionary as text.
 */
#include "foundation/Configuration.h"

#include "foundation/events/EventCustom.h"

#include <new>

namespace kite {

namespace {
Configuration* s_sharedConfiguration = nullptr;
}

const char* kiteVersion()
{
    return "kite-1.0.0";
}

Configuration* Configuration::getInstance()
{
    if (!s_sharedConfiguration) {
        s_sharedConfiguration = new (std::nothrow) Configuration();
        if (s_sharedConfiguration) {
            s_sharedConfiguration->init();
        }
    }
    return s_sharedConfiguration;
}

void Configuration::destroyInstance()
{
    // Nulls the pointer as well, so a later getInstance() builds a new instance without the GPU
    // entries.
    KITE_SAFE_RELEASE_NULL(s_sharedConfiguration);
}

Configuration::Configuration()
    : _loadedEvent(new (std::nothrow) EventCustom("config_file_loaded"))
{
}

Configuration::~Configuration()
{
    delete _loadedEvent;
    _valueDict.clear();
}

bool Configuration::init()
{
    _valueDict["kite.version"] = Value(kiteVersion());
    _valueDict["kite.compiled_with_profiler"] = Value(false);
    _valueDict["kite.compiled_with_gl_state_cache"] = Value(true);
    _valueDict["kite.build_type"] = Value("RELEASE");
    return true;
}

// Searches _glExtensions, which must be filled first. The same result goes into the dictionary and
// back to the caller's member, so the two agree.
bool Configuration::recordExtension(const char* extension, const char* key)
{
    // A plain substring search, as the probe has always done: a name also matches the
    // start of a longer one.
    const bool present = _glExtensions.find(extension) != std::string::npos;
    _valueDict[key] = Value(present);
    return present;
}

void Configuration::gatherGPUInfo(const GPUInfo& info)
{
    _valueDict["gl.vendor"] = Value(info.vendor);
    _valueDict["gl.renderer"] = Value(info.renderer);
    _valueDict["gl.version"] = Value(info.version);

    // A null list becomes an empty string, since a std::string cannot be assigned from null. Each
    // extension probe below then records false.
    _glExtensions = info.extensions ? info.extensions : "";

    _maxTextureSize = info.maxTextureSize;
    _valueDict["gl.max_texture_size"] = Value(_maxTextureSize);
    _maxTextureUnits = info.maxTextureUnits;
    _valueDict["gl.max_texture_units"] = Value(_maxTextureUnits);
    _maxSamplesAllowed = info.maxSamplesAllowed;
    _valueDict["gl.max_samples_allowed"] = Value(_maxSamplesAllowed);

    _supportsETC1 = recordExtension("GL_OES_compressed_ETC1_RGB8_texture", "gl.supports_ETC1");
    _supportsS3TC = recordExtension("GL_EXT_texture_compression_s3tc", "gl.supports_S3TC");
    _supportsATITC = recordExtension("GL_AMD_compressed_ATC_texture", "gl.supports_ATITC");
    _supportsPVRTC = recordExtension("GL_IMG_texture_compression_pvrtc", "gl.supports_PVRTC");
    // Set without a probe, so it is true whatever the extension list says.
    _supportsNPOT = true;
    _valueDict["gl.supports_NPOT"] = Value(true);
    _supportsBGRA8888 = recordExtension("GL_IMG_texture_format_BGRA8888", "gl.supports_BGRA8888");
    _supportsDiscardFramebuffer = recordExtension("GL_EXT_discard_framebuffer", "gl.supports_discard_framebuffer");
    _supportsVertexArrayObject = recordExtension("GL_OES_vertex_array_object", "gl.supports_vertex_array_object");
    _supportsMapBuffer = recordExtension("GL_OES_mapbuffer", "gl.supports_OES_map_buffer");
    _supportsDepth24 = recordExtension("GL_OES_depth24", "gl.supports_OES_depth24");
    _supportsPackedDepthStencil = recordExtension("GL_OES_packed_depth_stencil", "gl.supports_OES_packed_depth_stencil");
}

// Returns a reference, not a copy: either to the stored entry or to defaultValue itself, so the
// caller's default must outlive its use of the result.
const Value& Configuration::getValue(const std::string& key, const Value& defaultValue) const
{
    auto it = _valueDict.find(key);
    return it != _valueDict.end() ? it->second : defaultValue;
}

std::string Configuration::getInfo() const
{
    // The dictionary is wrapped in a temporary Value to use its text form; the returned string
    // does not depend on that temporary.
    return Value(_valueDict).getDescription();
}

} // namespace kite
