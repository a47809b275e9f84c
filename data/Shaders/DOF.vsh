// Depth of field, every step: the screen quad with c0.xy added to its
// texture coordinates (half a texel for the first step, 0 for the others,
// whose pixel shaders add their own offsets).
// dcl_position v0
// dcl_texcoord0 v7
layout(location = 0) in vec3 iPosition;
layout(location = 7) in vec2 iTex0;

void main()
{
    gl_Position = vec4(iPosition.xy, 0.0, 1.0);
    vTex0 = vec4(iTex0 + vc[0].xy, 0.0, 1.0);
}
