/*
 * Turns raw pixels, images and text into one GL texture and keeps what is needed to draw with it.
 * The other init methods all end in initWithMipmaps(), which checks the format and sizes, uploads
 * the levels and then sets the size, format, alpha and mipmap members. Images and text may pass
 * through convertDataToFormat() first, and the method that asked for the conversion frees its
 * buffer. Because the upload overwrites the alpha members, a caller that knows more about the
 * source's alpha corrects them afterwards. The default alpha format is shared by all textures.
 */
#include "renderer/Texture2D.h"

#include "foundation/Configuration.h"
#include "foundation/Log.h"
#include "foundation/StringUtils.h"
#include "platform/Device.h"
#include "renderer/GLProgram.h"
#include "renderer/GLProgramCache.h"
#include "renderer/GLStateCache.h"
#include "renderer/PixelConversion.h"
#include "renderer/RendererHooks.h"

#include <GLES2/gl2ext.h>

#include <algorithm>
#include <cstdlib>

namespace kite {

namespace {

constexpr GLenum kBGRA = 0x80E1;
// Fills the format and type columns of compressed rows. Neither is used there:
// glCompressedTexImage2D() takes only the internal format, and updateWithData() refuses compressed
// textures.
constexpr GLenum kNoGLFormat = 0xFFFFFFFF;

// Read when an image is loaded without an explicit format and when text is rendered. AUTO keeps
// the pixels in the format they arrive in.
Texture2D::PixelFormat s_defaultAlphaPixelFormat = Texture2D::PixelFormat::AUTO;

// The form the platform renderer's GL check prints too ("OpenGL error 0x0501 in ..."), so one
// search of a log finds every GL failure; file, function and line say where it was raised.
void logGLError(GLenum error, const char* function, int line)
{
    log("OpenGL error 0x%04X in %s %s %d\n", static_cast<unsigned int>(error), __FILE__, function, line);
}

// The largest of 8, 4, 2 and 1 that divides the row.
GLint unpackAlignmentFor(long bytesPerRow)
{
    // Five RGB888 pixels make 15 bytes and give 1, six make 18 and give 2, eight make 24 and give
    // 8. As the row is a multiple of the result, GL expects no padding after it.
    if (bytesPerRow % 8 == 0) {
        return 8;
    }
    if (bytesPerRow % 4 == 0) {
        return 4;
    }
    if (bytesPerRow % 2 == 0) {
        return 2;
    }
    return 1;
}

// Colour without alpha samples with alpha 1; A8, listed without alpha, is nothing but alpha.
bool withoutAlpha(const Texture2D::PixelFormatInfo& info, Texture2D::PixelFormat format)
{
    return !info.alpha && format != Texture2D::PixelFormat::A8;
}

// Whether `levels` levels halving from width x height end at 1 x 1.
bool chainReachesOnePixel(int levels, int width, int height)
{
    // The last of n levels is halved n - 1 times. From 8 x 4, four levels shift by 3 and leave 1
    // and 0, which counts as reached; three levels shift by 2 and leave a width of 2, which does
    // not. The cap of 30 keeps the shift below the width of an int, beyond which it would be
    // undefined.
    const int shift = std::min(levels - 1, 30);
    return (width >> shift) <= 1 && (height >> shift) <= 1;
}

bool supportedByGPU(Texture2D::PixelFormat format, bool compressed)
{
    const Configuration* conf = Configuration::getInstance();
    if (compressed) {
        // Every compressed format of the table is a PVRTC one.
        return conf->supportsPVRTC();
    }
    return format != Texture2D::PixelFormat::BGRA8888 || conf->supportsBGRA8888();
}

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

Texture2D::PixelFormat Texture2D::convertDataToFormat(const unsigned char* data, ssize_t dataLen,
                                                      PixelFormat originFormat, PixelFormat format,
                                                      unsigned char** outData, ssize_t* outDataLen)
{
    // The namespace must be spelled out: the bare name would find this member first and call
    // itself without end.
    return kite::convertDataToFormat(data, dataLen, originFormat, format, outData, outDataLen);
}

Texture2D::Texture2D() = default;

Texture2D::~Texture2D()
{
    // The alpha texture and the program are shared through reference counts, while the nine-patch
    // data and the GL texture belong to this object alone. A name of 0 means nothing was ever
    // uploaded.
    KITE_SAFE_RELEASE(_alphaTexture);
    KITE_SAFE_RELEASE(_shaderProgram);
    delete _ninePatchInfo;
    if (_name) {
        GL::deleteTexture(_name);
    }
}

bool Texture2D::checkLevels(const MipmapInfo* mipmaps, int mipmapsNum, const PixelFormatInfo& info, int pixelsWide,
                            int pixelsHigh) const
{
    if (pixelsWide <= 0 || pixelsHigh <= 0) {
        log("Texture2D: refused a texture of %d x %d pixels", pixelsWide, pixelsHigh);
        return false;
    }
    if (info.compressed) {
        return true;
    }
    // GL reads whole rows; the alignment chosen below never pads them, so a level holds
    // height x width x bytes per pixel.
    long long width = pixelsWide;
    long long height = pixelsHigh;
    for (int i = 0; i < mipmapsNum; ++i) {
        // A 5 x 3 level in RGB565 needs 3 rows of 5 * 16 / 8 = 10 bytes, so 30 in all. The
        // arithmetic is done in long long because the product for large sizes would not fit an
        // int. A level with a null address is not measured, since GL then only reserves storage
        // and reads nothing.
        const long long needed = height * (width * info.bpp / 8);
        if (mipmaps[i].address && mipmaps[i].len < needed) {
            log("Texture2D: level %d holds %d bytes, %lld needed for %lld x %lld pixels; refused", i, mipmaps[i].len,
                needed, width, height);
            return false;
        }
        // Follows GL's own level sizes, which round down but stop at 1: 8 x 2 is followed by 4 x
        // 1, 2 x 1 and 1 x 1.
        width = std::max(width / 2, 1LL);
        height = std::max(height / 2, 1LL);
    }
    return true;
}

bool Texture2D::initWithMipmaps(MipmapInfo* mipmaps, int mipmapsNum, PixelFormat pixelFormat, int pixelsWide,
                                int pixelsHigh, bool preMultipliedAlpha)
{
    if (mipmapsNum <= 0 || !mipmaps) {
        return false;
    }
    const auto& table = getPixelFormatInfoMap();
    auto found = table.find(pixelFormat);
    if (found == table.end()) {
        return false;
    }
    const PixelFormatInfo& info = found->second;
    // These checks come before any GL call, so a refused upload leaves the previous texture and
    // all members as they were.
    if (!supportedByGPU(pixelFormat, info.compressed) || !checkLevels(mipmaps, mipmapsNum, info, pixelsWide, pixelsHigh)) {
        return false;
    }

    // One alignment has to serve all levels. A 4-pixel RGB888 row is 12 bytes and would allow 4,
    // but the next level's 6-byte row would then be read as 8, so a chain of levels stays at 1,
    // which fits any row.
    GLint alignment = 1;
    if (!info.compressed && mipmapsNum == 1) {
        alignment = unpackAlignmentFor(static_cast<long>(pixelsWide) * info.bpp / 8);
    }
    glPixelStorei(GL_UNPACK_ALIGNMENT, alignment);

    // A second init on the same object replaces its GL texture, so a name fetched through
    // getName() earlier is no longer valid.
    if (_name) {
        GL::deleteTexture(_name);
        _name = 0;
    }
    glGenTextures(1, &_name);
    GL::bindTexture2D(_name);

    // GLES 2 has no GL_TEXTURE_MAX_LEVEL: under a mipmap filter a chain that stops short of
    // 1 x 1 is incomplete and samples black, so such a texture is filtered from level 0 alone.
    const bool mipmapped = mipmapsNum > 1 && chainReachesOnePixel(mipmapsNum, pixelsWide, pixelsHigh);
    if (!mipmapped) {
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, _antialiasEnabled ? GL_LINEAR : GL_NEAREST);
    } else {
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER,
                        _antialiasEnabled ? GL_LINEAR_MIPMAP_NEAREST : GL_NEAREST_MIPMAP_NEAREST);
    }
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, _antialiasEnabled ? GL_LINEAR : GL_NEAREST);
    // The GL default is GL_REPEAT, under which core GLES 2 treats a texture whose sides are not
    // powers of two as incomplete and samples it black.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    // Reading the error also clears it, so a failure up to this point is logged here and not taken
    // for a failed upload of level 0 below.
    if (const GLenum error = glGetError()) {
        logGLError(error, __func__, __LINE__);
    }

    int width = pixelsWide;
    int height = pixelsHigh;
    for (int i = 0; i < mipmapsNum; ++i) {
        if (info.compressed) {
            glCompressedTexImage2D(GL_TEXTURE_2D, i, info.internalFormat, width, height, 0, mipmaps[i].len,
                                   mipmaps[i].address);
        } else {
            glTexImage2D(GL_TEXTURE_2D, i, static_cast<GLint>(info.internalFormat), width, height, 0, info.format,
                         info.type, mipmaps[i].address);
        }
        if (const GLenum error = glGetError()) {
            logGLError(error, __func__, __LINE__);
            return false;
        }
        width = std::max(width >> 1, 1);
        height = std::max(height >> 1, 1);
    }

    _contentSize = Size(static_cast<float>(pixelsWide), static_cast<float>(pixelsHigh));
    _pixelsWide = pixelsWide;
    _pixelsHigh = pixelsHigh;
    _pixelFormat = pixelFormat;
    // The picture fills the whole texture, without padding, so its far edges lie at coordinate 1.
    _maxS = 1.0f;
    _maxT = 1.0f;
    _hasPremultipliedAlpha = preMultipliedAlpha;
    _opaque = withoutAlpha(info, pixelFormat);
    _hasMipmaps = mipmapped;
    setGLProgram(GLProgramCache::getInstance()->getGLProgram(GLProgram::SHADER_NAME_POSITION_TEXTURE));
    return true;
}

bool Texture2D::initWithData(const void* data, ssize_t dataLen, PixelFormat pixelFormat, int pixelsWide,
                             int pixelsHigh, const Size& /*contentSize*/, bool preMultipliedAlpha)
{
    MipmapInfo level;
    level.address = static_cast<unsigned char*>(const_cast<void*>(data));
    // The level stores its length as an int. Capping a larger length keeps it from turning
    // negative and failing the size check.
    level.len = static_cast<int>(std::min<ssize_t>(dataLen, 0x7FFFFFFF));
    return initWithMipmaps(&level, 1, pixelFormat, pixelsWide, pixelsHigh, preMultipliedAlpha);
}

bool Texture2D::initWithImage(Image* image)
{
    return initWithImage(image, getDefaultAlphaPixelFormat());
}

bool Texture2D::initWithImage(Image* image, PixelFormat format)
{
    if (!image) {
        return false;
    }
    _filePath = image->getFilePath();
    const int maxTextureSize = Configuration::getInstance()->getMaxTextureSize();
    if (image->getWidth() > maxTextureSize || image->getHeight() > maxTextureSize) {
        return false;
    }
    const PixelFormat renderFormat = image->getRenderFormat();
    const Size size(static_cast<float>(image->getWidth()), static_cast<float>(image->getHeight()));
    // Mipmapped and compressed images are uploaded in their own render format; the requested
    // format counts only for a single uncompressed level.
    if (image->getNumberOfMipmaps() > 1) {
        initWithMipmaps(image->getMipmaps(), image->getNumberOfMipmaps(), renderFormat, image->getWidth(),
                        image->getHeight(), image->hasPremultipliedAlpha());
        return true;
    }
    if (image->isCompressed()) {
        initWithData(image->getData(), image->getDataLen(), renderFormat, image->getWidth(), image->getHeight(), size,
                     image->hasPremultipliedAlpha());
        return true;
    }

    const PixelFormat target = (format == PixelFormat::AUTO || format == PixelFormat::NONE) ? renderFormat : format;
    unsigned char* converted = nullptr;
    ssize_t convertedLen = 0;
    // The returned format describes the bytes now in converted, so the upload must use it and not
    // target.
    const PixelFormat uploaded =
        convertDataToFormat(image->getData(), image->getDataLen(), renderFormat, target, &converted, &convertedLen);
    initWithData(converted, convertedLen, uploaded, image->getWidth(), image->getHeight(), size,
                 image->hasPremultipliedAlpha());
    // Conversion fills a missing alpha channel with full alpha, except into A8 (alpha from luma).
    const auto source = getPixelFormatInfoMap().find(renderFormat);
    // RGB888 converted to RGBA8888 is the case to catch: the upload sees a format with alpha and
    // clears _opaque, although every alpha value was filled in as full. The source format tells,
    // so the flag is set again here, after the upload.
    _opaque = _opaque || (source != getPixelFormatInfoMap().end() && withoutAlpha(source->second, renderFormat) &&
                          uploaded != PixelFormat::A8);
    // Without a conversion the pointer is still the image's own data, which is not ours to free.
    if (converted != image->getData()) {
        std::free(converted);
    }
    return true;
}

bool Texture2D::initWithString(const char* text, const FontDefinition& textDefinition)
{
    if (!text || !*text) {
        return false;
    }
    unsigned int vertical;
    switch (textDefinition._vAlignment) {
    case TextVAlignment::TOP:
        vertical = 1;
        break;
    case TextVAlignment::CENTER:
        vertical = 3;
        break;
    case TextVAlignment::BOTTOM:
        vertical = 2;
        break;
    default:
        return false;
    }
    // Right alignment is the fallback: any horizontal value other than left or center becomes 2,
    // while an unknown vertical value is refused above.
    unsigned int horizontal = 2;
    if (textDefinition._hAlignment == TextHAlignment::LEFT) {
        horizontal = 1;
    } else if (textDefinition._hAlignment == TextHAlignment::CENTER) {
        horizontal = 3;
    }
    // The vertical code takes the high four bits and the horizontal one the low four: centered
    // both ways is 0x33, top left 0x11, bottom right 0x22.
    const Device::AlignmentCode align = (vertical << 4) | horizontal;

    const float scale = hookedContentScaleFactor();
    // The text is rendered in pixels, so sizes are multiplied by the content scale in a copy and
    // the caller's definition stays unchanged. The font size is cut to a whole number: 15 at a
    // scale of 1.5 gives 22, not 22.5.
    FontDefinition definition = textDefinition;
    definition._fontSize = static_cast<int>(static_cast<float>(definition._fontSize) * scale);
    definition._lineSpacing *= scale;
    definition._dimensions.width *= scale;
    definition._dimensions.height *= scale;
    definition._stroke._strokeSize *= scale;
    definition._shadow._shadowEnabled = false;

    int width = 0;
    int height = 0;
    bool premultiplied = false;
    Data bitmap = Device::getTextureDataForText(text, definition, align, width, height, premultiplied);
    if (bitmap.isNull()) {
        return false;
    }

    // The platform's bitmap is taken as RGBA8888, so with that target or AUTO it is uploaded
    // straight from the bitmap without another buffer.
    const PixelFormat target = getDefaultAlphaPixelFormat();
    unsigned char* pixels = bitmap.getBytes();
    ssize_t length = bitmap.getSize();
    PixelFormat format = PixelFormat::RGBA8888;
    if (target != PixelFormat::AUTO && target != PixelFormat::RGBA8888) {
        format = convertDataToFormat(bitmap.getBytes(), bitmap.getSize(), PixelFormat::RGBA8888, target, &pixels,
                                     &length);
    }
    const bool uploaded = initWithData(pixels, length, format, width, height,
                                       Size(static_cast<float>(width), static_cast<float>(height)));
    // Has to follow the upload, which was called without the premultiplied argument and has just
    // set this member to false.
    _hasPremultipliedAlpha = premultiplied;
    // The bitmap object keeps ownership of its bytes; only a buffer made by the conversion is
    // freed here.
    if (pixels != bitmap.getBytes()) {
        std::free(pixels);
    }
    return uploaded;
}

bool Texture2D::updateWithData(const void* data, int offsetX, int offsetY, int width, int height)
{
    if (!_name) {
        return false;
    }
    const auto& table = getPixelFormatInfoMap();
    auto found = table.find(_pixelFormat);
    // A compressed row of the table has no format or type to pass to glTexSubImage2D().
    if (found == table.end() || found->second.compressed) {
        return false;
    }
    GL::bindTexture2D(_name);
    glTexSubImage2D(GL_TEXTURE_2D, 0, offsetX, offsetY, width, height, found->second.format, found->second.type, data);
    // Texels given in a format with alpha may carry some; they are not looked at.
    _opaque = _opaque && withoutAlpha(found->second, _pixelFormat);
    return true;
}

Size Texture2D::getContentSize() const
{
    const float scale = hookedContentScaleFactor();
    // A texture 200 pixels wide is 100 points wide at a scale of 2.
    return Size(_contentSize.width / scale, _contentSize.height / scale);
}

void Texture2D::setGLProgram(GLProgram* program)
{
    // Retaining first matters when the current program is passed again: releasing it first could
    // drop its last reference and destroy it before it is stored.
    KITE_SAFE_RETAIN(program);
    KITE_SAFE_RELEASE(_shaderProgram);
    _shaderProgram = program;
}

void Texture2D::setAlphaTexture(Texture2D* alphaTexture)
{
    if (!alphaTexture) {
        return;
    }
    // Retained before the old one is released, for the same reason as in setGLProgram().
    alphaTexture->retain();
    KITE_SAFE_RELEASE(_alphaTexture);
    _alphaTexture = alphaTexture;
    _hasPremultipliedAlpha = true;
}

void Texture2D::addSpriteFrameCapInset(SpriteFrame* spritframe, const Rect& capInsets)
{
    // Created on the first call, so textures without insets carry only a null pointer, and
    // hasNinePatchInfo() turns true from here on.
    if (!_ninePatchInfo) {
        _ninePatchInfo = new NinePatchInfo();
    }
    if (!spritframe) {
        _ninePatchInfo->capInsetSize = capInsets;
    } else {
        // The frame pointer serves only as a key and is not retained. A second call for the same
        // frame replaces its insets.
        _ninePatchInfo->capInsetMap[spritframe] = capInsets;
    }
}

const Rect& Texture2D::getSpriteFrameCapInset(SpriteFrame* spriteFrame) const
{
    // The result is a reference, so even the empty answer needs a rect that outlives the call.
    static const Rect kNone;
    if (!_ninePatchInfo) {
        return kNone;
    }
    if (spriteFrame) {
        auto it = _ninePatchInfo->capInsetMap.find(spriteFrame);
        if (it != _ninePatchInfo->capInsetMap.end()) {
            return it->second;
        }
    }
    // Reached for a null frame and for a frame with no entry of its own. These insets stay an
    // empty rect until they are set through a null frame.
    return _ninePatchInfo->capInsetSize;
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
    // A mipmap filter is chosen only for a complete chain, the same rule as at upload; on any
    // other texture it would make sampling return black. The magnification filter has no mipmap
    // variants, so it needs no such choice.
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
    // The flag is kept even when there is no GL texture yet, because initWithMipmaps() reads it to
    // pick the filters. It also carries over to later uploads into this object.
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
    // With no texture uploaded yet there is nothing to bind, and the new flag takes effect at the
    // first upload.
    if (_name) {
        applyFilters(true);
    }
}

} // namespace kite
