// Leaf shadow caster: as the rigid caster (bone at c9), the leaves swaying
// in the wind: c8 = (time x 60, amplitude, speed, 0.8).
// dcl_position v0
// dcl_texcoord0 v7
layout(location = 0) in vec3 iPosition;
layout(location = 7) in vec2 iTex0;

void main()
{
    vec4 p = vec4(iPosition * vc[4].xyz + vc[5].xyz, 1.0);
    vec4 world = vec4(dot(vc[9], p), dot(vc[10], p), dot(vc[11], p), 1.0);
    float phase = vc[8].x * vc[8].z * 0.01 + dot(world.xz, vec2(0.013, 0.017));
    world.xz += vc[8].y * vc[8].w * vec2(sin(phase), cos(phase * 0.7));
    gl_Position = vec4(dot(vc[0], world), dot(vc[1], world), dot(vc[2], world), dot(vc[3], world));
    vTex0 = gl_Position;
    vTex1 = vec4(iTex0 * vc[6].xy + vc[7].xy, 0.0, 1.0);
}
