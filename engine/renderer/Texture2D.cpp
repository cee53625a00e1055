#include "renderer/Texture2D.h"

#include "foundation/StringUtils.h"
#include "renderer/GLStateCache.h"

#include <GLES2/gl2ext.h>

namespace kite {

namespace {

constexpr GLenum kBGRA = 0x80E1;
constexpr GLenum kNoGLFormat = 0xFFFFFFFF;

Texture2D::PixelFormat s_defaultAlphaPixelFormat = Texture2D::PixelFormat::AUTO;

} // namespace

const Texture2D::PixelFormatInfoMap& Texture2D::getPixelFormatInfoMap()
{
    static const PixelFormatInfoMap table = {
        {PixelFormat::BGRA8888, {kBGRA, kBGRA, GL_UNSIGNED_BYTE, 32, false, true}},
        {PixelFormat::RGBA8888, {GL_RGBA, GL_RGBA, GL_UNSIGNED_BYTE, 32, false, true}},
        {PixelFormat::RGBA4444, {GL_RGBA, GL_RGBA, GL_UNSIGNED_SHORT_4_4_4_4, 16, false, true}},
        {PixelFormat::RGB5A1, {GL_RGBA, GL_RGBA, GL_UNSIGNED_SHORT_5_5_5_1, 16, false, true}},
        {PixelFormat::RGB565, {GL_RGB, GL_RGB, GL_UNSIGNED_SHORT_5_6_5, 16, false, false}},
        {PixelFormat::RGB888, {GL_RGB, GL_RGB, GL_UNSIGNED_BYTE, 24, false, false}},
        {PixelFormat::A8, {GL_ALPHA, GL_ALPHA, GL_UNSIGNED_BYTE, 8, false, false}},
        {PixelFormat::I8, {GL_LUMINANCE, GL_LUMINANCE, GL_UNSIGNED_BYTE, 8, false, false}},
        {PixelFormat::AI88, {GL_LUMINANCE_ALPHA, GL_LUMINANCE_ALPHA, GL_UNSIGNED_BYTE, 16, false, true}},
        {PixelFormat::PVRTC2, {GL_COMPRESSED_RGB_PVRTC_2BPPV1_IMG, kNoGLFormat, kNoGLFormat, 2, true, false}},
        {PixelFormat::PVRTC2A, {GL_COMPRESSED_RGBA_PVRTC_2BPPV1_IMG, kNoGLFormat, kNoGLFormat, 2, true, true}},
        {PixelFormat::PVRTC4, {GL_COMPRESSED_RGB_PVRTC_4BPPV1_IMG, kNoGLFormat, kNoGLFormat, 4, true, false}},
        {PixelFormat::PVRTC4A, {GL_COMPRESSED_RGBA_PVRTC_4BPPV1_IMG, kNoGLFormat, kNoGLFormat, 4, true, true}},
    };
    return table;
}

void Texture2D::setDefaultAlphaPixelFormat(PixelFormat format)
{
    s_defaultAlphaPixelFormat = format;
}

Texture2D::PixelFormat Texture2D::getDefaultAlphaPixelFormat()
{
    return s_defaultAlphaPixelFormat;
}

Texture2D::Texture2D() = default;

Texture2D::~Texture2D()
{
    KITE_SAFE_RELEASE(_alphaTexture);
    if (_name) {
        GL::deleteTexture(_name);
    }
}

GLuint Texture2D::getAlphaTextureName() const
{
    return _alphaTexture ? _alphaTexture->getName() : 0;
}

unsigned int Texture2D::getBitsPerPixelForFormat() const
{
    const auto& table = getPixelFormatInfoMap();
    auto it = table.find(_pixelFormat);
    return it == table.end() ? 0 : static_cast<unsigned int>(it->second.bpp);
}

std::string Texture2D::getDescription() const
{
    return StringUtils::format("<Texture2D | Name = %u | Dimensions = %ld x %ld | Coordinates = (%.2f, %.2f)>",
                               _name, static_cast<long>(_pixelsWide), static_cast<long>(_pixelsHigh),
                               static_cast<double>(_maxS), static_cast<double>(_maxT));
}

void Texture2D::applyFilters(bool linear)
{
    GL::bindTexture2D(_name);
    GLint minFilter;
    if (_hasMipmaps) {
        minFilter = linear ? GL_LINEAR_MIPMAP_NEAREST : GL_NEAREST_MIPMAP_NEAREST;
    } else {
        minFilter = linear ? GL_LINEAR : GL_NEAREST;
    }
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, minFilter);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, linear ? GL_LINEAR : GL_NEAREST);
}

void Texture2D::setAliasTexParameters()
{
    if (!_antialiasEnabled) {
        return;
    }
    _antialiasEnabled = false;
    if (_name) {
        applyFilters(false);
    }
}

void Texture2D::setAntiAliasTexParameters()
{
    if (_antialiasEnabled) {
        return;
    }
    _antialiasEnabled = true;
    if (_name) {
        applyFilters(true);
    }
}

} // namespace kite
