// Point-light caster, skinned or rigid: up to four bones per vertex from the
// part's bones at c8 (three rows each), positions decoded with the part's
// vectors A (c4 scale, c5 offset), moved into the light's view (c0-c3, rows;
// the light looks down its +z) and laid on one paraboloid around that axis.
// The packed depth is the light distance over 16384; the half space behind
// the light is clipped away.
// dcl_position v0
// dcl_blendweight v5
// dcl_blendindices v6
layout(location = 0) in vec3 iPosition;
layout(location = 5) in vec4 iWeights;
layout(location = 6) in vec4 iBones;

vec3 Bone(int p_nBone, vec4 p)
{
    int r = 8 + 3 * p_nBone;
    return vec3(dot(vc[r], p), dot(vc[r + 1], p), dot(vc[r + 2], p));
}

void main()
{
    vec4 p = vec4(iPosition * vc[4].xyz + vc[5].xyz, 1.0);
    float s = iWeights.x + iWeights.y + iWeights.z + iWeights.w;
    vec3 w = s > 1e-4 ? (iWeights.x * Bone(int(iBones.x), p) + iWeights.y * Bone(int(iBones.y), p) +
                         iWeights.z * Bone(int(iBones.z), p) + iWeights.w * Bone(int(iBones.w), p)) / s
                      : Bone(0, p);
    vec4 world = vec4(w, 1.0);
    vec3 v = vec3(dot(vc[0], world), dot(vc[1], world), dot(vc[2], world));
    float l = max(length(v), 1e-4);
    vec3 d = v / l;
    float z = min(l / 16384.0, 1.0);
    gl_Position = vec4(d.xy / max(1.0 + d.z, 1e-3), d.z > 0.0 ? z : -1.0, 1.0);
    vTex0 = vec4(0.0, 0.0, z, 1.0);
    vTex1 = vec4(0.0, 0.0, 0.0, 1.0);
}
