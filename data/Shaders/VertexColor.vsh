// Positions through the matrix in c0-c3 (rows for row vectors, as uploaded
// transposed), and the vertex colour (an ARGB word, read as R, G, B, A).
// dcl_position v0
// dcl_color0 v9
layout(location = 0) in vec4 iPosition;
layout(location = 9) in vec4 iColor0;

void main()
{
    vec4 p = vec4(iPosition.xyz, 1.0);
    gl_Position = vec4(dot(p, vc[0]), dot(p, vc[1]), dot(p, vc[2]), dot(p, vc[3]));
    vCol0 = iColor0;
}
