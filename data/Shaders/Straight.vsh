// The whole transform in c0-c3 (view-projection x first bone x the part's
// scale and offset); texture coordinates by c6-c7 (vectors B), c7.w the
// item's brightness.
// dcl_position v0
// dcl_texcoord0 v7
layout(location = 0) in vec3 iPosition;
layout(location = 7) in vec2 iTex0;

void main()
{
    vec4 p = vec4(iPosition, 1.0);
    gl_Position = vec4(dot(vc[0], p), dot(vc[1], p), dot(vc[2], p), dot(vc[3], p));
    vCol0 = vec4(vec3(vc[7].w > 0.0 ? vc[7].w : 1.0), 1.0);
    vTex0 = vec4(iTex0 * vc[6].xy + vc[7].xy, 0.0, 1.0);
    vTex1 = p;
    vTex2 = gl_Position;
}
