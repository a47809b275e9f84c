// Fixed-function vertex stage of the device layer: positions through the
// world, view and projection transforms, or pre-transformed pixel positions
// with 1/w. Colours, and texture coordinates 0 and 1, pass through; the
// clip position goes on in vTex2 (the geometry buffer's depth), the world
// position in vTex3 and the eye's in vTex4 (its face normal); w = 0 in both
// for pre-transformed positions, which have no world.
// dcl_position v0
// dcl_normal v1
// dcl_texcoord0 v7
// dcl_texcoord1 v8
// dcl_color0 v9
// dcl_color1 v10
layout(location = 0) in vec4 iPosition;
layout(location = 7) in vec4 iTex0;
layout(location = 8) in vec4 iTex1;
layout(location = 9) in vec4 iColor0;
layout(location = 10) in vec4 iColor1;

uniform mat4 qlb_World;
uniform mat4 qlb_View;
uniform mat4 qlb_Projection;
uniform int qlb_PreTransformed;
uniform vec4 qlb_Viewport;  // x, y, width, height in pixels

void main()
{
    if (qlb_PreTransformed != 0)
    {
        float w = iPosition.w != 0.0 ? 1.0 / iPosition.w : 1.0;
        vec2 ndc = vec2((iPosition.x - qlb_Viewport.x) * 2.0 / qlb_Viewport.z - 1.0,
                        1.0 - (iPosition.y - qlb_Viewport.y) * 2.0 / qlb_Viewport.w);
        gl_Position = vec4(ndc * w, iPosition.z * w, w);
        vTex3 = vec4(0.0);
        vTex4 = vec4(0.0);
    }
    else
    {
        // The matrices are stored row by row for row vectors: M * v here.
        vec4 world = qlb_World * vec4(iPosition.xyz, 1.0);
        gl_Position = qlb_Projection * (qlb_View * world);
        vTex3 = vec4(world.xyz / world.w, 1.0);
        vTex4 = vec4((inverse(qlb_View) * vec4(0.0, 0.0, 0.0, 1.0)).xyz, 1.0);
    }
    vCol0 = iColor0;
    vCol1 = iColor1;
    vTex0 = iTex0;
    vTex1 = iTex1;
    vTex2 = gl_Position;
}
