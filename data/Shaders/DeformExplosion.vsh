// Explosion deformation: the shape projected by c0-c3 (rows); c4 the part's
// AMBIENT (its alpha the strength).
// dcl_position v0
// dcl_texcoord0 v7
layout(location = 0) in vec3 iPosition;
layout(location = 7) in vec2 iTex0;

void main()
{
    vec4 p = vec4(iPosition, 1.0);
    gl_Position = vec4(dot(vc[0], p), dot(vc[1], p), dot(vc[2], p), dot(vc[3], p));
    vTex0 = vec4(iTex0, 0.0, 1.0);
    vCol0 = vc[4];
}
