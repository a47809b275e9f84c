// The suns' screen quad (positions already in clip space); c0.xy = half a
// texel, unused here.
// dcl_position v0
layout(location = 0) in vec3 iPosition;

void main()
{
    gl_Position = vec4(iPosition.xy, 0.0, 1.0);
}
