#include "EngineExtensions/Framework/game_semantics.h"

using namespace SarvelEngine;

int32_t g_nFirstGameSemantic = -1;

namespace
{
// Names with their relative ids; aliases follow each other. A name may name
// a material value and a texture map: the requested type tells them apart.
const SSemanticName kGameNames[] = {
    {0, "AMBIENT"},
    {0, "MATERIAL_AMBIENT"},
    {1, "DIFFUSE"},
    {1, "MATERIAL_DIFFUSE"},
    {2, "SPECULAR"},
    {2, "MATERIAL_SPECULAR"},
    {3, "SPECULAR_ALPHA"},
    {4, "EMISSION"},
    {5, "TRANSPARENT"},
    {6, "REFLECTIVE"},
    {6, "MATERIAL_REFLECTION"},
    {7, "SHININESS"},
    {7, "SPECULAR_EXPONENT"},
    {8, "BLOOM LIMIT"},
    {8, "MODULATELEVEL"},
    {8, "BLOOM_LIMIT"},
    {9, "BLOOM INTENSITY"},
    {9, "BLOOM_INTENSITY"},
    {9, "MODULATEFACTOR"},
    {10, "ALPHADISTANCEFACTOR"},
    {11, "BUMP HEIGHT"},
    {11, "BUMP_HEIGHT"},
    {12, "SELF SHADOW FACTOR"},
    {12, "SELF_SHADOW_FACTOR"},
    {13, "CAST SHADOW"},
    {13, "CAST_SHADOW"},
    {14, "RECEIVE SHADOW"},
    {15, "SELF_ILLUMINATION"},
    {16, "CAST_SHADOW_ONLY"},
    {17, "DOUBLE_SIDED"},
    {18, "AMBIENT"},
    {19, "DIFFUSE"},
    {19, "DIFFUSEMAP"},
    {20, "SPECULAR"},
    {20, "SPECULARMAP"},
    {21, "EMISSION"},
    {22, "TRANSPARENT"},
    {23, "REFLECTIVE"},
    {24, "SHININESS"},
    {25, "MODULATEMAP"},
    {25, "BLOOMMAP"},
    {26, "NORMALMAP1"},
    {26, "NORMALMAP"},
    {27, "LIGHTMAP"},
    {28, "SHADOWMAP"},
    {29, "SHADOWMAP2"},
    {30, "SHADOWMAP3"},
    {31, "ILLUMINATIONMAP"},
    {32, "DIFFUSEMAP2"},
    {33, "DIFFUSEMAP3"},
    {34, "DIFFUSEMAP4"},
    {35, "SPECULARMAP2"},
    {36, "SPECULARMAP3"},
    {37, "SPECULARMAP4"},
    {38, "NORMALMAP2"},
    {39, "NORMALMAP3"},
    {40, "NORMALMAP4"},
    {41, "DEFORMMAP"},
    {84, "SCENEAMBIENT"},
    {133, "GUSPEED"},
    {134, "GVSPEED"},
    {170, "DITHER_TEXTURE"},
    {0, nullptr}};

SSemanticListGameSemantics g_GameSemantics;
bool g_bGameSemanticsDefined = false;

struct SVector
{
    float m_af[4];
};

void DefineVector(int32_t p_nRelative, const SVector& p_Default, const SVector& p_Min, const SVector& p_Max)
{
    DefineSemantic(g_nFirstGameSemantic + p_nRelative, e_SemanticType_Float4, p_Default.m_af, p_Min.m_af, p_Max.m_af);
}

void DefineFloat(int32_t p_nRelative, float p_fDefault, float p_fMin, float p_fMax)
{
    DefineSemantic(g_nFirstGameSemantic + p_nRelative, e_SemanticType_Float, &p_fDefault, &p_fMin, &p_fMax);
}

void DefineHandle(int32_t p_nRelative, int32_t p_nType)
{
    const int32_t nDefault = -1, nMin = 0, nMax = 999;
    DefineSemantic(g_nFirstGameSemantic + p_nRelative, p_nType, &nDefault, &nMin, &nMax);
}
} // namespace

const SSemanticName* SSemanticListGameSemantics::GetNameTable() const
{
    return kGameNames;
}

void SSemanticListGameSemantics::Define()
{
    if (g_bGameSemanticsDefined)
        return;
    g_bGameSemanticsDefined = true;
    if (g_nFirstGameSemantic == -1)
        g_nFirstGameSemantic = RegisterSemanticList(this);
    m_nFirstId = g_nFirstGameSemantic;
    const SVector k0 = {{0, 0, 0, 0}}, k2 = {{2, 2, 2, 2}};
    DefineVector(0, {{0, 0, 0, 1}}, k0, k2);
    DefineVector(1, {{0.5f, 0.5f, 0.5f, 1}}, k0, k2);
    DefineVector(2, {{0.5f, 0.5f, 0.5f, 1}}, k0, k2);
    DefineFloat(3, 1.0f, 0.0f, 50.0f);
    DefineVector(4, {{0, 0, 0, 1}}, k0, k2);
    DefineVector(5, {{0, 0, 0, 1}}, k0, k2);
    DefineVector(6, {{0, 0, 0, 0.5f}}, k0, k2);
    DefineFloat(7, 20.0f, 0.0f, 50.0f);
    DefineFloat(8, 0.0f, 0.0f, 1.0f);
    DefineFloat(9, 1.0f, 0.0f, 1.0f);
    DefineFloat(10, 0.01f, 0.0f, 1.0f);
    DefineFloat(11, 0.5f, 0.0f, 1.0f);
    DefineFloat(12, 0.1f, 0.0f, 1.0f);
    for (int32_t i = 13; i <= 15; ++i)
        DefineFloat(i, 1.0f, 0.0f, 1.0f);
    DefineFloat(16, 0.0f, 0.0f, 1.0f);
    DefineFloat(17, 0.0f, 0.0f, 1.0f);
    // 18 is not registered: "AMBIENT" as a texture finds nothing.
    for (int32_t i = 19; i <= 41; ++i)
        DefineHandle(i, e_SemanticType_Texture);
    for (int32_t i = 42; i <= 49; ++i)
        DefineHandle(i, e_SemanticType_Word2);
    // What the frame's passes and the diffuse family read beyond the first 50.
    DefineVector(84, {{0, 0, 0, 0}}, {{0, 0, 0, 1}}, k2);
    DefineFloat(125, 0.0f, 0.0f, 1.0f);
    DefineHandle(126, e_SemanticType_Word2);
    DefineFloat(133, 0.0f, 0.0f, 5.0f);
    DefineFloat(134, 0.0f, 0.0f, 5.0f);
    DefineVector(147, {{0, 0, 0, 1}}, {{0, 0, 0, 1}}, {{0, 0, 0, 1}});
    DefineFloat(151, 0.0f, 0.0f, 1.0f);
    // The fade levels of an instance (sixteen floats by material id), the
    // dither texture and the turret view's points and values.
    {
        const float afZero[16] = {};
        DefineSemantic(g_nFirstGameSemantic + 169, e_SemanticType_Matrix44, afZero, afZero, afZero);
    }
    DefineHandle(170, e_SemanticType_Texture);
    DefineVector(171, {{0, 0, 0, 0}}, {{0, 0, 0, 0}}, {{0, 0, 0, 0}});
    DefineVector(172, {{0, 0, 0, 0}}, {{0, 0, 0, 0}}, {{0, 0, 0, 0}});
    for (int32_t i = 173; i <= 175; ++i)
        DefineFloat(i, 0.0f, 0.0f, 1.0f);
    EndSemanticDefinition();
}

void RegisterGameSemantics()
{
    g_GameSemantics.Register();
}

int32_t GameSemantic(int32_t p_nRelative)
{
    return g_nFirstGameSemantic < 0 ? -1 : g_nFirstGameSemantic + p_nRelative;
}
