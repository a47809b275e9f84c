// Video frames: a screen quad in clip space with its texture coordinates and
// colour.
// dcl_position v0
// dcl_texcoord0 v7
// dcl_color0 v9
layout(location = 0) in vec3 iPosition;
layout(location = 7) in vec2 iTex0;
layout(location = 9) in vec4 iColor0;

void main()
{
    gl_Position = vec4(iPosition, 1.0);
    vTex0 = vec4(iTex0, 0.0, 1.0);
    vCol0 = iColor0;
}
