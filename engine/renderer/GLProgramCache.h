#pragma once

#include "foundation/Ref.h"

#include <string>
#include <unordered_map>

namespace kite {

class EventListenerCustom;
class GLProgram;

// Every built-in shader program, built once on first use and handed out by key. The cache
// holds one reference to each program. Main (GL) thread only.
class GLProgramCache : public Ref {
public:
    enum Kind {
        kPositionTextureColor = 0,
        kPositionTextureColor_noMVP,
        kPositionTextureColorAlphaTest,
        kPositionTextureColorAlphaTestNoMV,
        kPositionColor,
        kPositionColorTextureAsPointsize,
        kPositionColor_noMVP,
        kPositionTexture,
        kPositionTexture_uColor,
        kPositionTextureA8Color,
        kPosition_uColor,
        kPositionLengthTexureColor,
        kLabelDistanceFieldNormal,
        kLabelDistanceFieldGlow,
        kUIGrayScale,
        kLabelNormal,
        kLabelOutline,
        k3DPosition,
        k3DPositionTexture,
        k3DSkinPositionTexture,
        k3DPositionNormal,
        k3DPositionNormalTexture,
        k3DSkinPositionNormalTexture,
        k3DPositionBumpedNormalTexture,
        k3DSkinPositionBumpedNormalTexture,
        k3DParticleTexture,
        k3DParticleColor,
        k3DSkyBox,
        k3DTerrain,
        kCameraClear,
        kETC1ASPositionTextureColor,
        kETC1ASPositionTextureColor_noMVP,
        kETC1ASPositionTextureGray,
        kETC1ASPositionTextureGray_noMVP,
        kLayerRadialGradient,
        kPositionTexture_noMVP,
        kMaxKind,
    };

    // Made and loaded on first use.
    static GLProgramCache* getInstance();
    static void destroyInstance();

    GLProgramCache();
    ~GLProgramCache() override;

    // Loads the built-in programs and listens for "config_file_loaded" to rebuild the lit ones.
    bool init();

    // Null for an unknown key; no reference is added.
    GLProgram* getGLProgram(const std::string& key) const;

    void loadDefaultGLPrograms();
    // Gives the program the sources of the kind and links it; an unknown kind leaves it alone.
    void loadDefaultGLProgram(GLProgram* program, int kind);
    // The lit programs again, with the light counts now configured.
    void reloadLightDependentPrograms();

    // The defines of the configured light counts, in front of both stages of the lit programs.
    static std::string getShaderMacrosForLight();

    GLProgramCache(const GLProgramCache&) = delete;
    GLProgramCache& operator=(const GLProgramCache&) = delete;

private:
    std::unordered_map<std::string, GLProgram*> _programs;
    EventListenerCustom* _configListener = nullptr;
};

} // namespace kite
