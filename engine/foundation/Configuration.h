#pragma once

#include "foundation/Ref.h"
#include "foundation/Value.h"

#include <string>

namespace kite {

class EventCustom;

// The engine version text, "kite-1.0.0".
const char* kiteVersion();

// What the GPU can do and the engine's named settings. The flags stay false (and the
// limits 0) until the platform layer has read GL once and handed the result to
// gatherGPUInfo; this class itself never calls GL.
class Configuration : public Ref {
public:
    // The strings and limits the GPU probe reads from a current GL context.
    struct GPUInfo {
        std::string vendor;
        std::string renderer;
        std::string version;
        // GL_EXTENSIONS; null when GL gives none.
        const char* extensions = nullptr;
        int maxTextureSize = 0;
        int maxTextureUnits = 0;
        int maxSamplesAllowed = 0;
    };

    static Configuration* getInstance();
    static void destroyInstance();

    ~Configuration() override;

    bool init();

    // Records a probe's results as flags and as "gl." entries. Called each time the
    // director gets a new GL view.
    void gatherGPUInfo(const GPUInfo& info);

    // The stored value, or the caller's default when the key is absent.
    const Value& getValue(const std::string& key, const Value& defaultValue = Value::Null) const;
    // The description of the whole value map.
    std::string getInfo() const;

    int getMaxTextureSize() const { return _maxTextureSize; }
    bool supportsNPOT() const { return _supportsNPOT; }
    bool supportsPVRTC() const { return _supportsPVRTC; }
    // ETC1 and S3TC textures are never handed to GL here: they are always decoded in software.
    bool supportsETC() const { return false; }
    bool supportsS3TC() const { return false; }
    bool supportsATITC() const { return _supportsATITC; }
    bool supportsBGRA8888() const { return _supportsBGRA8888; }
    bool supportsVertexArrayObject() const { return _supportsVertexArrayObject; }
    bool supportsMapBuffer() const { return true; }
    int getMaxDirectionalLightNum() const { return _maxDirLightInShader; }
    int getMaxPointLightNum() const { return _maxPointLightInShader; }
    int getMaxSpotLightNum() const { return _maxSpotLightInShader; }

private:
    Configuration();

    bool recordExtension(const char* extension, const char* key);

    int _maxTextureSize = 0;
    bool _supportsPVRTC = false;
    bool _supportsETC1 = false;
    bool _supportsS3TC = false;
    bool _supportsATITC = false;
    bool _supportsNPOT = false;
    bool _supportsBGRA8888 = false;
    bool _supportsDiscardFramebuffer = false;
    bool _supportsVertexArrayObject = false;
    bool _supportsMapBuffer = false;
    bool _supportsDepth24 = false;
    bool _supportsPackedDepthStencil = false;
    int _maxSamplesAllowed = 0;
    int _maxTextureUnits = 0;
    std::string _glExtensions;
    int _maxDirLightInShader = 1;
    int _maxPointLightInShader = 1;
    int _maxSpotLightInShader = 1;
    ValueMap _valueDict;
    EventCustom* _loadedEvent = nullptr;
};

} // namespace kite
