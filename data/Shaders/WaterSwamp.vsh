// Swamp water surface, rigid part: placed by its first bone (c0-c2), positions
// decoded with the part's vectors A (c7 scale, c8 offset), texture
// coordinates with its vectors B (c9, c10), projected by c3-c6 (rows). The
// world position goes on in vTex1, the clip position in vTex2.
// dcl_position v0
// dcl_texcoord0 v7
layout(location = 0) in vec3 iPosition;
layout(location = 7) in vec2 iTex0;

void main()
{
    vec4 p = vec4(iPosition * vc[7].xyz + vc[8].xyz, 1.0);
    vec4 world = vec4(dot(vc[0], p), dot(vc[1], p), dot(vc[2], p), 1.0);
    gl_Position = vec4(dot(vc[3], world), dot(vc[4], world), dot(vc[5], world), dot(vc[6], world));
    vCol0 = vec4(1.0);
    vTex0 = vec4(iTex0 * vc[9].xy + vc[10].xy, 0.0, 1.0);
    vTex1 = world;
    vTex2 = gl_Position;
}
