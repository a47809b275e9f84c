// Level-design shading: positions decoded with the part's vectors A (c6
// scale, c7 offset), placed by the first bone (c10-c12) and projected by
// c0-c3 (rows); texture coordinates with vectors B (c8, c9); c4 the colour.
// The world position goes on in vTex1.
// dcl_position v0
// dcl_texcoord0 v7
layout(location = 0) in vec3 iPosition;
layout(location = 7) in vec2 iTex0;

void main()
{
    vec4 p = vec4(iPosition * vc[6].xyz + vc[7].xyz, 1.0);
    vec4 world = vec4(dot(vc[10], p), dot(vc[11], p), dot(vc[12], p), 1.0);
    gl_Position = vec4(dot(vc[0], world), dot(vc[1], world), dot(vc[2], world), dot(vc[3], world));
    vCol0 = vc[4];
    vTex0 = vec4(iTex0 * vc[8].xy + vc[9].xy, 0.0, 1.0);
    vTex1 = world;
}
