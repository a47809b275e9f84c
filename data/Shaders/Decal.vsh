// Decal volume: world positions projected by c0-c3 (rows); the clip position
// goes on in vTex2 to find the scene behind each pixel, the vertex colour
// (tint and fade) in vCol0.
// dcl_position v0
// dcl_color0 v9
layout(location = 0) in vec3 iPosition;
layout(location = 9) in vec4 iColor0;

void main()
{
    vec4 p = vec4(iPosition, 1.0);
    gl_Position = vec4(dot(vc[0], p), dot(vc[1], p), dot(vc[2], p), dot(vc[3], p));
    vTex2 = gl_Position;
    vCol0 = iColor0;
}
