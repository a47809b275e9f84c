#include "game/objects/level_object_factory.h"

#include <cmath>
#include <string_view>
#include <vector>
#include <utility>

#include "game/objects/ground_sound_type.h"
#include "game/objects/instance_game_visible.h"
#include "game/objects/instance_lights.h"
#include "game/objects/level_object_services.h"
#include "game/objects/nandou_path.h"
#include "game/objects/placed_helpers.h"
#include "game/objects/resource_generator.h"
#include "platform/log.h"
#include "scene/instances/sarvel_instance_game.h"
#include "scene/world/vantor_world.h"

namespace
{
constexpr uint16_t Code(uint32_t p_nCategory, uint32_t p_nKind)
{
    return MakeGameClassCode(p_nCategory, p_nKind);
}

// Both ends of the range are included. A row for a single type repeats its number; only 1850 to
// 1856 spans several.
struct STableRow
{
    int32_t m_nFirst;
    int32_t m_nLast;
    SLevelObjectTypeRow m_Row;
};

// The type table. The type word is the one each class sets in its
// constructor; classes whose word carries no kind stay at 0.
const STableRow kTypeTable[] = {
    {0, 0, {"CInstance_Game", 0, true, -1}},
    {10, 10, {"CExplodingInstance", Code(9, 39), true, -1}},
    {11, 11, {"CNpcPath", Code(10, 57), true, -1}},
    {12, 12, {"CNpcCinematic", Code(4, 35), true, -1}},
    {406, 406, {"CLadder", 0, true, 0}},
    {407, 407, {"CLadder", 0, true, 1}},
    {456, 456, {"CGazContainer", Code(11, 61), true, -1}},
    {595, 595, {"CNpc_Tapir", Code(3, 12), true, -1}},
    {596, 596, {"CZombieCrab", Code(3, 11), true, -1}},
    {597, 597, {"CZombieBomber", Code(3, 15), true, -1}},
    {598, 598, {"CLezardSwamp", Code(3, 16), true, -1}},
    {599, 599, {"CMonsterGiant", Code(3, 17), true, 0}},
    {600, 600, {"CPiranha", Code(3, 18), true, -1}},
    {601, 601, {"CMonsterGiant", Code(3, 17), true, 1}},
    {602, 602, {"CMonsterGiant", Code(3, 17), true, 2}},
    {603, 603, {"CQuestNpc", Code(3, 19), true, -1}},
    {604, 604, {"CNpcNandou", Code(3, 20), true, 0}},
    {605, 605, {"CNpcDeer", Code(3, 22), true, 0}},
    {606, 606, {"CNpcDeer", Code(3, 23), true, 1}},
    {608, 608, {"CCrocodile", Code(3, 25), true, 0}},
    {609, 609, {"CCrocodile", Code(3, 26), true, 1}},
    {610, 610, {"CNpcBear", Code(3, 27), true, 0}},
    {611, 611, {"CNpcBear", Code(3, 28), true, 1}},
    {612, 612, {"CZombieVulcano", Code(3, 29), true, -1}},
    {613, 613, {"CNpcIguana", Code(3, 30), true, 0}},
    {614, 614, {"CNpcIguana", Code(3, 31), true, 1}},
    {615, 615, {"CZombieElectric", Code(3, 32), true, -1}},
    {616, 616, {"CMonsterGiant", Code(3, 17), true, 3}},
    {701, 701, {"CBonus3D", Code(7, 0), true, 0}},
    {702, 702, {"CBonus3D", Code(7, 0), true, 4}},
    {704, 704, {"CBonus3D", Code(7, 0), true, 1}},
    {705, 705, {"CBonus3D", Code(7, 0), true, 2}},
    {706, 706, {"CBonus3D", Code(7, 0), true, 3}},
    {1000, 1000, {"CSpawnerPolyline", 0, true, -1}},
    {1050, 1050, {"CCameraCollision", 0, true, -1}},
    {1051, 1051, {"CVirtualNpcSpawner", Code(9, 43), true, -1}},
    {1052, 1052, {"CVirtualNpcWave", 0, true, -1}},
    {1200, 1200, {"CPhysicInstance", Code(11, 58), true, -1}},
    {1210, 1210, {"CLaser", 0, true, -1}},
    {1220, 1220, {"CRonces", Code(9, 44), true, -1}},
    {1221, 1221, {"CObstacle", Code(9, 46), true, 1221}},
    {1223, 1223, {"CObstacle", Code(9, 47), true, 1223}},
    {1230, 1230, {"CGroundSoundType", 0, false, -1}},
    {1250, 1250, {"CBreakableObject", Code(9, 41), true, -1}},
    {1300, 1300, {"CCollision_Pathfinding", 0, true, -1}},
    {1450, 1450, {"CSarvelCameraInstance", 0, true, -1}},
    {1500, 1500, {"CWrongPlace", 0, true, -1}},
    {1510, 1510, {"CFX_WaterLevelInstance", Code(9, 54), true, -1}},
    {1550, 1550, {"CSeagullNpc", Code(3, 24), true, -1}},
    {1600, 1600, {"CFollowerInstance", 0, true, -1}},
    {1620, 1620, {"CBrokenElement", Code(9, 45), true, -1}},
    {1621, 1621, {"CSafeRoom", Code(9, 48), true, -1}},
    {1622, 1622, {"CTaintedMeal", 0, true, -1}},
    {1623, 1623, {"CArenaNpc", 0, true, -1}},
    {1650, 1650, {"CInteractiveElement", 0, true, -1}},
    {1651, 1651, {"CFireWaterGenerator", Code(9, 53), true, 0}},
    {1652, 1652, {"CFireWaterGenerator", Code(9, 53), true, 1}},
    {1653, 1653, {"CFireWaterGenerator", Code(9, 53), true, 2}},
    {1654, 1654, {"CLightningAccumulator", Code(9, 55), true, -1}},
    {1655, 1655, {"CTutoElt", 0, true, -1}},
    {1656, 1656, {"CBlockingWay", 0, true, -1}},
    {1657, 1657, {"CInstance_GameQuest", Code(9, 49), true, -1}},
    {1658, 1658, {"CItemStackGenerator", Code(9, 50), true, -1}},
    {1659, 1659, {"CNandouPath", Code(9, 51), true, 0}},
    {1660, 1660, {"CNandouPath", Code(9, 51), true, 1}},
    {1661, 1661, {"CHerb", Code(9, 52), true, -1}},
    {1662, 1662, {"CReceipeElts", 0, true, -1}},
    {1663, 1663, {"CToxicCloud", 0, true, -1}},
    {1664, 1664, {"CItemOneShotGenerator", 0, true, -1}},
    {1665, 1665, {"CTowerDefense_Obstacle", Code(9, 56), true, 1}},
    {1680, 1680, {"CDestinationPos", 0, true, -1}},
    {1701, 1701, {"CFX_Instance_WaterSplash", 0, true, -1}},
    {1702, 1702, {"CFX_PartGenerator", 0, true, -1}},
    {1800, 1800, {"CFishZone", 0, true, -1}},
    {1850, 1856, {"CTutoAction", 0, true, -1}},
    {1900, 1900, {"CSoundEnvironment", 0, true, -1}},
    {1950, 1950, {"CTowerDefenseGameManager", 0, true, -1}},
};

// These two rows stay out of the table because the type number alone does not select them: the
// first needs an empty player list, the second needs the difficulty hook to answer true for type
// 1652.
const SLevelObjectTypeRow kPlayerRow = {"CPersonnage", Code(1, 3), true, 3};
const SLevelObjectTypeRow kWaterDynamicRow = {"CWaterDynamicGenerator", Code(9, 53), true, -1};

// Both ends are included, and ranges may overlap, since FindBuilder settles which one applies.
struct SBuilderRange
{
    int32_t m_nFirst;
    int32_t m_nLast;
    FLevelObjectBuilder m_fnBuilder;
};
// The list is a local static so that it is constructed on first use. A registration made during
// another file's static initialisation therefore finds it ready.
std::vector<SBuilderRange>& Builders()
{
    static std::vector<SBuilderRange> s_aBuilders;
    return s_aBuilders;
}

// The count doubles as the test for the first player: CreateLevelObject makes the player character
// only while it is 0.
SPlayerList g_PlayerList;
SLevelObjectFactoryHooks g_FactoryHooks;
CForcedUpdateList g_ForcedUpdateList;
bool g_bOpen = false;
// Never set back to false, so reopening levels does not stack up further close hooks.
bool g_bCloseHookAdded = false;

// The pointer returned leads into the vector's storage. Use it at once, because a later
// registration or clear can invalidate it. Null means that no range covers the type.
const FLevelObjectBuilder* FindBuilder(int32_t p_nType)
{
    const std::vector<SBuilderRange>& aBuilders = Builders();
    // The newest registration wins.
    for (auto it = aBuilders.rbegin(); it != aBuilders.rend(); ++it)
        if (p_nType >= it->m_nFirst && p_nType <= it->m_nLast)
            return &it->m_fnBuilder;
    return nullptr;
}

CInstance_Polygonal* BuildFromRow(int32_t p_nType, const SLevelObjectTypeRow& p_rRow)
{
    if (const FLevelObjectBuilder* pBuilder = FindBuilder(p_nType))
        if (CInstance_Polygonal* pObject = (*pBuilder)(p_nType))
            return pObject;
    if (!p_rRow.m_bGameObject)
        return new CGroundSoundType();
    // The string_view makes this compare the text; comparing the bare pointers would depend on the
    // compiler merging equal literals.
    if (std::string_view(p_rRow.m_pszClassName) == "CInstance_Game")
        return new CInstance_Game(true);
    return new CLevelObjectStandIn(p_rRow);
}

void OnWorldClose(CVantorWorld*, void*)
{
    CloseLevelObjects();
}
} // namespace

// Returns a copy, because the variant of the shared 1850 to 1856 row depends on the number asked
// for: 1853 gives variant 3 while the table itself stays unchanged. The first matching row wins.
SLevelObjectTypeRow GetLevelObjectTypeRow(int32_t p_nType)
{
    for (const STableRow& r : kTypeTable)
        if (p_nType >= r.m_nFirst && p_nType <= r.m_nLast)
        {
            SLevelObjectTypeRow Row = r.m_Row;
            if (p_nType >= 1850 && p_nType <= 1856)
                Row.m_nVariant = p_nType - 1850;
            return Row;
        }
    // Numbers in the gaps, such as 607 or 703, end here, and so does type 1, which has no row of
    // its own. The default is class code 0 and variant -1.
    return SLevelObjectTypeRow();
}

// Adds to the list without removing an earlier entry for the same types; the newer one merely
// hides it from FindBuilder.
void RegisterLevelObjectBuilder(int32_t p_nFirstType, int32_t p_nLastType, FLevelObjectBuilder p_fnBuilder)
{
    Builders().push_back({p_nFirstType, p_nLastType, std::move(p_fnBuilder)});
}

void ClearLevelObjectBuilders()
{
    Builders().clear();
}

// Keeps the name pointer without copying the text, so the row must name a string that outlives the
// object, as the literals in the table do. The class code is assigned in the body, after the base
// constructor has run.
CLevelObjectStandIn::CLevelObjectStandIn(const SLevelObjectTypeRow& p_rRow)
    : CInstance_Game(false), m_pszClassName(p_rRow.m_pszClassName), m_nVariant(p_rRow.m_nVariant)
{
    m_nClassCode = p_rRow.m_nClassCode;
}

SPlayerList& GetPlayerList()
{
    return g_PlayerList;
}

// Either hook may be left empty; CreateLevelObject tests each before calling it.
SLevelObjectFactoryHooks& GetLevelObjectFactoryHooks()
{
    return g_FactoryHooks;
}

// Checks everything about the message and the old instance before building anything, so a refused
// message leaves the world as it was. The result is 0 on success and on refusal alike, so a caller
// learns of a refusal only through the report.
int32_t CreateLevelObject(const SScriptMessage& p_rMessage)
{
    if (p_rMessage.m_nCode != kSetTypeInstanceMessage)
        return 0;
    CVantorWorld* pWorld = g_pVantorWorld;
    if (pWorld == nullptr)
        return 0;
    if (p_rMessage.m_nArgc < 2)
    {
        LevelObjectReport("setTypeInstance : %d argument(s) au lieu de 2 (instance %x)", p_rMessage.m_nArgc,
                          p_rMessage.m_nArgc >= 1 ? static_cast<uint32_t>(p_rMessage.m_anArgs[0]) : 0xFFFFFFFFu);
        return 0;
    }
    // Only the index bits of the id select the slot, and the index is checked against the table
    // size. The reports still print the whole id.
    const uint32_t nIndex = static_cast<uint32_t>(p_rMessage.m_anArgs[0]) & kVantorInstanceIndexMask;
    CVantorInstance* pOld = nIndex < pWorld->m_apInstances.size() ? pWorld->m_apInstances[nIndex] : nullptr;
    if (pOld == nullptr)
    {
        LevelObjectReport("setTypeInstance : pas d'instance %x", static_cast<uint32_t>(p_rMessage.m_anArgs[0]));
        return 0;
    }
    // A class code is present once an instance has been typed. Typing it again would replace a
    // game object that is already initialised.
    if (pOld->GetGameClassCode() != nullptr)
    {
        LevelObjectReport("Instance %x a 2 setTypeInstance, INTERDIT", pOld->m_nId);
        return 0;
    }
    auto* pOldPolygonal = dynamic_cast<CInstance_Polygonal*>(pOld);
    if (pOldPolygonal == nullptr)
    {
        // Lights and camera points have no model state to hand over.
        LevelObjectReport("setTypeInstance : l'instance %x n'est pas un objet du niveau", pOld->m_nId);
        return 0;
    }
    // No world cell holds a point that is not a number: such an object would
    // be typed and never seen.
    const SVector3& rAt = pOld->m_vPosition;
    if (!std::isfinite(rAt.x) || !std::isfinite(rAt.y) || !std::isfinite(rAt.z))
    {
        LevelObjectReport("setTypeInstance : position invalide (%g, %g, %g) de l'instance %x", double(rAt.x),
                          double(rAt.y), double(rAt.z), pOld->m_nId);
        return 0;
    }

    const int32_t nType = p_rMessage.m_anArgs[1];
    SLevelObjectTypeRow Row = GetLevelObjectTypeRow(nType);
    bool bPlayer = false;
    // The first type 1 message of a level makes the player; later ones fall back to the default
    // row.
    if (nType == 1)
    {
        if (g_PlayerList.m_nCount == 0)
        {
            Row = kPlayerRow;
            bPlayer = true;
        }
        else
            Row = SLevelObjectTypeRow();
    }
    else if (nType == 1652 && g_FactoryHooks.m_fnIsBrankelDifficulty && g_FactoryHooks.m_fnIsBrankelDifficulty())
        Row = kWaterDynamicRow;

    CInstance_Polygonal* pNew = nullptr;
    // Bypasses BuildFromRow so that a builder registered for type 1 is not asked for a second
    // player character.
    if (nType == 1 && !bPlayer)
        pNew = new CInstance_Game(true); // a later player type gives a plain game object
    else if (!bPlayer)
        pNew = BuildFromRow(nType, Row);
    if (bPlayer)
    {
        if (const FLevelObjectBuilder* pBuilder = FindBuilder(1))
            pNew = (*pBuilder)(1);
        if (pNew == nullptr)
            pNew = new CLevelObjectStandIn(Row);
    }
    if (pNew == nullptr)
        return 0;
    // A builder may return a polygonal object that is not a CInstance_Game. Such an object is not
    // listed as a player and takes the ordinary Init below.
    auto* pGame = dynamic_cast<CInstance_Game*>(pNew);
    if (bPlayer && pGame != nullptr && g_PlayerList.m_nCount < kMaxPlayers)
        g_PlayerList.m_apPlayers[g_PlayerList.m_nCount++] = pGame;

    // A negative cell means the instance is in no cell. Removal has to happen while the old
    // instance still exists.
    if (pOld->m_nPlacementCell >= 0)
        pOld->RemoveFromWorldCell();
    // The state must move before ReplaceInstance, which disposes of the old instance. After that
    // call use only pNew, as the id lookups below do.
    pOldPolygonal->TransferTo(*pNew);
    // The table, the active list and the level's model store follow; the old instance goes.
    pWorld->ReplaceInstance(pOld, pNew);
    // The manager holds its own owner pointer for this id, so an existing entry must be pointed at
    // the new object.
    if (g_pSarvelInstanceGameManager != nullptr && g_pSarvelInstanceGameManager->Get(pNew->m_nId) != nullptr)
        g_pSarvelInstanceGameManager->SetOwner(pNew->m_nId, pNew);

    // The index passed is the slot filled above: with the count now 1, the first player gets 0.
    if (bPlayer && pGame != nullptr && g_FactoryHooks.m_fnInitPlayer)
        g_FactoryHooks.m_fnInitPlayer(*pGame, g_PlayerList.m_nCount - 1);
    else
        pNew->Init();
    pNew->Restart();
    // Placement comes last, so the cell receives an object that is already initialised and
    // restarted.
    pNew->AddToWorldCell(nullptr);
    return 0;
}

const char* GetInstanceClassName(CVantorInstance* p_pInstance)
{
    if (p_pInstance == nullptr)
        return "(none)";
    if (auto* pGame = dynamic_cast<CInstance_Game*>(p_pInstance))
        return pGame->GetLevelClassName();
    if (auto* pGround = dynamic_cast<CGroundSoundType*>(p_pInstance))
        return pGround->GetLevelClassName();
    if (dynamic_cast<CInstance_Polygonal*>(p_pInstance) != nullptr)
        return "CInstance_Polygonal";
    return "CVantorInstance";
}

void OpenLevelObjects()
{
    if (!g_bCloseHookAdded)
    {
        CVantorWorld::AddCloseHook(&OnWorldClose, nullptr);
        g_bCloseHookAdded = true;
    }
    // Cleared here as well as on closing, so a level starts with empty lists even if no close came
    // before it.
    g_PlayerList = SPlayerList();
    g_ForcedUpdateList.Clear();
    ClearResetList();
    ResetAnimKeySoundGuards();
    g_bOpen = true;
}

// Reached through the world's close hook or by a direct call. Builders and factory hooks are not
// cleared here, so they need not be registered again for the next level.
void CloseLevelObjects()
{
    ForgetAllGameInstances();
    CloseResourceStations();
    ClosePlacedHelpers();
    g_PlayerList = SPlayerList();
    g_ForcedUpdateList.Clear();
    g_bOpen = false;
}

void FinishLevelObjectsLoad(int32_t p_nLevelKind)
{
    // The next pointer is read after the hook returns, so OnLevelLoaded must not destroy its own
    // object. The masks follow once every object has had its hook.
    for (CInstance_Game* p = GetFirstGameInstance(); p != nullptr; p = p->GetNextGameInstance())
        p->OnLevelLoaded();
    ApplyLevelKindMasks(p_nLevelKind);
}

bool AreLevelObjectsOpen()
{
    return g_bOpen;
}

CForcedUpdateList& GetForcedUpdateList()
{
    return g_ForcedUpdateList;
}

void UpdateLevelObjects(bool p_bPaused)
{
    // Set first, so that the updates below already run with this frame's pause state.
    SetGameObjectsPaused(p_bPaused);
    if (!p_bPaused)
    {
        UpdateResourceStations();
        // The rhea herds, right after the world's instances.
        CNandouPath::UpdateAll();
    }
    // The ambience runs paused too (its clock stands still).
    UpdatePlacedHelpers();
    // Runs outside the pause test, so listed objects are updated in paused frames too.
    g_ForcedUpdateList.UpdateAll();
}
