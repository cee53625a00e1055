#pragma once

#include "foundation/Geometry.h"
#include "foundation/Ref.h"
#include "platform/FontDefinition.h"
#include "platform/Image.h"
#include "platform/PixelFormat.h"

#include <GLES2/gl2.h>
#include <sys/types.h>

#include <map>
#include <string>
#include <unordered_map>

namespace kite {

class GLProgram;
class SpriteFrame;

// One GL texture with its pixel format, size in pixels, filtering, an optional separate alpha
// texture and optional nine-patch cap insets. Main (GL) thread only.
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

    // What images become when they are made into textures (automatic at start).
    static void setDefaultAlphaPixelFormat(PixelFormat format);
    static PixelFormat getDefaultAlphaPixelFormat();

    // Converts between the uncompressed formats (see PixelConversion.h); *outData is the
    // caller's data itself when nothing was converted, else a malloc'd buffer.
    static PixelFormat convertDataToFormat(const unsigned char* data, ssize_t dataLen, PixelFormat originFormat,
                                           PixelFormat format, unsigned char** outData, ssize_t* outDataLen);

    Texture2D();
    ~Texture2D() override;

    // Uploads the levels (level i is half the size of level i - 1). False for no level, a
    // format outside the table, a compressed or BGRA format the GPU lacks, a bad size, a level
    // shorter than GL would read, or a GL error during the upload (logged).
    bool initWithMipmaps(MipmapInfo* mipmaps, int mipmapsNum, PixelFormat pixelFormat, int pixelsWide,
                         int pixelsHigh, bool preMultipliedAlpha);
    // One level; null data gives an uninitialised texture. The content size is not used.
    bool initWithData(const void* data, ssize_t dataLen, PixelFormat pixelFormat, int pixelsWide, int pixelsHigh,
                      const Size& contentSize, bool preMultipliedAlpha = false);
    // In the default alpha pixel format.
    bool initWithImage(Image* image);
    // False for no image or one larger than the maximum texture size; true once it has been
    // handed to the upload, whatever the upload's own result.
    bool initWithImage(Image* image, PixelFormat format);
    // System-font text rendered by the platform; false for no text or a bad alignment.
    bool initWithString(const char* text, const FontDefinition& textDefinition);
    // Replaces a region of level 0 in the texture's own format; false without a GL texture.
    bool updateWithData(const void* data, int offsetX, int offsetY, int width, int height);

    PixelFormat getPixelFormat() const { return _pixelFormat; }
    int getPixelsWide() const { return _pixelsWide; }
    int getPixelsHigh() const { return _pixelsHigh; }
    GLuint getName() const { return _name; }
    // 0 without a separate alpha texture.
    GLuint getAlphaTextureName() const;
    Texture2D* getAlphaTexture() const { return _alphaTexture; }
    const Size& getContentSizeInPixels() const { return _contentSize; }
    // In points: pixels over the director's content scale factor.
    Size getContentSize() const;
    bool hasPremultipliedAlpha() const { return _hasPremultipliedAlpha; }
    // Every texel is opaque: the pixels came without an alpha channel (an RGB or grey picture,
    // also when converted into a format that has one), no update has since brought texels in a
    // format with alpha, and there is no separate alpha texture.
    bool isOpaque() const { return _opaque && !_alphaTexture; }
    // Whether it is filtered through its mipmaps: a chain of levels that ends at 1 x 1.
    bool hasMipmaps() const { return _hasMipmaps; }
    float getMaxS() const { return _maxS; }
    float getMaxT() const { return _maxT; }
    const std::string& getPath() const { return _filePath; }

    // 0 for the automatic and none formats.
    unsigned int getBitsPerPixelForFormat() const;
    virtual std::string getDescription() const;

    // Nearest filtering; nothing when already aliased.
    void setAliasTexParameters();
    // Linear filtering; nothing when already antialiased.
    void setAntiAliasTexParameters();
    bool isAntiAliased() const { return _antialiasEnabled; }

    void setGLProgram(GLProgram* program);
    GLProgram* getGLProgram() const { return _shaderProgram; }
    // Nothing for null; otherwise retained, and the texture counts as premultiplied.
    void setAlphaTexture(Texture2D* alphaTexture);

    // With no sprite frame, the texture's own insets.
    void addSpriteFrameCapInset(SpriteFrame* spritframe, const Rect& capInsets);
    bool hasNinePatchInfo() const { return _ninePatchInfo != nullptr; }
    // The insets stored for the frame, else the texture's own; test hasNinePatchInfo first.
    const Rect& getSpriteFrameCapInset(SpriteFrame* spriteFrame) const;

    Texture2D(const Texture2D&) = delete;
    Texture2D& operator=(const Texture2D&) = delete;

private:
    struct NinePatchInfo {
        Rect capInsetSize;
        std::unordered_map<SpriteFrame*, Rect> capInsetMap;
    };

    void applyFilters(bool linear);
    bool checkLevels(const MipmapInfo* mipmaps, int mipmapsNum, const PixelFormatInfo& info, int pixelsWide,
                     int pixelsHigh) const;

    PixelFormat _pixelFormat = PixelFormat::AUTO;
    int _pixelsWide = 0;
    int _pixelsHigh = 0;
    GLuint _name = 0;
    float _maxS = 0.0f;
    float _maxT = 0.0f;
    Size _contentSize;
    bool _hasPremultipliedAlpha = false;
    bool _opaque = false;
    bool _hasMipmaps = false;
    GLProgram* _shaderProgram = nullptr;
    bool _antialiasEnabled = true;
    NinePatchInfo* _ninePatchInfo = nullptr;
    std::string _filePath;
    Texture2D* _alphaTexture = nullptr;
};

} // namespace kite
