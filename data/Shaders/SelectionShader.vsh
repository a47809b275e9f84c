// The selection mask, rigid part: c0-c3 view-projection (rows), c4-c5 the
// part's vectors A, the first bone in c6-c8. The clip position goes on in vTex2.
// dcl_position v0
layout(location = 0) in vec3 iPosition;

void main()
{
    vec4 p = vec4(iPosition * vc[4].xyz + vc[5].xyz, 1.0);
    vec4 world = vec4(dot(vc[6], p), dot(vc[7], p), dot(vc[8], p), 1.0);
    gl_Position = vec4(dot(vc[0], world), dot(vc[1], world), dot(vc[2], world), dot(vc[3], world));
    vTex2 = gl_Position;
}
