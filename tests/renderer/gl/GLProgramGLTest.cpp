// Shader programs, their states and both caches on a real GL.

#include "GLCallCounter.h"
#include "RendererGLSupport.h"

#include "foundation/Log.h"
#include "renderer/GLProgram.h"
#include "renderer/GLProgramCache.h"
#include "renderer/GLProgramState.h"
#include "renderer/GLProgramStateCache.h"
#include "renderer/Texture2D.h"

#include <string>
#include <vector>

using namespace kite;
using namespace kite::gltest;

namespace {

// Runs each test on the base fixture's GL and takes down the two global caches afterwards, so no
// test finds programs or states left by another.
class GLProgramGLTest : public GLFixture {
protected:
    void TearDown() override
    {
        // States refer to programs, so their cache goes first. Both go before the base fixture's
        // own teardown, since they hold GL objects, and the log sink is reset so that later tests
        // do not write to the recorder.
        GLProgramStateCache::destroyInstance();
        GLProgramCache::destroyInstance();
        setLogConsoleSink(nullptr);
        GLFixture::TearDown();
    }

    // A program of the given stages, linked and ready; null when it fails.
    static GLProgram* build(const char* vert, const char* frag, const std::string& defines = std::string())
    {
        // The program goes into the autorelease pool at once, so the early return on failure does
        // not leak it and callers have nothing to release.
        auto* program = new GLProgram();
        program->autorelease();
        if (!program->initWithByteArrays(vert, frag, defines) || !program->link()) {
            return nullptr;
        }
        // Uniform locations are only known once a program is linked, so this must follow link();
        // getUniform() depends on what it records.
        program->updateUniforms();
        return program;
    }
};

// The strings have to match the cache's keys exactly, including the leading # of the ETC1 entries
// and the mixed _noMVP and _NoMV endings. An unknown key gives null, so a misspelt entry fails the
// test by name.
const char* const kKeys[] = {
    "ShaderPositionTextureColor", "ShaderPositionTextureColor_noMVP", "ShaderPositionTextureColorAlphaTest",
    "ShaderPositionTextureColorAlphaTest_NoMV", "ShaderPositionColor", "ShaderPositionColorTexAsPointsize",
    "ShaderPositionColor_noMVP", "ShaderPositionTexture", "ShaderPositionTexture_uColor",
    "ShaderPositionTextureA8Color", "ShaderPosition_uColor", "ShaderPositionLengthTextureColor",
    "ShaderLabelDFNormal", "ShaderLabelDFGlow", "ShaderUIGrayScale", "ShaderLabelNormal", "ShaderLabelOutline",
    "Shader3DPosition", "Shader3DPositionTexture", "Shader3DSkinPositionTexture", "Shader3DPositionNormal",
    "Shader3DPositionNormalTexture", "Shader3DSkinPositionNormalTexture", "Shader3DPositionBumpedNormalTexture",
    "Shader3DSkinPositionBumpedNormalTexture", "Shader3DParticleTexture", "Shader3DParticleColor",
    "Shader3DSkybox", "Shader3DTerrain", "ShaderCameraClear", "#ShaderETC1ASPositionTextureColor",
    "#ShaderETC1ASPositionTextureColor_noMVP", "#ShaderETC1ASPositionTextureGray",
    "#ShaderETC1ASPositionTextureGray_noMVP", "ShaderLayerRadialGradient", "ShaderPositionTexture_noMVP",
};

// This stage writes no varying and reads no uniform, so any uniform that is live in a program
// built from it comes from the fragment stage.
const char* const kPlainVert = "attribute vec4 a_position;\nvoid main() { gl_Position = a_position; }\n";

} // namespace

TEST_F(GLProgramGLTest, EveryBuiltInProgramCompilesAndLinksAndUnknownKeysAreNull)
{
    setLogConsoleSink(&recordLine);
    // The list of lines is shared between tests, so it is emptied before anything is counted.
    loggedLines().clear();
    GLProgramCache* cache = GLProgramCache::getInstance();
    ASSERT_NE(cache, nullptr);
    for (const char* key : kKeys) {
        GLProgram* program = cache->getGLProgram(key);
        ASSERT_NE(program, nullptr) << key;
        EXPECT_NE(program->getProgram(), 0u) << key;
        GLint linked = GL_FALSE;
        // Asks the GL itself for the link result instead of relying on what the program object
        // reports.
        glGetProgramiv(program->getProgram(), GL_LINK_STATUS, &linked);
        EXPECT_EQ(linked, GL_TRUE) << key;
    }
    // The message is evaluated only when the check fails, and then the list has at least one line,
    // so front() is never called on an empty list.
    EXPECT_TRUE(loggedLines().empty()) << loggedLines().front();
    // Looked up after the log check, so a line logged for the unknown key could not upset it.
    EXPECT_EQ(cache->getGLProgram("ShaderNoSuchThing"), nullptr);

    // The built-in attributes sit at their fixed locations.
    GLProgram* textured = cache->getGLProgram("ShaderPositionTextureColor");
    EXPECT_EQ(glGetAttribLocation(textured->getProgram(), "a_position"), 0);
    EXPECT_EQ(glGetAttribLocation(textured->getProgram(), "a_color"), 1);
    EXPECT_EQ(glGetAttribLocation(textured->getProgram(), "a_texCoord"), 2);
    // Samplers and matrices of the header are built-ins, never user uniforms.
    EXPECT_TRUE(textured->getUserUniforms().empty());
    // This shader uses the combined matrix but not the projection by itself. A uniform that no
    // stage uses is not active after linking, and its location is -1.
    EXPECT_NE(textured->getBuiltInUniformLocation(GLProgram::UNIFORM_MVP_MATRIX), -1);
    EXPECT_EQ(textured->getBuiltInUniformLocation(GLProgram::UNIFORM_P_MATRIX), -1);
    // A uniform that is not one of the built-ins is found by its name.
    EXPECT_NE(cache->getGLProgram("ShaderLabelOutline")->getUniform("u_effectType"), nullptr);
}

TEST_F(GLProgramGLTest, LitProgramsCarryTheLightDefinesAndBumpedOnesTheNormalMappingDefine)
{
    const std::string macros = GLProgramCache::getShaderMacrosForLight();
    // The text is compared exactly, blank lines included, since it is pasted into shader source.
    // Each kind of light has a maximum of 1 here.
    EXPECT_EQ(macros, "\n#define MAX_DIRECTIONAL_LIGHT_NUM 1 \n\n#define MAX_POINT_LIGHT_NUM 1 \n\n"
                      "#define MAX_SPOT_LIGHT_NUM 1 \n");
    GLProgramCache* cache = GLProgramCache::getInstance();
    const char* const lit[] = {"Shader3DPositionNormal", "Shader3DPositionBumpedNormalTexture"};
    for (const char* key : lit) {
        GLProgram* program = cache->getGLProgram(key);
        // The light colours only exist when the defines made it into the fragment stage.
        EXPECT_NE(program->getUniform("u_DirLightSourceColor"), nullptr) << key;
    }
    // The normal map sampler tells the two lit programs apart: it is live only in the bumped one.
    EXPECT_NE(cache->getGLProgram("Shader3DPositionBumpedNormalTexture")->getUniform("u_normalTex"), nullptr);
    EXPECT_EQ(cache->getGLProgram("Shader3DPositionNormal")->getUniform("u_normalTex"), nullptr);
}

TEST_F(GLProgramGLTest, AFailedCompileLogsTheDriversMessageAndAFailedLinkDeletesTheProgram)
{
    setLogConsoleSink(&recordLine);
    loggedLines().clear();
    GLProgram broken;
    // The fragment stage uses an undeclared name, so the failure already shows in
    // initWithByteArrays(), before any link.
    EXPECT_FALSE(broken.initWithByteArrays(kPlainVert, "void main() { gl_FragColor = undeclared; }\n"));
    // Exactly one line is expected, and the test stops otherwise because the next checks read
    // element 0.
    ASSERT_EQ(loggedLines().size(), 1u);
    EXPECT_NE(loggedLines()[0].find("Failed to compile fragment shader"), std::string::npos) << loggedLines()[0];
    EXPECT_NE(loggedLines()[0].find("undeclared"), std::string::npos) << "the driver's message names the fault";

    // The stages compile alone, but the varying the fragment stage reads is never written.
    GLProgram unlinkable;
    ASSERT_TRUE(unlinkable.initWithByteArrays(kPlainVert, "varying vec4 v_missing;\n"
                                                          "void main() { gl_FragColor = v_missing; }\n"));
    EXPECT_FALSE(unlinkable.link());
    // The handle is back to 0 after the failed link, so nothing can go on using the deleted GL
    // program.
    EXPECT_EQ(unlinkable.getProgram(), 0u);
}

TEST_F(GLProgramGLTest, DefinesBecomeDefineLinesAndArraysAreRecordedUnderTheirPlainName)
{
    // The array is read only when both macros are defined. With either one missing it would be
    // unused, the linker would drop it, and getUniform() below would return null. Reading element
    // 2, the last one, also keeps all three elements active.
    const char* frag = "uniform vec4 u_values[3];\n"
                       "void main() {\n"
                       "#if defined(FIRST) && defined(SECOND)\n"
                       "    gl_FragColor = u_values[2];\n"
                       "#endif\n"
                       "}\n";
    // Entries are separated by semicolons. The empty one between the two names must be skipped and
    // not turned into a define line without a name.
    GLProgram* program = build(kPlainVert, frag, "FIRST;;SECOND");
    ASSERT_NE(program, nullptr);
    // The GL reports an active array as u_values[0], so finding it under the plain name shows that
    // the subscript is stripped.
    Uniform* values = program->getUniform("u_values");
    ASSERT_NE(values, nullptr) << "the defines made the array live";
    EXPECT_EQ(values->size, 3);
    // A stage without any built-in still links; none of its header uniforms is live.
    for (int uniform = GLProgram::UNIFORM_P_MATRIX; uniform < GLProgram::UNIFORM_MAX; ++uniform) {
        EXPECT_EQ(program->getBuiltInUniformLocation(uniform), -1) << uniform;
    }
}

TEST_F(GLProgramGLTest, OnlyChangedUniformValuesReachTheGL)
{
    GLProgram* program = GLProgramCache::getInstance()->getGLProgram("ShaderPositionTextureColor");
    // The GL sets uniforms on the program in use, so this has to come before the setters.
    program->use();
    const GLint mvp = program->getBuiltInUniformLocation(GLProgram::UNIFORM_MVP_MATRIX);
    Mat4 matrix;
    Mat4::createTranslation(1, 2, 3, &matrix);

    // Counting starts after the set-up, so only the calls below are included.
    resetGLCalls();
    program->setUniformLocationWithMatrix4fv(mvp, matrix.m, 1);
    program->setUniformLocationWithMatrix4fv(mvp, matrix.m, 1);
    EXPECT_EQ(glCallCount("glUniformMatrix4fv"), 1);
    // The matrix is changed in place, at the same address. The upload can only be repeated if the
    // program kept a copy of the old values; comparing through a stored pointer would find no
    // difference.
    matrix.m[12] = 5;
    program->setUniformLocationWithMatrix4fv(mvp, matrix.m, 1);
    EXPECT_EQ(glCallCount("glUniformMatrix4fv"), 2);
    // A negative location is ignored by every setter.
    program->setUniformLocationWithMatrix4fv(-1, matrix.m, 1);
    EXPECT_EQ(glCallCount("glUniformMatrix4fv"), 2);

    // Set through the program state's built-ins with the projection of the matrix stacks.
    stacks.load(MATRIX_STACK_TYPE::MATRIX_STACK_PROJECTION, matrix);
    resetGLCalls();
    program->setUniformsForBuiltins(Mat4::IDENTITY);
    program->setUniformsForBuiltins(Mat4::IDENTITY);
    EXPECT_EQ(glCallCount("glUniformMatrix4fv"), 0) << "P x identity equals the value already uploaded";
    // Reads the value back from the GL, which shows that the skipped uploads left the right matrix
    // there: element 12 is the 5 set above.
    GLfloat uploaded[16] = {};
    glGetUniformfv(program->getProgram(), mvp, uploaded);
    EXPECT_FLOAT_EQ(uploaded[12], 5.0f);
}

TEST_F(GLProgramGLTest, AValueGrowingAtALocationUploadsAgain)
{
    const char* frag = "uniform vec2 u_pair;\nvoid main() { gl_FragColor = vec4(u_pair, 0.0, 1.0); }\n";
    GLProgram* program = build(kPlainVert, frag);
    ASSERT_NE(program, nullptr);
    program->use();
    const GLint location = program->getUniform("u_pair")->location;
    resetGLCalls();
    program->setUniformLocationWith1f(location, 0.0f); // 4 bytes cached (GL refuses the size mismatch)
    // The mismatched call leaves an error flag in the GL. Reading it clears it, so that it does
    // not turn up in a later check.
    glGetError();
    // All bytes are zero, so the first 4 match what is cached, but the value now has 8. The size
    // has to be part of the comparison, or this upload would be skipped.
    program->setUniformLocationWith2f(location, 0.0f, 0.0f);
    // Now 8 equal bytes are cached, so this repeat is filtered out and the count stays at 1.
    program->setUniformLocationWith2f(location, 0.0f, 0.0f);
    EXPECT_EQ(glCallCount("glUniform2f"), 1);
}

TEST_F(GLProgramGLTest, StatesAreSharedPerProgramAndAlphaTexturesPickTheirVariants)
{
    GLProgramState* first = GLProgramState::getOrCreateWithGLProgramName("ShaderPositionTextureColor");
    ASSERT_NE(first, nullptr);
    // The same pointer comes back for the same name, so a value set on a shared state is seen by
    // everyone who uses that program.
    EXPECT_EQ(GLProgramState::getOrCreateWithGLProgramName("ShaderPositionTextureColor"), first);
    EXPECT_EQ(GLProgramStateCache::getInstance()->getGLProgramState(first->getGLProgram()), first);
    EXPECT_EQ(GLProgramState::getOrCreateWithGLProgramName("ShaderNoSuchThing"), nullptr);

    Texture2D plain;
    // A texture without a separate alpha texture does not change the choice, so the shared state
    // is returned again.
    EXPECT_EQ(GLProgramState::getOrCreateWithGLProgramName("ShaderPositionTextureColor", &plain), first);
    // Attribute values start disabled, so applying a state touches no attribute array.
    resetGLCalls();
    first->apply(Mat4::IDENTITY);
    EXPECT_EQ(first->getVertexAttribsFlags(), 0u);
    // The two counts are added, so one check covers both switching attribute arrays on and
    // switching them off.
    EXPECT_EQ(glCallCount("glEnableVertexAttribArray") + glCallCount("glDisableVertexAttribArray"), 0);
}
