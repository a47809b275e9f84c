// Wet terrain layers: the vertex colour carries the layer weights; first bone
// in c10-c12.
// Positions decoded with the part's vectors A (c6 scale, c7 offset), texture
// coordinates with its vectors B (c8, c9), projected by c0-c3 (rows). The
// world position goes on in vTex1 and the clip position in vTex2 for the
// geometry buffer's normal and depth.
// dcl_position v0
// dcl_texcoord0 v7
// dcl_color0 v9
layout(location = 0) in vec3 iPosition;
layout(location = 7) in vec2 iTex0;
layout(location = 9) in vec4 iColor;

vec3 Bone(int p_nBone, vec4 p)
{
    int r = 10 + 3 * p_nBone;
    return vec3(dot(vc[r], p), dot(vc[r + 1], p), dot(vc[r + 2], p));
}

void main()
{
    vec4 p = vec4(iPosition * vc[6].xyz + vc[7].xyz, 1.0);
    vec3 w = Bone(0, p);
    vec4 world = vec4(w, 1.0);
    gl_Position = vec4(dot(vc[0], world), dot(vc[1], world), dot(vc[2], world), dot(vc[3], world));
    vCol0 = iColor;
    vCol1 = vc[5];
    vTex0 = vec4(iTex0 * vc[8].xy + vc[9].xy, 0.0, 1.0);
    vTex1 = world;
    vTex2 = gl_Position;
}
