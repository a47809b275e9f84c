// Full-screen copy. c0 = (1 / source w, 1 / source h, z, w), z and w the
// destination's texel size: the texture coordinates move half a texel so
// each pixel samples the centre of its source texel.
// dcl_position v0
// dcl_texcoord0 v7
layout(location = 0) in vec3 iPosition;
layout(location = 7) in vec2 iTex0;

void main()
{
    gl_Position = vec4(iPosition.xy, 0.0, 1.0);
    vTex0 = vec4(iTex0 + 0.5 * vc[0].zw, 0.0, 1.0);
}
