#pragma once

#include "foundation/Ref.h"
#include "foundation/math/Mat4.h"
#include "renderer/GLProgram.h"

#include <GLES2/gl2.h>

#include <cstdint>
#include <functional>
#include <string>
#include <unordered_map>
#include <vector>

namespace kite {

class GLProgramState;
class Node;
class Texture2D;

// The value one user uniform is set to before a draw.
class UniformValue {
public:
    enum class Type { VALUE = 0, POINTER = 1, CALLBACK_FN = 2 };
    using Callback = std::function<void(GLProgram*, Uniform*)>;

    UniformValue();
    UniformValue(Uniform* uniform, GLProgram* glprogram);
    UniformValue(const UniformValue& other);
    UniformValue& operator=(const UniformValue& other);
    ~UniformValue();

    // Through the program's upload filter, so an unchanged value costs no GL call.
    void apply();

    Uniform* getUniform() const { return _uniform; }
    void setUniform(Uniform* uniform) { _uniform = uniform; }
    Type getType() const { return _type; }

private:
    bool isSampler2D() const;
    void copyFrom(const UniformValue& other);
    void destroy();

    Uniform* _uniform = nullptr;
    GLProgram* _glprogram = nullptr;
    Type _type = Type::VALUE;

    union U {
        int intValue;
        float floatValue;
        float v2Value[2];
        float v3Value[3];
        float v4Value[4];
        float matrixValue[16];
        struct {
            GLuint textureId;
            GLuint textureUnit;
            Texture2D* texture;
        } tex;
        struct {
            const float* pointer;
            GLsizei size;
        } floatArray;
        Callback* callback;
    } _value;
};

// The pointer (or callback) one vertex attribute is set up with before a draw.
class VertexAttribValue {
public:
    using Callback = std::function<void(VertexAttrib*)>;

    VertexAttribValue();
    explicit VertexAttribValue(VertexAttrib* vertexAttrib);
    VertexAttribValue(const VertexAttribValue& other);
    VertexAttribValue& operator=(const VertexAttribValue& other);
    ~VertexAttribValue();

    // Nothing while disabled.
    void apply();
    // Enables the value with a pointer into the bound array buffer.
    void setPointer(GLint size, GLenum type, GLboolean normalized, GLsizei stride, GLvoid* pointer);

    VertexAttrib* getVertexAttrib() const { return _vertexAttrib; }
    void setVertexAttrib(VertexAttrib* vertexAttrib) { _vertexAttrib = vertexAttrib; }
    bool isEnabled() const { return _enabled; }

private:
    void copyFrom(const VertexAttribValue& other);

    VertexAttrib* _vertexAttrib = nullptr;
    bool _useCallback = false;
    bool _enabled = false;

    union U {
        struct {
            GLint size;
            GLenum type;
            GLboolean normalized;
            GLsizei stride;
            GLvoid* pointer;
        } pointer;
        Callback* callback;
    } _value;
};

// Resolves an auto-binding of a uniform when a node binds a program state; every resolver
// in existence is asked in turn until one handles it.
class GLProgramStateAutoBindingResolver {
public:
    GLProgramStateAutoBindingResolver();
    virtual ~GLProgramStateAutoBindingResolver();
    virtual bool resolveAutoBinding(GLProgramState* state, Node* node, const std::string& uniformName,
                                    const std::string& autoBinding) = 0;
};

// One program with the values of its user uniforms and vertex attributes. Nodes share the
// one state per program kept by GLProgramStateCache, so that they batch. Main (GL) thread only.
class GLProgramState : public Ref {
public:
    // The cached state of the program, made on first use.
    static GLProgramState* getOrCreateWithGLProgram(GLProgram* glprogram);
    // Null when the program cache holds no program under the name.
    static GLProgramState* getOrCreateWithGLProgramName(const std::string& glProgramName);
    // With a texture that has a separate alpha texture, the colour programs become their
    // alpha-texture variants.
    static GLProgramState* getOrCreateWithGLProgramName(const std::string& glProgramName, Texture2D* texture);

    GLProgramState();
    ~GLProgramState() override;

    // Retains the program and makes a value for each of its attributes and user uniforms.
    bool init(GLProgram* glprogram);

    // Program, attributes, uniforms.
    void apply(const Mat4& modelView);
    void applyGLProgram(const Mat4& modelView);
    void applyAttributes(bool applyAttribFlags = true);
    void applyUniforms();

    // Points the program's attribute of that name into the bound array buffer and enables it;
    // a name the program does not declare is ignored. The flags follow at the next apply.
    void setVertexAttribPointer(const std::string& name, GLint size, GLenum type, GLboolean normalized,
                                GLsizei stride, GLvoid* pointer);
    // As of the last apply.
    uint32_t getVertexAttribsFlags() const { return _vertexAttribsFlags; }
    // Counts the attribute pointers set, so that what was built from a layout can tell it changed.
    uint32_t getAttributeLayoutVersion() const { return _attributeLayoutVersion; }
    GLProgram* getGLProgram() const { return _glprogram; }
    // Resolves the auto-bindings for the node.
    void setNodeBinding(Node* node);
    Node* getNodeBinding() const { return _nodeBinding; }

    GLProgramState(const GLProgramState&) = delete;
    GLProgramState& operator=(const GLProgramState&) = delete;

private:
    void updateUniformsAndAttributes();
    void resetGLProgram();

    bool _uniformAttributeValueDirty = true;
    bool _attributesDirty = false;
    uint32_t _attributeLayoutVersion = 0;
    std::unordered_map<std::string, GLint> _uniformsByName;
    std::unordered_map<GLint, UniformValue> _uniforms;
    std::unordered_map<std::string, VertexAttribValue> _attributes;
    std::unordered_map<std::string, int> _boundTextureUnits;
    int _textureUnitIndex = 4;
    uint32_t _vertexAttribsFlags = 0;
    GLProgram* _glprogram = nullptr;
    Node* _nodeBinding = nullptr;
    std::unordered_map<std::string, std::string> _autoBindings;
};

} // namespace kite
