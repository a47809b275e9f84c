// The fallback of the material chains: the part's position decoded with its
// vectors A (c6 scale, c7 offset), placed by its first bone (c10-c12, rows)
// and projected by the view-projection (c0-c3, rows). The colour (c4) and the
// texture coordinates pass on; the world position goes on in vTex1 and the
// clip position in vTex2 for the geometry buffer's normal and depth.
// dcl_position v0
// dcl_texcoord0 v7
layout(location = 0) in vec3 iPosition;
layout(location = 7) in vec2 iTex0;

void main()
{
    vec4 p = vec4(iPosition * vc[6].xyz + vc[7].xyz, 1.0);
    vec4 w = vec4(dot(vc[10], p), dot(vc[11], p), dot(vc[12], p), 1.0);
    gl_Position = vec4(dot(vc[0], w), dot(vc[1], w), dot(vc[2], w), dot(vc[3], w));
    vCol0 = vc[4];
    vCol1 = vc[5];
    vTex0 = vec4(iTex0 * vc[8].xy + vc[9].xy, 0.0, 1.0);
    vTex1 = w;
    vTex2 = gl_Position;
}
