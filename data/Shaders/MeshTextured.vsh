// A model part: positions through the world-view-projection rows in
// vc[0..3], the first texture coordinates passed on.
// dcl_position v0
// dcl_texcoord0 v7
layout(location = 0) in vec3 iPosition;
layout(location = 7) in vec3 iTex0;

void main()
{
    vec4 p = vec4(iPosition, 1.0);
    gl_Position = vec4(dot(vc[0], p), dot(vc[1], p), dot(vc[2], p), dot(vc[3], p));
    vTex0 = vec4(iTex0.xy, 0.0, 1.0);
    vCol0 = vec4(1.0);
}
