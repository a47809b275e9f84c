// Teleport: the geometry buffer's rigid model transform, placed by the
// part's first bone (c11-c13); positions decoded with the vectors A (c6, c7),
// texture coordinates with the vectors B (c8, c9), projected by c0-c3. The
// world position goes on in vTex1, the clip position in vTex2.
// dcl_position v0
// dcl_texcoord0 v7
layout(location = 0) in vec3 iPosition;
layout(location = 7) in vec2 iTex0;

void main()
{
    vec4 p = vec4(iPosition * vc[6].xyz + vc[7].xyz, 1.0);
    vec4 world = vec4(dot(vc[11], p), dot(vc[12], p), dot(vc[13], p), 1.0);
    gl_Position = vec4(dot(vc[0], world), dot(vc[1], world), dot(vc[2], world), dot(vc[3], world));
    vCol0 = vc[4];
    vCol1 = vc[5];
    vTex0 = vec4(iTex0 * vc[8].xy + vc[9].xy, 0.0, 1.0);
    vTex1 = world;
    vTex2 = gl_Position;
}
