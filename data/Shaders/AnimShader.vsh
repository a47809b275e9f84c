// Flip-book: positions decoded with the vectors A (c4, c5) and placed by the
// part's first bone (c10-c12), projected by c0-c3. The frame is
// floor(time x IMAGESSEC + DECALAGE) over NBRIMAGES frames (back and forth
// with PING_PONG); frames of TAILLEIMAGE pixels fill the TAILLETEXTURE-pixel
// texture row by row. c8 = (time, TAILLETEXTURE, TAILLEIMAGE, IMAGESSEC),
// c9 = (NBRIMAGES, PING_PONG, DECALAGE). Texture coordinates use the
// vectors B (c6, c7) first.
// dcl_position v0
// dcl_texcoord0 v7
layout(location = 0) in vec3 iPosition;
layout(location = 7) in vec2 iTex0;

void main()
{
    vec4 p = vec4(iPosition * vc[4].xyz + vc[5].xyz, 1.0);
    vec4 world = vec4(dot(vc[10], p), dot(vc[11], p), dot(vc[12], p), 1.0);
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
