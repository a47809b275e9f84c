// Water mask: geometry placed by its first bone (c6-c8), positions decoded
// with the part's vectors A (c4 scale, c5 offset), projected by c0-c3.
// dcl_position v0
layout(location = 0) in vec3 iPosition;

void main()
{
    vec4 p = vec4(iPosition * vc[4].xyz + vc[5].xyz, 1.0);
    vec4 world = vec4(dot(vc[6], p), dot(vc[7], p), dot(vc[8], p), 1.0);
    gl_Position = vec4(dot(vc[0], world), dot(vc[1], world), dot(vc[2], world), dot(vc[3], world));
}
