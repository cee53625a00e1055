#pragma once

#include "foundation/Ref.h"
#include "foundation/math/Mat4.h"

#include <GLES2/gl2.h>

#include <string>
#include <unordered_map>

namespace kite {

// A uniform the program declares beyond the built-ins.
struct Uniform {
    GLint location;
    GLint size;
    GLenum type;
    std::string name;
};

// An active vertex attribute with its location.
struct VertexAttrib {
    GLuint index;
    GLint size;
    GLenum type;
    std::string name;
};

// One linked shader program. Every stage starts with the same header of built-in "KT_"
// uniforms; the built-in attributes sit at fixed locations; uniform uploads whose bytes have
// not changed since the last upload never reach the GL. Main (GL) thread only.
class GLProgram : public Ref {
public:
    enum {
        VERTEX_ATTRIB_POSITION = 0,
        VERTEX_ATTRIB_COLOR,
        VERTEX_ATTRIB_TEX_COORD,
        VERTEX_ATTRIB_TEX_COORD1,
        VERTEX_ATTRIB_TEX_COORD2,
        VERTEX_ATTRIB_TEX_COORD3,
        VERTEX_ATTRIB_NORMAL,
        VERTEX_ATTRIB_BLEND_WEIGHT,
        VERTEX_ATTRIB_BLEND_INDEX,
        VERTEX_ATTRIB_TANGENT,
        VERTEX_ATTRIB_BINORMAL,
        VERTEX_ATTRIB_MAX,
    };

    enum {
        UNIFORM_AMBIENT_COLOR = 0,
        UNIFORM_P_MATRIX,
        UNIFORM_MULTIVIEW_P_MATRIX,
        UNIFORM_MV_MATRIX,
        UNIFORM_MVP_MATRIX,
        UNIFORM_MULTIVIEW_MVP_MATRIX,
        UNIFORM_NORMAL_MATRIX,
        UNIFORM_TIME,
        UNIFORM_SIN_TIME,
        UNIFORM_COS_TIME,
        UNIFORM_RANDOM01,
        UNIFORM_SAMPLER0,
        UNIFORM_SAMPLER1,
        UNIFORM_SAMPLER2,
        UNIFORM_SAMPLER3,
        UNIFORM_MAX,
    };

    static const char* const SHADER_NAME_ETC1AS_POSITION_TEXTURE_COLOR;
    static const char* const SHADER_NAME_ETC1AS_POSITION_TEXTURE_COLOR_NO_MVP;
    static const char* const SHADER_NAME_ETC1AS_POSITION_TEXTURE_GRAY;
    static const char* const SHADER_NAME_ETC1AS_POSITION_TEXTURE_GRAY_NO_MVP;
    static const char* const SHADER_NAME_POSITION_TEXTURE_COLOR;
    static const char* const SHADER_NAME_POSITION_TEXTURE_COLOR_NO_MVP;
    static const char* const SHADER_NAME_POSITION_TEXTURE_ALPHA_TEST;
    static const char* const SHADER_NAME_POSITION_TEXTURE_ALPHA_TEST_NO_MV;
    static const char* const SHADER_NAME_POSITION_COLOR;
    static const char* const SHADER_NAME_POSITION_COLOR_TEXASPOINTSIZE;
    static const char* const SHADER_NAME_POSITION_COLOR_NO_MVP;
    static const char* const SHADER_NAME_POSITION_TEXTURE;
    // The sprite program without its colour: for batches whose every vertex is opaque white.
    static const char* const SHADER_NAME_POSITION_TEXTURE_NO_MVP;
    static const char* const SHADER_NAME_POSITION_TEXTURE_U_COLOR;
    static const char* const SHADER_NAME_POSITION_TEXTURE_A8_COLOR;
    static const char* const SHADER_NAME_POSITION_U_COLOR;
    static const char* const SHADER_NAME_POSITION_LENGTH_TEXTURE_COLOR;
    static const char* const SHADER_NAME_POSITION_GRAYSCALE;
    static const char* const SHADER_NAME_LABEL_DISTANCEFIELD_NORMAL;
    static const char* const SHADER_NAME_LABEL_DISTANCEFIELD_GLOW;
    static const char* const SHADER_NAME_LABEL_NORMAL;
    static const char* const SHADER_NAME_LABEL_OUTLINE;
    static const char* const SHADER_3D_POSITION;
    static const char* const SHADER_3D_POSITION_TEXTURE;
    static const char* const SHADER_3D_SKINPOSITION_TEXTURE;
    static const char* const SHADER_3D_POSITION_NORMAL;
    static const char* const SHADER_3D_POSITION_NORMAL_TEXTURE;
    static const char* const SHADER_3D_SKINPOSITION_NORMAL_TEXTURE;
    static const char* const SHADER_3D_POSITION_BUMPEDNORMAL_TEXTURE;
    static const char* const SHADER_3D_SKINPOSITION_BUMPEDNORMAL_TEXTURE;
    static const char* const SHADER_3D_PARTICLE_COLOR;
    static const char* const SHADER_3D_PARTICLE_TEXTURE;
    static const char* const SHADER_3D_SKYBOX;
    static const char* const SHADER_3D_TERRAIN;
    static const char* const SHADER_CAMERA_CLEAR;
    static const char* const SHADER_LAYER_RADIAL_GRADIENT;

    static const char* const UNIFORM_NAME_AMBIENT_COLOR;
    static const char* const UNIFORM_NAME_P_MATRIX;
    static const char* const UNIFORM_NAME_MULTIVIEW_P_MATRIX;
    static const char* const UNIFORM_NAME_MV_MATRIX;
    static const char* const UNIFORM_NAME_MVP_MATRIX;
    static const char* const UNIFORM_NAME_MULTIVIEW_MVP_MATRIX;
    static const char* const UNIFORM_NAME_NORMAL_MATRIX;
    static const char* const UNIFORM_NAME_TIME;
    static const char* const UNIFORM_NAME_SIN_TIME;
    static const char* const UNIFORM_NAME_COS_TIME;
    static const char* const UNIFORM_NAME_RANDOM01;
    static const char* const UNIFORM_NAME_SAMPLER0;
    static const char* const UNIFORM_NAME_SAMPLER1;
    static const char* const UNIFORM_NAME_SAMPLER2;
    static const char* const UNIFORM_NAME_SAMPLER3;
    static const char* const UNIFORM_NAME_ALPHA_TEST_VALUE;

    static const char* const ATTRIBUTE_NAME_POSITION;
    static const char* const ATTRIBUTE_NAME_COLOR;
    static const char* const ATTRIBUTE_NAME_TEX_COORD;
    static const char* const ATTRIBUTE_NAME_TEX_COORD1;
    static const char* const ATTRIBUTE_NAME_TEX_COORD2;
    static const char* const ATTRIBUTE_NAME_TEX_COORD3;
    static const char* const ATTRIBUTE_NAME_NORMAL;
    static const char* const ATTRIBUTE_NAME_BLEND_WEIGHT;
    static const char* const ATTRIBUTE_NAME_BLEND_INDEX;
    static const char* const ATTRIBUTE_NAME_TANGENT;
    static const char* const ATTRIBUTE_NAME_BINORMAL;

    // The text put between the precision lines and every shader source.
    static const char* const BUILTIN_UNIFORM_HEADER;

    GLProgram();
    ~GLProgram() override;

    // Creates the program object and compiles and attaches each stage that has a source (a
    // null source skips the stage). The headers text replaces the default precision lines when
    // not empty; the defines text is a list of defines separated by ";". False when a present
    // stage fails to compile (logged with the driver's message).
    bool initWithByteArrays(const char* vShaderByteArray, const char* fShaderByteArray);
    bool initWithByteArrays(const char* vShaderByteArray, const char* fShaderByteArray,
                            const std::string& compileTimeDefines);
    bool initWithByteArrays(const char* vShaderByteArray, const char* fShaderByteArray,
                            const std::string& compileTimeHeaders, const std::string& compileTimeDefines);
    bool initWithSources(const char* vShaderByteArray, const char* fShaderByteArray)
    {
        return initWithByteArrays(vShaderByteArray, fShaderByteArray);
    }

    void bindAttribLocation(const std::string& attributeName, GLuint index) const;
    // Binds the built-in attributes first; on failure the program object is deleted (logged).
    bool link();
    // Looks up the built-in uniforms and points the samplers at units 0 to 3.
    void updateUniforms();
    void use();
    // Forgets the GL names and the uploaded-value cache without deleting the GL objects.
    void reset();

    Uniform* getUniform(const std::string& name);
    VertexAttrib* getVertexAttrib(const std::string& name);
    GLint getUniformLocation(const std::string& attributeName) const;
    GLuint getProgram() const { return _program; }
    GLint getBuiltInUniformLocation(int uniform) const { return _builtInUniforms[uniform]; }
    std::unordered_map<std::string, Uniform>& getUserUniforms() { return _userUniforms; }
    std::unordered_map<std::string, VertexAttrib>& getVertexAttribs() { return _vertexAttribs; }

    // Each reaches the GL only when the bytes differ from the last upload at the location;
    // a negative location is ignored. The program must be current.
    void setUniformLocationWith1i(GLint location, GLint i1);
    void setUniformLocationWith1f(GLint location, GLfloat f1);
    void setUniformLocationWith2f(GLint location, GLfloat f1, GLfloat f2);
    void setUniformLocationWith3f(GLint location, GLfloat f1, GLfloat f2, GLfloat f3);
    void setUniformLocationWith4f(GLint location, GLfloat f1, GLfloat f2, GLfloat f3, GLfloat f4);
    void setUniformLocationWith1fv(GLint location, const GLfloat* floats, unsigned int numberOfArrays);
    void setUniformLocationWith2fv(GLint location, const GLfloat* floats, unsigned int numberOfArrays);
    void setUniformLocationWith3fv(GLint location, const GLfloat* floats, unsigned int numberOfArrays);
    void setUniformLocationWith4fv(GLint location, const GLfloat* floats, unsigned int numberOfArrays);
    void setUniformLocationWithMatrix3fv(GLint location, const GLfloat* matrixArray, unsigned int numberOfMatrices);
    void setUniformLocationWithMatrix4fv(GLint location, const GLfloat* matrixArray, unsigned int numberOfMatrices);

    // The built-in matrices, time and random values the program declares, from the model-view
    // matrix and the director's projection stacks.
    void setUniformsForBuiltins(const Mat4& modelView);
    // With the top of the director's model-view stack.
    void setUniformsForBuiltins();

    virtual std::string getDescription() const;

    GLProgram(const GLProgram&) = delete;
    GLProgram& operator=(const GLProgram&) = delete;

private:
    struct CachedValue {
        unsigned char* bytes = nullptr;
        size_t length = 0;
    };

    bool compileShader(GLuint* shader, GLenum type, const GLchar* source, const std::string& headers,
                       const std::string& convertedDefines);
    // Whether the value differs from the last one uploaded at the location (and records it).
    bool updateUniformLocation(GLint location, const GLvoid* data, size_t bytes);
    void parseVertexAttribs();
    void parseUniforms();
    void clearHashForUniforms();

    GLuint _program = 0;
    GLuint _vertShader = 0;
    GLuint _fragShader = 0;
    GLint _builtInUniforms[UNIFORM_MAX] = {};
    std::unordered_map<std::string, Uniform> _userUniforms;
    std::unordered_map<std::string, VertexAttrib> _vertexAttribs;
    std::unordered_map<GLint, CachedValue> _hashForUniforms;

    struct Flags {
        unsigned int usesTime : 1;
        unsigned int usesNormal : 1;
        unsigned int usesMVP : 1;
        unsigned int usesMultiViewMVP : 1;
        unsigned int usesMV : 1;
        unsigned int usesP : 1;
        unsigned int usesMultiViewP : 1;
        unsigned int usesRandom : 1;
    } _flags = {};
};

} // namespace kite
