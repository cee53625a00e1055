/*
 * Checks the configuration singleton before and after graphics information is handed to it. Before
 * the probe it holds build entries and cautious defaults; gatherGPUInfo() then sets the flags
 * behind the supports calls and stores entries under "gl." keys. The two can differ, since a
 * feature may be recorded as present in an entry while the supports call still answers false. A
 * made-up GPUInfo takes the place of a real driver, so no graphics context is needed.
 */
#include "foundation/Configuration.h"

#include <gtest/gtest.h>

#include <string>

using namespace kite;

namespace {

class ConfigurationTest : public ::testing::Test {
protected:
    // The instance is shared by the whole process. Without this, flags from one test's probe would
    // still be set when the next test checks the defaults.
    void TearDown() override { Configuration::destroyInstance(); }
};

Configuration::GPUInfo probe(const char* extensions)
{
    // Fixed values apart from the extension string, which may be null to stand for a driver that
    // reports none.
    Configuration::GPUInfo info;
    info.vendor = "Mesa";
    info.renderer = "llvmpipe";
    info.version = "OpenGL ES 3.2 Mesa";
    info.extensions = extensions;
    info.maxTextureSize = 8192;
    info.maxTextureUnits = 32;
    info.maxSamplesAllowed = 4;
    return info;
}

} // namespace

TEST_F(ConfigurationTest, DefaultsBeforeTheProbe)
{
    Configuration* config = Configuration::getInstance();
    ASSERT_NE(config, nullptr);
    EXPECT_EQ(Configuration::getInstance(), config);
    EXPECT_STREQ(kiteVersion(), "kite-1.0.0");
    EXPECT_EQ(config->getValue("kite.version").asString(), "kite-1.0.0");
    // The key exists, so the fallback passed here must be ignored. The fps key below does not, so
    // there the fallback comes back.
    EXPECT_EQ(config->getValue("kite.build_type", Value("DEBUG")).asString(), "RELEASE");
    EXPECT_FALSE(config->getValue("kite.compiled_with_profiler").asBool());
    EXPECT_TRUE(config->getValue("kite.compiled_with_gl_state_cache").asBool());
    EXPECT_EQ(config->getValue("kite.fps", Value(60)).asInt(), 60);
    // A missing key without a fallback gives a null value.
    EXPECT_TRUE(config->getValue("gl.vendor").isNull());

    EXPECT_EQ(config->getMaxTextureSize(), 0);
    EXPECT_FALSE(config->supportsNPOT());
    EXPECT_FALSE(config->supportsPVRTC());
    EXPECT_FALSE(config->supportsATITC());
    EXPECT_FALSE(config->supportsBGRA8888());
    EXPECT_FALSE(config->supportsVertexArrayObject());
    // Unlike the flags above, this one does not wait for a probe.
    EXPECT_TRUE(config->supportsMapBuffer());
    EXPECT_EQ(config->getMaxDirectionalLightNum(), 1);
    EXPECT_EQ(config->getMaxPointLightNum(), 1);
    EXPECT_EQ(config->getMaxSpotLightNum(), 1);
}

TEST_F(ConfigurationTest, ProbeRecordsFlagsAndEntries)
{
    Configuration* config = Configuration::getInstance();
    // The two literals join into one list separated by spaces; the space that ends the first keeps
    // the names apart.
    config->gatherGPUInfo(probe("GL_OES_vertex_array_object GL_OES_compressed_ETC1_RGB8_texture "
                                "GL_EXT_texture_compression_s3tc GL_IMG_texture_compression_pvrtc_extended"));
    EXPECT_TRUE(config->supportsVertexArrayObject());
    EXPECT_TRUE(config->getValue("gl.supports_vertex_array_object").asBool());
    // Recorded, but this platform never hands ETC1 or S3TC to GL.
    EXPECT_TRUE(config->getValue("gl.supports_ETC1").asBool());
    EXPECT_TRUE(config->getValue("gl.supports_S3TC").asBool());
    EXPECT_FALSE(config->supportsETC());
    EXPECT_FALSE(config->supportsS3TC());
    // A plain substring search: the longer name counts.
    EXPECT_TRUE(config->supportsPVRTC());
    EXPECT_FALSE(config->supportsATITC());
    EXPECT_FALSE(config->getValue("gl.supports_OES_depth24").asBool());
    // No extension in the list speaks of this, so the probe itself turns it on. That is why it is
    // still true after the probe without extensions below.
    EXPECT_TRUE(config->supportsNPOT());
    EXPECT_TRUE(config->getValue("gl.supports_NPOT").asBool());
    EXPECT_EQ(config->getMaxTextureSize(), 8192);
    EXPECT_EQ(config->getValue("gl.max_texture_size").asInt(), 8192);
    EXPECT_EQ(config->getValue("gl.max_texture_units").asInt(), 32);
    EXPECT_EQ(config->getValue("gl.max_samples_allowed").asInt(), 4);
    EXPECT_EQ(config->getValue("gl.renderer").asString(), "llvmpipe");
    const std::string info = config->getInfo();
    // The text lists keys from the probe as well as values set at construction.
    EXPECT_NE(info.find("gl.supports_PVRTC"), std::string::npos);
    EXPECT_NE(info.find("kite-1.0.0"), std::string::npos);

    // A later view's probe replaces the flags; no extension string leaves them all false.
    config->gatherGPUInfo(probe(nullptr));
    // Flags that the first probe had set must be cleared, not merely left alone when the new list
    // does not mention them.
    EXPECT_FALSE(config->supportsVertexArrayObject());
    EXPECT_FALSE(config->supportsPVRTC());
    EXPECT_FALSE(config->getValue("gl.supports_ETC1").asBool());
    EXPECT_TRUE(config->supportsNPOT());
}
