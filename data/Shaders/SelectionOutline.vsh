// The selection outline over the scene: a full-screen quad. c0.zw is the
// destination's texel size; the coordinates move half a texel so each pixel
// samples at its centre.
// dcl_position v0
// dcl_texcoord0 v7
layout(location = 0) in vec3 iPosition;
layout(location = 7) in vec2 iTex0;

void main()
{
    gl_Position = vec4(iPosition.xy, 0.0, 1.0);
    vTex0 = vec4(iTex0 + 0.5 * vc[0].zw, 0.0, 1.0);
}
