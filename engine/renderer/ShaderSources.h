#pragma once

// The GLSL ES 1.00 text of the built-in programs. Each stage gets the precision lines and the
// built-in "KT_" uniform header in front when it is compiled; the lit stages also get the
// light-count defines (and the normal-mapping define) as their headers.
namespace kite {
namespace shaders {

extern const char* const positionTextureColor_vert;
extern const char* const positionTextureColor_noMVP_vert;
extern const char* const positionTextureColor_frag;
extern const char* const positionTextureColorAlphaTest_frag;
extern const char* const positionColor_vert;
extern const char* const positionColor_frag;
extern const char* const positionColorTextureAsPointsize_vert;
extern const char* const positionTexture_vert;
extern const char* const positionTexture_noMVP_vert;
extern const char* const positionTexture_frag;
extern const char* const positionTexture_uColor_frag;
extern const char* const positionTextureA8Color_frag;
extern const char* const position_uColor_vert;
extern const char* const position_uColor_frag;
extern const char* const positionColorLengthTexture_vert;
extern const char* const positionColorLengthTexture_frag;
extern const char* const labelDistanceFieldNormal_frag;
extern const char* const labelDistanceFieldGlow_frag;
extern const char* const positionGrayScale_frag;
extern const char* const labelNormal_frag;
extern const char* const labelOutline_frag;
extern const char* const position3D_vert;
extern const char* const skinPosition3D_vert;
extern const char* const color3D_frag;
extern const char* const colorTexture3D_frag;
extern const char* const positionNormalTexture3D_vert;
extern const char* const skinPositionNormalTexture3D_vert;
extern const char* const colorNormal3D_frag;
extern const char* const colorNormalTexture3D_frag;
extern const char* const particle3D_vert;
extern const char* const particleTexture3D_frag;
extern const char* const particleColor3D_frag;
extern const char* const skybox3D_vert;
extern const char* const skybox3D_frag;
extern const char* const terrain3D_vert;
extern const char* const terrain3D_frag;
extern const char* const cameraClear_vert;
extern const char* const cameraClear_frag;
extern const char* const etc1AlphaColor_frag;
extern const char* const etc1AlphaGray_frag;
extern const char* const layerRadialGradient_vert;
extern const char* const layerRadialGradient_frag;

} // namespace shaders
} // namespace kite
