// Scenery instance files (".cin", ".cli") place models and lights in the
// world's frame (y up, engine units); the ".li2" light file holds the modelling
// tool's frame (z up) and is turned into the world's where it is read.
#include "scene/instances/instance_files.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <memory>

#include "platform/log.h"
#include "render/engine/cpu_mesh.h"
#include "render/engine/engine_lights.h"
#include "render/engine/mesh_file.h"
#include "render/engine/polygonal.h"
#include "render/engine/sarvel_file.h"
#include "render/engine/bitmap.h"
#include "render/engine/texture.h"
#include "render/engine/texture_loading.h"
#include "scene/instances/sarvel_instance.h"
#include "scene/instances/sarvel_light.h"
#include "scene/model/byte_io.h"
#include "scene/world/vantor_world.h"
#include "scene/world/world_file.h"

namespace
{

// Smallest sizes of the records, for the count checks.
constexpr size_t kCinMinGroup = 2 + 1 + 4;
// In order: a word, the block count, a second word, position, quaternion, scale, id and script id
// count. That is 60 bytes for an instance with no blocks and no script ids.
constexpr size_t kCinMinInstance = 4 + 4 + 4 + 12 + 16 + 12 + 4 + 4;
// The name length and the type alone, since a name may be empty and some types have no body.
constexpr size_t kLi2MinRecord = 4 + 4;
constexpr size_t kKeptReports = 64;
constexpr float kSecondaryAmbientFactor = 0.65f;

// Owns only the instances that found no place in the world's table; the world owns the others.
std::vector<std::unique_ptr<CSarvelInstance>> g_apScenery;
// Every scenery instance placed, whoever owns it. The pointers own nothing, so the list has to be
// emptied whenever the instances go.
std::vector<CSarvelInstance*> g_apSceneryView;
// Holds only lights that the world's table owns. Lights owned by the light list are left out,
// because that list deletes them on its own.
std::vector<CSarvelInstanceLight*> g_apSceneryLights;
std::vector<std::string> g_asReports;

void Report(const char* p_szFormat, ...) ZUN_PRINTF(1, 2);
void Report(const char* p_szFormat, ...)
{
    char sz[1024];
    va_list Args;
    va_start(Args, p_szFormat);
    // A longer line is cut to 1023 characters and its zero byte.
    std::vsnprintf(sz, sizeof(sz), p_szFormat, Args);
    va_end(Args);
    LogPrint("%s\n", sz);
    // The older lines go a block at a time, not one line each report.
    if (g_asReports.size() >= 2 * kKeptReports)
        g_asReports.erase(g_asReports.begin(), g_asReports.end() - std::ptrdiff_t(kKeptReports - 1));
    // With 128 lines stored, the erase above leaves the newest 63 and this one makes 64, so the
    // vector never grows past 128.
    g_asReports.emplace_back(sz);
}

bool Fail(std::string& p_rWhy, const char* p_szText)
{
    p_rWhy = p_szText;
    return false;
}

void Floats(CModelByteReader& p_rIn, float* p_af, int p_n)
{
    for (int i = 0; i < p_n; ++i)
        p_af[i] = p_rIn.F32();
}

bool AllFinite(const float* p_af, int p_n)
{
    for (int i = 0; i < p_n; ++i)
        if (!std::isfinite(p_af[i]))
            return false;
    return true;
}

// The whole file through the engine's file object; false when it cannot be opened.
bool ReadEngineFile(const std::string& p_sPath, std::vector<uint8_t>& p_rOut)
{
    // Bytes the level load has already read and checked are not read again.
    if (TakeHeldZunFile(p_sPath.c_str(), p_rOut))
        return true;
    // Cleared before the open, so that a file that cannot be opened leaves no old bytes in the
    // output.
    p_rOut.clear();
    SarvelEngine::CFile File;
    if (!File.Open(p_sPath.c_str(), SarvelEngine::e_FileRead | SarvelEngine::e_FileBinary, false))
        return false;
    uint8_t ab[65536];
    for (;;)
    {
        // Reads blocks of 64 KB until one comes back empty, so the file's size need not be known
        // beforehand.
        const size_t n = File.Read(ab, sizeof(ab));
        if (n == 0)
            break;
        p_rOut.insert(p_rOut.end(), ab, ab + n);
    }
    File.Close();
    return true;
}

// The world table entry of an id; false (reported) when it lies outside the table.
bool EnterInWorldTable(CVantorInstance* p_pInstance, const char* p_szFile)
{
    CVantorWorld* pWorld = g_pVantorWorld;
    // Without a world nothing is reported, yet the answer is still false: the instance then has no
    // owner in the table and the caller must find it another.
    if (pWorld == nullptr)
        return false;
    // A second instance with the id of one already entered would push the
    // first out of the table, owned by nobody: it stays out instead.
    const uint32_t nIndex = p_pInstance->m_nId & kVantorInstanceIndexMask;
    // Only the index bits of the id pick the entry, so two ids that differ in their other bits can
    // still clash. An instance without an id skips this test and goes straight to SetInstance.
    if (p_pInstance->m_nId != kVantorInstanceNoId && nIndex < pWorld->m_apInstances.size() &&
        pWorld->m_apInstances[nIndex] != nullptr && pWorld->m_apInstances[nIndex] != p_pInstance)
    {
        Report("%s: instance id %x shares its entry of the instance table with instance %x", p_szFile,
               p_pInstance->m_nId, pWorld->m_apInstances[nIndex]->m_nId);
        return false;
    }
    if (!pWorld->SetInstance(p_pInstance))
    {
        Report("%s: instance id %x is outside the instance table of %d entries", p_szFile, p_pInstance->m_nId,
               static_cast<int>(pWorld->m_apInstances.size()));
        return false;
    }
    return true;
}

// Takes an instance out before it is deleted, or the table would keep a pointer to freed memory.
// The entry is cleared only while it still holds this very instance, so another one with the same
// index stays.
void LeaveWorldTable(CVantorInstance* p_pInstance)
{
    CVantorWorld* pWorld = g_pVantorWorld;
    if (pWorld == nullptr)
        return;
    const uint32_t nIndex = p_pInstance->m_nId & kVantorInstanceIndexMask;
    if (nIndex < pWorld->m_apInstances.size() && pWorld->m_apInstances[nIndex] == p_pInstance)
        pWorld->m_apInstances[nIndex] = nullptr;
}

} // namespace

// Readers.

bool ReadCinFile(const std::vector<uint8_t>& p_aBytes, SCinFile& p_rOut, std::string& p_rWhy)
{
    p_rOut = SCinFile();
    CModelByteReader In(p_aBytes);
    p_rOut.m_nHeader = In.U32();
    const uint32_t nGroups = In.U32();
    if (!In.Ok())
        return Fail(p_rWhy, "the header is cut short");
    // Each count is weighed against the bytes left before anything is resized, so a damaged count
    // cannot ask for a huge allocation. 100 groups, for instance, need at least 700 bytes.
    if (!In.CanRead(nGroups, kCinMinGroup))
        return Fail(p_rWhy, "the group count goes past the end of the file");
    p_rOut.m_aGroups.resize(nGroups);
    for (SCinGroup& G : p_rOut.m_aGroups)
    {
        uint8_t abLength[2];
        In.Take(abLength, 2);
        // The low byte comes first: bytes 5 and 1 give 5 + 256 = 261.
        const uint32_t nLength = uint32_t(abLength[0]) | uint32_t(abLength[1]) << 8;
        if (!In.Ok())
            return Fail(p_rWhy, "a group is cut short");
        // The length includes the closing zero byte, so even an empty name has length 1 and 0 is
        // refused.
        if (nLength == 0 || nLength > kCinMaxNameLength)
            return Fail(p_rWhy, "a model name length is outside 1..512");
        std::vector<char> acName(nLength);
        if (!In.Take(acName.data(), nLength))
            return Fail(p_rWhy, "a model name goes past the end of the file");
        // Has to come before the assignment below, which reads up to the first zero byte and would
        // otherwise run past the buffer.
        if (acName[nLength - 1] != '\0')
            return Fail(p_rWhy, "a model name has no zero byte");
        G.m_sName = acName.data(); // the stored zero byte ends it
        G.m_nCount = In.I32();
        if (!In.Ok())
            return Fail(p_rWhy, "a group is cut short");
        // A count of zero or less is no error: the group stays in the list without instances. Past
        // this point the count is positive and can be cast to an unsigned type.
        if (G.m_nCount <= 0)
            continue;
        if (!In.CanRead(uint64_t(G.m_nCount), kCinMinInstance))
            return Fail(p_rWhy, "an instance count goes past the end of the file");
        G.m_aInstances.resize(size_t(G.m_nCount));
        for (SCinInstance& I : G.m_aInstances)
        {
            I.m_nWord0 = In.U32();
            const uint32_t nBlocks = In.U32();
            if (!In.CanRead(nBlocks, 16))
                return Fail(p_rWhy, "a block count goes past the end of the file");
            // The blocks are 16 bytes each and are kept as raw bytes.
            I.m_abBlocks.resize(size_t(nBlocks) * 16);
            In.Take(I.m_abBlocks.data(), I.m_abBlocks.size());
            I.m_nWord1 = In.U32();
            Floats(In, I.m_afPosition, 3);
            Floats(In, I.m_afQuaternion, 4);
            Floats(In, I.m_afScale, 3);
            I.m_nId = In.U32();
            const uint32_t nIds = In.U32();
            // Tested before the values are judged, so that a file cut short is reported as that
            // and not as a bad placement.
            if (!In.Ok())
                return Fail(p_rWhy, "an instance is cut short");
            // One NaN or infinity here would spread through the rotation and scale into everything
            // computed from the placement.
            if (!AllFinite(I.m_afPosition, 3) || !AllFinite(I.m_afQuaternion, 4) || !AllFinite(I.m_afScale, 3))
                return Fail(p_rWhy, "an instance's placement is not a number");
            if (!In.Words(nIds, I.m_anScriptIds))
                return Fail(p_rWhy, "a script id count goes past the end of the file");
        }
    }
    return true;
}

// Light records have a fixed size, so the single count check covers them all before the list is
// resized.
bool ReadCliFile(const std::vector<uint8_t>& p_aBytes, SCliFile& p_rOut, std::string& p_rWhy)
{
    p_rOut = SCliFile();
    CModelByteReader In(p_aBytes);
    const uint32_t nCount = In.U32();
    if (!In.Ok())
        return Fail(p_rWhy, "the light count is missing");
    if (!In.CanRead(nCount, kCliRecordSize))
        return Fail(p_rWhy, "the light count goes past the end of the file");
    p_rOut.m_aLights.resize(nCount);
    for (SCliLight& L : p_rOut.m_aLights)
    {
        L.m_nType = In.U32();
        Floats(In, L.m_afPosition, 3);
        L.m_nInstanceId = In.U32();
        L.m_nLightId = In.U32();
        Floats(In, L.m_afColour, 4);
        L.m_fIntensity = In.F32();
        L.m_fRange1 = In.F32();
        L.m_fRange2 = In.F32();
        const float afValues[3] = {L.m_fIntensity, L.m_fRange1, L.m_fRange2};
        // The finite test applies only while the reader is still good; values from a failed read
        // are left to the check after the loop, which gives the right reason.
        if (In.Ok() && (!AllFinite(L.m_afPosition, 3) || !AllFinite(L.m_afColour, 4) || !AllFinite(afValues, 3)))
            return Fail(p_rWhy, "a light's value is not a number");
    }
    return In.Ok() ? true : Fail(p_rWhy, "a light record is cut short");
}

// Each record is a name length, the name, a type and a body whose layout depends on that type. The
// records carry no size of their own, so one body read with the wrong length would shift all that
// follow.
bool ReadLi2File(const std::vector<uint8_t>& p_aBytes, SLi2File& p_rOut, std::string& p_rWhy)
{
    p_rOut = SLi2File();
    CModelByteReader In(p_aBytes);
    Floats(In, p_rOut.m_afAmbient, 3);
    p_rOut.m_nCount = In.I32();
    if (!In.Ok())
        return Fail(p_rWhy, "the header is cut short");
    // A file without lights is still valid: its ambient colour counts, and ApplyLights will empty
    // the light list for it.
    if (p_rOut.m_nCount <= 0)
        return true;
    if (!In.CanRead(uint64_t(p_rOut.m_nCount), kLi2MinRecord))
        return Fail(p_rWhy, "the light count goes past the end of the file");
    p_rOut.m_aLights.resize(size_t(p_rOut.m_nCount));
    for (SLi2Light& L : p_rOut.m_aLights)
    {
        const uint32_t nLength = In.U32();
        if (!In.Ok())
            return Fail(p_rWhy, "a light record is cut short");
        // Unlike the names in a .cin file, this one needs no zero byte and may be empty; the
        // length is that of the string itself.
        if (nLength > kLi2MaxNameLength)
            return Fail(p_rWhy, "a light name is longer than 255 bytes");
        L.m_sName.resize(nLength);
        if (nLength > 0 && !In.Take(L.m_sName.data(), nLength))
            return Fail(p_rWhy, "a light name goes past the end of the file");
        L.m_nType = In.U32();
        if (!In.Ok())
            return Fail(p_rWhy, "a light record is cut short");
        if (L.m_nType <= 3)
        {
            // The four types 0 to 3 share one body of nine floats, 36 bytes.
            Floats(In, L.m_afPosition, 3);
            Floats(In, L.m_afColour, 3);
            L.m_fA = In.F32();
            L.m_fB = In.F32();
            L.m_fIntensity = In.F32();
        }
        else if (L.m_nType == uint32_t(kLi2UnusedType))
        {
            // Nothing is made from this body, but it must be read to reach the next record.
            L.m_abUnused.resize(kLi2UnusedBodySize);
            In.Take(L.m_abUnused.data(), kLi2UnusedBodySize);
        }
        else if (L.m_nType == uint32_t(kLi2SpotType))
        {
            // The spot body is 24 floats, 96 bytes: the matrix, the colour, four values and the
            // intensity.
            Floats(In, L.m_afMatrix, 16);
            Floats(In, L.m_afColour, 3);
            L.m_fA = In.F32();
            L.m_fB = In.F32();
            L.m_fC = In.F32();
            L.m_fD = In.F32();
            L.m_fIntensity = In.F32();
        }
        // A type that matches no branch has no body, so the next record is taken to begin right
        // after the type.
        if (!In.Ok())
            return Fail(p_rWhy, "a light body is cut short");
    }
    return true;
}

// Loaders.

namespace
{
// The texture a spot projects: the level's textures are loaded by then, so
// the name is first looked for among them, then as a file.
int32_t FindProjectionTexture(const std::string& p_sName)
{
    if (p_sName.empty())
        return -1;
    int32_t nBitmap = SarvelEngine::FindBitmap(p_sName.c_str());
    if (nBitmap < 0)
        nBitmap = SarvelEngine::FindOrLoadTexture(p_sName.c_str(), p_sName.c_str());
    if (nBitmap < 0)
        return -1;
    // A texture already made for this bitmap is shared; a new one is created only when there is
    // none.
    const int32_t nTexture = SarvelEngine::FindTextureForBitmap(nBitmap);
    return nTexture >= 0 ? nTexture : SarvelEngine::CreateTexture(nBitmap);
}
} // namespace

// Loads the model once per group, then builds its instances one by one: placement and id first,
// then the table entry, the script ids, the model and the world cell. Who deletes an instance
// depends on whether the table took it.
void ApplyInstances(const SCinFile& p_rFile)
{
    for (const SCinGroup& G : p_rFile.m_aGroups)
    {
        int32_t nModel = SarvelEngine::LoadMeshFile(G.m_sName.c_str());
        if (nModel < 0)
        {
            Report("%s: model not loaded; its instances are not drawn", G.m_sName.c_str());
            // The instances are still created without a model, so they keep their ids, table
            // entries and script ids.
            nModel = -1;
        }
        const int32_t nMesh = nModel >= 0 ? SarvelEngine::GetPolygonalCPUMesh(nModel) : -1;
        // A negative part count becomes 0, since the cast to size_t below would turn it into an
        // enormous size.
        const int32_t nParts = std::max(SarvelEngine::GetCPUMeshPartCount(nMesh), 0);
        std::vector<uint8_t> abTrigger(size_t(nParts), 0);
        bool bTriggers = false;
        for (int32_t p = 0; p < nParts; ++p)
        {
            // Parts flagged as a script surface or a script volume are the ones that take a script
            // id. The test is done once per group because the instances share the model.
            abTrigger[size_t(p)] = (SarvelEngine::GetCPUMeshPartFlags(nMesh, p) &
                                    (SarvelEngine::e_CPUPart_ScriptSurface | SarvelEngine::e_CPUPart_ScriptVolume)) != 0;
            bTriggers = bTriggers || abTrigger[size_t(p)];
        }
        for (const SCinInstance& I : G.m_aInstances)
        {
            auto pOwned = std::make_unique<CSarvelInstance>();
            CSarvelInstance* p = pOwned.get();
            bool bInTable = false;
            p->m_nFlags = 0;
            p->m_nEvaluatedFrame = kSarvelSceneryNeverEvaluated;
            p->m_vPosition = {I.m_afPosition[0], I.m_afPosition[1], I.m_afPosition[2]};
            QuaternionRotationRows(I.m_afQuaternion, p->m_aafRotation);
            std::copy(I.m_afScale, I.m_afScale + 3, p->m_afScale);
            // The largest of the three factors: scales 1, 2 and 1.5 give 2.
            p->m_fMaxScale = std::max({I.m_afScale[0], I.m_afScale[1], I.m_afScale[2]});
            p->m_nId = I.m_nId;
            // Must follow the id, which picks the table entry. The answer decides the ownership at
            // the end of the loop.
            bInTable = EnterInWorldTable(p, ".cin");
            // Script ids: trigger parts take them in part order; what remains
            // goes into the first entries of the list.
            const size_t nIds = I.m_anScriptIds.size();
            // This plain copy stands when the model has no trigger parts.
            p->m_anScriptBlocks.assign(I.m_anScriptIds.begin(), I.m_anScriptIds.end());
            if (nIds > 0 && bTriggers)
            {
                // With 4 parts, triggers at 1 and 3 and the ids 7, 8, 9, the first loop gives -1,
                // 7, -1, 8, and the second puts the 9 into entry 0. Entries that get no id stay
                // -1.
                p->m_anScriptBlocks.assign(size_t(nParts), -1);
                size_t k = 0;
                for (int32_t n = 0; n < nParts && k < nIds; ++n)
                    if (abTrigger[size_t(n)])
                        p->m_anScriptBlocks[size_t(n)] = int32_t(I.m_anScriptIds[k++]);
                for (size_t i = 0; k < nIds && i < p->m_anScriptBlocks.size(); ++i)
                    p->m_anScriptBlocks[i] = int32_t(I.m_anScriptIds[k++]);
            }
            p->SetModel(nModel);
            p->Init();
            // Scenery never moves: its shadows may be kept in a static cache.
            p->GetRenderRecord().m_nFlags |= SarvelEngine::e_RenderInstance_StillCaster;
            p->m_nFlags = (p->m_nFlags & ~(0x01u | 0x02u | 0x08u | 0x10u)) | 0x04u;
            p->AddToWorldCell(nullptr);
            // Set only once the instance has been added to its cell.
            p->m_nFlags |= 0x20u;
            g_apSceneryView.push_back(p);
            // The world deletes the instances of its table; the others are kept here.
            if (bInTable)
                pOwned.release();
            else
                g_apScenery.push_back(std::move(pOwned));
        }
    }
}

// A light ends with one of two owners: the world, when its id got a table entry, or the light
// list, when it did not. If registration fails neither may keep it, and it is deleted here.
void ApplyInstanceLights(const SCliFile& p_rFile)
{
    for (const SCliLight& R : p_rFile.m_aLights)
    {
        auto* p = new CSarvelInstanceLight();
        p->m_nIndex = -1;
        p->m_nType = int32_t(R.m_nType);
        p->m_vPosition = {R.m_afPosition[0], R.m_afPosition[1], R.m_afPosition[2]};
        p->SetPosition(R.m_afPosition[0], R.m_afPosition[1], R.m_afPosition[2], 0.0f);
        p->m_nId = R.m_nInstanceId;
        // Needs the instance id set just above. The light id is a separate number, used for the
        // light list.
        const bool bInTable = EnterInWorldTable(p, ".cli");
        p->m_nLightId = int32_t(R.m_nLightId);
        std::copy(R.m_afColour, R.m_afColour + 4, p->m_afColour);
        p->m_fIntensity = R.m_fIntensity;
        p->m_fRange1 = R.m_fRange1;
        p->m_fRange2 = R.m_fRange2;
        // The qualified name runs the base class's Init itself, whatever a derived class may
        // override.
        p->CVantorInstance::Init();
        p->m_nFlags = (p->m_nFlags & ~(0x02u | 0x08u | 0x10u)) | 0x01u | 0x04u;
        // -1 means the light stands in no world cell.
        p->m_nPlacementCell = -1;
        // In the world's table the world owns the light and the list holds an
        // entry for it; otherwise the list owns the light itself.
        const int32_t nIndex = bInTable ? p->RegisterThroughEntry(R.m_nLightId)
                                        : SarvelEngine::RegisterLight(p, R.m_nLightId);
        if (nIndex < 0)
        {
            Report(".cli: light %x not registered (no room in the light list)", R.m_nLightId);
            // The table entry goes first, so that the world is not left owning a deleted light.
            if (bInTable)
                LeaveWorldTable(p);
            delete p;
            continue;
        }
        // A light owned by the list is not remembered here, because ResetLights would delete it
        // and leave a dangling pointer.
        if (bInTable)
            g_apSceneryLights.push_back(p);
    }
}

// Replaces the whole light setup: the list is emptied, both ambient colours are set and one light
// is registered per usable record. A textured spot takes two records, the spot and then the one
// naming its texture.
void ApplyLights(const SLi2File& p_rFile)
{
    // The list deletes its lights and the entries of the instance lights (which
    // stay in the world's table, without their registration).
    SarvelEngine::ResetLights();
    SarvelEngine::InitLights();
    const float* a = p_rFile.m_afAmbient;
    const float afAmbient[4] = {a[0], a[1], a[2], 0.0f};
    // The secondary ambient is a fixed share of the first: a component of 0.4 gives 0.65 * 0.4 =
    // 0.26.
    const float afSecondary[4] = {kSecondaryAmbientFactor * a[0], kSecondaryAmbientFactor * a[1],
                                  kSecondaryAmbientFactor * a[2], 0.0f};
    SarvelEngine::SetAmbientColor(afAmbient);
    SarvelEngine::SetSecondaryAmbientColor(afSecondary);
    CSarvelInstanceLight* pLastSpot = nullptr; // the spot the previous record made
    for (const SLi2Light& L : p_rFile.m_aLights)
    {
        // This record only alters the spot before it, turning its type to the textured one.
        // Without such a spot the name is ignored.
        if (L.m_nType == uint32_t(kLi2TexturedSpotType) && pLastSpot != nullptr)
        {
            pLastSpot->m_nType = kLi2TexturedSpotType;
            pLastSpot->m_nProjectionTexture = FindProjectionTexture(L.m_sName);
            if (pLastSpot->m_nProjectionTexture < 0)
                Report(".li2: spot texture %s not found; the spot projects the default texture", L.m_sName.c_str());
        }
        // Cleared at every record, so a texture name reaches only the spot made directly before
        // it; any record in between breaks the pair.
        pLastSpot = nullptr;
        if (L.m_nType == uint32_t(kLi2UnusedType) || L.m_nType > uint32_t(kLi2SpotType))
            continue;
        auto* p = new CSarvelInstanceLight();
        if (L.m_nType == uint32_t(kLi2SpotType))
        {
            const float* m = L.m_afMatrix;
            // The 16 values are read as rows of four: the third row gives the direction and the
            // fourth the position.
            p->m_afDirection[0] = m[8];
            p->m_afDirection[1] = m[9];
            p->m_afDirection[2] = m[10];
            p->SetPosition(m[12], m[13], -m[14], 0.0f);
            // In a spot the ranges are the third and fourth values; the first two, which are the
            // ranges of the other types, go to the spot values below.
            p->m_fRange1 = L.m_fC;
            p->m_fRange2 = L.m_fD;
            p->m_fSpotValue1 = L.m_fA;
            p->m_fSpotValue2 = L.m_fB;
            // The second row: the projected texture's up.
            p->m_afUp[0] = m[4];
            p->m_afUp[1] = m[5];
            p->m_afUp[2] = m[6];
        }
        else
        {
            // The file's axes: (x, y, z) is (x, -z, y) here.
            p->SetPosition(L.m_afPosition[0], L.m_afPosition[2], -L.m_afPosition[1], 0.0f);
            p->m_fRange1 = L.m_fA;
            p->m_fRange2 = L.m_fB;
        }
        p->m_afColour[0] = L.m_afColour[0];
        p->m_afColour[1] = L.m_afColour[1];
        p->m_afColour[2] = L.m_afColour[2];
        p->m_afColour[3] = 0.0f;
        // These lights have no id: -1 here is the same bit pattern as the 0xFFFFFFFF given to
        // RegisterLight.
        p->m_nLightId = -1;
        p->m_nType = int32_t(L.m_nType);
        p->m_fIntensity = L.m_fIntensity;
        // A light the list did not take is deleted here. pLastSpot then stays null, so a texture
        // record that follows cannot write to the freed spot.
        if (SarvelEngine::RegisterLight(p, 0xFFFFFFFFu) < 0)
        {
            Report(".li2: light %s not registered (no room in the light list)", L.m_sName.c_str());
            delete p;
        }
        else if (L.m_nType == uint32_t(kLi2SpotType))
            pLastSpot = p;
    }
}

// The result only tells whether the .cin file could be read: a refused file is reported and still
// gives true. Without a .cin file the .cli file is not looked for either.
bool LoadInstances(const char* p_szLevelPath)
{
    const std::string sBase = p_szLevelPath != nullptr ? p_szLevelPath : "";
    std::vector<uint8_t> ab;
    if (!ReadEngineFile(sBase + ".cin", ab))
        return false;
    SCinFile File;
    std::string sWhy;
    if (ReadCinFile(ab, File, sWhy))
        ApplyInstances(File);
    else
        Report("%s.cin refused: %s", sBase.c_str(), sWhy.c_str());
    // Runs even when the .cin content was refused, as the lights do not depend on it.
    LoadInstanceLights(p_szLevelPath);
    return true;
}

// A level may have no .cli file, so a failed read returns without a report.
void LoadInstanceLights(const char* p_szLevelPath)
{
    const std::string sBase = p_szLevelPath != nullptr ? p_szLevelPath : "";
    std::vector<uint8_t> ab;
    if (!ReadEngineFile(sBase + ".cli", ab))
        return;
    SCliFile File;
    std::string sWhy;
    if (ReadCliFile(ab, File, sWhy))
        ApplyInstanceLights(File);
    else
        Report("%s.cli refused: %s", sBase.c_str(), sWhy.c_str());
}

// ApplyLights empties the light list, so lights registered earlier from a .cli file lose their
// place in it; the order of the two loads matters. A missing or refused file leaves the current
// lights as they are.
void LoadLights(const char* p_szLevelPath)
{
    const std::string sBase = p_szLevelPath != nullptr ? p_szLevelPath : "";
    std::vector<uint8_t> ab;
    if (!ReadEngineFile(sBase + ".li2", ab))
        return;
    SLi2File File;
    std::string sWhy;
    if (ReadLi2File(ab, File, sWhy))
        ApplyLights(File);
    else
        Report("%s.li2 refused: %s", sBase.c_str(), sWhy.c_str());
}

// Both return the live lists: loading, closing the world and ReleaseScenery change them under a
// caller that keeps the reference.
const std::vector<CSarvelInstance*>& GetSceneryInstances() { return g_apSceneryView; }
const std::vector<CSarvelInstanceLight*>& GetSceneryLights() { return g_apSceneryLights; }

namespace
{
// Level close: the scenery the world's table held goes with the world; the
// lists here forget it, and what they own has no cell any more.
void ForgetSceneryAtWorldClose(CVantorWorld* p_pWorld, void*)
{
    if (p_pWorld != g_pVantorWorld)
        return; // the scenery lives in the current world only
    // These instances outlive the world, so they must not go on naming a cell of it when
    // ReleaseScenery later takes them out of their cells.
    for (auto& p : g_apScenery)
        p->m_nPlacementCell = -1;
    g_apSceneryView.clear();
    g_apSceneryLights.clear();
}
// The constant exists only for its initialiser: the comma expression adds the hook during static
// initialisation and then yields true.
[[maybe_unused]] const bool g_bSceneryCloseHook = (CVantorWorld::AddCloseHook(&ForgetSceneryAtWorldClose, nullptr), true);
} // namespace

// Deletes only the instances owned here. Those in the world's table are merely forgotten by the
// lists and remain for the world to delete.
void ReleaseScenery()
{
    // Taken out of the cells before the deletion below, or the cells would keep pointers to freed
    // instances.
    for (auto& p : g_apScenery)
        p->RemoveFromWorldCell();
    g_apScenery.clear();
    g_apSceneryView.clear();
    g_apSceneryLights.clear();
}

// The last kKeptReports lines.
const std::vector<std::string>& GetInstanceFileReports()
{
    // Report lets up to 128 lines pile up, so the surplus is cut here: of 100 lines the oldest 36
    // go. The returned list is the live one and changes with the next report.
    if (g_asReports.size() > kKeptReports)
        g_asReports.erase(g_asReports.begin(), g_asReports.end() - std::ptrdiff_t(kKeptReports));
    return g_asReports;
}
void ClearInstanceFileReports() { g_asReports.clear(); }
