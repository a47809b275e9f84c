// Volume-fog geometry: placed by the part's first matrix (c6-c8), positions
// decoded with the vectors A (c4, c5), projected by c0-c3. The world position
// goes on in vTex1, the clip position in vTex2, the vertex colour (the fog's
// grey and density) in vCol0.
// dcl_position v0
// dcl_color0 v9
layout(location = 0) in vec3 iPosition;
layout(location = 9) in vec4 iColor0;

void main()
{
    vec4 p = vec4(iPosition * vc[4].xyz + vc[5].xyz, 1.0);
    vec4 world = vec4(dot(vc[6], p), dot(vc[7], p), dot(vc[8], p), 1.0);
    gl_Position = vec4(dot(vc[0], world), dot(vc[1], world), dot(vc[2], world), dot(vc[3], world));
    vTex1 = world;
    vTex2 = gl_Position;
    vCol0 = iColor0;
}
