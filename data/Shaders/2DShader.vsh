// Screen-space quads of the 2D layers (sprites, overlay quads, glyphs):
// positions already in clip space (x right, y up, z 0..1), the vertex colour
// and the first texture coordinates, passed on as they are.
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
