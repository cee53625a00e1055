#include "renderer/GPUProbe.h"

#include <GLES2/gl2.h>

namespace kite {

namespace {

// GL_MAX_SAMPLES of the multisample extensions; not an ES 2.0 core name.
constexpr GLenum kMaxSamples = 0x8D57;

std::string glString(GLenum name)
{
    const GLubyte* text = glGetString(name);
    return text ? std::string(reinterpret_cast<const char*>(text)) : std::string();
}

int glInteger(GLenum name)
{
    GLint value = 0;
    glGetIntegerv(name, &value);
    return value;
}

} // namespace

Configuration::GPUInfo probeGPU()
{
    Configuration::GPUInfo info;
    info.vendor = glString(GL_VENDOR);
    info.renderer = glString(GL_RENDERER);
    info.version = glString(GL_VERSION);
    info.extensions = reinterpret_cast<const char*>(glGetString(GL_EXTENSIONS));
    info.maxTextureSize = glInteger(GL_MAX_TEXTURE_SIZE);
    info.maxTextureUnits = glInteger(GL_MAX_COMBINED_TEXTURE_IMAGE_UNITS);
    info.maxSamplesAllowed = glInteger(kMaxSamples);
    // A GL without the multisample name answers with an error; it must not be reported by
    // the next unrelated call that checks for errors.
    for (int i = 0; i < 16 && glGetError() != GL_NO_ERROR; ++i) {
    }
    return info;
}

} // namespace kite
