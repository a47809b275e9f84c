// Point-light caster with its diffuse map's coordinates (vectors B: c6
// scale, c7 offset; c7.z the light's range): positions decoded with the
// part's vectors A (c4 scale, c5 offset), placed by the part's first bone
// (c8, three rows), moved into the light's view (c0-c3, rows; the light looks
// down its +z) and laid on one paraboloid around that axis. The packed depth
// is the light distance over 16384; the half space behind the light is
// clipped away.
// dcl_position v0
// dcl_texcoord0 v7
layout(location = 0) in vec3 iPosition;
layout(location = 7) in vec2 iTex0;

void main()
{
    vec4 p = vec4(iPosition * vc[4].xyz + vc[5].xyz, 1.0);
    vec4 world = vec4(dot(vc[8], p), dot(vc[9], p), dot(vc[10], p), 1.0);
    vec3 v = vec3(dot(vc[0], world), dot(vc[1], world), dot(vc[2], world));
    float l = max(length(v), 1e-4);
    vec3 d = v / l;
    float z = min(l / 16384.0, 1.0);
    gl_Position = vec4(d.xy / max(1.0 + d.z, 1e-3), d.z > 0.0 ? z : -1.0, 1.0);
    vTex0 = vec4(0.0, 0.0, z, 1.0);
    vTex1 = vec4(iTex0 * vc[6].xy + vc[7].xy, 0.0, 1.0);
}
