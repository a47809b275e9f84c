// Soft particles: world positions projected by c0-c3 (rows), the ARGB vertex
// colour and the texture coordinates passed on, the clip position in vTex2
// for the fade against the scene's depth.
// dcl_position v0
// dcl_texcoord0 v7
// dcl_color0 v9
layout(location = 0) in vec3 iPosition;
layout(location = 7) in vec2 iTex0;
layout(location = 9) in vec4 iColor0;

void main()
{
    vec4 p = vec4(iPosition, 1.0);
    gl_Position = vec4(dot(vc[0], p), dot(vc[1], p), dot(vc[2], p), dot(vc[3], p));
    vTex0 = vec4(iTex0, 0.0, 1.0);
    vTex2 = gl_Position;
    vCol0 = iColor0;
}
