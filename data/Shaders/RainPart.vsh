// Rain drops around the rain tile's origin (c4), projected by c0-c3 (rows);
// the drops' own colour without a carried light.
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
    vCol0 = iColor0;
}
