// Flip-book, skinned part: up to four bones per vertex, the part's bones
// from c10 (three rows each, in the order of its bone list); positions decoded
// with the vectors A (c4, c5), projected by c0-c3. The frame as the rigid
// shader: c8 = (time, TAILLETEXTURE, TAILLEIMAGE, IMAGESSEC),
// c9 = (NBRIMAGES, PING_PONG, DECALAGE); texture coordinates through the
// vectors B (c6, c7) first.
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
    vec4 p = vec4(iPosition * vc[4].xyz + vc[5].xyz, 1.0);
    vec4 world = SkinnedWorld(p);
    gl_Position = vec4(dot(vc[0], world), dot(vc[1], world), dot(vc[2], world), dot(vc[3], world));
    vec2 uv = iTex0 * vc[6].xy + vc[7].xy;
    float textureSize = vc[8].y, frameSize = vc[8].z;
    if (textureSize > 0.0 && frameSize > 0.0)
    {
        float columns = max(floor(textureSize / frameSize), 1.0);
        float count = max(vc[9].x, 1.0);
        float f = floor(vc[8].x * vc[8].w + vc[9].z + 1e-4);
        if (vc[9].y != 0.0 && count > 1.0)
        {
            float period = 2.0 * count - 2.0;
            f = mod(f, period);
            f = f < count ? f : period - f;
        }
        else
            f = mod(f, count);
        vec2 cell = vec2(mod(f, columns), floor(f / columns));
        uv = (cell + clamp(uv, 0.0, 1.0)) * (frameSize / textureSize);
    }
    vCol0 = vec4(1.0);
    vTex0 = vec4(uv, 0.0, 1.0);
}
