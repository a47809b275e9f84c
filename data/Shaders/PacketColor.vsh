// Geometry packets of the draw list: positions already in clip space and one
// ARGB colour per vertex (read as R, G, B, A).
// dcl_position v0
// dcl_color0 v9
layout(location = 0) in vec3 iPosition;
layout(location = 9) in vec4 iColor0;

void main()
{
    gl_Position = vec4(iPosition, 1.0);
    vCol0 = iColor0;
}
