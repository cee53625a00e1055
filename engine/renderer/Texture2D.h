#pragma once

#include "foundation/Geometry.h"
#include "foundation/Ref.h"
#include "platform/PixelFormat.h"

#include <GLES2/gl2.h>

#include <map>
#include <string>

namespace kite {

// One GL texture with its pixel format, size in pixels and filtering. Main (GL) thread only.
class Texture2D : public Ref {
public:
    using PixelFormat = kite::PixelFormat;

    struct PixelFormatInfo {
        GLenum internalFormat;
        GLenum format;
        GLenum type;
        int bpp;
        bool compressed;
        bool alpha;
    };
    using PixelFormatInfoMap = std::map<PixelFormat, const PixelFormatInfo>;

    // The 13 formats a texture can hold; any other is refused.
    static const PixelFormatInfoMap& getPixelFormatInfoMap();

    // What images with alpha become when they are made into textures (automatic at start).
    static void setDefaultAlphaPixelFormat(PixelFormat format);
    static PixelFormat getDefaultAlphaPixelFormat();

    Texture2D();
    ~Texture2D() override;

    PixelFormat getPixelFormat() const { return _pixelFormat; }
    int getPixelsWide() const { return _pixelsWide; }
    int getPixelsHigh() const { return _pixelsHigh; }
    GLuint getName() const { return _name; }
    // 0 without a separate alpha texture.
    GLuint getAlphaTextureName() const;
    const Size& getContentSizeInPixels() const { return _contentSize; }
    bool hasPremultipliedAlpha() const { return _hasPremultipliedAlpha; }
    bool hasMipmaps() const { return _hasMipmaps; }
    float getMaxS() const { return _maxS; }
    float getMaxT() const { return _maxT; }
    const std::string& getPath() const { return _filePath; }

    // 0 for the automatic and none formats.
    unsigned int getBitsPerPixelForFormat() const;
    std::string getDescription() const;

    // Nearest filtering; nothing when already aliased.
    void setAliasTexParameters();
    // Linear filtering; nothing when already antialiased.
    void setAntiAliasTexParameters();

    Texture2D(const Texture2D&) = delete;
    Texture2D& operator=(const Texture2D&) = delete;

private:
    void applyFilters(bool linear);

    PixelFormat _pixelFormat = PixelFormat::AUTO;
    int _pixelsWide = 0;
    int _pixelsHigh = 0;
    GLuint _name = 0;
    float _maxS = 0.0f;
    float _maxT = 0.0f;
    Size _contentSize;
    bool _hasPremultipliedAlpha = false;
    bool _hasMipmaps = false;
    bool _antialiasEnabled = true;
    std::string _filePath;
    Texture2D* _alphaTexture = nullptr;
};

} // namespace kite
