/*
 * Builds a GL shader program from source text and feeds it uniforms, leaving out uploads that
 * would repeat the last value. Calls go in order: initWithByteArrays compiles and attaches,
 * bindAttribLocation may pin further attributes, link fixes the locations and reads back the
 * active names, and updateUniforms finds the built-in KT_ uniforms. After that, use makes the
 * program current and setUniformsForBuiltins sends matrices, time and random values taken from the
 * renderer hooks and rand. Each setter goes through updateUniformLocation, whose byte copies in
 * _hashForUniforms decide whether GL is called.
 */
#include "renderer/GLProgram.h"

#include "foundation/Log.h"
#include "foundation/StringUtils.h"
#include "renderer/GLStateCache.h"
#include "renderer/MatrixStacks.h"
#include "renderer/RendererHooks.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace kite {

const char* const GLProgram::SHADER_NAME_ETC1AS_POSITION_TEXTURE_COLOR = "#ShaderETC1ASPositionTextureColor";
const char* const GLProgram::SHADER_NAME_ETC1AS_POSITION_TEXTURE_COLOR_NO_MVP = "#ShaderETC1ASPositionTextureColor_noMVP";
const char* const GLProgram::SHADER_NAME_ETC1AS_POSITION_TEXTURE_GRAY = "#ShaderETC1ASPositionTextureGray";
const char* const GLProgram::SHADER_NAME_ETC1AS_POSITION_TEXTURE_GRAY_NO_MVP = "#ShaderETC1ASPositionTextureGray_noMVP";
const char* const GLProgram::SHADER_NAME_POSITION_TEXTURE_COLOR = "ShaderPositionTextureColor";
const char* const GLProgram::SHADER_NAME_POSITION_TEXTURE_COLOR_NO_MVP = "ShaderPositionTextureColor_noMVP";
const char* const GLProgram::SHADER_NAME_POSITION_TEXTURE_ALPHA_TEST = "ShaderPositionTextureColorAlphaTest";
const char* const GLProgram::SHADER_NAME_POSITION_TEXTURE_ALPHA_TEST_NO_MV = "ShaderPositionTextureColorAlphaTest_NoMV";
const char* const GLProgram::SHADER_NAME_POSITION_COLOR = "ShaderPositionColor";
const char* const GLProgram::SHADER_NAME_POSITION_COLOR_TEXASPOINTSIZE = "ShaderPositionColorTexAsPointsize";
const char* const GLProgram::SHADER_NAME_POSITION_COLOR_NO_MVP = "ShaderPositionColor_noMVP";
const char* const GLProgram::SHADER_NAME_POSITION_TEXTURE = "ShaderPositionTexture";
const char* const GLProgram::SHADER_NAME_POSITION_TEXTURE_NO_MVP = "ShaderPositionTexture_noMVP";
const char* const GLProgram::SHADER_NAME_POSITION_TEXTURE_U_COLOR = "ShaderPositionTexture_uColor";
const char* const GLProgram::SHADER_NAME_POSITION_TEXTURE_A8_COLOR = "ShaderPositionTextureA8Color";
const char* const GLProgram::SHADER_NAME_POSITION_U_COLOR = "ShaderPosition_uColor";
const char* const GLProgram::SHADER_NAME_POSITION_LENGTH_TEXTURE_COLOR = "ShaderPositionLengthTextureColor";
const char* const GLProgram::SHADER_NAME_POSITION_GRAYSCALE = "ShaderUIGrayScale";
const char* const GLProgram::SHADER_NAME_LABEL_DISTANCEFIELD_NORMAL = "ShaderLabelDFNormal";
const char* const GLProgram::SHADER_NAME_LABEL_DISTANCEFIELD_GLOW = "ShaderLabelDFGlow";
const char* const GLProgram::SHADER_NAME_LABEL_NORMAL = "ShaderLabelNormal";
const char* const GLProgram::SHADER_NAME_LABEL_OUTLINE = "ShaderLabelOutline";
const char* const GLProgram::SHADER_3D_POSITION = "Shader3DPosition";
const char* const GLProgram::SHADER_3D_POSITION_TEXTURE = "Shader3DPositionTexture";
const char* const GLProgram::SHADER_3D_SKINPOSITION_TEXTURE = "Shader3DSkinPositionTexture";
const char* const GLProgram::SHADER_3D_POSITION_NORMAL = "Shader3DPositionNormal";
const char* const GLProgram::SHADER_3D_POSITION_NORMAL_TEXTURE = "Shader3DPositionNormalTexture";
const char* const GLProgram::SHADER_3D_SKINPOSITION_NORMAL_TEXTURE = "Shader3DSkinPositionNormalTexture";
const char* const GLProgram::SHADER_3D_POSITION_BUMPEDNORMAL_TEXTURE = "Shader3DPositionBumpedNormalTexture";
const char* const GLProgram::SHADER_3D_SKINPOSITION_BUMPEDNORMAL_TEXTURE = "Shader3DSkinPositionBumpedNormalTexture";
const char* const GLProgram::SHADER_3D_PARTICLE_COLOR = "Shader3DParticleColor";
const char* const GLProgram::SHADER_3D_PARTICLE_TEXTURE = "Shader3DParticleTexture";
const char* const GLProgram::SHADER_3D_SKYBOX = "Shader3DSkybox";
const char* const GLProgram::SHADER_3D_TERRAIN = "Shader3DTerrain";
const char* const GLProgram::SHADER_CAMERA_CLEAR = "ShaderCameraClear";
const char* const GLProgram::SHADER_LAYER_RADIAL_GRADIENT = "ShaderLayerRadialGradient";

// updateUniforms looks these up by spelling, so a renamed uniform must change here and in
// BUILTIN_UNIFORM_HEADER together. KT_AmbientColor and KT_alpha_value are not in that header; a
// shader that wants them declares them itself.
const char* const GLProgram::UNIFORM_NAME_AMBIENT_COLOR = "KT_AmbientColor";
const char* const GLProgram::UNIFORM_NAME_P_MATRIX = "KT_PMatrix";
const char* const GLProgram::UNIFORM_NAME_MULTIVIEW_P_MATRIX = "KT_MultiViewPMatrix";
const char* const GLProgram::UNIFORM_NAME_MV_MATRIX = "KT_MVMatrix";
const char* const GLProgram::UNIFORM_NAME_MVP_MATRIX = "KT_MVPMatrix";
const char* const GLProgram::UNIFORM_NAME_MULTIVIEW_MVP_MATRIX = "KT_MultiViewMVPMatrix";
const char* const GLProgram::UNIFORM_NAME_NORMAL_MATRIX = "KT_NormalMatrix";
const char* const GLProgram::UNIFORM_NAME_TIME = "KT_Time";
const char* const GLProgram::UNIFORM_NAME_SIN_TIME = "KT_SinTime";
const char* const GLProgram::UNIFORM_NAME_COS_TIME = "KT_CosTime";
const char* const GLProgram::UNIFORM_NAME_RANDOM01 = "KT_Random01";
const char* const GLProgram::UNIFORM_NAME_SAMPLER0 = "KT_Texture0";
const char* const GLProgram::UNIFORM_NAME_SAMPLER1 = "KT_Texture1";
const char* const GLProgram::UNIFORM_NAME_SAMPLER2 = "KT_Texture2";
const char* const GLProgram::UNIFORM_NAME_SAMPLER3 = "KT_Texture3";
const char* const GLProgram::UNIFORM_NAME_ALPHA_TEST_VALUE = "KT_alpha_value";

// link ties the names from a_position to a_normal to fixed locations. The last four, from
// a_blendWeight on, get a fixed location only through bindAttribLocation.
const char* const GLProgram::ATTRIBUTE_NAME_POSITION = "a_position";
const char* const GLProgram::ATTRIBUTE_NAME_COLOR = "a_color";
const char* const GLProgram::ATTRIBUTE_NAME_TEX_COORD = "a_texCoord";
const char* const GLProgram::ATTRIBUTE_NAME_TEX_COORD1 = "a_texCoord1";
const char* const GLProgram::ATTRIBUTE_NAME_TEX_COORD2 = "a_texCoord2";
const char* const GLProgram::ATTRIBUTE_NAME_TEX_COORD3 = "a_texCoord3";
const char* const GLProgram::ATTRIBUTE_NAME_NORMAL = "a_normal";
const char* const GLProgram::ATTRIBUTE_NAME_BLEND_WEIGHT = "a_blendWeight";
const char* const GLProgram::ATTRIBUTE_NAME_BLEND_INDEX = "a_blendIndex";
const char* const GLProgram::ATTRIBUTE_NAME_TANGENT = "a_tangent";
const char* const GLProgram::ATTRIBUTE_NAME_BINORMAL = "a_binormal";

// Put in front of the source of every shader compiled here, so a shader uses these uniforms
// without declaring them, and declaring one again is a compile error. Those a program doesn't use
// are not active after linking, and their location is then -1.
const char* const GLProgram::BUILTIN_UNIFORM_HEADER =
    "uniform mat4 KT_PMatrix;\n"
    "uniform mat4 KT_MultiViewPMatrix[4];\n"
    "uniform mat4 KT_MVMatrix;\n"
    "uniform mat4 KT_MVPMatrix;\n"
    "uniform mat4 KT_MultiViewMVPMatrix[4];\n"
    "uniform mat3 KT_NormalMatrix;\n"
    "uniform vec4 KT_Time;\n"
    "uniform vec4 KT_SinTime;\n"
    "uniform vec4 KT_CosTime;\n"
    "uniform vec4 KT_Random01;\n"
    "uniform sampler2D KT_Texture0;\n"
    "uniform sampler2D KT_Texture1;\n"
    "uniform sampler2D KT_Texture2;\n"
    "uniform sampler2D KT_Texture3;\n"
    "//KT INCLUDES END\n"
    "\n";

namespace {

constexpr const char* kVertexPrecision = "precision highp float;\n precision highp int;\n";
// Fragment shaders have no default float precision in GLSL ES, and highp is optional for them in
// ES 2.0, so mediump is the setting that each device accepts.
constexpr const char* kFragmentPrecision = "precision mediump float;\n precision mediump int;\n";
// Must equal the [4] of the two multi-view arrays in BUILTIN_UNIFORM_HEADER, because that many
// matrices are uploaded at once.
constexpr int kMaxMultiViews = 4;

// "A;B" becomes "\n#define A\n#define B" plus a closing line feed; empty items are dropped.
std::string convertDefines(const std::string& defines)
{
    if (defines.empty()) {
        return std::string();
    }
    std::string text = defines;
    // The added ';' sends the last item through the same branch as the others: "A;;B 2" gives two
    // lines, "#define A" and "#define B 2". A value follows its name after a space, since the item
    // is copied as it stands.
    if (text.back() != ';') {
        text += ';';
    }
    std::string converted;
    std::string current;
    for (char c : text) {
        if (c == ';') {
            if (!current.empty()) {
                converted += "\n#define " + current;
                current.clear();
            }
        } else {
            current += c;
        }
    }
    // Ends the last #define; without it the first line of the shader source would become part of
    // that macro.
    converted += "\n";
    return converted;
}

// The compile or link messages of a shader or program, or an empty string when GL has none.
// Shaders and programs have separate query calls, so the flag must match the kind of object.
std::string infoLog(GLuint object, bool isShader)
{
    GLint length = 0;
    if (isShader) {
        glGetShaderiv(object, GL_INFO_LOG_LENGTH, &length);
    } else {
        glGetProgramiv(object, GL_INFO_LOG_LENGTH, &length);
    }
    if (length <= 0) {
        return std::string();
    }
    // One byte more than GL asks for, all zero, so the text is terminated even if the driver
    // writes the full length.
    std::vector<GLchar> text(static_cast<size_t>(length) + 1, '\0');
    if (isShader) {
        glGetShaderInfoLog(object, length, nullptr, text.data());
    } else {
        glGetProgramInfoLog(object, length, nullptr, text.data());
    }
    return std::string(text.data());
}

// Drains errors left by the lookups, so that a later glGetError tells only of later calls. The
// limit of 16 ends the loop when GL goes on reporting an error, as can happen without a current
// context.
void clearGLErrors()
{
    for (int i = 0; i < 16 && glGetError() != GL_NO_ERROR; ++i) {
    }
}

Mat4 projectionTop(const MatrixStacks* stacks, size_t index)
{
    return stacks ? stacks->getProjection(index) : Mat4::IDENTITY;
}

} // namespace

GLProgram::GLProgram() = default;

// After a successful link the shader names are already 0 and only the program is left to delete.
// Names still set here come from a program that was never linked or failed to compile or link.
GLProgram::~GLProgram()
{
    if (_vertShader) {
        glDeleteShader(_vertShader);
    }
    if (_fragShader) {
        glDeleteShader(_fragShader);
    }
    _vertShader = _fragShader = 0;
    if (_program) {
        GL::deleteProgram(_program);
    }
    clearHashForUniforms();
}

bool GLProgram::initWithByteArrays(const char* vShaderByteArray, const char* fShaderByteArray)
{
    return initWithByteArrays(vShaderByteArray, fShaderByteArray, std::string(), std::string());
}

bool GLProgram::initWithByteArrays(const char* vShaderByteArray, const char* fShaderByteArray,
                                   const std::string& compileTimeDefines)
{
    // The single string is taken as defines, with empty headers, so the default precision lines
    // still go in.
    return initWithByteArrays(vShaderByteArray, fShaderByteArray, std::string(), compileTimeDefines);
}

// The other overloads end here. A null source leaves that stage out rather than failing. When a
// shader doesn't compile, the program and shader names stay in the object for the destructor to
// delete. Use it on a fresh or reset object, since it overwrites the names without deleting them.
bool GLProgram::initWithByteArrays(const char* vShaderByteArray, const char* fShaderByteArray,
                                   const std::string& compileTimeHeaders, const std::string& compileTimeDefines)
{
    _program = glCreateProgram();
    if (!_program) {
        // Without a current GL context every program would fail alike; say so once.
        static bool reported = false;
        if (!reported) {
            reported = true;
            log("kite: ERROR: glCreateProgram failed; is a GL context current?");
        }
        return false;
    }
    const std::string defines = convertDefines(compileTimeDefines);

    _vertShader = _fragShader = 0;
    if (vShaderByteArray &&
        !compileShader(&_vertShader, GL_VERTEX_SHADER, vShaderByteArray, compileTimeHeaders, defines)) {
        return false;
    }
    if (fShaderByteArray &&
        !compileShader(&_fragShader, GL_FRAGMENT_SHADER, fShaderByteArray, compileTimeHeaders, defines)) {
        return false;
    }
    if (_vertShader) {
        glAttachShader(_program, _vertShader);
    }
    if (_fragShader) {
        glAttachShader(_program, _fragShader);
    }
    // Uniform locations belong to one program, so values remembered for an earlier one could
    // wrongly suppress the first uploads to this one.
    clearHashForUniforms();
    return true;
}

// Compiles one stage from four strings that GL joins in order: headers or precision, built-in
// uniforms, defines, source. On failure *shader keeps its name, which the destructor deletes
// later.
bool GLProgram::compileShader(GLuint* shader, GLenum type, const GLchar* source, const std::string& headers,
                              const std::string& convertedDefines)
{
    if (!source) {
        return false;
    }
    // Given headers replace the precision lines altogether, so headers for a fragment shader must
    // set a float precision themselves, or the matrices declared next won't compile. A #version
    // line must also come from the headers, as GLSL wants it before anything else.
    const char* prefix = !headers.empty() ? headers.c_str()
                                          : (type == GL_VERTEX_SHADER ? kVertexPrecision : kFragmentPrecision);
    const GLchar* sources[] = {prefix, BUILTIN_UNIFORM_HEADER, convertedDefines.c_str(), source};
    *shader = glCreateShader(type);
    glShaderSource(*shader, 4, sources, nullptr);
    glCompileShader(*shader);

    GLint status = GL_FALSE;
    glGetShaderiv(*shader, GL_COMPILE_STATUS, &status);
    if (!status) {
        log("kite: ERROR: Failed to compile %s shader: %s", type == GL_VERTEX_SHADER ? "vertex" : "fragment",
            infoLog(*shader, true).c_str());
        return false;
    }
    return true;
}

// Takes effect at the next link, so call it between initWithByteArrays and link. For a name in
// link's own table the binding made there comes later and wins.
void GLProgram::bindAttribLocation(const std::string& attributeName, GLuint index) const
{
    glBindAttribLocation(_program, index, attributeName.c_str());
}

// Links the attached shaders and records the active attributes and uniforms. On failure the
// program is deleted and _program becomes 0, so a second call returns false at once. The built-in
// uniforms are not resolved here; updateUniforms must follow.
bool GLProgram::link()
{
    if (!_program) {
        return false;
    }
    static const struct {
        const char* name;
        GLuint location;
    } builtIns[] = {
        {ATTRIBUTE_NAME_POSITION, VERTEX_ATTRIB_POSITION},   {ATTRIBUTE_NAME_COLOR, VERTEX_ATTRIB_COLOR},
        {ATTRIBUTE_NAME_TEX_COORD, VERTEX_ATTRIB_TEX_COORD}, {ATTRIBUTE_NAME_TEX_COORD1, VERTEX_ATTRIB_TEX_COORD1},
        {ATTRIBUTE_NAME_TEX_COORD2, VERTEX_ATTRIB_TEX_COORD2}, {ATTRIBUTE_NAME_TEX_COORD3, VERTEX_ATTRIB_TEX_COORD3},
        {ATTRIBUTE_NAME_NORMAL, VERTEX_ATTRIB_NORMAL},
    };
    // Must come before glLinkProgram, which reads the bindings. Fixed locations let vertex data be
    // set up the same way for different programs; binding a name that the shader doesn't use is no
    // error.
    for (const auto& attribute : builtIns) {
        glBindAttribLocation(_program, attribute.location, attribute.name);
    }

    glLinkProgram(_program);
    GLint status = GL_FALSE;
    glGetProgramiv(_program, GL_LINK_STATUS, &status);
    if (!status) {
        log("kite: ERROR: Failed to link program %u: %s", _program, infoLog(_program, false).c_str());
        GL::deleteProgram(_program);
        _program = 0;
        return false;
    }

    parseVertexAttribs();
    parseUniforms();
    // The shaders are still attached, so GL only marks them for deletion and frees them along with
    // the program. Zeroing the names keeps the destructor from deleting them again.
    if (_vertShader) {
        glDeleteShader(_vertShader);
    }
    if (_fragShader) {
        glDeleteShader(_fragShader);
    }
    _vertShader = _fragShader = 0;
    return true;
}

void GLProgram::parseVertexAttribs()
{
    GLint count = 0;
    GLint longest = 0;
    glGetProgramiv(_program, GL_ACTIVE_ATTRIBUTES, &count);
    glGetProgramiv(_program, GL_ACTIVE_ATTRIBUTE_MAX_LENGTH, &longest);
    if (count <= 0 || longest <= 0) {
        return;
    }
    // The reported maximum already counts the closing zero; the extra byte gives the forced
    // terminator below a place of its own.
    std::vector<GLchar> name(static_cast<size_t>(longest) + 1, '\0');
    for (GLint i = 0; i < count; ++i) {
        GLint size = 0;
        GLenum type = 0;
        glGetActiveAttrib(_program, static_cast<GLuint>(i), longest, nullptr, &size, &type, name.data());
        name[static_cast<size_t>(longest)] = '\0';
        VertexAttrib attribute;
        attribute.size = size;
        attribute.type = type;
        attribute.name = name.data();
        // The order of the active list is not the location, so the location is asked for by name.
        // Built-in variables such as gl_VertexID have none, and the -1 then turns into the largest
        // GLuint.
        attribute.index = static_cast<GLuint>(glGetAttribLocation(_program, name.data()));
        _vertexAttribs[attribute.name] = attribute;
    }
}

void GLProgram::parseUniforms()
{
    GLint count = 0;
    GLint longest = 0;
    glGetProgramiv(_program, GL_ACTIVE_UNIFORMS, &count);
    glGetProgramiv(_program, GL_ACTIVE_UNIFORM_MAX_LENGTH, &longest);
    if (count > 0 && longest > 0) {
        std::vector<GLchar> name(static_cast<size_t>(longest) + 1, '\0');
        for (GLint i = 0; i < count; ++i) {
            GLint size = 0;
            GLenum type = 0;
            glGetActiveUniform(_program, static_cast<GLuint>(i), longest, nullptr, &size, &type, name.data());
            name[static_cast<size_t>(longest)] = '\0';
            std::string plain = name.data();
            // Uniforms with the engine prefix stay out of _userUniforms, so getUniform returns
            // null for them, KT_alpha_value included; getUniformLocation still finds them.
            if (plain.compare(0, 3, "KT_") == 0) {
                continue;
            }
            // Arrays are reported as "name[0]"; they are kept under the plain name.
            if (plain.size() > 3) {
                const size_t bracket = plain.rfind('[');
                if (bracket != std::string::npos) {
                    plain.erase(bracket);
                }
            }
            Uniform uniform;
            uniform.size = size;
            uniform.type = type;
            uniform.name = plain;
            // GL accepts the plain name of an array and returns the location of its first element,
            // so "u_lights" stands for "u_lights[0]".
            uniform.location = glGetUniformLocation(_program, plain.c_str());
            _userUniforms[plain] = uniform;
        }
    }
    clearGLErrors();
}

// Resolves the built-in uniforms, notes which ones the program uses and points its samplers at
// their texture units. Call it after a successful link, as there are no locations before. It
// leaves this program in use.
void GLProgram::updateUniforms()
{
    // The order must follow the UNIFORM_ enumerators, since names[i] fills _builtInUniforms[i] and
    // the flags below read that array by enumerator.
    static const char* const names[UNIFORM_MAX] = {
        UNIFORM_NAME_AMBIENT_COLOR, UNIFORM_NAME_P_MATRIX, UNIFORM_NAME_MULTIVIEW_P_MATRIX,
        UNIFORM_NAME_MV_MATRIX,     UNIFORM_NAME_MVP_MATRIX, UNIFORM_NAME_MULTIVIEW_MVP_MATRIX,
        UNIFORM_NAME_NORMAL_MATRIX, UNIFORM_NAME_TIME,     UNIFORM_NAME_SIN_TIME,
        UNIFORM_NAME_COS_TIME,      UNIFORM_NAME_RANDOM01, UNIFORM_NAME_SAMPLER0,
        UNIFORM_NAME_SAMPLER1,      UNIFORM_NAME_SAMPLER2, UNIFORM_NAME_SAMPLER3,
    };
    for (int i = 0; i < UNIFORM_MAX; ++i) {
        _builtInUniforms[i] = glGetUniformLocation(_program, names[i]);
    }
    // -1 means the linked program has no such active uniform. The flags spare
    // setUniformsForBuiltins the work of computing values that nothing reads, such as the matrix
    // inverse for normals.
    _flags.usesP = _builtInUniforms[UNIFORM_P_MATRIX] != -1;
    _flags.usesMultiViewP = _builtInUniforms[UNIFORM_MULTIVIEW_P_MATRIX] != -1;
    _flags.usesMV = _builtInUniforms[UNIFORM_MV_MATRIX] != -1;
    _flags.usesMVP = _builtInUniforms[UNIFORM_MVP_MATRIX] != -1;
    _flags.usesMultiViewMVP = _builtInUniforms[UNIFORM_MULTIVIEW_MVP_MATRIX] != -1;
    _flags.usesNormal = _builtInUniforms[UNIFORM_NORMAL_MATRIX] != -1;
    _flags.usesTime = _builtInUniforms[UNIFORM_TIME] != -1 || _builtInUniforms[UNIFORM_SIN_TIME] != -1 ||
                      _builtInUniforms[UNIFORM_COS_TIME] != -1;
    _flags.usesRandom = _builtInUniforms[UNIFORM_RANDOM01] != -1;

    // glUniform calls write to the current program, so this one has to be in use before the
    // samplers are set.
    use();
    for (int unit = 0; unit < 4; ++unit) {
        // Relies on the four sampler enumerators being consecutive: KT_Texture2 is found at
        // UNIFORM_SAMPLER0 + 2 and reads from texture unit 2.
        const GLint location = _builtInUniforms[UNIFORM_SAMPLER0 + unit];
        if (location != -1) {
            setUniformLocationWith1i(location, unit);
        }
    }
    clearGLErrors();
}

void GLProgram::use()
{
    GL::useProgram(_program);
}

// Forgets the GL names without deleting them, unlike the destructor, so it suits names that no
// longer exist, as after a lost context. The recorded attributes and user uniforms are kept; a new
// link overwrites entries of the same name.
void GLProgram::reset()
{
    _vertShader = _fragShader = 0;
    _program = 0;
    std::memset(_builtInUniforms, 0, sizeof(_builtInUniforms));
    clearHashForUniforms();
}

// Null for a name that isn't active or starts with KT_. The pointer leads into this object's own
// table, so the caller must not free it. Arrays are found without their brackets.
Uniform* GLProgram::getUniform(const std::string& name)
{
    auto it = _userUniforms.find(name);
    return it == _userUniforms.end() ? nullptr : &it->second;
}

VertexAttrib* GLProgram::getVertexAttrib(const std::string& name)
{
    auto it = _vertexAttribs.find(name);
    return it == _vertexAttribs.end() ? nullptr : &it->second;
}

// Asks GL each time and takes a uniform's name, built-in ones included. An unknown name gives -1,
// which the setters ignore.
GLint GLProgram::getUniformLocation(const std::string& attributeName) const
{
    return glGetUniformLocation(_program, attributeName.c_str());
}

// Each entry owns a malloc block through a raw pointer, so the blocks are freed before the map is
// emptied.
void GLProgram::clearHashForUniforms()
{
    for (auto& entry : _hashForUniforms) {
        std::free(entry.second.bytes);
    }
    _hashForUniforms.clear();
}

// True when the value must be sent to GL, which also records it as the last one sent. False for a
// negative location or for bytes equal to the record. A true result must be followed by the upload
// with this program in use, or the record no longer matches what GL holds.
bool GLProgram::updateUniformLocation(GLint location, const GLvoid* data, size_t bytes)
{
    if (location < 0) {
        return false;
    }
    auto it = _hashForUniforms.find(location);
    if (it == _hashForUniforms.end()) {
        CachedValue value;
        value.bytes = static_cast<unsigned char*>(std::malloc(bytes));
        if (!value.bytes) {
            return true; // nothing to compare with next time, but the upload still goes out
        }
        std::memcpy(value.bytes, data, bytes);
        value.length = bytes;
        _hashForUniforms.emplace(location, value);
        return true;
    }
    CachedValue& cached = it->second;
    // A longer value than before can't have been sent in full, so it is uploaded without
    // comparing. Going from one mat4 to two, the block grows from 64 to 128 bytes.
    if (cached.length < bytes) {
        auto* grown = static_cast<unsigned char*>(std::realloc(cached.bytes, bytes));
        if (!grown) {
            return true;
        }
        cached.bytes = grown;
        cached.length = bytes;
        std::memcpy(cached.bytes, data, bytes);
        return true;
    }
    // Compares only the bytes given: after an upload of four vec4 (64 bytes), one vec4 is checked
    // against the first 16, and the rest of the record stays, as the later elements do in GL. The
    // test is bitwise, so 0.0f and -0.0f count as different.
    if (std::memcmp(cached.bytes, data, bytes) == 0) {
        return false;
    }
    std::memcpy(cached.bytes, data, bytes);
    return true;
}

// Like the other setters, works on the current program, so use must come first; a negative
// location does nothing.
void GLProgram::setUniformLocationWith1i(GLint location, GLint i1)
{
    if (updateUniformLocation(location, &i1, sizeof(i1))) {
        glUniform1i(location, i1);
    }
}

void GLProgram::setUniformLocationWith1f(GLint location, GLfloat f1)
{
    if (updateUniformLocation(location, &f1, sizeof(f1))) {
        glUniform1f(location, f1);
    }
}

void GLProgram::setUniformLocationWith2f(GLint location, GLfloat f1, GLfloat f2)
{
    // The arguments are gathered into an array just to give the comparison one run of bytes; GL
    // receives them separately.
    const GLfloat floats[2] = {f1, f2};
    if (updateUniformLocation(location, floats, sizeof(floats))) {
        glUniform2f(location, f1, f2);
    }
}

void GLProgram::setUniformLocationWith3f(GLint location, GLfloat f1, GLfloat f2, GLfloat f3)
{
    const GLfloat floats[3] = {f1, f2, f3};
    if (updateUniformLocation(location, floats, sizeof(floats))) {
        glUniform3f(location, f1, f2, f3);
    }
}

void GLProgram::setUniformLocationWith4f(GLint location, GLfloat f1, GLfloat f2, GLfloat f3, GLfloat f4)
{
    const GLfloat floats[4] = {f1, f2, f3, f4};
    if (updateUniformLocation(location, floats, sizeof(floats))) {
        glUniform4f(location, f1, f2, f3, f4);
    }
}

// In the fv setters numberOfArrays counts vectors, not floats: three vec2 passed to
// setUniformLocationWith2fv need 6 floats, 24 bytes. The pointer must cover that many, since both
// the comparison and GL read them.
void GLProgram::setUniformLocationWith1fv(GLint location, const GLfloat* floats, unsigned int numberOfArrays)
{
    if (updateUniformLocation(location, floats, sizeof(GLfloat) * numberOfArrays)) {
        glUniform1fv(location, static_cast<GLsizei>(numberOfArrays), floats);
    }
}

void GLProgram::setUniformLocationWith2fv(GLint location, const GLfloat* floats, unsigned int numberOfArrays)
{
    if (updateUniformLocation(location, floats, sizeof(GLfloat) * 2 * numberOfArrays)) {
        glUniform2fv(location, static_cast<GLsizei>(numberOfArrays), floats);
    }
}

void GLProgram::setUniformLocationWith3fv(GLint location, const GLfloat* floats, unsigned int numberOfArrays)
{
    if (updateUniformLocation(location, floats, sizeof(GLfloat) * 3 * numberOfArrays)) {
        glUniform3fv(location, static_cast<GLsizei>(numberOfArrays), floats);
    }
}

void GLProgram::setUniformLocationWith4fv(GLint location, const GLfloat* floats, unsigned int numberOfArrays)
{
    if (updateUniformLocation(location, floats, sizeof(GLfloat) * 4 * numberOfArrays)) {
        glUniform4fv(location, static_cast<GLsizei>(numberOfArrays), floats);
    }
}

void GLProgram::setUniformLocationWithMatrix3fv(GLint location, const GLfloat* matrixArray,
                                                unsigned int numberOfMatrices)
{
    if (updateUniformLocation(location, matrixArray, sizeof(GLfloat) * 9 * numberOfMatrices)) {
        // GL_FALSE because ES 2.0 doesn't accept a transpose here; the matrices must already be
        // stored column by column, 9 floats each.
        glUniformMatrix3fv(location, static_cast<GLsizei>(numberOfMatrices), GL_FALSE, matrixArray);
    }
}

void GLProgram::setUniformLocationWithMatrix4fv(GLint location, const GLfloat* matrixArray,
                                                unsigned int numberOfMatrices)
{
    if (updateUniformLocation(location, matrixArray, sizeof(GLfloat) * 16 * numberOfMatrices)) {
        glUniformMatrix4fv(location, static_cast<GLsizei>(numberOfMatrices), GL_FALSE, matrixArray);
    }
}

// Uses the top of the model-view stack, or the identity when no matrix stacks are hooked up.
void GLProgram::setUniformsForBuiltins()
{
    const MatrixStacks* stacks = hookedMatrixStacks();
    setUniformsForBuiltins(stacks ? stacks->get(MATRIX_STACK_TYPE::MATRIX_STACK_MODELVIEW) : Mat4::IDENTITY);
}

// Sends the built-in values this program uses. It needs updateUniforms to have run and the program
// to be in use, and neither is done here. Values unchanged since the last call cost a comparison
// but no GL call.
void GLProgram::setUniformsForBuiltins(const Mat4& modelView)
{
    const MatrixStacks* stacks = hookedMatrixStacks();
    const Mat4 projection = stacks ? stacks->get(MATRIX_STACK_TYPE::MATRIX_STACK_PROJECTION) : Mat4::IDENTITY;
    // At most four views are filled, however many projection stacks exist, and just one without
    // stacks. With two stacks, slots 2 and 3 stay as Mat4's constructor leaves them.
    const size_t views = stacks ? std::min<size_t>(stacks->getProjectionStackCount(), kMaxMultiViews) : 1;

    if (_flags.usesP) {
        setUniformLocationWithMatrix4fv(_builtInUniforms[UNIFORM_P_MATRIX], projection.m, 1);
    }
    if (_flags.usesMultiViewP) {
        Mat4 matrices[kMaxMultiViews];
        for (size_t i = 0; i < views; ++i) {
            matrices[i] = projectionTop(stacks, i);
        }
        // All four matrices go out in one upload starting at the first one's floats, which relies
        // on Mat4 holding nothing but its 16 floats.
        setUniformLocationWithMatrix4fv(_builtInUniforms[UNIFORM_MULTIVIEW_P_MATRIX], matrices[0].m, kMaxMultiViews);
    }
    if (_flags.usesMV) {
        setUniformLocationWithMatrix4fv(_builtInUniforms[UNIFORM_MV_MATRIX], modelView.m, 1);
    }
    if (_flags.usesMVP) {
        Mat4 mvp;
        Mat4::multiply(projection, modelView, &mvp);
        setUniformLocationWithMatrix4fv(_builtInUniforms[UNIFORM_MVP_MATRIX], mvp.m, 1);
    }
    if (_flags.usesMultiViewMVP) {
        Mat4 matrices[kMaxMultiViews];
        for (size_t i = 0; i < views; ++i) {
            Mat4::multiply(projectionTop(stacks, i), modelView, &matrices[i]);
        }
        setUniformLocationWithMatrix4fv(_builtInUniforms[UNIFORM_MULTIVIEW_MVP_MATRIX], matrices[0].m,
                                        kMaxMultiViews);
    }
    if (_flags.usesNormal) {
        // Normals need the inverse transpose so that they stay perpendicular to the surface under
        // uneven scaling: with a scale of (2, 1, 1) the x entry becomes 0.5. Elements 12 to 14 are
        // the translation, which must not move a direction.
        Mat4 normal = modelView;
        normal.m[12] = normal.m[13] = normal.m[14] = 0.0f;
        normal.inverse();
        normal.transpose();
        // Takes the upper 3x3 of the column-ordered 4x4, leaving out elements 3, 7 and 11 and the
        // whole last column.
        const GLfloat upperLeft[9] = {normal.m[0], normal.m[1], normal.m[2], normal.m[4], normal.m[5],
                                      normal.m[6], normal.m[8], normal.m[9], normal.m[10]};
        setUniformLocationWithMatrix3fv(_builtInUniforms[UNIFORM_NORMAL_MATRIX], upperLeft, 1);
    }
    // One flag covers three uniforms, so some of the locations below may be -1;
    // updateUniformLocation turns those calls into nothing.
    if (_flags.usesTime) {
        const RendererHooks& hooks = rendererHooks();
        const float frames = hooks.totalFrames ? static_cast<float>(hooks.totalFrames()) : 0.0f;
        const float interval = hooks.animationInterval ? hooks.animationInterval() : 1.0f / 60.0f;
        // Time counted in frames, not measured: 120 frames at 1/60 second give t = 2, and KT_Time
        // becomes (0.2, 2, 4, 8). Without a frame counter t stays 0.
        const float t = frames * interval;
        setUniformLocationWith4f(_builtInUniforms[UNIFORM_TIME], t / 10.0f, t, t * 2, t * 4);
        setUniformLocationWith4f(_builtInUniforms[UNIFORM_SIN_TIME], t / 8.0f, t / 4.0f, t / 2.0f, std::sin(t));
        setUniformLocationWith4f(_builtInUniforms[UNIFORM_COS_TIME], t / 8.0f, t / 4.0f, t / 2.0f, std::cos(t));
    }
    if (_flags.usesRandom) {
        // This is 1 / 2^31. Where RAND_MAX is 2147483647 the results run from 0 to 1, so
        // 1073741824 gives 0.5; the largest value rounds up as a float and gives exactly 1.
        constexpr float kScale = 1.0f / 2147483648.0f;
        const float x = static_cast<float>(std::rand()) * kScale;
        const float y = static_cast<float>(std::rand()) * kScale;
        const float z = static_cast<float>(std::rand()) * kScale;
        const float w = static_cast<float>(std::rand()) * kScale;
        setUniformLocationWith4f(_builtInUniforms[UNIFORM_RANDOM01], x, y, z, w);
    }
}

// After a successful link both shader numbers read 0, as link has given the shaders up by then.
std::string GLProgram::getDescription() const
{
    return StringUtils::format("<GLProgram = %08zX | Program = %i, VertexShader = %i, FragmentShader = %i>",
                               reinterpret_cast<size_t>(this), static_cast<int>(_program),
                               static_cast<int>(_vertShader), static_cast<int>(_fragShader));
}

} // namespace kite
