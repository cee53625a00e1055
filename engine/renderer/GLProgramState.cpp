/*
 * Keeps the values that a shader program's attributes and user uniforms should have, and sends
 * them to the GL before a draw. A state fills its maps from the program's tables at init; apply
 * then puts the program in use, sets the attribute pointers and uploads the uniforms, in that
 * order. Dirty flags put off the lookup of descriptors and the building of the attribute flags
 * until the next apply. The values hold raw pointers to the program's descriptors, so the state
 * retains the program while they exist. Auto-binding resolvers register themselves in a shared
 * list that setNodeBinding walks.
 */
#include "renderer/GLProgramState.h"

#include "renderer/GLProgramCache.h"
#include "renderer/GLProgramStateCache.h"
#include "renderer/GLStateCache.h"
#include "renderer/Texture2D.h"

#include <algorithm>
#include <cstring>

namespace kite {

namespace {

// The list is a function-local static, so it exists before the first resolver registers, even one
// built during static initialisation, and it is destroyed after such a resolver.
std::vector<GLProgramStateAutoBindingResolver*>& resolvers()
{
    static std::vector<GLProgramStateAutoBindingResolver*> all;
    return all;
}

} // namespace

// ---- UniformValue -----------------------------------------------------------------------------

UniformValue::UniformValue()
{
    std::memset(&_value, 0, sizeof(_value));
}

UniformValue::UniformValue(Uniform* uniform, GLProgram* glprogram) : _uniform(uniform), _glprogram(glprogram)
{
    // With every byte zero, a sampler starts with a null texture on unit 0, and a number that was
    // never set uploads as 0.
    std::memset(&_value, 0, sizeof(_value));
}

UniformValue::UniformValue(const UniformValue& other)
{
    std::memset(&_value, 0, sizeof(_value));
    copyFrom(other);
}

// Frees what this value owns before taking over the other's content. Self-assignment is skipped
// because destroy() would free the very callback that copyFrom() then has to read.
UniformValue& UniformValue::operator=(const UniformValue& other)
{
    if (this != &other) {
        destroy();
        copyFrom(other);
    }
    return *this;
}

UniformValue::~UniformValue()
{
    destroy();
}

bool UniformValue::isSampler2D() const
{
    return _uniform && _uniform->type == GL_SAMPLER_2D;
}

// Expects this value to own nothing, since the fields are overwritten without being freed. The
// union is copied whole first, then the owning cases are given their own callback or reference.
void UniformValue::copyFrom(const UniformValue& other)
{
    _uniform = other._uniform;
    _glprogram = other._glprogram;
    _type = other._type;
    _value = other._value;
    // An owned callback is copied, never shared, so each value frees its own.
    if (_type == Type::CALLBACK_FN && other._value.callback) {
        _value.callback = new Callback(*other._value.callback);
    } else if (isSampler2D()) {
        // Each value's destroy() releases one texture reference, so the copy has to take one of
        // its own.
        KITE_SAFE_RETAIN(_value.tex.texture);
    }
}

// Must run while _uniform still points at a live descriptor, because its GL type tells whether a
// texture reference is held. The pointers are nulled so that a second call frees nothing twice.
void UniformValue::destroy()
{
    if (_type == Type::CALLBACK_FN) {
        delete _value.callback;
        _value.callback = nullptr;
    } else if (isSampler2D()) {
        KITE_SAFE_RELEASE(_value.tex.texture);
        _value.tex.texture = nullptr;
    }
}

// The program has to be in use already, since uniform uploads go to the current program. A value
// whose uniform was not found is skipped.
void UniformValue::apply()
{
    if (!_uniform || !_glprogram) {
        return;
    }
    const GLint location = _uniform->location;
    if (_type == Type::CALLBACK_FN) {
        // Calling an empty std::function throws, so both the pointer and the function it points to
        // are checked.
        if (_value.callback && *_value.callback) {
            (*_value.callback)(_glprogram, _uniform);
        }
        return;
    }
    // Only the address of the array is kept, so the caller's floats are read here and must still
    // exist at each apply. Types other than float and its vectors upload nothing.
    if (_type == Type::POINTER) {
        const unsigned int count = static_cast<unsigned int>(_value.floatArray.size);
        switch (_uniform->type) {
        case GL_FLOAT:
            _glprogram->setUniformLocationWith1fv(location, _value.floatArray.pointer, count);
            break;
        case GL_FLOAT_VEC2:
            _glprogram->setUniformLocationWith2fv(location, _value.floatArray.pointer, count);
            break;
        case GL_FLOAT_VEC3:
            _glprogram->setUniformLocationWith3fv(location, _value.floatArray.pointer, count);
            break;
        case GL_FLOAT_VEC4:
            _glprogram->setUniformLocationWith4fv(location, _value.floatArray.pointer, count);
            break;
        default:
            break;
        }
        return;
    }
    switch (_uniform->type) {
    case GL_SAMPLER_2D:
        // A sampler uniform takes the unit's index, not a GL_TEXTURE enum: for unit 4 the uniform
        // becomes 4 and the texture is bound on GL_TEXTURE0 + 4.
        _glprogram->setUniformLocationWith1i(location, static_cast<GLint>(_value.tex.textureUnit));
        GL::bindTexture2DN(_value.tex.textureUnit, _value.tex.textureId);
        break;
    case GL_SAMPLER_CUBE:
        _glprogram->setUniformLocationWith1i(location, static_cast<GLint>(_value.tex.textureUnit));
        GL::bindTextureN(_value.tex.textureUnit, _value.tex.textureId, GL_TEXTURE_CUBE_MAP);
        break;
    case GL_INT:
        _glprogram->setUniformLocationWith1i(location, _value.intValue);
        break;
    case GL_FLOAT:
        _glprogram->setUniformLocationWith1f(location, _value.floatValue);
        break;
    case GL_FLOAT_VEC2:
        _glprogram->setUniformLocationWith2f(location, _value.v2Value[0], _value.v2Value[1]);
        break;
    case GL_FLOAT_VEC3:
        _glprogram->setUniformLocationWith3f(location, _value.v3Value[0], _value.v3Value[1], _value.v3Value[2]);
        break;
    case GL_FLOAT_VEC4:
        _glprogram->setUniformLocationWith4f(location, _value.v4Value[0], _value.v4Value[1], _value.v4Value[2],
                                             _value.v4Value[3]);
        break;
    case GL_FLOAT_MAT4:
        _glprogram->setUniformLocationWithMatrix4fv(location, _value.matrixValue, 1);
        break;
    default:
        break;
    }
}

// ---- VertexAttribValue ------------------------------------------------------------------------

VertexAttribValue::VertexAttribValue()
{
    std::memset(&_value, 0, sizeof(_value));
}

VertexAttribValue::VertexAttribValue(VertexAttrib* vertexAttrib) : _vertexAttrib(vertexAttrib)
{
    std::memset(&_value, 0, sizeof(_value));
}

VertexAttribValue::VertexAttribValue(const VertexAttribValue& other)
{
    std::memset(&_value, 0, sizeof(_value));
    copyFrom(other);
}

VertexAttribValue& VertexAttribValue::operator=(const VertexAttribValue& other)
{
    if (this != &other) {
        // A vertex pointer is not owned, so there is only a callback to free before the union is
        // overwritten.
        if (_useCallback) {
            delete _value.callback;
        }
        copyFrom(other);
    }
    return *this;
}

VertexAttribValue::~VertexAttribValue()
{
    if (_useCallback) {
        delete _value.callback;
    }
}

void VertexAttribValue::copyFrom(const VertexAttribValue& other)
{
    _vertexAttrib = other._vertexAttrib;
    _useCallback = other._useCallback;
    _enabled = other._enabled;
    _value = other._value;
    if (_useCallback && other._value.callback) {
        _value.callback = new Callback(*other._value.callback);
    }
}

void VertexAttribValue::apply()
{
    if (!_enabled || !_vertexAttrib) {
        return;
    }
    if (_useCallback) {
        if (_value.callback && *_value.callback) {
            (*_value.callback)(_vertexAttrib);
        }
        return;
    }
    // The GL ties the pointer to the array buffer bound at this moment, so the buffer must be
    // bound before apply. With size 2, GL_FLOAT, stride 20 and pointer 12, the attribute reads
    // bytes 12 to 19 of each 20-byte vertex.
    glVertexAttribPointer(_vertexAttrib->index, _value.pointer.size, _value.pointer.type, _value.pointer.normalized,
                          _value.pointer.stride, _value.pointer.pointer);
}

void VertexAttribValue::setPointer(GLint size, GLenum type, GLboolean normalized, GLsizei stride, GLvoid* pointer)
{
    // The callback shares the union with the pointer fields, so it must be freed before they
    // overwrite its address.
    if (_useCallback) {
        delete _value.callback;
        _useCallback = false;
    }
    _value.pointer.size = size;
    _value.pointer.type = type;
    _value.pointer.normalized = normalized;
    _value.pointer.stride = stride;
    _value.pointer.pointer = pointer;
    _enabled = true;
}

// ---- auto-binding resolvers -------------------------------------------------------------------

GLProgramStateAutoBindingResolver::GLProgramStateAutoBindingResolver()
{
    resolvers().push_back(this);
}

GLProgramStateAutoBindingResolver::~GLProgramStateAutoBindingResolver()
{
    auto& all = resolvers();
    all.erase(std::remove(all.begin(), all.end(), this), all.end());
}

// ---- GLProgramState ---------------------------------------------------------------------------

GLProgramState* GLProgramState::getOrCreateWithGLProgram(GLProgram* glprogram)
{
    return GLProgramStateCache::getInstance()->getGLProgramState(glprogram);
}

GLProgramState* GLProgramState::getOrCreateWithGLProgramName(const std::string& glProgramName)
{
    GLProgram* glprogram = GLProgramCache::getInstance()->getGLProgram(glProgramName);
    return glprogram ? getOrCreateWithGLProgram(glprogram) : nullptr;
}

GLProgramState* GLProgramState::getOrCreateWithGLProgramName(const std::string& glProgramName, Texture2D* texture)
{
    // A variant is looked up through the overload without a texture, so one that the program cache
    // lacks gives null, not the plain program. Names that have no variant fall through to the
    // ordinary lookup.
    if (texture && texture->getAlphaTextureName()) {
        if (glProgramName == GLProgram::SHADER_NAME_POSITION_TEXTURE_COLOR) {
            return getOrCreateWithGLProgramName(GLProgram::SHADER_NAME_ETC1AS_POSITION_TEXTURE_COLOR);
        }
        if (glProgramName == GLProgram::SHADER_NAME_POSITION_TEXTURE_COLOR_NO_MVP) {
            return getOrCreateWithGLProgramName(GLProgram::SHADER_NAME_ETC1AS_POSITION_TEXTURE_COLOR_NO_MVP);
        }
        if (glProgramName == GLProgram::SHADER_NAME_POSITION_GRAYSCALE) {
            return getOrCreateWithGLProgramName(GLProgram::SHADER_NAME_ETC1AS_POSITION_TEXTURE_GRAY_NO_MVP);
        }
    }
    return getOrCreateWithGLProgramName(glProgramName);
}

GLProgramState::GLProgramState() = default;

GLProgramState::~GLProgramState()
{
    // The values go before the program is released: destroying a uniform value reads its
    // descriptor, which belongs to the program.
    _uniforms.clear();
    _attributes.clear();
    KITE_SAFE_RELEASE(_glprogram);
}

bool GLProgramState::init(GLProgram* glprogram)
{
    // A refused null leaves _glprogram null, so the destructor has nothing to release.
    if (!glprogram) {
        return false;
    }
    _glprogram = glprogram;
    _glprogram->retain();
    resetGLProgram();
    return true;
}

// Starts over from the program's tables, dropping values set before. Uniform values are keyed by
// location, with a second map from name to location: a uniform at location 3 has its value in
// _uniforms[3], and its name maps to 3.
void GLProgramState::resetGLProgram()
{
    _uniforms.clear();
    _attributes.clear();
    _uniformsByName.clear();
    for (auto& attribute : _glprogram->getVertexAttribs()) {
        _attributes.emplace(attribute.first, VertexAttribValue(&attribute.second));
    }
    for (auto& uniform : _glprogram->getUserUniforms()) {
        _uniforms.emplace(uniform.second.location, UniformValue(&uniform.second, _glprogram));
        _uniformsByName[uniform.first] = uniform.second.location;
    }
}

void GLProgramState::updateUniformsAndAttributes()
{
    if (!_uniformAttributeValueDirty && !_attributesDirty) {
        return;
    }
    // This flag starts out true, so the first apply looks up every uniform by name. A new
    // attribute pointer sets only the other flag and skips this work.
    if (_uniformAttributeValueDirty) {
        for (const auto& entry : _uniformsByName) {
            auto it = _uniforms.find(entry.second);
            if (it != _uniforms.end()) {
                it->second.setUniform(_glprogram->getUniform(entry.first));
            }
        }
    }
    // Rebuilt from zero on each update: enabled attributes at indices 0 and 2 give 1 | 4 = 5.
    _vertexAttribsFlags = 0;
    for (auto& entry : _attributes) {
        VertexAttrib* attribute = _glprogram->getVertexAttrib(entry.first);
        // An attribute the program no longer finds becomes null, which keeps it out of the flags
        // and makes its apply() do nothing.
        entry.second.setVertexAttrib(attribute);
        if (attribute && entry.second.isEnabled()) {
            _vertexAttribsFlags |= 1u << (attribute->index % 32);
        }
    }
    _uniformAttributeValueDirty = false;
    _attributesDirty = false;
}

void GLProgramState::apply(const Mat4& modelView)
{
    // The program comes first because the uniform uploads at the end act on the program in use.
    applyGLProgram(modelView);
    applyAttributes(true);
    applyUniforms();
}

void GLProgramState::applyGLProgram(const Mat4& modelView)
{
    // The apply steps can also be called one by one, so each of them asks for the update; once the
    // flags are cleared it returns at once.
    updateUniformsAndAttributes();
    _glprogram->use();
    _glprogram->setUniformsForBuiltins(modelView);
}

void GLProgramState::applyAttributes(bool applyAttribFlags)
{
    updateUniformsAndAttributes();
    // With no attribute enabled, neither the arrays nor the pointers are touched, and the GL keeps
    // those of the previous draw.
    if (_vertexAttribsFlags) {
        if (applyAttribFlags) {
            // Enabling comes before the pointers because it also unbinds any vertex-array object;
            // in the other order the pointers would be recorded into the object still bound.
            // Callers that pass false manage the enabled arrays themselves.
            GL::enableVertexAttribs(_vertexAttribsFlags);
        }
        for (auto& entry : _attributes) {
            entry.second.apply();
        }
    }
}

void GLProgramState::setVertexAttribPointer(const std::string& name, GLint size, GLenum type, GLboolean normalized,
                                            GLsizei stride, GLvoid* pointer)
{
    auto it = _attributes.find(name);
    if (it == _attributes.end()) {
        return;
    }
    it->second.setPointer(size, type, normalized, stride, pointer);
    // Only the attribute flags change: the uniforms stay as resolved.
    _attributesDirty = true;
    // Counts every call for a known name, even one that sets the same pointer again.
    ++_attributeLayoutVersion;
}

void GLProgramState::applyUniforms()
{
    updateUniformsAndAttributes();
    for (auto& entry : _uniforms) {
        entry.second.apply();
    }
}

// The node is stored without a reference. For each binding the resolvers are asked in the order
// they registered, and the first to return true ends the search.
void GLProgramState::setNodeBinding(Node* node)
{
    _nodeBinding = node;
    for (const auto& binding : _autoBindings) {
        for (GLProgramStateAutoBindingResolver* resolver : resolvers()) {
            if (resolver->resolveAutoBinding(this, node, binding.first, binding.second)) {
                break;
            }
        }
    }
}

} // namespace kite
