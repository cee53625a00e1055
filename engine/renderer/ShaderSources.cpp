/*
 * Holds the GLSL ES text of vertex and fragment stages as constant strings, for 2D sprites, labels
 * and gradients, for lit and skinned 3D, and for particles, sky, terrain and camera clears. Stages
 * that share code are pasted together from macros that expand to string literals. The KT_ matrices
 * and samplers are used without a declaration, and several fragment stages use floats without
 * stating a precision, so the text put in front at compile time has to supply both. A vertex and a
 * fragment stage fit together when their varyings agree in name and type, so renaming a varying
 * means changing its partners too.
 */
#include "renderer/ShaderSources.h"

namespace kite {
namespace shaders {

// ---- 2D ---------------------------------------------------------------------------------------

// The sprite vertex stage; the two programs differ only in the matrix that places the vertex.
#define KITE_POSITION_TEXTURE_COLOR_VERT(matrix)       \
    "\n"                                               \
    "attribute vec4 a_position;\n"                     \
    "attribute vec2 a_texCoord;\n"                     \
    "attribute vec4 a_color;\n"                        \
    "varying lowp vec4 v_fragmentColor;\n"             \
    "varying mediump vec2 v_texCoord;\n"               \
    "void main()\n"                                    \
    "{\n"                                              \
    "    gl_Position = " matrix " * a_position;\n"     \
    "    v_fragmentColor = a_color;\n"                 \
    "    v_texCoord = a_texCoord;\n"                   \
    "}\n"

// For vertices still in model space: the combined matrix takes them all the way to clip space.
const char* const positionTextureColor_vert = KITE_POSITION_TEXTURE_COLOR_VERT("KT_MVPMatrix");

// For vertices that are already in eye space, such as those Renderer::fillVerticesAndIndices has
// multiplied by the model view matrix. Using the combined matrix here would apply the model view a
// second time.
const char* const positionTextureColor_noMVP_vert = KITE_POSITION_TEXTURE_COLOR_VERT("KT_PMatrix");

#undef KITE_POSITION_TEXTURE_COLOR_VERT

// Multiplies channel by channel: the texel (0.8, 0.6, 0.4, 1.0) under the colour (1.0, 0.5, 1.0,
// 0.5) gives (0.8, 0.3, 0.4, 0.5). The colour's alpha does not scale red, green and blue, so for
// premultiplied textures a fading vertex colour has to be premultiplied as well.
const char* const positionTextureColor_frag = R"(
varying lowp vec4 v_fragmentColor;
varying mediump vec2 v_texCoord;
void main()
{
    gl_FragColor = v_fragmentColor * texture2D(KT_Texture0, v_texCoord);
}
)";

// The test looks at the texture's alpha before the vertex colour is applied, so fading a sprite
// does not change its cut-out shape. The limit itself is rejected: at 0.5, a texel of alpha 0.5 is
// dropped and one of 0.51 stays. A discarded fragment writes no depth either, so what lies behind
// it can still be drawn.
const char* const positionTextureColorAlphaTest_frag = R"(
varying lowp vec4 v_fragmentColor;
varying mediump vec2 v_texCoord;
uniform float KT_alpha_value;
void main()
{
    vec4 texColor = texture2D(KT_Texture0, v_texCoord);
    if (texColor.a <= KT_alpha_value)
        discard;
    gl_FragColor = texColor * v_fragmentColor;
}
)";

// Reads no texture coordinates, so it fits vertex data that has just a position and a colour. The
// colour is passed on as it is, without premultiplying.
const char* const positionColor_vert = R"(
attribute vec4 a_position;
attribute vec4 a_color;
varying lowp vec4 v_fragmentColor;
void main()
{
    gl_Position = KT_MVPMatrix * a_position;
    v_fragmentColor = a_color;
}
)";

// The colour from the vertex stage as it is.
#define KITE_VARYING_COLOR_FRAG                \
    "\n"                                       \
    "varying lowp vec4 v_fragmentColor;\n"     \
    "void main()\n"                            \
    "{\n"                                      \
    "    gl_FragColor = v_fragmentColor;\n"    \
    "}\n"

// The varying is interpolated over the primitive, so corners of different colours give a smooth
// gradient between them.
const char* const positionColor_frag = KITE_VARYING_COLOR_FRAG;

// The x of the texture coordinate carries the point's size in pixels, and y is not read. The
// colour is premultiplied on the way out: (1.0, 0.5, 0.0, 0.5) with u_alpha 0.5 has alpha 0.25 and
// becomes (0.25, 0.125, 0.0, 0.25). Blending has to expect premultiplied colours, or the alpha
// would be applied twice.
const char* const positionColorTextureAsPointsize_vert = R"(
attribute vec4 a_position;
attribute vec4 a_color;
attribute vec2 a_texCoord;
uniform float u_alpha;
varying lowp vec4 v_fragmentColor;
void main()
{
    gl_Position = KT_MVPMatrix * a_position;
    gl_PointSize = a_texCoord.x;
    v_fragmentColor = vec4(a_color.rgb * a_color.a * u_alpha, a_color.a * u_alpha);
}
)";

// The texture's vertex stage by the matrix that places the vertex.
#define KITE_POSITION_TEXTURE_VERT(matrix)             \
    "\n"                                               \
    "attribute vec4 a_position;\n"                     \
    "attribute vec2 a_texCoord;\n"                     \
    "varying mediump vec2 v_texCoord;\n"               \
    "void main()\n"                                    \
    "{\n"                                              \
    "    gl_Position = " matrix " * a_position;\n"     \
    "    v_texCoord = a_texCoord;\n"                   \
    "}\n"

// The textured stage for vertices in model space; it reads no colour attribute, so a tint has to
// come from a uniform in the fragment stage.
const char* const positionTexture_vert = KITE_POSITION_TEXTURE_VERT("KT_MVPMatrix");

// The sprite vertex stage without the colour, for the sprite program's texture-only variant: a
// colour of 1.0 multiplies nothing, and every varying dropped is less a rasteriser interpolates.
const char* const positionTexture_noMVP_vert = KITE_POSITION_TEXTURE_VERT("KT_PMatrix");

#undef KITE_POSITION_TEXTURE_VERT

const char* const positionTexture_frag = R"(
varying mediump vec2 v_texCoord;
void main()
{
    gl_FragColor = texture2D(KT_Texture0, v_texCoord);
}
)";

// The tint is a uniform, so it is the same for a whole draw call, and changing it means a separate
// draw. GL sets uniforms to zero when a program is linked, so until u_color is given a value the
// result is transparent black.
const char* const positionTexture_uColor_frag = R"(
uniform vec4 u_color;
varying mediump vec2 v_texCoord;
void main()
{
    gl_FragColor = texture2D(KT_Texture0, v_texCoord) * u_color;
}
)";

// Takes the colour from the vertices and uses the texture's alpha as coverage: colour (1.0, 0.0,
// 0.0, 0.5) with a texel alpha of 0.5 gives (1.0, 0.0, 0.0, 0.25). The texel's red, green and blue
// must stay out of it, because an alpha-only texture returns 0 for them and a plain multiply would
// turn the glyphs black.
const char* const positionTextureA8Color_frag = R"(
varying lowp vec4 v_fragmentColor;
varying mediump vec2 v_texCoord;
void main()
{
    gl_FragColor = vec4(v_fragmentColor.rgb, v_fragmentColor.a * texture2D(KT_Texture0, v_texCoord).a);
}
)";

// Position is the one attribute; colour and point size are uniforms shared by the whole draw.
// gl_PointSize is written because its value is undefined otherwise when points are drawn; for
// lines and triangles it has no effect.
const char* const position_uColor_vert = R"(
attribute vec4 a_position;
uniform vec4 u_color;
uniform float u_pointSize;
varying lowp vec4 v_fragmentColor;
void main()
{
    gl_Position = KT_MVPMatrix * a_position;
    gl_PointSize = u_pointSize;
    v_fragmentColor = u_color;
}
)";

// Has the same text as positionColor_frag. Paired with position_uColor_vert it gives one flat
// colour, since each vertex passes on the same u_color.
const char* const position_uColor_frag = KITE_VARYING_COLOR_FRAG;

#undef KITE_VARYING_COLOR_FRAG

// Premultiplies the colour and scales it by u_alpha, as the point size stage above does. The
// texture coordinate is a position within a unit disc for the fragment stage to measure, not a
// place in an image. Note the spelling a_texcoord, where other stages have a_texCoord: attribute
// locations are bound by name, so the code that binds them has to use this one.
const char* const positionColorLengthTexture_vert = R"(
attribute mediump vec4 a_position;
attribute mediump vec2 a_texcoord;
attribute mediump vec4 a_color;
uniform float u_alpha;
varying mediump vec4 v_color;
varying mediump vec2 v_texcoord;
void main()
{
    v_color = vec4(a_color.rgb * a_color.a * u_alpha, a_color.a * u_alpha);
    v_texcoord = a_texcoord;
    gl_Position = KT_MVPMatrix * a_position;
}
)";

// Cuts a disc out of the shape: step gives 1.0 while the coordinate's length is at most 1.0 and
// 0.0 beyond. The point (0.6, 0.8) has length 1.0 and is kept; (0.8, 0.8) has about 1.13 and
// becomes zero in all channels. With premultiplied blending a zero colour leaves the target as it
// was. The edge is hard, with no smoothing.
const char* const positionColorLengthTexture_frag = R"(
varying mediump vec4 v_color;
varying mediump vec2 v_texcoord;
void main()
{
    gl_FragColor = v_color * step(0.0, 1.0 - length(v_texcoord));
}
)";

// The texture's alpha is a distance to the glyph's edge, with 0.5 on the edge and larger values
// inside. smoothstep turns the band from 0.46 to 0.54 into a soft edge: a distance of 0.48 lies a
// quarter of the way in and gives about 0.16, 0.5 gives 0.5, and from 0.54 on the glyph is solid.
// A larger width blurs the edge, a smaller one makes it jagged.
const char* const labelDistanceFieldNormal_frag = R"(
varying lowp vec4 v_fragmentColor;
varying mediump vec2 v_texCoord;
uniform vec4 u_textColor;
void main()
{
    float dist = texture2D(KT_Texture0, v_texCoord).a;
    float width = 0.04;
    float alpha = smoothstep(0.5 - width, 0.5 + width, dist) * u_textColor.a;
    gl_FragColor = v_fragmentColor * vec4(u_textColor.rgb, alpha);
}
)";

// Two ramps over one distance: alpha is the glyph as in the plain distance field stage, mu the
// glow around it. The square root widens the glow, which starts at a distance of 0.25 because its
// root is 0.5. At 0.36 the root is 0.6, so mu is about 0.10 while alpha is 0, and the pixel shows
// the effect colour faintly. From 0.54 inwards alpha is 1.0 and the text colour alone is left. The
// larger ramp sets the opacity, so the glow does not thin out the glyph.
const char* const labelDistanceFieldGlow_frag = R"(
varying lowp vec4 v_fragmentColor;
varying mediump vec2 v_texCoord;
uniform vec4 u_effectColor;
uniform vec4 u_textColor;
void main()
{
    float dist = texture2D(KT_Texture0, v_texCoord).a;
    float width = 0.04;
    float alpha = smoothstep(0.5 - width, 0.5 + width, dist);
    float mu = smoothstep(0.5, 1.0, sqrt(dist));
    vec4 color = u_effectColor * (1.0 - alpha) + u_textColor * alpha;
    gl_FragColor = v_fragmentColor * vec4(color.rgb, max(alpha, mu) * color.a);
}
)";

// Luminance in every colour channel, alpha kept.
#define KITE_GREY_FRAG                                               \
    "vec4 greyScale(vec4 c)\n"                                       \
    "{\n"                                                            \
    "    float grey = dot(c.rgb, vec3(0.2126, 0.7152, 0.0722));\n"   \
    "    return vec4(grey, grey, grey, c.a);\n"                      \
    "}\n"

// Tints first and greys afterwards, so the vertex colour changes the brightness but cannot bring a
// hue back. The weights add up to 1.0, so white stays white, while pure red becomes a grey of
// 0.2126. The raw string is interrupted before main to insert greyScale, as GLSL needs a function
// declared before it is called.
const char* const positionGrayScale_frag = R"(
varying lowp vec4 v_fragmentColor;
varying mediump vec2 v_texCoord;
)" KITE_GREY_FRAG R"(void main()
{
    gl_FragColor = greyScale(v_fragmentColor * texture2D(KT_Texture0, v_texCoord));
}
)";

// The glyph's coverage is the texture's alpha and scales the alpha alone. The text colour is a
// uniform and the vertex colour multiplies it, so a label can be tinted or faded through its
// vertices without touching u_textColor.
const char* const labelNormal_frag = R"(
varying lowp vec4 v_fragmentColor;
varying mediump vec2 v_texCoord;
uniform vec4 u_textColor;
void main()
{
    gl_FragColor = v_fragmentColor * vec4(u_textColor.rgb, u_textColor.a * texture2D(KT_Texture0, v_texCoord).a);
}
)";

// Alpha holds the glyph, red the outline; effect type 0 draws the text, 1 the outline, 2 the
// shadow.
const char* const labelOutline_frag = R"(
varying lowp vec4 v_fragmentColor;
varying mediump vec2 v_texCoord;
uniform vec4 u_effectColor;
uniform vec4 u_textColor;
uniform int u_effectType;
void main()
{
    vec4 texel = texture2D(KT_Texture0, v_texCoord);
    float fontAlpha = texel.a;
    float outlineAlpha = texel.r;
    if (u_effectType == 0) {
        gl_FragColor = v_fragmentColor * vec4(u_textColor.rgb, u_textColor.a * fontAlpha);
    } else if (u_effectType == 1) {
        gl_FragColor = v_fragmentColor * vec4(u_effectColor.rgb, u_effectColor.a * outlineAlpha * (1.0 - fontAlpha));
    } else {
        gl_FragColor = v_fragmentColor * vec4(u_effectColor.rgb, u_effectColor.a * max(fontAlpha, outlineAlpha));
    }
}
)";

// ---- 3D ---------------------------------------------------------------------------------------

const char* const position3D_vert = R"(
attribute vec4 a_position;
attribute vec2 a_texCoord;
varying vec2 TextureCoordOut;
void main()
{
    gl_Position = KT_MVPMatrix * a_position;
    TextureCoordOut = a_texCoord;
    TextureCoordOut.y = 1.0 - TextureCoordOut.y;
}
)";

// Up to four joints per vertex: blendPalette() mixes their rows, skinned() applies the mix
// (w 1 for a point, 0 for a direction).
#define KITE_SKINNING_VERT                                                         \
    "attribute vec4 a_blendWeight;\n"                                              \
    "attribute vec4 a_blendIndex;\n"                                               \
    "const int SKINNING_JOINT_COUNT = 60;\n"                                       \
    "uniform vec4 u_matrixPalette[SKINNING_JOINT_COUNT * 3];\n"                    \
    "vec4 palette1; vec4 palette2; vec4 palette3;\n"                               \
    "void blendPalette()\n"                                                        \
    "{\n"                                                                          \
    "    float weight = a_blendWeight[0];\n"                                       \
    "    int index = int(a_blendIndex[0]) * 3;\n"                                  \
    "    palette1 = u_matrixPalette[index] * weight;\n"                            \
    "    palette2 = u_matrixPalette[index + 1] * weight;\n"                        \
    "    palette3 = u_matrixPalette[index + 2] * weight;\n"                        \
    "    for (int i = 1; i < 4; ++i) {\n"                                          \
    "        weight = a_blendWeight[i];\n"                                         \
    "        if (weight > 0.0) {\n"                                                \
    "            index = int(a_blendIndex[i]) * 3;\n"                              \
    "            palette1 += u_matrixPalette[index] * weight;\n"                   \
    "            palette2 += u_matrixPalette[index + 1] * weight;\n"               \
    "            palette3 += u_matrixPalette[index + 2] * weight;\n"               \
    "        }\n"                                                                  \
    "    }\n"                                                                      \
    "}\n"                                                                          \
    "vec3 skinned(vec4 v)\n"                                                       \
    "{\n"                                                                          \
    "    return vec3(dot(v, palette1), dot(v, palette2), dot(v, palette3));\n"     \
    "}\n"

// The palette holds three vec4 rows per joint, 60 * 3 = 180 in all, so joint 2 uses entries 6, 7
// and 8. blendPalette has to run before skinned, which reads the globals it fills. The position
// gets w 1.0 so that the translation in the fourth component of each row takes effect. The weights
// are used as they come and are not normalised: they have to add up to 1.0, or the vertex is
// scaled towards or away from the origin.
const char* const skinPosition3D_vert = R"(
attribute vec3 a_position;
attribute vec2 a_texCoord;
varying vec2 TextureCoordOut;
)" KITE_SKINNING_VERT R"(void main()
{
    blendPalette();
    gl_Position = KT_MVPMatrix * vec4(skinned(vec4(a_position, 1.0)), 1.0);
    TextureCoordOut = a_texCoord;
    TextureCoordOut.y = 1.0 - TextureCoordOut.y;
}
)";

// Unlit: each pixel gets the material colour, whatever the texture coordinates are. The varying is
// mediump here and has the default precision in the vertex stages, which GLSL ES permits, since
// the precision of a varying need not match between stages.
const char* const color3D_frag = R"(
varying mediump vec2 TextureCoordOut;
uniform vec4 u_color;
void main()
{
    gl_FragColor = u_color;
}
)";

// Unlit texture times material colour. The vertical flip has already been done in the vertex
// stage, so the coordinates must not be flipped again here.
const char* const colorTexture3D_frag = R"(
varying mediump vec2 TextureCoordOut;
uniform vec4 u_color;
void main()
{
    gl_FragColor = texture2D(KT_Texture0, TextureCoordOut) * u_color;
}
)";

// The lit stages: the light-count defines come in front; the normal-mapping define may follow.
#define KITE_LIGHT_UNIFORMS_VERT                                                        \
    "#if (MAX_POINT_LIGHT_NUM > 0)\n"                                                   \
    "uniform vec3 u_PointLightSourcePosition[MAX_POINT_LIGHT_NUM];\n"                   \
    "varying vec3 v_vertexToPointLightDirection[MAX_POINT_LIGHT_NUM];\n"                \
    "#endif\n"                                                                          \
    "#if (MAX_SPOT_LIGHT_NUM > 0)\n"                                                    \
    "uniform vec3 u_SpotLightSourcePosition[MAX_SPOT_LIGHT_NUM];\n"                     \
    "varying vec3 v_vertexToSpotLightDirection[MAX_SPOT_LIGHT_NUM];\n"                  \
    "#ifdef USE_NORMAL_MAPPING\n"                                                       \
    "uniform vec3 u_SpotLightSourceDirection[MAX_SPOT_LIGHT_NUM];\n"                    \
    "varying vec3 v_spotLightDirection[MAX_SPOT_LIGHT_NUM];\n"                          \
    "#endif\n"                                                                          \
    "#endif\n"                                                                          \
    "#ifdef USE_NORMAL_MAPPING\n"                                                       \
    "#if (MAX_DIRECTIONAL_LIGHT_NUM > 0)\n"                                             \
    "uniform vec3 u_DirLightSourceDirection[MAX_DIRECTIONAL_LIGHT_NUM];\n"              \
    "varying vec3 v_dirLightDirection[MAX_DIRECTIONAL_LIGHT_NUM];\n"                    \
    "#endif\n"                                                                          \
    "attribute vec3 a_tangent;\n"                                                       \
    "attribute vec3 a_binormal;\n"                                                      \
    "#else\n"                                                                           \
    "varying vec3 v_normal;\n"                                                          \
    "#endif\n"                                                                          \
    "attribute vec3 a_normal;\n"                                                        \
    "attribute vec2 a_texCoord;\n"                                                      \
    "varying vec2 TextureCoordOut;\n"

// Eye-space light vectors from an eye-space position, normal, tangent and binormal.
#define KITE_LIGHT_VECTORS_VERT                                                                          \
    "void passLighting(vec4 ePosition, vec3 eNormal, vec3 eTangent, vec3 eBinormal)\n"                   \
    "{\n"                                                                                                \
    "#ifdef USE_NORMAL_MAPPING\n"                                                                        \
    "    mat3 toTangent = mat3(eTangent.x, eBinormal.x, eNormal.x, eTangent.y, eBinormal.y, eNormal.y,\n" \
    "                          eTangent.z, eBinormal.z, eNormal.z);\n"                                   \
    "#if (MAX_DIRECTIONAL_LIGHT_NUM > 0)\n"                                                              \
    "    for (int i = 0; i < MAX_DIRECTIONAL_LIGHT_NUM; ++i)\n"                                          \
    "        v_dirLightDirection[i] = toTangent * u_DirLightSourceDirection[i];\n"                       \
    "#endif\n"                                                                                           \
    "#else\n"                                                                                            \
    "    v_normal = eNormal;\n"                                                                          \
    "#endif\n"                                                                                           \
    "#if (MAX_POINT_LIGHT_NUM > 0)\n"                                                                    \
    "    for (int i = 0; i < MAX_POINT_LIGHT_NUM; ++i) {\n"                                              \
    "        vec3 d = u_PointLightSourcePosition[i] - ePosition.xyz;\n"                                  \
    "#ifdef USE_NORMAL_MAPPING\n"                                                                        \
    "        d = toTangent * d;\n"                                                                       \
    "#endif\n"                                                                                           \
    "        v_vertexToPointLightDirection[i] = d;\n"                                                    \
    "    }\n"                                                                                            \
    "#endif\n"                                                                                           \
    "#if (MAX_SPOT_LIGHT_NUM > 0)\n"                                                                     \
    "    for (int i = 0; i < MAX_SPOT_LIGHT_NUM; ++i) {\n"                                               \
    "        vec3 d = u_SpotLightSourcePosition[i] - ePosition.xyz;\n"                                   \
    "#ifdef USE_NORMAL_MAPPING\n"                                                                        \
    "        d = toTangent * d;\n"                                                                       \
    "        v_spotLightDirection[i] = toTangent * u_SpotLightSourceDirection[i];\n"                     \
    "#endif\n"                                                                                           \
    "        v_vertexToSpotLightDirection[i] = d;\n"                                                     \
    "    }\n"                                                                                            \
    "#endif\n"                                                                                           \
    "}\n"

// The main of a lit vertex stage: the model-space position, the eye-space normal and (for
// normal mapping) tangent and binormal are the given expressions, after the given statements.
#define KITE_LIT_MAIN_VERT(prologue, position, normal, tangent, binormal)          \
    "void main()\n"                                                                \
    "{\n"                                                                          \
    prologue                                                                       \
    "    vec4 ePosition = KT_MVMatrix * " position ";\n"                           \
    "    vec3 eNormal = " normal ";\n"                                             \
    "#ifdef USE_NORMAL_MAPPING\n"                                                  \
    "    passLighting(ePosition, eNormal, " tangent ", " binormal ");\n"           \
    "#else\n"                                                                      \
    "    passLighting(ePosition, eNormal, vec3(0.0), vec3(0.0));\n"                \
    "#endif\n"                                                                     \
    "    TextureCoordOut = a_texCoord;\n"                                          \
    "    TextureCoordOut.y = 1.0 - TextureCoordOut.y;\n"                           \
    "    gl_Position = KT_PMatrix * ePosition;\n"                                  \
    "}\n"

// The text begins with an #if, so whatever is put in front must define the light counts and end in
// a newline. Lighting happens in eye space: the position goes through KT_MVMatrix, and the light
// uniforms have to be given in that space too. With normal mapping, toTangent has the tangent,
// binormal and normal as its rows, because mat3 takes its values column by column; multiplying by
// it gives the dot product with each axis. The normal is not normalised here, which the fragment
// stage does after interpolation.
const char* const positionNormalTexture3D_vert = KITE_LIGHT_UNIFORMS_VERT
    "attribute vec4 a_position;\n"
    KITE_LIGHT_VECTORS_VERT
    KITE_LIT_MAIN_VERT("", "a_position", "KT_NormalMatrix * a_normal", "KT_NormalMatrix * a_tangent",
                       "KT_NormalMatrix * a_binormal");

// The same lighting on a skinned vertex, with blendPalette as the first statement of main because
// four later expressions read its result. Directions are skinned with w 0.0, so a joint's
// translation does not bend them. They are normalised because mixing joints shortens them: two
// unit normals at right angles, weighted 0.5 each, add up to a length of about 0.71. The position
// is a vec3 here and a vec4 in the unskinned stage.
const char* const skinPositionNormalTexture3D_vert = KITE_LIGHT_UNIFORMS_VERT
    "attribute vec3 a_position;\n"
    KITE_SKINNING_VERT
    KITE_LIGHT_VECTORS_VERT
    KITE_LIT_MAIN_VERT("    blendPalette();\n", "vec4(skinned(vec4(a_position, 1.0)), 1.0)",
                       "normalize(KT_NormalMatrix * skinned(vec4(a_normal, 0.0)))",
                       "normalize(KT_NormalMatrix * skinned(vec4(a_tangent, 0.0)))",
                       "normalize(KT_NormalMatrix * skinned(vec4(a_binormal, 0.0)))");

#undef KITE_LIT_MAIN_VERT

// lighting() starts from the ambient colour and adds the diffuse part of each light. Point and
// spot lights fade with the squared distance over range: at half the range 1.0 - 0.25 leaves 0.75,
// at the full range nothing. A spot fades between two cosines; the outer angle is wider, so its
// cosine must be the smaller one. With 0.8 outside and 0.9 inside, 0.85 gives 0.5. Light
// directions point away from the light, hence the negations. A normal map texel of (0.5, 0.5, 1.0)
// decodes to (0, 0, 1), the unbent normal.
#define KITE_LIGHTING_FRAG                                                                             \
    "#if (MAX_DIRECTIONAL_LIGHT_NUM > 0)\n"                                                            \
    "uniform vec3 u_DirLightSourceColor[MAX_DIRECTIONAL_LIGHT_NUM];\n"                                 \
    "#ifdef USE_NORMAL_MAPPING\n"                                                                      \
    "varying vec3 v_dirLightDirection[MAX_DIRECTIONAL_LIGHT_NUM];\n"                                   \
    "#else\n"                                                                                          \
    "uniform vec3 u_DirLightSourceDirection[MAX_DIRECTIONAL_LIGHT_NUM];\n"                             \
    "#endif\n"                                                                                         \
    "#endif\n"                                                                                         \
    "#if (MAX_POINT_LIGHT_NUM > 0)\n"                                                                  \
    "uniform vec3 u_PointLightSourceColor[MAX_POINT_LIGHT_NUM];\n"                                     \
    "uniform float u_PointLightSourceRangeInverse[MAX_POINT_LIGHT_NUM];\n"                             \
    "varying vec3 v_vertexToPointLightDirection[MAX_POINT_LIGHT_NUM];\n"                               \
    "#endif\n"                                                                                         \
    "#if (MAX_SPOT_LIGHT_NUM > 0)\n"                                                                   \
    "uniform vec3 u_SpotLightSourceColor[MAX_SPOT_LIGHT_NUM];\n"                                       \
    "uniform float u_SpotLightSourceInnerAngleCos[MAX_SPOT_LIGHT_NUM];\n"                              \
    "uniform float u_SpotLightSourceOuterAngleCos[MAX_SPOT_LIGHT_NUM];\n"                              \
    "uniform float u_SpotLightSourceRangeInverse[MAX_SPOT_LIGHT_NUM];\n"                               \
    "varying vec3 v_vertexToSpotLightDirection[MAX_SPOT_LIGHT_NUM];\n"                                 \
    "#ifdef USE_NORMAL_MAPPING\n"                                                                      \
    "varying vec3 v_spotLightDirection[MAX_SPOT_LIGHT_NUM];\n"                                         \
    "#else\n"                                                                                          \
    "uniform vec3 u_SpotLightSourceDirection[MAX_SPOT_LIGHT_NUM];\n"                                   \
    "#endif\n"                                                                                         \
    "#endif\n"                                                                                         \
    "#ifdef USE_NORMAL_MAPPING\n"                                                                      \
    "uniform sampler2D u_normalTex;\n"                                                                 \
    "#else\n"                                                                                          \
    "varying vec3 v_normal;\n"                                                                         \
    "#endif\n"                                                                                         \
    "uniform vec3 u_AmbientLightSourceColor;\n"                                                        \
    "uniform vec4 u_color;\n"                                                                          \
    "varying vec2 TextureCoordOut;\n"                                                                  \
    "vec3 diffuse(vec3 normal, vec3 toLight, vec3 color, float attenuation)\n"                         \
    "{\n"                                                                                              \
    "    return color * max(dot(normal, toLight), 0.0) * attenuation;\n"                               \
    "}\n"                                                                                              \
    "vec4 lighting()\n"                                                                                \
    "{\n"                                                                                              \
    "#ifdef USE_NORMAL_MAPPING\n"                                                                      \
    "    vec3 normal = normalize(2.0 * texture2D(u_normalTex, TextureCoordOut).xyz - 1.0);\n"          \
    "#else\n"                                                                                          \
    "    vec3 normal = normalize(v_normal);\n"                                                         \
    "#endif\n"                                                                                         \
    "    vec3 light = u_AmbientLightSourceColor;\n"                                                    \
    "#if (MAX_DIRECTIONAL_LIGHT_NUM > 0)\n"                                                            \
    "    for (int i = 0; i < MAX_DIRECTIONAL_LIGHT_NUM; ++i) {\n"                                      \
    "#ifdef USE_NORMAL_MAPPING\n"                                                                      \
    "        vec3 toLight = normalize(-v_dirLightDirection[i]);\n"                                     \
    "#else\n"                                                                                          \
    "        vec3 toLight = normalize(-u_DirLightSourceDirection[i]);\n"                               \
    "#endif\n"                                                                                         \
    "        light += diffuse(normal, toLight, u_DirLightSourceColor[i], 1.0);\n"                      \
    "    }\n"                                                                                          \
    "#endif\n"                                                                                         \
    "#if (MAX_POINT_LIGHT_NUM > 0)\n"                                                                  \
    "    for (int i = 0; i < MAX_POINT_LIGHT_NUM; ++i) {\n"                                            \
    "        vec3 d = v_vertexToPointLightDirection[i] * u_PointLightSourceRangeInverse[i];\n"         \
    "        float attenuation = clamp(1.0 - dot(d, d), 0.0, 1.0);\n"                                  \
    "        light += diffuse(normal, normalize(v_vertexToPointLightDirection[i]), u_PointLightSourceColor[i], attenuation);\n" \
    "    }\n"                                                                                          \
    "#endif\n"                                                                                         \
    "#if (MAX_SPOT_LIGHT_NUM > 0)\n"                                                                   \
    "    for (int i = 0; i < MAX_SPOT_LIGHT_NUM; ++i) {\n"                                             \
    "        vec3 d = v_vertexToSpotLightDirection[i] * u_SpotLightSourceRangeInverse[i];\n"           \
    "        float attenuation = clamp(1.0 - dot(d, d), 0.0, 1.0);\n"                                  \
    "#ifdef USE_NORMAL_MAPPING\n"                                                                      \
    "        vec3 axis = normalize(v_spotLightDirection[i]);\n"                                        \
    "#else\n"                                                                                          \
    "        vec3 axis = normalize(u_SpotLightSourceDirection[i]);\n"                                  \
    "#endif\n"                                                                                         \
    "        vec3 toLight = normalize(v_vertexToSpotLightDirection[i]);\n"                             \
    "        float spot = smoothstep(u_SpotLightSourceOuterAngleCos[i], u_SpotLightSourceInnerAngleCos[i], dot(-toLight, axis));\n" \
    "        light += diffuse(normal, toLight, u_SpotLightSourceColor[i], attenuation * spot);\n"      \
    "    }\n"                                                                                          \
    "#endif\n"                                                                                         \
    "    return vec4(light, 1.0);\n"                                                                   \
    "}\n"

// lighting() returns alpha 1.0, so the opacity is that of u_color. The sum of the lights is not
// capped at 1.0: a colour of 0.5 under a light of 1.5 comes out as 0.75, and what exceeds 1.0 is
// clamped when it is written to an ordinary colour buffer.
const char* const colorNormal3D_frag = KITE_LIGHTING_FRAG
    "void main()\n"
    "{\n"
    "    gl_FragColor = u_color * lighting();\n"
    "}\n";

// The untextured stage with the texel as one more factor, so the texture's alpha counts towards
// the opacity too. The colour map and, with normal mapping, u_normalTex are read at the same
// coordinates, so the two images have to share one layout.
const char* const colorNormalTexture3D_frag = KITE_LIGHTING_FRAG
    "void main()\n"
    "{\n"
    "    gl_FragColor = texture2D(KT_Texture0, TextureCoordOut) * u_color * lighting();\n"
    "}\n";

#undef KITE_LIGHT_UNIFORMS_VERT
#undef KITE_LIGHT_VECTORS_VERT
#undef KITE_SKINNING_VERT
#undef KITE_LIGHTING_FRAG

// Multiplies by the projection alone, so the particle corners have to arrive in eye space. The
// colour is per vertex, which lets particles of different colours share one draw. The vertical
// coordinate is flipped as in the other 3D stages: 0.25 becomes 0.75.
const char* const particle3D_vert = R"(
attribute vec4 a_position;
attribute vec4 a_color;
attribute vec2 a_texCoord;
varying vec2 TextureCoordOut;
varying vec4 ColorOut;
void main()
{
    ColorOut = a_color;
    TextureCoordOut = a_texCoord;
    TextureCoordOut.y = 1.0 - TextureCoordOut.y;
    gl_Position = KT_PMatrix * a_position;
}
)";

// Three factors: the texel, the particle's own colour, and u_color, which tints or fades the whole
// system at once. If one of them has alpha 0.0, so has the result.
const char* const particleTexture3D_frag = R"(
varying mediump vec2 TextureCoordOut;
varying mediump vec4 ColorOut;
uniform vec4 u_color;
void main()
{
    gl_FragColor = texture2D(KT_Texture0, TextureCoordOut) * ColorOut * u_color;
}
)";

// For particles without a texture. It takes the same vertex stage and the same varyings as the
// textured version, so the two can be exchanged without changing the vertex data.
const char* const particleColor3D_frag = R"(
varying mediump vec2 TextureCoordOut;
varying mediump vec4 ColorOut;
uniform vec4 u_color;
void main()
{
    gl_FragColor = ColorOut * u_color;
}
)";

// The x and y go straight to clip space, so the vertices have to span -1.0 to 1.0 to fill the
// view. With z and w both 1.0 the depth after the divide is 1.0, the far plane, so the sky lies
// behind the rest. It passes against a depth buffer cleared to 1.0 under GL_LEQUAL, but would fail
// under GL_LESS. The same position, turned by u_cameraRot, becomes the viewing direction; its w is
// 1.0, so a translation in that matrix would shift the direction.
const char* const skybox3D_vert = R"(
uniform mat4 u_cameraRot;
attribute vec3 a_position;
varying vec3 v_reflect;
void main()
{
    vec4 reflected = u_cameraRot * vec4(a_position, 1.0);
    v_reflect = reflected.xyz;
    gl_Position = vec4(a_position.xy, 1.0, 1.0);
}
)";

// A cube map is looked up by direction alone, so v_reflect does not have to be normalised after
// interpolation.
const char* const skybox3D_frag = R"(
varying mediump vec3 v_reflect;
uniform samplerCube u_Env;
uniform vec4 u_color;
void main()
{
    gl_FragColor = textureCube(u_Env, v_reflect) * u_color;
}
)";

// The normal is passed on without a matrix, so it stays in the terrain's own space, and u_lightDir
// in the fragment stage has to be given in that space as well.
const char* const terrain3D_vert = R"(
attribute vec4 a_position;
attribute vec2 a_texCoord;
attribute vec3 a_normal;
varying vec2 v_texCoord;
varying vec3 v_normal;
void main()
{
    gl_Position = KT_MVPMatrix * a_position;
    v_texCoord = a_texCoord;
    v_normal = a_normal;
}
)";

const char* const terrain3D_frag = R"(
uniform vec3 u_color;
varying vec2 v_texCoord;
varying vec3 v_normal;
uniform int u_has_alpha;
uniform int u_has_light_map;
uniform sampler2D u_alphaMap;
uniform sampler2D u_texture0;
uniform sampler2D u_texture1;
uniform sampler2D u_texture2;
uniform sampler2D u_texture3;
uniform sampler2D u_lightMap;
uniform float u_detailSize[4];
uniform vec3 u_lightDir;
void main()
{
    vec4 lightColor = vec4(1.0);
    if (u_has_light_map > 0)
        lightColor = texture2D(u_lightMap, v_texCoord);
    float lightFactor = dot(-u_lightDir, v_normal);
    if (u_has_alpha <= 0) {
        gl_FragColor = texture2D(u_texture0, v_texCoord) * lightColor * lightFactor;
    } else {
        vec4 blend = texture2D(u_alphaMap, v_texCoord);
        vec4 color = texture2D(u_texture0, v_texCoord * u_detailSize[0]) * blend.r
                   + texture2D(u_texture1, v_texCoord * u_detailSize[1]) * blend.g
                   + texture2D(u_texture2, v_texCoord * u_detailSize[2]) * blend.b
                   + texture2D(u_texture3, v_texCoord * u_detailSize[3]) * (1.0 - blend.a);
        gl_FragColor = vec4(color.rgb * lightColor.rgb * lightFactor, 1.0);
    }
}
)";

// Lets a drawn quad do the work of a clear. The corners are already in clip space, and with w at
// 1.0 the depth uniform survives the divide: at the default depth range, 1.0 is stored as 1.0 and
// 0.0 as 0.5. Unlike glClear, a drawn quad stays within the viewport, but it is also subject to
// the depth test, so the depth function has to let it through if the stored depth is to be
// replaced.
const char* const cameraClear_vert = R"(
uniform float depth;
attribute vec4 a_position;
attribute vec2 a_texCoord;
attribute vec4 a_color;
varying vec2 v_texCoord;
varying vec4 v_fragmentColor;
void main()
{
    gl_Position = a_position;
    gl_Position.z = depth;
    gl_Position.w = 1.0;
    v_texCoord = a_texCoord;
    v_fragmentColor = a_color;
}
)";

// Writes the vertex colour as it is; no texture has to be bound for this draw.
const char* const cameraClear_frag = R"(
varying mediump vec2 v_texCoord;
varying mediump vec4 v_fragmentColor;
void main()
{
    gl_FragColor = v_fragmentColor;
}
)";

// ---- separate alpha texture and gradient ---------------------------------------------------------

// The colour of the first texture with the alpha held in the second one's red, premultiplied.
#define KITE_ETC1_TEXEL_FRAG                                                                                     \
    "\n"                                                                                                         \
    "varying lowp vec4 v_fragmentColor;\n"                                                                       \
    "varying mediump vec2 v_texCoord;\n"                                                                         \
    "vec4 etc1Texel()\n"                                                                                         \
    "{\n"                                                                                                        \
    "    vec4 texColor = vec4(texture2D(KT_Texture0, v_texCoord).rgb, texture2D(KT_Texture1, v_texCoord).r);\n" \
    "    texColor.rgb *= texColor.a;\n"                                                                          \
    "    return texColor;\n"                                                                                     \
    "}\n"

// Colour and alpha come from two textures read at the same coordinates, so both images need the
// same layout. etc1Texel premultiplies: (0.8, 0.4, 0.2) with alpha 0.5 becomes (0.4, 0.2, 0.1,
// 0.5). The vertex colour is applied after that, and its alpha does not scale the other channels,
// so it has to be premultiplied itself for the result to stay so.
const char* const etc1AlphaColor_frag = KITE_ETC1_TEXEL_FRAG R"(void main()
{
    gl_FragColor = v_fragmentColor * etc1Texel();
}
)";

// Greying after the premultiply is harmless because the luminance is a weighted sum: (0.4, 0.2,
// 0.1) gives about 0.235, exactly half of the 0.471 that (0.8, 0.4, 0.2) gives. Both helper
// functions have to stand in front of main, so the order of the pieces matters.
const char* const etc1AlphaGray_frag = KITE_ETC1_TEXEL_FRAG KITE_GREY_FRAG R"(void main()
{
    gl_FragColor = greyScale(v_fragmentColor * etc1Texel());
}
)";

#undef KITE_ETC1_TEXEL_FRAG
#undef KITE_GREY_FRAG

// Hands on the position before the matrix is applied, so the fragment stage measures distances in
// the layer's own units, and moving or scaling the layer carries the gradient along.
const char* const layerRadialGradient_vert = R"(
attribute vec4 a_position;
varying vec2 v_position;
void main()
{
    gl_Position = KT_MVPMatrix * a_position;
    v_position = a_position.xy;
}
)";

const char* const layerRadialGradient_frag = R"(
uniform vec4 u_startColor;
uniform vec4 u_endColor;
uniform vec2 u_center;
uniform float u_radius;
uniform float u_expand;
varying vec2 v_position;
void main()
{
    float d = distance(v_position, u_center) / u_radius;
    if (d <= 1.0) {
        if (d <= u_expand)
            gl_FragColor = u_startColor;
        else
            gl_FragColor = mix(u_startColor, u_endColor, (d - u_expand) / (1.0 - u_expand));
    } else {
        gl_FragColor = vec4(0.0, 0.0, 0.0, 0.0);
    }
}
)";

} // namespace shaders
} // namespace kite
