// A quad already in clip space; the pixel stage picks the cube direction.
// dcl_position v0
layout(location = 0) in vec3 iPosition;

void main()
{
    gl_Position = vec4(iPosition, 1.0);
    vCol0 = vec4(1.0);
}
