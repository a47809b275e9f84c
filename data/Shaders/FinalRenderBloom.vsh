// Bloom, final pass: the screen quad; c0 = (1 / source w, 1 / source h).
// dcl_position v0
// dcl_texcoord0 v7
layout(location = 0) in vec3 iPosition;
layout(location = 7) in vec2 iTex0;

void main()
{
    gl_Position = vec4(iPosition.xy, 0.0, 1.0);
    vTex0 = vec4(iTex0 + 0.5 * vc[0].xy, 0.0, 1.0);
}
