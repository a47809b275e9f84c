// Rigid shadow caster: the part's first bone at c8 (three rows), positions
// decoded with the vectors A (c4, c5), texture coordinates with the vectors
// B (c6 scale, c7 offset), projected by the light's view-projection (c0-c3).
// vTex0 = clip position, vTex1 = texture coordinates.
// dcl_position v0
// dcl_texcoord0 v7
layout(location = 0) in vec3 iPosition;
layout(location = 7) in vec2 iTex0;

void main()
{
    vec4 p = vec4(iPosition * vc[4].xyz + vc[5].xyz, 1.0);
    vec4 world = vec4(dot(vc[8], p), dot(vc[9], p), dot(vc[10], p), 1.0);
    gl_Position = vec4(dot(vc[0], world), dot(vc[1], world), dot(vc[2], world), dot(vc[3], world));
    vTex0 = gl_Position;
    vTex1 = vec4(iTex0 * vc[6].xy + vc[7].xy, 0.0, 1.0);
}
