// Bloom, horizontal blur: c0-c2 the six (offset, weight) pairs, c3 the size
// row (1 / source w, 1 / source h, 1 / target w, 1 / target h); the texture
// coordinate moves half a target texel to the pixel's centre.
// dcl_position v0
// dcl_texcoord0 v7
layout(location = 0) in vec3 iPosition;
layout(location = 7) in vec2 iTex0;

void main()
{
    gl_Position = vec4(iPosition.xy, 0.0, 1.0);
    vTex0 = vec4(iTex0 + 0.5 * vc[3].zw, 0.0, 1.0);
}
