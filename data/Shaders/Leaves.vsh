// Foliage swaying in the wind: placed by the part's first bone (c0-c2), positions
// decoded with the vectors A (c11 scale, c12 offset), texture coordinates
// with the vectors B (c13, c14), moved by the wind (c15.x = engine time x 60),
// then through the view (c3-c6) and projection (c7-c10) rows. The world
// position goes on in vTex1, the clip position in vTex2.
// dcl_position v0
// dcl_texcoord0 v7
layout(location = 0) in vec3 iPosition;
layout(location = 7) in vec2 iTex0;

void main()
{
    vec4 p = vec4(iPosition * vc[11].xyz + vc[12].xyz, 1.0);
    vec4 world = vec4(dot(vc[0], p), dot(vc[1], p), dot(vc[2], p), 1.0);
    float t = vc[15].x / 60.0;
    float phase = world.x * 0.013 + world.z * 0.017;
    // Leaves flutter by GAMPLITUDE (c15.y) at GSPEED (c15.z), scaled by c15.w.
    world.xyz += vec3(sin(t * (1.0 + vc[15].z) + phase), 0.5 * sin(t * 1.3 * (1.0 + vc[15].z) + phase),
                      cos(t * (1.0 + vc[15].z) + phase)) * vc[15].y * vc[15].w;
    vec4 eye = vec4(dot(vc[3], world), dot(vc[4], world), dot(vc[5], world), dot(vc[6], world));
    gl_Position = vec4(dot(vc[7], eye), dot(vc[8], eye), dot(vc[9], eye), dot(vc[10], eye));
    vCol0 = vec4(1.0);
    vTex0 = vec4(iTex0 * vc[13].xy + vc[14].xy, 0.0, 1.0);
    vTex1 = world;
    vTex2 = gl_Position;
}
