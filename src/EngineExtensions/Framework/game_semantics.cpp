/*
 * Registers the game's shader semantics with the engine and gives each a type, a default and
 * bounds. Define obtains the first id of the list, and the small helpers add it to relative
 * numbers as they define one semantic after another. The name table uses the same relative
 * numbers, and GameSemantic applies the same offset for the techniques. RegisterGameSemantics
 * therefore has to run before any technique asks for an id.
 */
#include "EngineExtensions/Framework/game_semantics.h"

#include "EngineExtensions/Lights/shadow_maps.h"

using namespace SarvelEngine;

// The Define helpers add to this value without testing it, so it has to be set before the first of
// them runs.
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
    {50, "SHADOWMAP POSITION"},
    {51, "SHADOWMAP DIRECTION"},
    {52, "SHADOWMAP NEAR"},
    {54, "SHADOWMAP FAR"},
    {56, "SHADOWMAP MATRIX"},
    {58, "SHADOW DELTA POS"},
    {61, "SHADOW_TYPE"},
    {83, "ENVMAP"},
    {84, "SCENEAMBIENT"},
    {91, "GSPEED"},
    {92, "GAMPLITUDE"},
    {93, "GSPEED2"},
    {94, "GAMPLITUDE2"},
    {95, "GWAVEDIR"},
    {96, "GWAVESIZE"},
    {97, "GWAVEDIR2"},
    {98, "GWAVESIZE2"},
    {99, "GSPEED3"},
    {100, "GAMPLITUDE3"},
    {101, "GBUMPSPEED"},
    {102, "GBUMPAMPLITUDE"},
    {103, "GWAVEDIR3"},
    {104, "GWAVESIZE3"},
    {105, "GBUMPDIR"},
    {106, "GBUMPSIZE"},
    {107, "GBUMPSPEED2"},
    {108, "GBUMPAMPLITUDE2"},
    {109, "GDIRSPEED"},
    {110, "GDIRAMPLITUDE"},
    {111, "GBUMPDIR2"},
    {112, "GBUMPSIZE2"},
    {113, "GDIRSIZE"},
    {113, "GSIZE"},
    {114, "GWATERCOLOR"},
    {115, "GSUNDIR"},
    {116, "GSPECULARCOLOR"},
    {117, "GTRANSPARENCY"},
    {118, "EPSILON"},
    {119, "WATER_OVERWRITE_MASK"},
    {127, "DARID_LIGHT_PERCENT"},
    {128, "DARID_LIGHT_COLOR"},
    {129, "DARID_LIGHT_BLOOM_PERCENT"},
    {133, "GUSPEED"},
    {134, "GVSPEED"},
    {135, "TAILLETEXTURE"},
    {136, "TAILLEIMAGE"},
    {137, "IMAGESSEC"},
    {138, "NBRIMAGES"},
    {139, "PING_PONG"},
    {140, "DECALAGE"},
    {150, "Z_FADE_DIST"},
    {153, "RAIN_NORMAL"},
    {154, "VOLUME_FOG_TEX_3D"},
    {155, "VOLUME_FOG_TEX_HEIGHT"},
    {156, "VOLUME_FOG_HEIGHT"},
    {157, "VOLUME_FOG_COLOR_DOWN"},
    {158, "VOLUME_FOG_COLOR_UP"},
    {159, "VOLUME_FOG_COORD_SIZE"},
    {160, "VOLUME_FOG_COORD_SPEED_X"},
    {161, "VOLUME_FOG_COORD_SPEED_Y"},
    {162, "VOLUME_FOG_COORD_SPEED_Z"},
    {163, "VOLUME_FOG_ALPHA_EXPONENT"},
    {164, "VOLUMEFOG_NO_LUMINOSITY_ADJUSTMENT"},
    {165, "LAVA_LAYER1_SPEED"},
    {166, "LAVA_LAYER2_SPEED"},
    {167, "LAVA_LAYER3_SPEED"},
    {168, "LAVA_DEFORM_FACTOR"},
    {170, "DITHER_TEXTURE"},
    {0, nullptr}};

// Define passes this object's address to the engine, so it has static storage and lives as long as
// the program.
SSemanticListGameSemantics g_GameSemantics;
bool g_bGameSemanticsDefined = false;

// Wraps four floats so that a definition can be written as brace lists; components left out of a
// list become 0.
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
    // These pointers refer to the call's own parameters and are valid only until it returns.
    DefineSemantic(g_nFirstGameSemantic + p_nRelative, e_SemanticType_Float, &p_fDefault, &p_fMin, &p_fMax);
}

void DefineHandle(int32_t p_nRelative, int32_t p_nType)
{
    // The default of -1 lies outside the range 0 to 999, so an unset handle differs from every
    // handle within it. Textures and plain word handles share these limits.
    const int32_t nDefault = -1, nMin = 0, nMax = 999;
    DefineSemantic(g_nFirstGameSemantic + p_nRelative, p_nType, &nDefault, &nMin, &nMax);
}
// The special materials' values: water, emissive, animated, rain, soft
// particles, volume fog and lava. Vectors and matrices get zero defaults of
// their full size.
void DefineMaterialSemantics()
{
    const SVector k0 = {{0, 0, 0, 0}}, k1 = {{1, 1, 1, 1}};
    DefineHandle(83, e_SemanticType_Texture);
    for (int32_t i = 91; i <= 119; ++i)
    {
        // The listed ids are the direction and colour entries of the name table and need four
        // floats; the others are scalars. So 95 (GWAVEDIR) becomes a vector and 96 (GWAVESIZE) a
        // float from 0 to 50. A new vector in this run has to be added to the condition.
        const bool bVector = i == 95 || i == 97 || i == 103 || i == 105 || i == 111 || i == 114 || i == 115 || i == 116;
        if (bVector)
            DefineVector(i, k0, k0, k1);
        else
            DefineFloat(i, 0.0f, 0.0f, 50.0f);
    }
    // With -1 in every component, an unset value can be told from one set to zeros.
    DefineVector(120, {{-1, -1, -1, -1}}, {{-1, -1, -1, -1}}, {{-1, -1, -1, -1}});
    DefineFloat(121, 0.0f, 0.0f, 1.0f);
    DefineVector(122, k0, k0, k1);
    DefineFloat(123, 0.0f, 0.0f, 1.0f);
    DefineFloat(124, 0.0f, 0.0f, 1.0f);
    DefineFloat(127, 0.0f, 0.0f, 1.0f);
    DefineVector(128, k0, k0, k1);
    DefineFloat(129, 1.0f, 0.0f, 1.0f);
    for (int32_t i = 135; i <= 140; ++i)
        DefineFloat(i, 0.0f, 0.0f, 5.0f);
    DefineVector(148, k0, k0, k0);
    // Twelve floats fill the 3 x 4 matrix, and the same array can serve as default and both bounds
    // because all three are zero.
    const float afZero34[12] = {};
    DefineSemantic(g_nFirstGameSemantic + 149, e_SemanticType_Matrix34, afZero34, afZero34, afZero34);
    DefineFloat(150, 90.0f, 0.0f, 5.0f);
    DefineVector(152, k0, k0, k0);
    DefineHandle(153, e_SemanticType_Word2);
    DefineHandle(154, e_SemanticType_Texture);
    DefineHandle(155, e_SemanticType_Texture);
    // Within this run only 157 and 158, the two fog colours, are vectors.
    for (int32_t i = 156; i <= 162; ++i)
        if (i == 157 || i == 158)
            DefineVector(i, k0, k0, k0);
        else
            DefineFloat(i, 0.0f, 0.0f, 1.0f);
    DefineFloat(163, 1.0f, 0.0f, 1.0f);
    DefineFloat(164, 0.0f, 0.0f, 0.0f);
    for (int32_t i = 165; i <= 168; ++i)
        DefineVector(i, k0, k0, k0);
}
} // namespace

const SSemanticName* SSemanticListGameSemantics::GetNameTable() const
{
    // Only a pointer goes back, without a length, so the entry with the null name marks the end;
    // new names belong before it.
    return kGameNames;
}

void SSemanticListGameSemantics::Define()
{
    // Makes repeated registration harmless: a second pass would define every semantic again.
    if (g_bGameSemanticsDefined)
        return;
    // Raised before the work starts, so a call that arrives while Define is still running returns
    // at once.
    g_bGameSemanticsDefined = true;
    if (g_nFirstGameSemantic == -1)
        g_nFirstGameSemantic = RegisterSemanticList(this);
    // The list object and the global hold the same base: the first is the list's own record, the
    // second serves the helpers and GameSemantic.
    m_nFirstId = g_nFirstGameSemantic;
    const SVector k0 = {{0, 0, 0, 0}}, k2 = {{2, 2, 2, 2}};
    // Colours may go up to 2, twice full intensity, while their defaults stay at or below 1.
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
    // These three default to 1, unlike 16 and 17 below, so a material that does not mention them
    // has them switched on.
    for (int32_t i = 13; i <= 15; ++i)
        DefineFloat(i, 1.0f, 0.0f, 1.0f);
    DefineFloat(16, 0.0f, 0.0f, 1.0f);
    DefineFloat(17, 0.0f, 0.0f, 1.0f);
    // 18 is not registered: "AMBIENT" as a texture finds nothing.
    for (int32_t i = 19; i <= 41; ++i)
        DefineHandle(i, e_SemanticType_Texture);
    // The name table has no entries for 42 to 49, so material files cannot reach them by name.
    // Code uses them by number, as SelectionOutlineTechnique does with 42 and 43 for its inputs
    // and 46 for its output.
    for (int32_t i = 42; i <= 49; ++i)
        DefineHandle(i, e_SemanticType_Word2);
    // The shadow frame of a light, set on its item and while its map is drawn.
    DefineVector(50, k0, {{-1e9f, -1e9f, -1e9f, -1e9f}}, {{1e9f, 1e9f, 1e9f, 1e9f}});
    DefineVector(51, k0, {{-1e9f, -1e9f, -1e9f, -1e9f}}, {{1e9f, 1e9f, 1e9f, 1e9f}});
    // The numbering has gaps: 53 and 55, for example, get no definition, although GameSemantic
    // would still return an id for them.
    DefineFloat(52, 1.0f, 0.0f, 1e9f);
    DefineFloat(54, 0.0f, 0.0f, 1e9f);
    {
        // A 4 x 4 matrix takes sixteen floats, so the array must not be shorter; it serves as
        // default and both bounds.
        const float afZero[16] = {};
        DefineSemantic(g_nFirstGameSemantic + 56, e_SemanticType_Matrix44, afZero, afZero, afZero);
    }
    DefineFloat(58, 0.0f, -1e9f, 1e9f);
    DefineFloat(61, 0.0f, 0.0f, 2.0f);
    // What the frame's passes and the diffuse family read beyond the first 50.
    // The light items' values (the light pass).
    DefineHandle(67, e_SemanticType_Word2);
    // The bounds reach far to both sides of zero, so negative components fit as well.
    for (int32_t i = 68; i <= 74; ++i)
        DefineVector(i, {{0, 0, 0, 0}}, {{-1e9f, -1e9f, -1e9f, -1e9f}}, {{1e9f, 1e9f, 1e9f, 1e9f}});
    for (int32_t i = 75; i <= 78; ++i)
        DefineFloat(i, 0.0f, 0.0f, 1e9f);
    {
        const float afZero[16] = {};
        DefineSemantic(g_nFirstGameSemantic + 79, e_SemanticType_Matrix44, afZero, afZero, afZero);
        DefineSemantic(g_nFirstGameSemantic + 80, e_SemanticType_Matrix44, afZero, afZero, afZero);
    }
    DefineHandle(81, e_SemanticType_Texture);
    DefineVector(84, {{0, 0, 0, 0}}, {{0, 0, 0, 1}}, k2);
    // The default has to stay 0, because SelectionTechnique takes exactly 0 as unselected; another
    // default would put every item into the mask.
    DefineFloat(125, 0.0f, 0.0f, 1.0f);
    // SSelectionOutline::Render sets this for the whole pass; its default of -1 equals the value
    // SelectionTechnique falls back to.
    DefineHandle(126, e_SemanticType_Word2);
    DefineFloat(133, 0.0f, 0.0f, 5.0f);
    DefineFloat(134, 0.0f, 0.0f, 5.0f);
    DefineVector(147, {{0, 0, 0, 1}}, {{0, 0, 0, 1}}, {{0, 0, 0, 1}});
    DefineFloat(151, 0.0f, 0.0f, 1.0f);
    // Relies on the base id set above and has to come before EndSemanticDefinition.
    DefineMaterialSemantics();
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
    // The default equals the lower bound of -1, which leaves 0 free as a real value. The constant
    // is a relative number like the others, since DefineFloat adds the base.
    DefineFloat(kGameSemanticSkipShadowLight, -1.0f, -1.0f, 1e6f);
    // Closes the run of definitions, so a new semantic has to be defined above this line.
    EndSemanticDefinition();
}

void RegisterGameSemantics()
{
    g_GameSemantics.Register();
}

int32_t GameSemantic(int32_t p_nRelative)
{
    // The relative number is not checked, so callers must pass one that Define covers. With a
    // first id of 200, semantic 125 becomes 325; before registration every number gives -1.
    return g_nFirstGameSemantic < 0 ? -1 : g_nFirstGameSemantic + p_nRelative;
}
