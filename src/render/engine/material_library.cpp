/*
 * Turns a named .mat file into the type, parameter values and textures of one material.
 * LoadMaterialFile looks through the search folders, reads the bytes and obtains a recipe, either
 * one kept from an earlier read of the same bytes or a new one filled by the XML reader's
 * callbacks. The recipe is then applied: the type is bound first, then the parameters are stored,
 * then the textures. The folders, the registered type libraries, the kept recipes and the counters
 * are globals shared by these functions. InitMaterialLibrary has to come before the first load,
 * and ShutdownMaterialLibrary stops the reader if a parse started it.
 */
#include "render/engine/material_library.h"

#include <cctype>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "render/engine/bitmap.h"
#include "render/engine/engine_log.h"
#include "render/engine/material_xml_library.h"
#include "render/engine/sarvel_file.h"
#include "render/engine/shader_semantics.h"
#include "render/engine/texture.h"
#include "render/engine/texture_loading.h"

namespace SarvelEngine
{

namespace
{
constexpr float kEmptyFloatPlaceholder = 1.1234568e18f;

// Up between InitMaterialLibrary and ShutdownMaterialLibrary; the XML reader
// itself is started at the first parse after that.
bool g_bLibraryUp = false;
// Set once the module's start function has returned 1, so that shutdown calls stop just when there
// is a start to pair it with.
bool g_bReaderStarted = false;
// Pointers to the callers' tables, not copies: a table has to outlive its registration. The first
// g_nLibraryCount slots are the valid ones.
const SMaterialTypeEntry* g_apLibraries[kMaterialLibraryCapacity] = {};
int32_t g_nLibraryCount = 0;
std::string g_asFolders[kMaterialFolderCount];
// Tells a folder set to an empty string from one that is not set, since both hold an empty string
// in g_asFolders.
bool g_abFolderSet[kMaterialFolderCount] = {};
int32_t g_nMaterialCount = 0;
int32_t g_nTextureCount = 0;

// Up to p_nMax numbers of the text (C locale); the rest stay 0. An empty text
// gives the placeholder in every component.
void ParseNumbers(const std::string& p_sText, float* p_pfOut, int p_nMax)
{
    // Components that the text does not reach keep this 0: "1 0.5" read for four numbers gives 1,
    // 0.5, 0, 0.
    for (int i = 0; i < p_nMax; ++i)
        p_pfOut[i] = 0.0f;
    const char* p = p_sText.c_str();
    const char* pEnd = p + p_sText.size();
    bool bAny = false;
    for (int i = 0; i < p_nMax; ++i)
    {
        while (p < pEnd && std::isspace(static_cast<unsigned char>(*p)))
            ++p;
        // from_chars does not accept a leading plus sign, so it is stepped over here.
        if (p < pEnd && *p == '+')
            ++p;
        float f = 0.0f;
        const std::from_chars_result Result = std::from_chars(p, pEnd, f);
        // The first thing that is not a number in float range ends the reading, and what was read
        // before it stays: "1,2" gives 1 and then zeros, because the comma stops the second
        // number.
        if (Result.ec != std::errc())
            break;
        p_pfOut[i] = f;
        p = Result.ptr;
        bAny = true;
    }
    if (!bAny)
    {
        // No number was read. Blank text gets the placeholder, while text such as "abc" keeps its
        // zeros.
        bool bBlank = true;
        for (char c : p_sText)
            bBlank = bBlank && std::isspace(static_cast<unsigned char>(c));
        if (bBlank)
            for (int i = 0; i < p_nMax; ++i)
                p_pfOut[i] = kEmptyFloatPlaceholder;
    }
}

// Ids of a semantic name: those of the value's own type first, else the ids
// the name has with any other type.
std::vector<int32_t> ResolveIds(const char* p_szName, int32_t p_nType)
{
    std::vector<int32_t> aIds;
    // Captures nothing and receives the list through the context pointer, so the same function
    // serves both lookups below.
    auto Collect = [](int32_t p_nId, void* p_pContext) { static_cast<std::vector<int32_t>*>(p_pContext)->push_back(p_nId); };
    ResolveSemanticName(p_szName, p_nType, Collect, &aIds);
    if (!aIds.empty())
        return aIds;
    // Fallback for a name that has no id of the value's type. A single float under a name known as
    // float4 is found here, and StoreValue then spreads it. Ids of unsuitable types come back too,
    // which is how StoreValue gets to warn about them.
    static const int32_t kTypes[] = {e_SemanticType_Float,    e_SemanticType_Float4,  e_SemanticType_Matrix34,
                                     e_SemanticType_Matrix44, e_SemanticType_Word,    e_SemanticType_Texture,
                                     e_SemanticType_Word2};
    for (int32_t nType : kTypes)
        if (nType != p_nType)
            ResolveSemanticName(p_szName, nType, Collect, &aIds);
    return aIds;
}

// Stores a value of type p_nValueType under the semantic, by the combining rules.
void StoreValue(int32_t p_nMaterial, int32_t p_nId, const char* p_szName, int32_t p_nValueType, const void* p_pValue)
{
    // The type of the semantic chooses the rule, not the type of the value, because ResolveIds may
    // return ids of other types.
    const int32_t nType = GetSemanticType(p_nId);
    // For numeric semantics this just picks the wording of the warning; for textures it also
    // decides whether the value is stored.
    const bool bHeld = GetMaterialSemanticValue(p_nId, p_nMaterial) != nullptr;
    const float* pfValue = static_cast<const float*>(p_pValue);
    switch (nType)
    {
    case e_SemanticType_Float:
        if (p_nValueType == e_SemanticType_Float)
            SetMaterialSemanticValue(p_nId, p_nMaterial, p_pValue);
        else if (bHeld)
            EngineLog(true, true, "WARNING : Cannot combine semantic \"%s\" with float semantic\n", p_szName);
        else
            EngineLog(true, true, "WARNING : Cannot affect semantic \"%s\" in float one\n", p_szName);
        break;
    case e_SemanticType_Float4:
        if (p_nValueType == e_SemanticType_Float4)
            SetMaterialSemanticValue(p_nId, p_nMaterial, p_pValue);
        else if (p_nValueType == e_SemanticType_Float)
        {
            // A lone number fills the four components: 0.5 becomes 0.5, 0.5, 0.5, 0.5.
            const float afAll[4] = {pfValue[0], pfValue[0], pfValue[0], pfValue[0]};
            SetMaterialSemanticValue(p_nId, p_nMaterial, afAll);
        }
        else if (bHeld)
            EngineLog(true, true, "WARNING : Cannot combine semantic \"%s\"\n", p_szName);
        else
            EngineLog(true, true, "WARNING : Cannot affect semantic \"%s\" in float4 one\n", p_szName);
        break;
    case e_SemanticType_Texture:
        // The first texture stored under a semantic stays, and a later one is reported and
        // dropped. Numeric semantics differ: a later value of a fitting type is set over the
        // earlier one.
        if (bHeld)
            EngineLog(true, true, "WARNING : Cannot combine semantic \"%s\" with texture\n", p_szName);
        else if (p_nValueType == e_SemanticType_Texture)
            SetMaterialSemanticValue(p_nId, p_nMaterial, p_pValue);
        else
            EngineLog(true, true, "WARNING : Cannot affect semantic \"%s\" in texture one\n", p_szName);
        break;
    // Matrix and word semantics can come out of ResolveIds, but a material file has no values for
    // them, so they are passed over without a message.
    default: break;
    }
}

// A name may stand for several ids; each one gets the value and is judged by its own type. A name
// without ids stores nothing.
void StoreBySemantic(int32_t p_nMaterial, const std::string& p_sSemantic, int32_t p_nValueType, const void* p_pValue)
{
    for (int32_t nId : ResolveIds(p_sSemantic.c_str(), p_nValueType))
        StoreValue(p_nMaterial, nId, p_sSemantic.c_str(), p_nValueType, p_pValue);
}

// Lower-cases p_sText but not p_szEnd, so the ending has to be given in lower case. For
// "diffuse_a.BMP" and ".bmp" the comparison starts at index 13 - 4 = 9.
bool EndsWithNoCase(const std::string& p_sText, const char* p_szEnd)
{
    const size_t n = std::strlen(p_szEnd);
    if (p_sText.size() < n)
        return false;
    for (size_t i = 0; i < n; ++i)
        if (std::tolower(static_cast<unsigned char>(p_sText[p_sText.size() - n + i])) != p_szEnd[i])
            return false;
    return true;
}

// As with EndsWithNoCase, the text to look for has to be given in lower case.
bool StartsWithNoCase(const std::string& p_sText, const char* p_szStart)
{
    const size_t n = std::strlen(p_szStart);
    if (p_sText.size() < n)
        return false;
    for (size_t i = 0; i < n; ++i)
        if (std::tolower(static_cast<unsigned char>(p_sText[i])) != p_szStart[i])
            return false;
    return true;
}

// Finds or makes the texture for a full file name. The bitmap registered under that name decides:
// a new one is loaded from the file and counted, a known one is used again without another load.
// Gives -1 when no bitmap can be created.
int32_t TextureForFile(const std::string& p_sName)
{
    int32_t nBitmap = FindBitmap(p_sName.c_str());
    if (nBitmap < 0)
    {
        nBitmap = CreateBitmap(p_sName.c_str());
        if (nBitmap < 0)
            return -1;
        LoadTextureFile(nBitmap, p_sName.c_str());
        ++g_nTextureCount;
        char szLine[kTexturePathCapacity + 64];
        std::snprintf(szLine, sizeof(szLine), "\nNb textures %d, last tex name %s\n", g_nTextureCount,
                      GetLastLoadedTexturePath());
        EngineLogText(szLine, false, false);
        return CreateTexture(nBitmap);
    }
    // A known bitmap may not have a texture yet; one is then created over it, and the texture
    // count stays as it is.
    const int32_t nTexture = FindTextureForBitmap(nBitmap);
    return nTexture >= 0 ? nTexture : CreateTexture(nBitmap);
}

// What a material file asks of its material, in file order: the type, the
// parameters, then the textures. Read once from a file's document and kept
// with the file's bytes, so the next material made from the same bytes is
// set up without parsing them again (materials are never shared: each gets
// its own values).
struct SMaterialRecipe
{
    struct SParameter
    {
        std::string m_sSemantic;
        // One of the e_SemanticType values, already translated from the reader's kind. For a
        // float, the first entry of m_afValue counts and the other three are 0.
        int32_t m_nValueType;
        float m_afValue[4];
    };
    struct STexture
    {
        std::string m_sSemantic;
        // False when the file gave no semantic attribute. Such a texture is still loaded, but it
        // is not stored in the material.
        bool m_bSemantic;
        std::string m_sFile;
    };
    bool m_bHasType = false;
    std::string m_sType;
    std::vector<SParameter> m_aParameters;
    std::vector<STexture> m_aTextures;
};

// The reader's callbacks, filling a recipe.
void ReadType(void* p_pContext, const char* p_szType)
{
    SMaterialRecipe& rRecipe = *static_cast<SMaterialRecipe*>(p_pContext);
    rRecipe.m_bHasType = true;
    rRecipe.m_sType = p_szType;
    // Longer names are cut, not refused: a name of 300 bytes keeps its first 255.
    if (rRecipe.m_sType.size() > size_t(kMaterialTypeNameMax))
        rRecipe.m_sType.resize(size_t(kMaterialTypeNameMax));
}

// Converts the text to numbers at once, so that applying a kept recipe later needs no text
// parsing. A kind other than float and float4 adds nothing.
void ReadParameter(void* p_pContext, const char* p_szSemantic, int p_nKind, const char* p_szText)
{
    SMaterialRecipe& rRecipe = *static_cast<SMaterialRecipe*>(p_pContext);
    float afValue[4] = {};
    int32_t nValueType = 0;
    if (p_nKind == e_MaterialXml_Float)
    {
        ParseNumbers(p_szText, afValue, 1);
        nValueType = e_SemanticType_Float;
    }
    else if (p_nKind == e_MaterialXml_Float4)
    {
        ParseNumbers(p_szText, afValue, 4);
        nValueType = e_SemanticType_Float4;
    }
    else
        return;
    rRecipe.m_aParameters.push_back({p_szSemantic, nValueType, {afValue[0], afValue[1], afValue[2], afValue[3]}});
}

void ReadTexture(void* p_pContext, const char* p_szSemantic, const char* p_szFile)
{
    SMaterialRecipe& rRecipe = *static_cast<SMaterialRecipe*>(p_pContext);
    std::string sFile = p_szFile;
    if (sFile.size() > size_t(kMaterialTextureNameMax))
        sFile.resize(size_t(kMaterialTextureNameMax));
    // A null semantic becomes an empty string plus a false flag, since a std::string cannot be
    // built from a null pointer.
    rRecipe.m_aTextures.push_back({p_szSemantic != nullptr ? p_szSemantic : "", p_szSemantic != nullptr, sFile});
}

// The XML reader, loaded and started at the first parse; null (said once by
// the loader) when the module cannot be loaded or the XML library not started.
const SMaterialXmlFunctions* StartedReader()
{
    const SMaterialXmlFunctions* pReader = LoadMaterialXmlModule();
    if (pReader == nullptr)
        return nullptr;
    if (!g_bReaderStarted)
    {
        // A failed start leaves g_bReaderStarted false, so the next parse tries again. A module
        // that could not be loaded is not tried again.
        if (pReader->m_pfnStart() != 1)
        {
            EngineLog(true, true, "Materials: the XML library cannot start\n");
            return nullptr;
        }
        g_bReaderStarted = true;
    }
    return pReader;
}

// Parameters go first because the texture step reads the alpha mask, which one of them may have
// set.
void ApplyRecipeBody(int32_t p_nMaterial, const SMaterialRecipe& p_Recipe, const char* p_szFolder)
{
    for (const SMaterialRecipe::SParameter& Parameter : p_Recipe.m_aParameters)
        StoreBySemantic(p_nMaterial, Parameter.m_sSemantic, Parameter.m_nValueType, Parameter.m_afValue);
    for (const SMaterialRecipe::STexture& Texture : p_Recipe.m_aTextures)
    {
        const std::string& sFile = Texture.m_sFile;
        // Tests the name as written in the material file, before the folder is added:
        // "Diffuse_Wall.BMP" matches, "walls/diffuse_wall.bmp" does not. A match sets an alpha
        // mask above 0 back to 0.
        if (StartsWithNoCase(sFile, "diffuse_") && EndsWithNoCase(sFile, ".bmp"))
        {
            const float* pfMask = static_cast<const float*>(GetMaterialSemanticValue(e_Semantic_AlphaMask, p_nMaterial));
            if (pfMask != nullptr && *pfMask > 0.0f)
            {
                const float fZero = 0.0f;
                SetMaterialSemanticValue(e_Semantic_AlphaMask, p_nMaterial, &fZero);
            }
        }
        // The folder is put in front without a separator, so the caller has to pass it with its
        // trailing slash.
        const std::string sName = p_szFolder != nullptr ? std::string(p_szFolder) + sFile : sFile;
        const int32_t nTexture = TextureForFile(sName);
        // One texture that cannot be made does not stop the ones after it.
        if (nTexture < 0)
            continue;
        // Set on each use, also when the texture was already there for another material, so these
        // settings replace what it had.
        SetTextureFilter(nTexture, 2, 3, 2);
        SetTextureMaxAnisotropy(nTexture, 8.0f);
        SetTextureAddress(nTexture, 0, 0, 0);
        if (Texture.m_bSemantic)
        {
            const uint32_t nHandle = uint32_t(nTexture);
            StoreBySemantic(p_nMaterial, Texture.m_sSemantic, e_SemanticType_Texture, &nHandle);
        }
    }
}

// Recipes of the material files read so far, by path, with the bytes they
// came from (a file whose bytes changed is parsed again).
struct SKeptRecipe
{
    // The whole content is kept and compared, so a change that leaves the size and path the same
    // is still noticed.
    std::vector<uint8_t> m_aBytes;
    SMaterialRecipe m_Recipe;
};
// When this many paths are held, the next newly parsed file empties the whole map before it is
// added.
constexpr size_t kKeptRecipesMax = 1024;
// The transparent comparison lets find take a string_view, so a lookup builds no temporary string.
std::map<std::string, SKeptRecipe, std::less<>> g_KeptRecipes;

} // namespace

// Just opens the gate for LoadMaterialFile. Nothing can fail here, because the XML module is
// loaded and started later, by StartedReader.
bool InitMaterialLibrary()
{
    g_bLibraryUp = true;
    return true;
}

void ShutdownMaterialLibrary()
{
    g_KeptRecipes.clear();
    g_bLibraryUp = false;
    if (!g_bReaderStarted)
        return;
    // Asks for the module without loading it, so that shutdown cannot be what brings it into the
    // process.
    if (const SMaterialXmlFunctions* pReader = LoadedMaterialXmlModule())
        pReader->m_pfnStop();
    // After another InitMaterialLibrary, the next parse starts the reader again.
    g_bReaderStarted = false;
}

// Each return of false comes before the type is bound, so a failed load leaves the material as it
// was. The callbacks fill a local recipe and do not touch the material.
bool LoadMaterialFile(int32_t p_nMaterial, const char* p_szName, const char* p_szFolder)
{
    if (p_szName == nullptr || !g_bLibraryUp)
        return false;
    std::string sName = p_szFolder != nullptr ? std::string(p_szFolder) + p_szName : std::string(p_szName);
    static const char kSuffix[] = "-material";
    // Cuts a trailing "-material", matched with its case: "rock-material" is looked up as "rock".
    // The sizeof counts the terminating zero, hence the - 1.
    if (sName.size() >= sizeof(kSuffix) - 1 && sName.compare(sName.size() - (sizeof(kSuffix) - 1), std::string::npos, kSuffix) == 0)
        sName.resize(sName.size() - (sizeof(kSuffix) - 1));

    // The first folder that holds the file: opened once there. The file
    // object (its read buffer is 64 KiB) is kept from one material to the
    // next on this thread: a fresh one each time was a large allocation and
    // release per material; a load inside a load makes its own.
    thread_local std::unique_ptr<CFile> t_pKeptFile;
    thread_local bool t_bKeptFileInUse = false;
    std::unique_ptr<CFile> pOwnFile;
    CFile* pFile = nullptr;
    if (!t_bKeptFileInUse)
    {
        if (t_pKeptFile == nullptr)
            t_pKeptFile.reset(new CFile());
        pFile = t_pKeptFile.get();
        t_bKeptFileInUse = true;
    }
    else
    {
        pOwnFile.reset(new CFile());
        pFile = pOwnFile.get();
    }
    // Closes the file and hands the kept object back, either when called or on leaving the
    // function. Clearing the pointer makes the second run do nothing. It is declared after
    // pOwnFile and so destroyed before it, which means the file object still exists when it is
    // closed.
    struct SFileRelease
    {
        CFile* m_pFile;
        bool m_bKept;
        void operator()()
        {
            if (m_pFile == nullptr)
                return;
            m_pFile->Close();
            if (m_bKept)
                t_bKeptFileInUse = false;
            m_pFile = nullptr;
        }
        ~SFileRelease() { (*this)(); }
    } Release{pFile, pOwnFile == nullptr};
    // The name it was opened by, in place (it reports the load, keys the
    // kept recipes and names the document).
    char szPath[kFilePathCapacity];
    // A view into szPath that stays empty until a file is open; the loop uses that to stop at the
    // first hit.
    std::string_view sPath;
    for (int32_t i = 0; i < kMaterialFolderCount && sPath.empty(); ++i)
    {
        // Lower folder numbers win: a file present in folders 0 and 2 is read from 0.
        if (!g_abFolderSet[i])
            continue;
        if (JoinFolderAndName(szPath, g_asFolders[i], sName.c_str(), ".mat") &&
            pFile->OpenIfPresent(szPath, e_FileRead | e_FileBinary, false))
            sPath = szPath;
    }
    if (sPath.empty())
        return false;

    EngineLog(true, true, "Loading material : %s", szPath);
    ++g_nMaterialCount;
    // The line goes to the debug log only: not made when that log is off.
    if (GetEngineDebugSwitch())
    {
        char szLine[kFilePathCapacity + 64];
        // The - 4 drops the ".mat" ending: "mats/rock.mat" has 13 characters and 9 are printed,
        // "mats/rock".
        std::snprintf(szLine, sizeof(szLine), "Nb Mats %d, last mat name %.*s\n", g_nMaterialCount,
                      int(sPath.size() - 4), szPath);
        EngineLogText(szLine, false, false);
    }

    // A small file (as most are) is read into this frame, a larger one into
    // memory of its own; a short read leaves no bytes.
    uint8_t aSmall[1024];
    // Declared at function level because pData may point into it until the bytes have been
    // compared, parsed and copied.
    std::vector<uint8_t> aLarge;
    size_t nData = pFile->GetSize();
    uint8_t* pData = aSmall;
    // A file of exactly 1024 bytes still fits the small buffer; from 1025 on the vector is used.
    if (nData > sizeof(aSmall))
    {
        aLarge.resize(nData);
        pData = aLarge.data();
    }
    // Zero bytes match no kept recipe and are not handed to the reader, so a short read ends in
    // the failure branch below.
    if (nData > 0 && pFile->Read(pData, nData) != nData)
        nData = 0;
    // The bytes are in memory now. Giving the file back here leaves it free for another load on
    // this thread during the parse and the texture loading.
    Release();

    // The same bytes as a file already parsed: its recipe, no second parse.
    const auto Kept = g_KeptRecipes.find(sPath);
    // The sizes are compared before memcmp, which keeps it inside both buffers.
    const SMaterialRecipe* pRecipe = Kept != g_KeptRecipes.end() && nData > 0 &&
                                             Kept->second.m_aBytes.size() == nData &&
                                             std::memcmp(Kept->second.m_aBytes.data(), pData, nData) == 0
                                         ? &Kept->second.m_Recipe
                                         : nullptr;
    SMaterialRecipe Parsed;
    if (pRecipe == nullptr)
    {
        const SMaterialXmlFunctions* pReader = nData == 0 ? nullptr : StartedReader();
        const SMaterialXmlReader Callbacks = {&Parsed, &ReadType, &ReadParameter, &ReadTexture};
        const int nRead = pReader != nullptr ? pReader->m_pfnRead(pData, nData, szPath, &Callbacks)
                                             : e_MaterialXml_Unreadable;
        if (nRead == e_MaterialXml_OtherRoot)
            return false;
        if (nRead != e_MaterialXml_Read)
        {
            EngineLogText(" (Failed)\n", false, false);
            return false;
        }
        // Clearing is possible at this point because pRecipe is null, so nothing here refers to an
        // entry of the map.
        if (g_KeptRecipes.size() >= kKeptRecipesMax)
            g_KeptRecipes.clear();
        // For a path whose bytes changed, this finds the old entry, and both its bytes and its
        // recipe are replaced.
        SKeptRecipe& rKept = g_KeptRecipes[std::string(sPath)];
        rKept.m_aBytes.assign(pData, pData + nData);
        rKept.m_Recipe = Parsed;
        pRecipe = &Parsed;
    }
    EngineLog(false, false, " (Success)\n");
    // Without a type nothing is bound, but the parameters and textures are still applied.
    if (pRecipe->m_bHasType)
    {
        const char* szType = pRecipe->m_sType.c_str();
        if (BindMaterialType(p_nMaterial, szType) == 1)
            EngineLog(true, true, "Bind material type : %s (Success)\n", szType);
        else
        {
            EngineLog(true, true, "Bind material type : %s (Failed) -> Bind to default\n", szType);
            BindMaterialType(p_nMaterial, "default");
        }
    }
    else
        EngineLog(true, true, "!!! No material type defined !!!\n");
    // The folder is passed along because a recipe holds the texture names as written, without it.
    ApplyRecipeBody(p_nMaterial, *pRecipe, p_szFolder);
    EngineLogText("\n", false, false);
    return true;
}

void RegisterMaterialLibrary(const SMaterialTypeEntry* p_pLibrary)
{
    if (p_pLibrary == nullptr)
        return;
    if (g_nLibraryCount >= kMaterialLibraryCapacity)
    {
        EngineLog(true, true, "Material libraries full (%d)\n", kMaterialLibraryCapacity);
        return;
    }
    // The newest library goes last; FindMaterialType searches from the end, which puts it in
    // front.
    g_apLibraries[g_nLibraryCount++] = p_pLibrary;
}

void ClearMaterialLibraries()
{
    // The old pointers stay in the array, but lookups stop at the count and do not reach them.
    g_nLibraryCount = 0;
}

// With a library given, that one alone is searched. Otherwise the newest registered goes first: if
// A and then B are registered and both have "metal", B's is returned. Null means not found.
PFN_MaterialRender FindMaterialType(const char* p_szTypeName, const SMaterialTypeEntry* p_pLibrary)
{
    if (p_szTypeName == nullptr)
        return nullptr;
    auto Search = [p_szTypeName](const SMaterialTypeEntry* p_pEntries) -> PFN_MaterialRender {
        // Stops at the entry with the null name, so a table without one would be read past its
        // end.
        for (const SMaterialTypeEntry* pEntry = p_pEntries; pEntry->m_szName != nullptr; ++pEntry)
            if (std::strcmp(pEntry->m_szName, p_szTypeName) == 0)
                return pEntry->m_pfnType;
        return nullptr;
    };
    if (p_pLibrary != nullptr)
        return Search(p_pLibrary);
    if (g_nLibraryCount == 0)
    {
        EngineLogText("!!! No material library registered !!!\n", true, true);
        return nullptr;
    }
    // An entry whose function is null counts as not found here, and the older libraries are still
    // searched.
    for (int32_t i = g_nLibraryCount - 1; i >= 0; --i)
        if (PFN_MaterialRender pfnType = Search(g_apLibraries[i]))
            return pfnType;
    return nullptr;
}

// A null folder takes the slot out of the search. The slot number is also its priority in
// LoadMaterialFile.
void SetMaterialPath(int32_t p_nFolder, const char* p_szFolder)
{
    if (p_nFolder < 0 || p_nFolder >= kMaterialFolderCount)
        return;
    g_abFolderSet[p_nFolder] = p_szFolder != nullptr;
    g_asFolders[p_nFolder] = p_szFolder != nullptr ? p_szFolder : "";
}

const char* GetMaterialPath(int32_t p_nFolder)
{
    if (p_nFolder < 0 || p_nFolder >= kMaterialFolderCount || !g_abFolderSet[p_nFolder])
        return nullptr;
    // Points into the stored string, so it holds until this slot is set again.
    return g_asFolders[p_nFolder].c_str();
}

int32_t GetLoadedMaterialCount()
{
    return g_nMaterialCount;
}

int32_t GetLoadedTextureCount()
{
    return g_nTextureCount;
}

} // namespace SarvelEngine
