// Rain drops around the rain tile's origin (c4), projected by c0-c3 (rows);
// lit by the carried lights.
// dcl_position v0
// dcl_texcoord0 v7
// dcl_color0 v9
layout(location = 0) in vec3 iPosition;
layout(location = 7) in vec2 iTex0;
layout(location = 9) in vec4 iColor0;

void main()
{
    vec4 world = vec4(iPosition + vc[4].xyz, 1.0);
    gl_Position = vec4(dot(vc[0], world), dot(vc[1], world), dot(vc[2], world), dot(vc[3], world));
    vTex0 = vec4(iTex0, 0.0, 1.0);
    // The carried lights: position and range (c5, c7), direction and second
    // value (c6, c8), cos of the half cones (c9.xy).
    vec3 lit = vec3(0.0);
    for (int i = 0; i < 2; ++i)
    {
        vec4 L = vc[5 + 2 * i];
        vec3 d = world.xyz - L.xyz;
        float r = length(d);
        vec3 dir = dot(vc[6 + 2 * i].xyz, vc[6 + 2 * i].xyz) > 0.0 ? normalize(vc[6 + 2 * i].xyz) : vec3(0.0, 0.0, 1.0);
        float cone = r > 0.0 ? dot(d / r, dir) : 1.0;
        float fall = clamp(1.0 - r / max(L.w, 0.001), 0.0, 1.0);
        lit += vec3(fall * smoothstep(vc[9][i], mix(vc[9][i], 1.0, 0.2), cone));
    }
    // Up to four times brighter in a light's cone.
    vCol0 = vec4(iColor0.rgb * (1.0 + 3.0 * lit), iColor0.a);
}
