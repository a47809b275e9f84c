// Coloured geometry: world positions projected by c0-c3 (rows), the ARGB
// vertex colour passed on.
// dcl_position v0
// dcl_color0 v9
layout(location = 0) in vec3 iPosition;
layout(location = 9) in vec4 iColor0;

void main()
{
    vec4 p = vec4(iPosition, 1.0);
    gl_Position = vec4(dot(vc[0], p), dot(vc[1], p), dot(vc[2], p), dot(vc[3], p));
    vCol0 = iColor0;
}
