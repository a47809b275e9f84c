// The shadow mask drawn over a light's volume: c0-c3 = view-projection x the volume's world matrix (rows).
// dcl_position v0
layout(location = 0) in vec3 iPosition;

void main()
{
    vec4 p = vec4(iPosition, 1.0);
    gl_Position = vec4(dot(vc[0], p), dot(vc[1], p), dot(vc[2], p), dot(vc[3], p));
}
