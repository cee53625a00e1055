/*
 * Builds the engine's stock shader programs once and hands them out by name from a shared, lazily
 * created cache. A static table pairs each kind with its name and two shader sources; creation
 * walks the table, compiles and links every row, and stores the results in a map that owns one
 * reference to each. Programs whose source depends on the configured light limits are rebuilt in
 * place when a configuration event arrives. Since creation and rebuilding issue GL calls, both
 * need a current GL context.
 */
#include "renderer/GLProgramCache.h"

#include "foundation/Configuration.h"
#include "foundation/StringUtils.h"
#include "foundation/events/EventDispatcher.h"
#include "foundation/events/EventListenerCustom.h"
#include "platform/DirectorHooks.h"
#include "renderer/GLProgram.h"
#include "renderer/ShaderSources.h"

#include <cstdio>
#include <new>

namespace kite {

namespace {

// Holds the cache's creation reference; null until the first getInstance call and again after
// destroyInstance.
GLProgramCache* s_sharedGLProgramCache = nullptr;

// Rows may share stage sources: the plain and bumped variants of the 3D normal-texture program use
// the same two texts and differ only in the bumped flag.
struct ProgramSource {
    // Map key for the finished program. It has to be unique across the table, because the loader
    // keeps the first program stored under a key and drops later ones.
    const char* key;
    const char* vert;
    const char* frag;
    // Lit programs get the light defines in front of both stages; bumped ones also the
    // normal-mapping define.
    bool lit;
    // Read only when lit is set, so it has no effect on an unlit row.
    bool bumped;
};

// Indexed by GLProgramCache::Kind.
const ProgramSource kSources[GLProgramCache::kMaxKind] = {
    {GLProgram::SHADER_NAME_POSITION_TEXTURE_COLOR, shaders::positionTextureColor_vert,
     shaders::positionTextureColor_frag, false, false},
    {GLProgram::SHADER_NAME_POSITION_TEXTURE_COLOR_NO_MVP, shaders::positionTextureColor_noMVP_vert,
     shaders::positionTextureColor_frag, false, false},
    {GLProgram::SHADER_NAME_POSITION_TEXTURE_ALPHA_TEST, shaders::positionTextureColor_vert,
     shaders::positionTextureColorAlphaTest_frag, false, false},
    {GLProgram::SHADER_NAME_POSITION_TEXTURE_ALPHA_TEST_NO_MV, shaders::positionTextureColor_noMVP_vert,
     shaders::positionTextureColorAlphaTest_frag, false, false},
    {GLProgram::SHADER_NAME_POSITION_COLOR, shaders::positionColor_vert, shaders::positionColor_frag, false, false},
    {GLProgram::SHADER_NAME_POSITION_COLOR_TEXASPOINTSIZE, shaders::positionColorTextureAsPointsize_vert,
     shaders::positionColor_frag, false, false},
    {GLProgram::SHADER_NAME_POSITION_COLOR_NO_MVP, shaders::positionTextureColor_noMVP_vert,
     shaders::positionColor_frag, false, false},
    {GLProgram::SHADER_NAME_POSITION_TEXTURE, shaders::positionTexture_vert, shaders::positionTexture_frag, false,
     false},
    {GLProgram::SHADER_NAME_POSITION_TEXTURE_U_COLOR, shaders::positionTexture_vert,
     shaders::positionTexture_uColor_frag, false, false},
    {GLProgram::SHADER_NAME_POSITION_TEXTURE_A8_COLOR, shaders::positionTextureColor_vert,
     shaders::positionTextureA8Color_frag, false, false},
    {GLProgram::SHADER_NAME_POSITION_U_COLOR, shaders::position_uColor_vert, shaders::position_uColor_frag, false,
     false},
    {GLProgram::SHADER_NAME_POSITION_LENGTH_TEXTURE_COLOR, shaders::positionColorLengthTexture_vert,
     shaders::positionColorLengthTexture_frag, false, false},
    {GLProgram::SHADER_NAME_LABEL_DISTANCEFIELD_NORMAL, shaders::positionTextureColor_vert,
     shaders::labelDistanceFieldNormal_frag, false, false},
    {GLProgram::SHADER_NAME_LABEL_DISTANCEFIELD_GLOW, shaders::positionTextureColor_vert,
     shaders::labelDistanceFieldGlow_frag, false, false},
    {GLProgram::SHADER_NAME_POSITION_GRAYSCALE, shaders::positionTextureColor_noMVP_vert,
     shaders::positionGrayScale_frag, false, false},
    {GLProgram::SHADER_NAME_LABEL_NORMAL, shaders::positionTextureColor_vert, shaders::labelNormal_frag, false,
     false},
    {GLProgram::SHADER_NAME_LABEL_OUTLINE, shaders::positionTextureColor_vert, shaders::labelOutline_frag, false,
     false},
    {GLProgram::SHADER_3D_POSITION, shaders::position3D_vert, shaders::color3D_frag, false, false},
    {GLProgram::SHADER_3D_POSITION_TEXTURE, shaders::position3D_vert, shaders::colorTexture3D_frag, false, false},
    {GLProgram::SHADER_3D_SKINPOSITION_TEXTURE, shaders::skinPosition3D_vert, shaders::colorTexture3D_frag, false,
     false},
    {GLProgram::SHADER_3D_POSITION_NORMAL, shaders::positionNormalTexture3D_vert, shaders::colorNormal3D_frag, true,
     false},
    {GLProgram::SHADER_3D_POSITION_NORMAL_TEXTURE, shaders::positionNormalTexture3D_vert,
     shaders::colorNormalTexture3D_frag, true, false},
    {GLProgram::SHADER_3D_SKINPOSITION_NORMAL_TEXTURE, shaders::skinPositionNormalTexture3D_vert,
     shaders::colorNormalTexture3D_frag, true, false},
    {GLProgram::SHADER_3D_POSITION_BUMPEDNORMAL_TEXTURE, shaders::positionNormalTexture3D_vert,
     shaders::colorNormalTexture3D_frag, true, true},
    {GLProgram::SHADER_3D_SKINPOSITION_BUMPEDNORMAL_TEXTURE, shaders::skinPositionNormalTexture3D_vert,
     shaders::colorNormalTexture3D_frag, true, true},
    {GLProgram::SHADER_3D_PARTICLE_TEXTURE, shaders::particle3D_vert, shaders::particleTexture3D_frag, false, false},
    {GLProgram::SHADER_3D_PARTICLE_COLOR, shaders::particle3D_vert, shaders::particleColor3D_frag, false, false},
    {GLProgram::SHADER_3D_SKYBOX, shaders::skybox3D_vert, shaders::skybox3D_frag, false, false},
    {GLProgram::SHADER_3D_TERRAIN, shaders::terrain3D_vert, shaders::terrain3D_frag, false, false},
    {GLProgram::SHADER_CAMERA_CLEAR, shaders::cameraClear_vert, shaders::cameraClear_frag, false, false},
    {GLProgram::SHADER_NAME_ETC1AS_POSITION_TEXTURE_COLOR, shaders::positionTextureColor_vert,
     shaders::etc1AlphaColor_frag, false, false},
    {GLProgram::SHADER_NAME_ETC1AS_POSITION_TEXTURE_COLOR_NO_MVP, shaders::positionTextureColor_noMVP_vert,
     shaders::etc1AlphaColor_frag, false, false},
    {GLProgram::SHADER_NAME_ETC1AS_POSITION_TEXTURE_GRAY, shaders::positionTextureColor_vert,
     shaders::etc1AlphaGray_frag, false, false},
    {GLProgram::SHADER_NAME_ETC1AS_POSITION_TEXTURE_GRAY_NO_MVP, shaders::positionTextureColor_noMVP_vert,
     shaders::etc1AlphaGray_frag, false, false},
    {GLProgram::SHADER_LAYER_RADIAL_GRADIENT, shaders::layerRadialGradient_vert, shaders::layerRadialGradient_frag,
     false, false},
    {GLProgram::SHADER_NAME_POSITION_TEXTURE_NO_MVP, shaders::positionTexture_noMVP_vert,
     shaders::positionTexture_frag, false, false},
};

// The newlines at both ends keep the directive on a line of its own, between the light defines and
// the shader text that follow each other in the prefix.
constexpr const char* kNormalMappingDefine = "\n#define USE_NORMAL_MAPPING 1 \n";

} // namespace

// Creates the cache on first use, which compiles every stock program within that call. There is no
// locking, so calls belong on the GL thread. The result is null if allocation or init fails, and a
// later call then tries again.
GLProgramCache* GLProgramCache::getInstance()
{
    if (!s_sharedGLProgramCache) {
        s_sharedGLProgramCache = new (std::nothrow) GLProgramCache();
        if (s_sharedGLProgramCache && !s_sharedGLProgramCache->init()) {
            KITE_SAFE_RELEASE_NULL(s_sharedGLProgramCache);
        }
    }
    return s_sharedGLProgramCache;
}

void GLProgramCache::destroyInstance()
{
    KITE_SAFE_RELEASE_NULL(s_sharedGLProgramCache);
}

GLProgramCache::GLProgramCache()
{
    _programs.max_load_factor(1.0f);
}

// Gives back the single reference held for each program; callers that retained one keep it alive
// beyond the cache.
GLProgramCache::~GLProgramCache()
{
    for (auto& entry : _programs) {
        entry.second->release();
    }
    _programs.clear();
    if (_configListener) {
        // The listener's callback points at this cache; it must not outlive it.
        DirectorHooks& hooks = directorHooks();
        if (EventDispatcher* dispatcher = hooks.eventDispatcher ? hooks.eventDispatcher() : nullptr) {
            dispatcher->removeEventListener(_configListener);
        }
        _configListener->release();
    }
}

// Loads the programs first, then subscribes to configuration changes. Without a dispatcher the
// cache still works, but light limits changed later do not trigger a rebuild.
bool GLProgramCache::init()
{
    loadDefaultGLPrograms();
    DirectorHooks& hooks = directorHooks();
    if (EventDispatcher* dispatcher = hooks.eventDispatcher ? hooks.eventDispatcher() : nullptr) {
        _configListener = EventListenerCustom::create("config_file_loaded",
                                                      [this](EventCustom*) { reloadLightDependentPrograms(); });
        if (_configListener) {
            // This reference keeps the listener valid for the destructor, which removes it from
            // the dispatcher and then releases it.
            _configListener->retain();
            dispatcher->addEventListenerWithFixedPriority(_configListener, -1);
        }
    }
    return true;
}

// Returns a borrowed pointer, or null for an unknown key; a caller that stores it beyond the
// cache's lifetime must retain it.
GLProgram* GLProgramCache::getGLProgram(const std::string& key) const
{
    auto it = _programs.find(key);
    return it == _programs.end() ? nullptr : it->second;
}

void GLProgramCache::loadDefaultGLPrograms()
{
    for (int kind = 0; kind < kMaxKind; ++kind) {
        // The particle colour program is built before the textured one.
        int actual = kind;
        if (kind == k3DParticleTexture) {
            actual = k3DParticleColor;
        } else if (kind == k3DParticleColor) {
            actual = k3DParticleTexture;
        }
        auto* program = new (std::nothrow) GLProgram();
        if (!program) {
            continue;
        }
        loadDefaultGLProgram(program, actual);
        // The map takes over the creation reference without a retain. The key comes from the
        // swapped index too, so name and program stay matched.
        const auto inserted = _programs.emplace(kSources[actual].key, program);
        if (!inserted.second) {
            // The key was already taken and emplace left the old entry alone, so the new program
            // has no owner and is dropped here.
            program->release();
        }
    }
}

// Compiles, links and prepares one program for a kind; used both for the first load and for
// rebuilding. A null program or an out-of-range kind is ignored, which keeps the table index
// valid.
void GLProgramCache::loadDefaultGLProgram(GLProgram* program, int kind)
{
    if (!program || kind < 0 || kind >= kMaxKind) {
        return;
    }
    const ProgramSource& source = kSources[kind];
    if (source.lit) {
        // The defines must precede the shader text that uses them, so they are prepended to the
        // source. The joined strings are locals that live until the compile call returns.
        std::string prefix = getShaderMacrosForLight();
        if (source.bumped) {
            prefix += kNormalMappingDefine;
        }
        const std::string vert = prefix + source.vert;
        const std::string frag = prefix + source.frag;
        program->initWithByteArrays(vert.c_str(), frag.c_str());
    } else {
        program->initWithByteArrays(source.vert, source.frag);
    }
    if (kind == kPosition_uColor) {
        // An attribute binding takes effect only at the next link, so this has to come before
        // link().
        program->bindAttribLocation("aVertex", GLProgram::VERTEX_ATTRIB_POSITION);
    }
    program->link();
    // Uniform locations exist only once the program is linked, hence the order.
    program->updateUniforms();
}

// Rebuilds the lit programs with the current light limits, reusing the same GLProgram objects so
// that pointers already handed out stay valid. The loop relies on the lit kinds being consecutive:
// a lit row added outside this range would keep its old limits.
void GLProgramCache::reloadLightDependentPrograms()
{
    for (int kind = k3DPositionNormal; kind <= k3DSkinPositionBumpedNormalTexture; ++kind) {
        if (GLProgram* program = getGLProgram(kSources[kind].key)) {
            // Clears the remembered uniform values as well as the GL names. Otherwise an upload
            // equal to one made before the rebuild would be skipped, though the new program never
            // received it.
            program->reset();
            loadDefaultGLProgram(program, kind);
        }
    }
}

// Produces the three light-limit defines, each on its own line. The fixed text takes 98 characters
// and an int prints as at most 11, so the longest result is 98 + 33 = 131 characters and fits the
// 256-byte buffer; a longer define added here must keep within it.
std::string GLProgramCache::getShaderMacrosForLight()
{
    const Configuration* conf = Configuration::getInstance();
    char text[256];
    std::snprintf(text, sizeof(text),
                  "\n#define MAX_DIRECTIONAL_LIGHT_NUM %d \n\n#define MAX_POINT_LIGHT_NUM %d \n\n#define MAX_SPOT_LIGHT_NUM %d \n",
                  conf->getMaxDirectionalLightNum(), conf->getMaxPointLightNum(), conf->getMaxSpotLightNum());
    return text;
}

} // namespace kite
