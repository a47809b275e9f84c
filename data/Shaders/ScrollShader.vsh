// Scrolling texture: positions decoded with the vectors A (c4, c5) and placed
// by the part's first bone (c9-c11), projected by c0-c3; texture coordinates
// through the vectors B (c6, c7) then moved by time x (GUSPEED, GVSPEED)
// (c8 = (time, u speed, v speed)).
// dcl_position v0
// dcl_texcoord0 v7
layout(location = 0) in vec3 iPosition;
layout(location = 7) in vec2 iTex0;

void main()
{
    vec4 p = vec4(iPosition * vc[4].xyz + vc[5].xyz, 1.0);
    vec4 world = vec4(dot(vc[9], p), dot(vc[10], p), dot(vc[11], p), 1.0);
    gl_Position = vec4(dot(vc[0], world), dot(vc[1], world), dot(vc[2], world), dot(vc[3], world));
    vCol0 = vec4(1.0);
    vTex0 = vec4(iTex0 * vc[6].xy + vc[7].xy + vc[8].x * vc[8].yz, 0.0, 1.0);
}
