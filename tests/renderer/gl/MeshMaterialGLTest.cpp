#include "RendererGLSupport.h"

#include "renderer/GLExtensions.h"
#include "renderer/GLProgram.h"
#include "renderer/GLProgramState.h"
#include "renderer/Material.h"
#include "renderer/MeshCommand.h"
#include "renderer/MeshVertexData.h"
#include "renderer/Pass.h"
#include "renderer/Technique.h"
#include "renderer/VertexAttribBinding.h"
#include "renderer/VertexIndexBuffer.h"

#include <GLES2/gl2ext.h>

#include <cmath>
#include <cstddef>
#include <functional>
#include <ostream>
#include <string>

using namespace kite;
using namespace kite::gltest;

namespace {

// Position (3 floats) and colour (4 floats).
struct MeshVertex {
    float position[3];
    float color[4];
};

// The GPU as probed, or without shareable vertex-array objects.
void useGPU(bool vertexArrayObjects)
{
    Configuration::GPUInfo info = probeGPU();
    std::string extensions = info.extensions ? info.extensions : "";
    if (!vertexArrayObjects) {
        const std::string name = "GL_OES_vertex_array_object";
        for (size_t at = extensions.find(name); at != std::string::npos; at = extensions.find(name)) {
            extensions.erase(at, name.size());
        }
    }
    info.extensions = extensions.c_str();
    Configuration::getInstance()->gatherGPUInfo(info);
}

// The GL state a pass or the renderer touches: the bindings and the fixed-function switches.
struct GLState {
    GLint arrayBuffer = -1, elementBuffer = -1, vertexArray = -1;
    bool cullFace = false, depthTest = false, blend = false;
    GLboolean depthWrite = GL_FALSE;
    bool operator==(const GLState& o) const
    {
        return arrayBuffer == o.arrayBuffer && elementBuffer == o.elementBuffer && vertexArray == o.vertexArray
               && cullFace == o.cullFace && depthTest == o.depthTest && blend == o.blend && depthWrite == o.depthWrite;
    }
};

std::ostream& operator<<(std::ostream& out, const GLState& s)
{
    return out << "buffers " << s.arrayBuffer << "/" << s.elementBuffer << " vao " << s.vertexArray << " cull "
               << s.cullFace << " depth " << s.depthTest << "/" << int(s.depthWrite) << " blend " << s.blend;
}

GLState glState()
{
    GLState s;
    glGetIntegerv(GL_ARRAY_BUFFER_BINDING, &s.arrayBuffer);
    glGetIntegerv(GL_ELEMENT_ARRAY_BUFFER_BINDING, &s.elementBuffer);
    glGetIntegerv(GL_VERTEX_ARRAY_BINDING_OES, &s.vertexArray);
    s.cullFace = glIsEnabled(GL_CULL_FACE);
    s.depthTest = glIsEnabled(GL_DEPTH_TEST);
    s.blend = glIsEnabled(GL_BLEND);
    glGetBooleanv(GL_DEPTH_WRITEMASK, &s.depthWrite);
    return s;
}

class MeshMaterialGLTest : public PixelGLFixture {
protected:
    void TearDown() override
    {
        useGPU(true);
        PixelGLFixture::TearDown();
    }

    // Inside the triangle (8, 8), (56, 8), (8, 56), or more than a pixel from its edges.
    static bool inside(int x, int y) { return x >= 8 && y >= 8 && x + y + 1 <= 64; }
    static bool nearEdge(int x, int y)
    {
        const float cx = x + 0.5f;
        const float cy = y + 0.5f;
        return std::fabs(cx - 8) < 1.5f || std::fabs(cy - 8) < 1.5f || std::fabs(cx + cy - 64) < 2.0f;
    }

    // The frame holds the triangle in `colour` on black, away from its edges.
    static void expectTriangle(const Pixel& colour)
    {
        const std::vector<unsigned char> frame = readAll();
        int wrong = 0;
        for (int y = 0; y < H; ++y) {
            for (int x = 0; x < W; ++x) {
                if (nearEdge(x, y)) {
                    continue;
                }
                const unsigned char* p = &frame[(static_cast<size_t>(y) * W + x) * 4];
                const Pixel expected = inside(x, y) ? colour : Pixel{0, 0, 0, 255};
                if (!nearRgb(Pixel{p[0], p[1], p[2], p[3]}, expected, 2) && ++wrong <= 3) {
                    ADD_FAILURE() << "pixel (" << x << ", " << y << ") is (" << int(p[0]) << ", " << int(p[1]) << ", "
                                  << int(p[2]) << ")";
                }
            }
        }
        EXPECT_EQ(wrong, 0);
    }
};

} // namespace

// One pass of a one-technique material draws a green triangle through the renderer, with its
// attributes recorded in a vertex-array object or set one by one, batched or alone; after it
// the GL holds no buffer, object or state the pass changed.
TEST_F(MeshMaterialGLTest, APassDrawsTheMeshAndPutsTheStateBack)
{
    struct Row {
        const char* name;
        bool vertexArrayObjects;
        bool skipBatching;
    };
    const Row rows[] = {
        {"with a vertex-array object", true, false},
        {"attribute by attribute", false, false},
        {"alone, with a vertex-array object", true, true},
    };
    ASSERT_TRUE(Configuration::getInstance()->supportsVertexArrayObject()) << "Mesa offers OES_vertex_array_object";

    const MeshVertex vertices[] = {
        {{8, 8, 0}, {0, 1, 0, 1}},
        {{56, 8, 0}, {0, 1, 0, 1}},
        {{8, 56, 0}, {0, 1, 0, 1}},
    };
    const uint16_t indices[] = {0, 1, 2};
    const std::vector<MeshVertexAttrib> layout = {
        {GLProgram::VERTEX_ATTRIB_POSITION, 3, GL_FLOAT, 12},
        {GLProgram::VERTEX_ATTRIB_COLOR, 4, GL_FLOAT, 16},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        useGPU(row.vertexArrayObjects);
        glClearDepthf(1.0f);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        MeshVertexData* mesh = MeshVertexData::create(vertices, 3, layout, indices, 3);
        ASSERT_NE(mesh, nullptr);
        GLProgramState* state = GLProgramState::getOrCreateWithGLProgramName(GLProgram::SHADER_NAME_POSITION_COLOR);
        ASSERT_NE(state, nullptr);
        VertexAttribBinding* binding = VertexAttribBinding::create(mesh, state);
        ASSERT_NE(binding, nullptr);
        EXPECT_EQ(binding->getVAO() != 0, row.vertexArrayObjects);
        EXPECT_EQ(binding->getVertexAttribsFlags(),
                  (1u << GLProgram::VERTEX_ATTRIB_POSITION) | (1u << GLProgram::VERTEX_ATTRIB_COLOR));

        Material* material = Material::create("flat");
        Technique* technique = Technique::create(material, "only");
        Pass* pass = Pass::createWithGLProgramState(technique, state);
        pass->setVertexAttribBinding(binding);
        RenderState::StateBlock* block = RenderState::StateBlock::create();
        block->setCullFace(true);
        block->setDepthWrite(true);
        block->setBlend(true);
        block->setBlendSrc(GL_SRC_ALPHA);
        block->setBlendDst(GL_ONE_MINUS_SRC_ALPHA);
        pass->setStateBlock(block);
        ASSERT_EQ(material->getTechnique(), technique);
        ASSERT_EQ(technique->getPassCount(), 1);

        const GLState before = glState();
        MeshCommand command;
        command.init(0, material, mesh->getVertexBuffer()->getVBO(), mesh->getIndexBuffer()->getVBO(), GL_TRIANGLES,
                     GL_UNSIGNED_SHORT, 3, Mat4::IDENTITY, 0);
        command.setSkipBatching(row.skipBatching);
        renderer->clearDrawStats();
        renderer->addCommand(&command);
        renderer->render();
        EXPECT_EQ(renderer->getDrawnBatches(), 1u);

        expectTriangle(Pixel{0, 255, 0, 255});

        EXPECT_EQ(glState(), before) << "after: " << glState() << ", before: " << before;
        PoolManager::getInstance()->getCurrentPool()->clear();
    }
}

namespace {

// A position, then a red and a green colour: one buffer that two layouts read differently.
struct TwoColourVertex {
    float position[3];
    float red[4];
    float green[4];
};

// Stands for the mesh node a material is drawn for.
class ProgramStateTarget : public RenderState::Target {
public:
    explicit ProgramStateTarget(GLProgramState* state) : _state(state) {}
    GLProgramState* getGLProgramState() const override { return _state; }

private:
    GLProgramState* _state;
};

// A program state of its own over the position-colour program, taking the colour at the offset.
GLProgramState* stateReadingColourAt(size_t colourOffset)
{
    GLProgram* program = GLProgramCache::getInstance()->getGLProgram(GLProgram::SHADER_NAME_POSITION_COLOR);
    auto* state = new GLProgramState();
    EXPECT_TRUE(state->init(program));
    state->autorelease();
    const GLsizei stride = sizeof(TwoColourVertex);
    state->setVertexAttribPointer(GLProgram::ATTRIBUTE_NAME_POSITION, 3, GL_FLOAT, GL_FALSE, stride, nullptr);
    state->setVertexAttribPointer(GLProgram::ATTRIBUTE_NAME_COLOR, 4, GL_FLOAT, GL_FALSE, stride,
                                  reinterpret_cast<GLvoid*>(colourOffset));
    return state;
}

} // namespace

// One mesh command over one pair of buffers, drawn again and again: each program state draws
// with its own attribute layout, the first one too, and a material whose pass has no program
// state draws with its target's.
TEST_F(MeshMaterialGLTest, ACommandDrawsWithTheLayoutOfItsProgramStateOrOfItsPassesTarget)
{
    ASSERT_TRUE(Configuration::getInstance()->supportsVertexArrayObject());
    const TwoColourVertex vertices[] = {
        {{8, 8, 0}, {1, 0, 0, 1}, {0, 1, 0, 1}},
        {{56, 8, 0}, {1, 0, 0, 1}, {0, 1, 0, 1}},
        {{8, 56, 0}, {1, 0, 0, 1}, {0, 1, 0, 1}},
    };
    const uint16_t indices[] = {0, 1, 2};
    // The green colour is a kind the program does not declare, so a binding skips it.
    MeshVertexData* mesh = MeshVertexData::create(vertices, 3,
                                                  {{GLProgram::VERTEX_ATTRIB_POSITION, 3, GL_FLOAT, 12},
                                                   {GLProgram::VERTEX_ATTRIB_COLOR, 4, GL_FLOAT, 16},
                                                   {GLProgram::VERTEX_ATTRIB_TEX_COORD1, 4, GL_FLOAT, 16}},
                                                  indices, 3);
    ASSERT_NE(mesh, nullptr);
    GLProgramState* red = stateReadingColourAt(offsetof(TwoColourVertex, red));
    GLProgramState* green = stateReadingColourAt(offsetof(TwoColourVertex, green));

    ProgramStateTarget target(red);
    Material* material = Material::create("the target's");
    material->setTarget(&target);
    Pass* pass = Pass::create(Technique::create(material));
    pass->setVertexAttribBinding(VertexAttribBinding::create(mesh, red));
    ASSERT_EQ(pass->getGLProgramState(), nullptr);

    struct Row {
        const char* name;
        GLProgramState* state; // null: the material
        Pixel colour;
    };
    const Row rows[] = {
        {"a first program state", red, {255, 0, 0, 255}},
        {"a second one of another layout over the same buffers", green, {0, 255, 0, 255}},
        {"a pass without a program state", nullptr, {255, 0, 0, 255}},
    };
    const GLuint vbo = mesh->getVertexBuffer()->getVBO();
    const GLuint ibo = mesh->getIndexBuffer()->getVBO();
    MeshCommand command;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        glClearDepthf(1.0f);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        // No program left in use from the row before can stand in for the one the draw binds.
        GL::useProgram(0);
        if (row.state) {
            command.init(0, 0, row.state, nullptr, vbo, ibo, GL_TRIANGLES, GL_UNSIGNED_SHORT, 3, Mat4::IDENTITY, 0);
        } else {
            command.init(0, material, vbo, ibo, GL_TRIANGLES, GL_UNSIGNED_SHORT, 3, Mat4::IDENTITY, 0);
        }
        renderer->addCommand(&command);
        renderer->render();
        expectTriangle(row.colour);
    }

    // The same program state pointed at the other colour after the command's vertex-array
    // object was made from it.
    for (const size_t colourOffset : {offsetof(TwoColourVertex, red), offsetof(TwoColourVertex, green)}) {
        SCOPED_TRACE(colourOffset);
        red->setVertexAttribPointer(GLProgram::ATTRIBUTE_NAME_COLOR, 4, GL_FLOAT, GL_FALSE, sizeof(TwoColourVertex),
                                    reinterpret_cast<GLvoid*>(colourOffset));
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        command.init(0, 0, red, nullptr, vbo, ibo, GL_TRIANGLES, GL_UNSIGNED_SHORT, 3, Mat4::IDENTITY, 0);
        renderer->addCommand(&command);
        renderer->render();
        expectTriangle(colourOffset == offsetof(TwoColourVertex, red) ? Pixel{255, 0, 0, 255} : Pixel{0, 255, 0, 255});
    }
}

// The vertex-array half of the state cache, step by step on one context. Binds made behind
// the cache show what it believes it has bound.
TEST_F(MeshMaterialGLTest, TheStateCacheBindsVertexArrayObjectsOnlyWhereSupportedAndNeeded)
{
    const GL::Extensions& gl = GL::extensions();
    ASSERT_NE(gl.genVertexArrays, nullptr);
    GLuint names[2] = {0, 0};
    gl.genVertexArrays(2, names);
    const GLuint a = names[0];
    const GLuint b = names[1];
    // Whatever earlier tests left on the GL's own object goes.
    gl.bindVertexArray(0);
    glDisableVertexAttribArray(0);
    glDisableVertexAttribArray(1);
    const auto enabledArrays = [] {
        int mask = 0;
        for (GLuint i = 0; i < 2; ++i) {
            GLint on = 0;
            glGetVertexAttribiv(i, GL_VERTEX_ATTRIB_ARRAY_ENABLED, &on);
            mask |= on ? 1 << i : 0;
        }
        return mask;
    };
    struct Step {
        const char* name;
        bool supported;
        std::function<void()> act;
        GLuint bound;
        int arrays; // of the object bound after the step, -1 unchecked
    };
    const Step steps[] = {
        {"a bind reaches the GL", true, [&] { GL::bindVAO(a); }, a, -1},
        {"without support another name makes no call", false, [&] { GL::bindVAO(b); }, a, -1},
        {"nor does 0", false, [&] { GL::bindVAO(0); }, a, -1},
        {"and the cached name stays", true, [&] { gl.bindVertexArray(b); GL::bindVAO(a); }, b, -1},
        {"enabling arrays unbinds the object even with the flags unchanged", true,
         [&] { GL::bindVAO(a); GL::enableVertexAttribs(0); }, 0, 0},
        {"after invalidation the cache holds 0", true,
         [&] { GL::bindVAO(a); GL::invalidateStateCache(); GL::bindVAO(0); }, a, -1},
        {"so any other name reaches the GL", true, [&] { GL::bindVAO(b); }, b, -1},
        {"and it holds no arrays: those it had on are not switched off", true,
         [&] {
             GL::enableVertexAttribs(0x3);
             GL::invalidateStateCache();
             GL::enableVertexAttribs(0x1);
         },
         0, 0x3},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        useGPU(step.supported);
        step.act();
        GLint bound = -1;
        glGetIntegerv(GL_VERTEX_ARRAY_BINDING_OES, &bound);
        EXPECT_EQ(bound, static_cast<GLint>(step.bound));
        if (step.arrays >= 0) {
            EXPECT_EQ(enabledArrays(), step.arrays);
        }
    }
    useGPU(true);
    GL::bindVAO(0);
    glDisableVertexAttribArray(0);
    glDisableVertexAttribArray(1);
    GL::invalidateStateCache();
    gl.deleteVertexArrays(2, names);
}
