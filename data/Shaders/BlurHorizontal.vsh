// Horizontal blur: c0 = (1 / source w, 1 / source h, 1 / destination w,
// 1 / destination h). Each pixel samples its own centre and two texels on
// either side along the horizontal axis (the step goes to vTex1).
// dcl_position v0
// dcl_texcoord0 v7
layout(location = 0) in vec3 iPosition;
layout(location = 7) in vec2 iTex0;

void main()
{
    gl_Position = vec4(iPosition.xy, 0.0, 1.0);
    vTex0 = vec4(iTex0 + 0.5 * vc[0].zw, 0.0, 1.0);
    vTex1 = vec4(vec2(vc[0].x, 0.0), 0.0, 0.0);
}
