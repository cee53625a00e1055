// The renderer on a real GL: batching by material with the draw calls GL received, order by
// global z and group, blending, clipping, and frame buffers, all read back with glReadPixels.

#include "GLCallCounter.h"
#include "RendererGLSupport.h"

#include "foundation/Log.h"
#include "renderer/BatchCommand.h"
#include "renderer/CustomCommand.h"
#include "renderer/FrameBuffer.h"
#include "renderer/GLProgram.h"
#include "renderer/GLProgramCache.h"
#include "renderer/GLProgramState.h"
#include "renderer/GLProgramStateCache.h"
#include "renderer/GroupCommand.h"
#include "renderer/QuadCommand.h"
#include "renderer/StencilStateManager.h"
#include "renderer/Texture2D.h"
#include "renderer/TextureAtlas.h"

#include <deque>
#include <string>
#include <vector>

using namespace kite;
using namespace kite::gltest;

namespace {

// Paints known pictures through the renderer and checks them twice over: by the pixels read back
// from the off-screen target, and by the number of GL calls and batches the frame took. Tests
// queue commands through the fixture's helpers or straight on the renderer, and nothing is drawn
// until render(). The renderer is handed addresses, so quads, vertex arrays, commands and anything
// a callback captures by reference have to live until render() returns. Call counters and draw
// statistics are reset between queueing and render(), so that they cover just the frame under
// test.
V3F_C4B_T2F_Quad quad(float x, float y, float w, float h, Color4B color)
{
    // The texture's v runs downwards while y runs upwards: the top corners take v = 0, so the
    // first row of the texture data appears at the top of the quad.
    V3F_C4B_T2F_Quad q;
    q.tl = {Vec3(x, y + h, 0), color, Tex2F{0, 0}};
    q.bl = {Vec3(x, y, 0), color, Tex2F{0, 1}};
    q.tr = {Vec3(x + w, y + h, 0), color, Tex2F{1, 0}};
    q.br = {Vec3(x + w, y, 0), color, Tex2F{1, 1}};
    return q;
}

// Adds to the pixel fixture a default program state, a white texel and storage for what a test
// queues. Positions are target pixels, since the base loads an orthographic projection and the
// helpers pass an identity matrix.
class RendererGLTest : public PixelGLFixture {
protected:
    void SetUp() override
    {
        // The base goes first: it makes the GL context current and sets up the target, which the
        // program and the texture made below need.
        PixelGLFixture::SetUp();
        state = GLProgramState::getOrCreateWithGLProgramName(GLProgram::SHADER_NAME_POSITION_TEXTURE_COLOR_NO_MVP);
        ASSERT_NE(state, nullptr);
        // One white texel leaves the vertex colour as it is, so a quad drawn with this texture is
        // a flat rectangle of that colour.
        white = texture(1, 1, {255, 255, 255, 255});
    }

    void TearDown() override
    {
        // Textures are not released here: they are autoreleased, and the base's TearDown() clears
        // the pool.
        quads.clear();
        commands.clear();
        PixelGLFixture::TearDown();
    }

    // Makes a texture from RGBA bytes, w * h * 4 of them. The result is autoreleased, so a caller
    // must neither release it nor keep it past the test. A failed upload is reported with EXPECT
    // because ASSERT cannot be used in a function that returns a value.
    static Texture2D* texture(int w, int h, const std::vector<unsigned char>& rgba)
    {
        auto* t = new Texture2D();
        t->autorelease();
        // Nearest filtering keeps texel edges sharp, so pictures can be compared exactly; a test
        // that wants smoothing switches it afterwards.
        t->setAliasTexParameters();
        EXPECT_TRUE(t->initWithData(rgba.data(), static_cast<ssize_t>(rgba.size()), Texture2D::PixelFormat::RGBA8888,
                                    w, h, Size(static_cast<float>(w), static_cast<float>(h))));
        return t;
    }

    // Queues one quad command; the quad and the command live until the test ends.
    QuadCommand& queueQuad(const V3F_C4B_T2F_Quad& q, Texture2D* tex, BlendFunc blend = BlendFunc::DISABLE,
                           float z = 0, GLProgramState* with = nullptr)
    {
        quads.push_back(q);
        commands.emplace_back();
        QuadCommand& command = commands.back();
        // The command gets the address of the stored quad, not of the parameter, which may be a
        // temporary of the caller.
        command.init(z, tex, with ? with : state, blend, &quads.back(), 1, Mat4::IDENTITY, 0);
        renderer->addCommand(&command);
        // The reference lets a caller still change the command between queueing and render(), as
        // the batching test does with setSkipBatching().
        return command;
    }

    // Queues a callback that runs in its place among the draws during render(), not at this call;
    // whatever it captures by reference must still exist then.
    CustomCommand& queueCustom(std::function<void()> func, float z = 0)
    {
        customs.emplace_back();
        CustomCommand& command = customs.back();
        command.init(z);
        command.func = std::move(func);
        renderer->addCommand(&command);
        return command;
    }

    // The whole target against a picture the test paints itself: rectangles of one colour.
    struct Expected {
        // Starts as the opaque black that SetUp() clears the target to. Rows go from the bottom
        // up, the order in which glReadPixels returns them.
        std::vector<Pixel> pixels = std::vector<Pixel>(static_cast<size_t>(W * H), Pixel{0, 0, 0, 255});
        // Later rectangles overwrite earlier ones, so calls follow the drawing order. Nothing is
        // clipped: the rectangle must lie within W x H. For example, fill(40, 40, 16, 8, p) covers
        // columns 40 to 55 and rows 40 to 47, starting at index 40 * 64 + 40 = 2600.
        void fill(int x, int y, int w, int h, Pixel p)
        {
            for (int j = y; j < y + h; ++j) {
                for (int i = x; i < x + w; ++i) {
                    pixels[static_cast<size_t>(j * W + i)] = p;
                }
            }
        }
    };

    // Compares red, green and blue of every pixel; nearRgb() leaves alpha out.
    static void expectFrame(const Expected& expected, int tolerance)
    {
        const std::vector<unsigned char> frame = readAll();
        int wrong = 0;
        for (int i = 0; i < W * H; ++i) {
            const Pixel actual{frame[i * 4], frame[i * 4 + 1], frame[i * 4 + 2], frame[i * 4 + 3]};
            if (!nearRgb(actual, expected.pixels[static_cast<size_t>(i)], tolerance)) {
                // Only the first three wrong pixels are described, so a frame that is wrong
                // throughout does not flood the output; the count at the end still covers them
                // all.
                if (++wrong <= 3) {
                    ADD_FAILURE() << "pixel (" << i % W << ", " << i / W << "): "
                                  << nearRgb(actual, expected.pixels[static_cast<size_t>(i)], tolerance).message();
                }
            }
        }
        EXPECT_EQ(wrong, 0);
    }

    // Shared through the program state cache, which is emptied after the suite; the fixture does
    // not own it.
    GLProgramState* state = nullptr;
    Texture2D* white = nullptr;
    // Deques, because appending to one leaves its elements where they are: queued commands point
    // at quads, and the renderer at commands, while more are still being added.
    std::deque<V3F_C4B_T2F_Quad> quads;
    std::deque<QuadCommand> commands;
    std::deque<CustomCommand> customs;
};

const Color4B kWhite(255, 255, 255, 255);

} // namespace

TEST_F(RendererGLTest, ATexturedQuadMatchesItsReferencePicture)
{
    // Nearest filtering: each texel covers one 16 x 16 quarter of the quad, first row on top.
    Texture2D* checker = texture(2, 2, {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255, 255, 255, 255});
    queueQuad(quad(0, 0, 32, 32, kWhite), checker);
    // Vertex colour modulates the texture.
    queueQuad(quad(40, 40, 16, 8, Color4B(255, 128, 0, 255)), white);
    renderer->render();

    // The texture's first row, red then green, lies at y 16 to 31 and its second, blue then white,
    // at y 0 to 15.
    Expected expected;
    expected.fill(0, 16, 16, 16, Pixel{255, 0, 0, 255});
    expected.fill(16, 16, 16, 16, Pixel{0, 255, 0, 255});
    expected.fill(0, 0, 16, 16, Pixel{0, 0, 255, 255});
    expected.fill(16, 0, 16, 16, Pixel{255, 255, 255, 255});
    expected.fill(40, 40, 16, 8, Pixel{255, 128, 0, 255});
    expectFrame(expected, 1);
}

TEST_F(RendererGLTest, BlendFunctionsMixWithWhatIsThere)
{
    // Worked over the blue background (0, 0, 255) with alpha 128: non-premultiplied gives red 255
    // * 128 / 255 = 128 and blue 255 * 127 / 255 = 127. The premultiplied colour already holds
    // 128, so it ends the same. Additive keeps the whole 255 of blue, and disabled replaces the
    // background.
    const struct {
        const char* name;
        BlendFunc blend;
        Color4B color;
        Pixel expected;
    } cases[] = {
        {"disabled", BlendFunc::DISABLE, Color4B(255, 0, 0, 128), {255, 0, 0, 255}},
        {"non-premultiplied", BlendFunc::ALPHA_NON_PREMULTIPLIED, Color4B(255, 0, 0, 128), {128, 0, 127, 255}},
        {"premultiplied", BlendFunc::ALPHA_PREMULTIPLIED, Color4B(128, 0, 0, 128), {128, 0, 127, 255}},
        {"additive", BlendFunc::ADDITIVE, Color4B(255, 0, 0, 128), {128, 0, 255, 255}},
    };
    for (const auto& c : cases) {
        // Each case starts from fresh blue, otherwise it would mix with the result of the case
        // before.
        glClearColor(0, 0, 1, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        queueQuad(quad(0, 0, W, H, c.color), white, c.blend);
        renderer->render();
        EXPECT_TRUE(nearRgb(pixelAt(W / 2, H / 2), c.expected, 2)) << c.name;
    }
}

TEST_F(RendererGLTest, AnUnblendedQuadStaysUnblendedFrameAfterFrame)
{
    // Each frame's 2D state switches blending on; the second frame's quad asks for blending off
    // again with the pair the state cache already holds.
    Texture2D* half = texture(1, 1, {255, 0, 0, 128});
    for (int frame = 0; frame < 2; ++frame) {
        glClearColor(0, 0, 1, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        queueQuad(quad(0, 0, W, H, kWhite), half, BlendFunc::DISABLE);
        renderer->render();
        // near() compares alpha as well: an unblended quad leaves its own 128 in the target, where
        // the clear had put 255.
        EXPECT_TRUE(near(pixelAt(W / 2, H / 2), Pixel{255, 0, 0, 128}, 1)) << "frame " << frame;
    }
}

TEST_F(RendererGLTest, EqualMaterialsShareOneDrawCallAndAnyChangeBreaksTheBatch)
{
    Texture2D* other = texture(1, 1, {0, 255, 0, 255});
    GLProgramState* grey = GLProgramState::getOrCreateWithGLProgramName(GLProgram::SHADER_NAME_POSITION_GRAYSCALE);
    ASSERT_NE(grey, nullptr);
    enum Step { SAME, TEXTURE, BLEND, PROGRAM, SKIP, CUSTOM };
    // Batches follow the queue's order and are not regrouped: the two equal quads around another
    // texture stay apart, which makes 3 draws. The two grey quads share one draw, while a command
    // that skips batching joins neither neighbour. The custom command issues no indexed draw
    // itself but splits the quads around it.
    const struct {
        const char* name;
        std::vector<Step> steps;
        int draws;
    } cases[] = {
        {"one material", {SAME, SAME, SAME, SAME}, 1},
        {"another texture between", {SAME, TEXTURE, SAME}, 3},
        {"another blend function", {SAME, SAME, BLEND}, 2},
        {"another program state", {SAME, PROGRAM, PROGRAM}, 2},
        {"a command that skips batching", {SAME, SKIP, SAME}, 3},
        {"a custom command between", {SAME, CUSTOM, SAME}, 2},
    };
    for (const auto& c : cases) {
        // Set by the callback during render() and used below to take the custom step out of the
        // vertex count.
        int customRan = 0;
        for (Step step : c.steps) {
            const V3F_C4B_T2F_Quad q = quad(0, 0, 8, 8, kWhite);
            switch (step) {
            case SAME:
                queueQuad(q, white);
                break;
            case TEXTURE:
                queueQuad(q, other);
                break;
            case BLEND:
                queueQuad(q, white, BlendFunc::ALPHA_PREMULTIPLIED);
                break;
            case PROGRAM:
                queueQuad(q, white, BlendFunc::DISABLE, 0, grey);
                break;
            case SKIP:
                queueQuad(q, white).setSkipBatching(true);
                break;
            case CUSTOM:
                queueCustom([&customRan, this] {
                    // The quad before has been drawn by the time the custom command runs.
                    EXPECT_EQ(renderer->getDrawnBatches(), 1u);
                    ++customRan;
                });
                break;
            }
        }
        // Both counters start over here, after queueing, so earlier cases do not add to this one.
        renderer->clearDrawStats();
        resetGLCalls();
        renderer->render();
        EXPECT_EQ(glCallCount("glDrawElements"), c.draws) << c.name;
        EXPECT_EQ(renderer->getDrawnBatches(), static_cast<size_t>(c.draws)) << c.name;
        // Vertices are counted as drawn indices, six for a quad. A custom step adds none: three
        // steps with one custom give 3 * 6 - 6 = 12.
        EXPECT_EQ(renderer->getDrawnVertices(), c.steps.size() * 6 - (customRan ? 6 : 0)) << c.name;
    }
}

TEST_F(RendererGLTest, BatchesOfOpaqueWhiteVerticesDrawTheirTextureAloneAndLookTheSame)
{
    // Texels of every kind of alpha, so that blending and filtering both have work to do.
    std::vector<unsigned char> rgba;
    // Over the 16 texels red climbs from 0 to 255, green falls from 255 to 60, blue wraps around
    // in the cast (4 * 71 = 284 becomes 28), and alpha runs from 15 to 255, so that just the last
    // texel is opaque.
    for (int i = 0; i < 16; ++i) {
        const unsigned char texel[4] = {static_cast<unsigned char>(i * 17), static_cast<unsigned char>(255 - i * 13),
                                        static_cast<unsigned char>(i * 71), static_cast<unsigned char>(i * 16 + 15)};
        rgba.insert(rgba.end(), texel, texel + 4);
    }
    Texture2D* nearest = texture(4, 4, rgba);
    Texture2D* linear = texture(4, 4, rgba);
    linear->setAntiAliasTexParameters();
    GLProgramState* grey = GLProgramState::getOrCreateWithGLProgramName(GLProgram::SHADER_NAME_POSITION_GRAYSCALE);
    // The GL names of the programs, to be compared with GL_CURRENT_PROGRAM after a draw.
    const GLuint plainProgram =
        GLProgramCache::getInstance()->getGLProgram(GLProgram::SHADER_NAME_POSITION_TEXTURE_COLOR_NO_MVP)->getProgram();
    const GLuint textureOnly =
        GLProgramCache::getInstance()->getGLProgram(GLProgram::SHADER_NAME_POSITION_TEXTURE_NO_MVP)->getProgram();
    const Color4B tint(255, 128, 0, 255);
    const Color4B faded(255, 255, 255, 128);
    // A null `with` stands for the fixture's own state. `program` is the one expected to draw the
    // batch without the reference's extra quad; a single tinted quad is enough to keep the whole
    // batch on the program that reads colours.
    const struct {
        const char* name;
        Texture2D* tex;
        BlendFunc blend;
        Color4B first, second;
        GLProgramState* with;
        GLuint program;
    } cases[] = {
        {"opaque white, nearest, no blending", nearest, BlendFunc::DISABLE, kWhite, kWhite, nullptr, textureOnly},
        {"opaque white, linear, blended", linear, BlendFunc::ALPHA_NON_PREMULTIPLIED, kWhite, kWhite, nullptr,
         textureOnly},
        {"opaque white, premultiplied", linear, BlendFunc::ALPHA_PREMULTIPLIED, kWhite, kWhite, nullptr, textureOnly},
        {"tinted", linear, BlendFunc::ALPHA_NON_PREMULTIPLIED, tint, tint, nullptr, plainProgram},
        {"opacity below 255", nearest, BlendFunc::ALPHA_NON_PREMULTIPLIED, faded, faded, nullptr, plainProgram},
        {"one tinted sprite in the batch", linear, BlendFunc::ALPHA_NON_PREMULTIPLIED, kWhite, tint, nullptr,
         plainProgram},
        {"another program", linear, BlendFunc::ALPHA_NON_PREMULTIPLIED, kWhite, kWhite, grey,
         grey->getGLProgram()->getProgram()},
    };
    for (const auto& c : cases) {
        // Off the pixel grid and scaled by no whole factor, over a background to blend with; the
        // reference adds to the batch a tinted quad of no area, which draws with the colour.
        std::vector<unsigned char> frames[2];
        GLint used[2] = {0, 0};
        for (int reference = 0; reference < 2; ++reference) {
            glClearColor(0.2f, 0.4f, 0.6f, 1);
            glClear(GL_COLOR_BUFFER_BIT);
            queueQuad(quad(3.3f, 5.7f, 41.2f, 37.9f, c.first), c.tex, c.blend, 0, c.with);
            queueQuad(quad(20.5f, 18.25f, 30.1f, 43.6f, c.second), c.tex, c.blend, 0, c.with);
            if (reference) {
                // Blue 254 is one step short of white, enough to keep the batch from counting as
                // opaque white, while zero width and height cover no pixel.
                queueQuad(quad(1, 1, 0, 0, Color4B(255, 255, 254, 255)), c.tex, c.blend, 0, c.with);
            }
            resetGLCalls();
            renderer->render();
            // A single draw shows that the extra quad joined the batch, and that the program read
            // next is the one that drew it.
            EXPECT_EQ(glCallCount("glDrawElements"), 1) << c.name;
            glGetIntegerv(GL_CURRENT_PROGRAM, &used[reference]);
            frames[reference] = readAll();
        }
        EXPECT_EQ(static_cast<GLuint>(used[0]), c.program) << c.name;
        // With the extra quad the white batches fall back to the program with colours; a case with
        // a program state of its own keeps its program in both runs.
        EXPECT_EQ(static_cast<GLuint>(used[1]), c.with ? c.program : plainProgram) << c.name;
        // Compared byte for byte, alpha included and without tolerance: the choice of program must
        // not show in the picture.
        EXPECT_TRUE(frames[0] == frames[1]) << c.name << ": the pictures differ";
    }
}

TEST_F(RendererGLTest, TheSharedArraysHoldExactlyTheirLimitAndOversizedCommandsAreSkipped)
{
    // One vertex, and below one triangle of indices, more than the shared arrays hold, so that
    // oversized commands can be built from the same data.
    std::vector<V3F_C4B_T2F> vertices(Renderer::VBO_SIZE + 1);
    for (size_t i = 0; i < vertices.size(); ++i) {
        // The vertices repeat the corners of an 8 x 8 square: (0, 8), (0, 0), (8, 8), (8, 0).
        vertices[i] = {Vec3(static_cast<float>(i % 4 < 2 ? 0 : 8), static_cast<float>(i % 2 ? 0 : 8), 0), kWhite,
                       Tex2F{0, 0}};
    }
    std::vector<unsigned short> indices(Renderer::INDEX_VBO_SIZE + 3);
    for (size_t i = 0; i < indices.size(); ++i) {
        // Indices stay at 0, 1 and 2, so they are valid for each vertex count used here, however
        // long the index list is.
        indices[i] = static_cast<unsigned short>(i % 3);
    }
    // The result points into the two arrays above, which must not be resized while commands are
    // queued.
    auto triangles = [&](int vertexCount, int indexCount) {
        TrianglesCommand::Triangles t;
        t.verts = vertices.data();
        t.indices = indices.data();
        t.vertCount = vertexCount;
        t.indexCount = indexCount;
        return t;
    };
    std::deque<TrianglesCommand> queued;
    auto queue = [&](int vertexCount, int indexCount) {
        queued.emplace_back();
        queued.back().init(0, white, state, BlendFunc::DISABLE, triangles(vertexCount, indexCount), Mat4::IDENTITY, 0);
        renderer->addCommand(&queued.back());
    };
    auto arrayUploads = [] { return glCallCount("glBufferData"); };

    // 65532 + 4 vertices: one upload of each array, one draw.
    queue(Renderer::VBO_SIZE - 4, 6);
    // Brings the batch to exactly 65536 vertices, the limit itself, which still fits.
    queue(4, 6);
    resetGLCalls();
    renderer->render();
    EXPECT_EQ(glCallCount("glDrawElements"), 1);
    EXPECT_EQ(arrayUploads(), 2);

    // One vertex more: the queued command is drawn first. Both batches index as the last frame
    // did, so only their vertices are uploaded.
    queue(Renderer::VBO_SIZE - 4, 6);
    // 65532 + 5 = 65537 vertices, one too many for a single batch.
    queue(5, 6);
    resetGLCalls();
    renderer->render();
    EXPECT_EQ(glCallCount("glDrawElements"), 2);
    EXPECT_EQ(arrayUploads(), 2);

    // The index array likewise: 98304 fit, 98307 do not.
    queue(4, Renderer::INDEX_VBO_SIZE);
    resetGLCalls();
    renderer->render();
    EXPECT_EQ(glCallCount("glDrawElements"), 1);

    // A command that cannot fit even alone is dropped with a line; its neighbours still draw.
    loggedLines().clear();
    queue(4, 6);
    queue(Renderer::VBO_SIZE + 1, 6);
    queue(4, Renderer::INDEX_VBO_SIZE + 3);
    queue(4, 6);
    renderer->clearDrawStats();
    resetGLCalls();
    renderer->render();
    // The two small commands on either side of the dropped ones still meet in one batch: 6 + 6 =
    // 12 indices.
    EXPECT_EQ(glCallCount("glDrawElements"), 1);
    EXPECT_EQ(renderer->getDrawnVertices(), 12u);
    // One line for each dropped command, in queue order, so the first names the vertex count.
    ASSERT_EQ(loggedLines().size(), 2u);
    EXPECT_NE(loggedLines()[0].find("65537 vertices"), std::string::npos) << loggedLines()[0];
    EXPECT_NE(loggedLines()[0].find("skipped"), std::string::npos);
}

TEST_F(RendererGLTest, IndicesThatChangeAreUploadedAgainWhateverTheirCount)
{
    // One square of four vertices; each frame names its triangles anew. A frame whose indices
    // were drawn from what the buffer still held would show the last frame's triangles.
    const std::vector<V3F_C4B_T2F> square = {{Vec3(0, 0, 0), kWhite, Tex2F{0, 0}},
                                             {Vec3(16, 0, 0), kWhite, Tex2F{0, 0}},
                                             {Vec3(0, 16, 0), kWhite, Tex2F{0, 0}},
                                             {Vec3(16, 16, 0), kWhite, Tex2F{0, 0}}};
    const Pixel on{255, 255, 255, 255};
    const Pixel off{0, 0, 0, 255};
    // Indices 0, 1, 2 cover the lower-left half of the 16 x 16 square and 3, 2, 1 the upper-right
    // half. The samples at (3, 3) and (12, 12) lie well to either side of the diagonal x + y = 16.
    const struct {
        std::vector<unsigned short> indices;
        Pixel lowerLeft, upperRight;
    } frames[] = {
        {{0, 1, 2, 3, 2, 1}, on, on},
        {{0, 1, 2, 0, 1, 2}, on, off}, // same count, other triangles
        {{3, 2, 1}, off, on},          // fewer
        {{3, 2, 1}, off, on},          // unchanged
        {{0, 1, 2, 3, 2, 1}, on, on},  // more
    };
    for (const auto& frame : frames) {
        // Lives for one pass of the loop, which is enough because render() runs before it ends.
        TrianglesCommand command;
        TrianglesCommand::Triangles t;
        t.verts = const_cast<V3F_C4B_T2F*>(square.data());
        t.indices = const_cast<unsigned short*>(frame.indices.data());
        t.vertCount = 4;
        t.indexCount = static_cast<int>(frame.indices.size());
        command.init(0, white, state, BlendFunc::DISABLE, t, Mat4::IDENTITY, 0);
        // Wipes the last frame's triangles; without it a half expected to be black could still
        // show them.
        renderer->clear();
        renderer->addCommand(&command);
        renderer->render();
        EXPECT_TRUE(nearRgb(pixelAt(3, 3), frame.lowerLeft, 1)) << frame.indices.size();
        EXPECT_TRUE(nearRgb(pixelAt(12, 12), frame.upperRight, 1)) << frame.indices.size();
    }
}

TEST_F(RendererGLTest, GlobalZOrderDecidesWhatEndsOnTop)
{
    // Added top first; drawn -1, 0, 1. Equal non-zero orders keep their arrival order.
    queueQuad(quad(0, 0, W, H, Color4B(255, 0, 0, 255)), white, BlendFunc::DISABLE, 1);
    queueQuad(quad(0, 0, W / 2, H, Color4B(255, 255, 0, 255)), white, BlendFunc::DISABLE, 1);
    queueQuad(quad(0, 0, W, H, Color4B(0, 255, 0, 255)), white, BlendFunc::DISABLE, 0);
    queueQuad(quad(0, 0, W, H, Color4B(0, 0, 255, 255)), white, BlendFunc::DISABLE, -1);
    renderer->render();
    // The right half was covered by blue, then green, then red. On the left the yellow quad, equal
    // in order to the red one but added later, lies on top.
    EXPECT_TRUE(nearRgb(pixelAt(W - 4, 4), Pixel{255, 0, 0, 255}, 1));
    EXPECT_TRUE(nearRgb(pixelAt(4, 4), Pixel{255, 255, 0, 255}, 1));
}

TEST_F(RendererGLTest, AGroupsQueueIsDrawnInPlaceOfItsCommand)
{
    queueQuad(quad(0, 0, W, H, Color4B(255, 0, 0, 255)), white);
    GroupCommand group;
    group.init(0);
    // The group's command goes into the current queue before pushGroup() redirects what follows to
    // the group's own queue; its place here decides when the group is drawn.
    renderer->addCommand(&group);
    renderer->pushGroup(group.getRenderQueueID());
    queueQuad(quad(0, 0, 32, 32, Color4B(0, 255, 0, 255)), white);
    renderer->popGroup();
    queueQuad(quad(16, 16, 32, 32, Color4B(0, 0, 255, 255)), white);
    renderer->render();

    Expected expected;
    expected.fill(0, 0, W, H, Pixel{255, 0, 0, 255});
    expected.fill(0, 0, 32, 32, Pixel{0, 255, 0, 255});
    // Blue wins where the squares overlap, from 16 to 31 both ways. Had the group been drawn after
    // the main queue, green would show there.
    expected.fill(16, 16, 32, 32, Pixel{0, 0, 255, 255});
    expectFrame(expected, 1);
}

TEST_F(RendererGLTest, AStencilClippedGroupShowsItsContentOnlyInsideTheShape)
{
    StencilStateManager stencil;
    GroupCommand group;
    group.init(0);
    renderer->addCommand(&group);
    renderer->pushGroup(group.getRenderQueueID());
    // The stencil calls are queued as custom commands because they must run between the draws, at
    // render time. Each also ends the batch before it; otherwise shape and content, equal in
    // material, would be drawn together under one stencil state.
    queueCustom([&stencil] { stencil.onBeforeVisit(); });
    queueQuad(quad(8, 8, 24, 40, kWhite), white); // the shape: writes stencil only
    queueCustom([&stencil] { stencil.onAfterDrawStencil(); });
    queueQuad(quad(0, 0, W, H, Color4B(0, 255, 0, 255)), white);
    queueCustom([&stencil] { stencil.onAfterVisit(); });
    renderer->popGroup();
    renderer->render();

    Expected expected;
    // The green quad covers the whole target, so whatever stays black outside the shape was held
    // back by the stencil test.
    expected.fill(8, 8, 24, 40, Pixel{0, 255, 0, 255});
    expectFrame(expected, 1);
    // The layer count is static and outlives this manager, so it has to be back at its resting
    // value for later users.
    EXPECT_EQ(StencilStateManager::getLayer(), -1);
    EXPECT_FALSE(glIsEnabled(GL_STENCIL_TEST));
}

TEST_F(RendererGLTest, AFrameBufferIsClearedDrawnIntoAndDrawnFrom)
{
    experimental::FrameBuffer* target = experimental::FrameBuffer::create(1, 16, 16);
    ASSERT_NE(target, nullptr);
    target->setClearColor(Color4F(0, 1, 0, 1));
    experimental::FrameBuffer::clearAllFBOs();
    GLint bound = 0;
    glGetIntegerv(GL_FRAMEBUFFER_BINDING, &bound);
    EXPECT_EQ(static_cast<GLuint>(bound), offscreen.framebuffer()) << "the earlier frame buffer is bound again";

    // Red into its left half, through its own projection and viewport.
    target->applyFBO();
    // The viewport still has the main target's size and must be set by hand to the 16 x 16 of this
    // one.
    glViewport(0, 0, 16, 16);
    Mat4 projection;
    Mat4::createOrthographicOffCenter(0, 16, 0, 16, -1, 1, &projection);
    stacks.load(MATRIX_STACK_TYPE::MATRIX_STACK_PROJECTION, projection);
    queueQuad(quad(0, 0, 8, 16, Color4B(255, 0, 0, 255)), white);
    renderer->render();
    // pixelAt() reads whichever frame buffer is bound, here still the small one. The green on the
    // right is what clearAllFBOs() left there.
    EXPECT_TRUE(nearRgb(pixelAt(4, 8), Pixel{255, 0, 0, 255}, 1));
    EXPECT_TRUE(nearRgb(pixelAt(12, 8), Pixel{0, 255, 0, 255}, 1));
    target->restoreFBO();
    glViewport(0, 0, W, H);

    // Its texture drawn onto the main target, scaled up four times.
    useOrthographicProjection();
    Texture2D* drawn = target->getRenderTarget();
    ASSERT_NE(drawn, nullptr);
    // Nearest filtering keeps the border between the halves sharp when 16 pixels are stretched
    // over 64.
    drawn->setAliasTexParameters();
    queueQuad(quad(0, 0, W, H, kWhite), drawn);
    renderer->render();
    // The frame buffer's first row is its bottom one: flip nothing, compare by side.
    EXPECT_TRUE(nearRgb(pixelAt(8, 32), Pixel{255, 0, 0, 255}, 1));
    // Column 56 of the main target comes from column 56 / 4 = 14 of the small one, in its green
    // half; column 8 comes from column 2, in the red half.
    EXPECT_TRUE(nearRgb(pixelAt(56, 32), Pixel{0, 255, 0, 255}, 1));
}

TEST_F(RendererGLTest, ABatchCommandDrawsAWholeAtlasInOneCall)
{
    TextureAtlas* atlas = TextureAtlas::createWithTexture(white, 4);
    ASSERT_NE(atlas, nullptr);
    for (int i = 0; i < 4; ++i) {
        // Four squares 8 pixels wide, 16 apart, so that a gap as wide as a square follows each.
        const V3F_C4B_T2F_Quad q = quad(static_cast<float>(i * 16), 0, 8, 8, Color4B(0, 0, 255, 255));
        atlas->updateQuad(&q, i);
    }
    GLProgram* program = GLProgramCache::getInstance()->getGLProgram(GLProgram::SHADER_NAME_POSITION_TEXTURE_COLOR);
    BatchCommand batch;
    batch.init(0, program, BlendFunc::DISABLE, atlas, Mat4::IDENTITY, 0);
    renderer->addCommand(&batch);
    renderer->clearDrawStats();
    resetGLCalls();
    renderer->render();
    EXPECT_EQ(glCallCount("glDrawElements"), 1);
    EXPECT_EQ(renderer->getDrawnBatches(), 1u);
    EXPECT_EQ(renderer->getDrawnVertices(), 24u);
    for (int i = 0; i < 4; ++i) {
        // The first sample is taken inside the square and the second in the gap after it: for i =
        // 1, columns 20 and 28.
        EXPECT_TRUE(nearRgb(pixelAt(i * 16 + 4, 4), Pixel{0, 0, 255, 255}, 1)) << i;
        EXPECT_TRUE(nearRgb(pixelAt(i * 16 + 12, 4), Pixel{0, 0, 0, 255}, 1)) << i;
    }

    // Unchanged quads are not uploaded again.
    renderer->addCommand(&batch);
    resetGLCalls();
    renderer->render();
    EXPECT_EQ(glCallCount("glBufferData"), 0);
    // Called directly, with the counter not reset since the render above: the count of 1 is that
    // frame's draw, and this call adds none.
    atlas->drawNumberOfQuads(0);
    EXPECT_EQ(glCallCount("glDrawElements"), 1) << "a count of 0 draws nothing";
}

TEST_F(RendererGLTest, AForgottenStateCacheSelectsTheTextureUnitAgain)
{
    GLuint names[2] = {0, 0};
    glGenTextures(2, names);
    // Leaves unit 1 selected, both in the GL and in the cache.
    GL::bindTexture2DN(1, names[0]);
    GL::invalidateStateCache();
    // A fresh context starts on unit 0 whatever was selected before.
    glActiveTexture(GL_TEXTURE0);
    // The same unit as before but another name. If the cache still took unit 1 as selected, it
    // would skip the switch and the texture would land on unit 0.
    GL::bindTexture2DN(1, names[1]);
    GLint active = 0;
    glGetIntegerv(GL_ACTIVE_TEXTURE, &active);
    EXPECT_EQ(active, GL_TEXTURE1);
    GLint bound = 0;
    // This query answers for the active unit, so it also shows that the texture was bound on unit
    // 1.
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
    EXPECT_EQ(static_cast<GLuint>(bound), names[1]);

    glActiveTexture(GL_TEXTURE0);
    // The cache must forget these names before they are deleted: the GL may hand them out again,
    // and a bind to a reused name would then be taken as already done.
    GL::invalidateStateCache();
    glDeleteTextures(2, names);
}
