// Water surface, skinned part: up to four bones per vertex, the part's bones
// from c11 (three rows each); positions decoded with the vectors A (c7, c8),
// texture coordinates with the vectors B (c9, c10), projected by c3-c6.
// dcl_position v0
// dcl_texcoord0 v7
// dcl_blendweight v5
// dcl_blendindices v6
layout(location = 0) in vec3 iPosition;
layout(location = 7) in vec2 iTex0;
layout(location = 5) in vec4 iWeights;
layout(location = 6) in vec4 iBones;

vec3 Bone(int p_nBone, vec4 p)
{
    int r = 11 + 3 * p_nBone;
    return vec3(dot(vc[r], p), dot(vc[r + 1], p), dot(vc[r + 2], p));
}

void main()
{
    vec4 p = vec4(iPosition * vc[7].xyz + vc[8].xyz, 1.0);
    float s = iWeights.x + iWeights.y + iWeights.z + iWeights.w;
    vec3 w = s > 1e-4 ? (iWeights.x * Bone(int(iBones.x), p) + iWeights.y * Bone(int(iBones.y), p) +
                         iWeights.z * Bone(int(iBones.z), p) + iWeights.w * Bone(int(iBones.w), p)) / s
                      : Bone(0, p);
    vec4 world = vec4(w, 1.0);
    gl_Position = vec4(dot(vc[3], world), dot(vc[4], world), dot(vc[5], world), dot(vc[6], world));
    vCol0 = vec4(1.0);
    vTex0 = vec4(iTex0 * vc[9].xy + vc[10].xy, 0.0, 1.0);
    vTex1 = world;
    vTex2 = gl_Position;
}
