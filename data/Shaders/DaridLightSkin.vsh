// DaridLight, skinned part: up to four bones per vertex, the part's bones
// from c10 (three rows each, in the order of its bone list); otherwise as the
// rigid shader: positions decoded with the vectors A (c6, c7), texture
// coordinates with the vectors B (c8, c9), projected by c0-c3, the world
// position in vTex1 and the clip position in vTex2.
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
    int r = 10 + 3 * p_nBone;
    return vec3(dot(vc[r], p), dot(vc[r + 1], p), dot(vc[r + 2], p));
}

// Four weighted bones of the part's list; weights that do not add up to one
// are scaled so that they do.
vec4 SkinnedWorld(vec4 p)
{
    float s = iWeights.x + iWeights.y + iWeights.z + iWeights.w;
    vec3 w = s > 1e-4 ? (iWeights.x * Bone(int(iBones.x), p) + iWeights.y * Bone(int(iBones.y), p) +
                         iWeights.z * Bone(int(iBones.z), p) + iWeights.w * Bone(int(iBones.w), p)) / s
                      : Bone(0, p);
    return vec4(w, 1.0);
}

void main()
{
    vec4 p = vec4(iPosition * vc[6].xyz + vc[7].xyz, 1.0);
    vec4 world = SkinnedWorld(p);
    gl_Position = vec4(dot(vc[0], world), dot(vc[1], world), dot(vc[2], world), dot(vc[3], world));
    vCol0 = vc[4];
    vCol1 = vc[5];
    vTex0 = vec4(iTex0 * vc[8].xy + vc[9].xy, 0.0, 1.0);
    vTex1 = world;
    vTex2 = gl_Position;
}
