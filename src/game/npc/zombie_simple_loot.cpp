// The walker's loot: ammunition, fabric, a bonus item for perk 28, and on
// story levels the armour it wore, drawn from shuffled decks so that the
// long-run rates are exact.
#include <algorithm>
#include <cmath>

#include "game/npc/character_services.h"
#include "game/npc/npc_pool.h"
#include "game/npc/npc_tuning.h"
#include "game/npc/zombie_electric.h"
#include "game/npc/zombie_simple.h"
#include "game/objects/level_object_factory.h"
#include "render/engine/random.h"
#include "script/object_descriptor.h"
#include "script/object_descriptor_manager.h"

namespace
{
// When a walker starts dying, the host or offline game hands out its loot, once per walker. A
// bonus draw comes first and, if it wins, ends the matter; otherwise a drop draw chooses between
// the ammunition branch and the fabric branch, and worn armour may follow on story levels. Item
// indices are looked up in the descriptor catalogue at drop time, and a negative index means
// nothing is dropped. The last function ties level object types to walker variants.
constexpr int32_t kPerkSecondChance = 27;
constexpr int32_t kPerkBonus = 28;
constexpr int32_t kQuestAmmoDrops = 7;
constexpr int32_t kQuestFabricDrops = 22;

// The pick in DropBonusItem hardcodes this length as 17 and 16, so change them together.
const char* const kBonusNames[17] = {
    "MOLOTOV", "FRESH_MEAT", "MEDIKIT", "SPECIAL_PLANT_RED", "SPECIAL_PLANT_BLUE", "SPECIAL_PLANT_GREEN",
    "SPECIAL_MIX_2_RED", "SPECIAL_MIX_2_BLUE", "SPECIAL_MIX_2_GREEN", "WEAPON_PART_SHORT_TUBE",
    "WEAPON_PART_FLARED_TUBE", "WEAPON_PART_HARDWARE", "WEAPON_PART_TANK", "WEAPON_PART_PULLEY",
    "WEAPON_PART_GRIP", "WEAPON_PART_BOTTLE", "WEAPON_PART_COMPRESSOR"};

int32_t FindItem(const char* p_szName)
{
    return g_pObjectDescriptorManager != nullptr ? g_pObjectDescriptorManager->FindByName(p_szName) : -1;
}

// The first plain handmade ammunition of the catalogue (type 19), -1 none.
int32_t FindDropAmmo()
{
    if (g_pObjectDescriptorManager == nullptr)
        return -1;
    for (int32_t i = 0; i < g_pObjectDescriptorManager->GetCount(); ++i)
    {
        const SObjectDescriptor* p = g_pObjectDescriptorManager->GetDescriptor(i);
        if (p != nullptr && p->IsPlainHandmadeAmmo() && !p->m_bQuestItem)
            return i;
    }
    return -1;
}

// Without a difficulty service this gives 0, which IsBrankel treats as false.
int32_t Difficulty()
{
    const SCharacterServices& r = GetCharacterServices();
    return r.m_fnDifficulty ? r.m_fnDifficulty() : 0;
}
bool IsBrankel() { return Difficulty() >= 2 && Difficulty() <= 4; }
} // namespace

using Npc::CBoolDeck;

void CZombieSimple::StartDying()
{
    CGenericNpc::StartDying();
    if (GetCharacterServices().m_fnIsHostOrOffline())
        DropLoot();
}

void CZombieSimple::DropLoot()
{
    if (m_bLootDropped)
        return;
    // Set before dropping, so a second call gives nothing even if the first draw dropped no item.
    m_bLootDropped = true;
    DropWalkerLoot();
}

void CZombieSimple::DropBonusItem(CZombieSimple& p_rAt)
{
    // Truncation gives 0 to 16, e.g. 0.5 * 17 = 8.5 picks entry 8, SPECIAL_MIX_2_GREEN; the clamp
    // covers a roll of exactly 1.
    const int32_t nPick = std::clamp(static_cast<int32_t>(RandomUnit() * 17.0f), 0, 16);
    const int32_t nItem = FindItem(kBonusNames[nPick]);
    if (nItem >= 0)
        GetZombieSimpleServices().m_fnDropItem(p_rAt, nItem, 1, p_rAt.m_vPosition);
}

void CZombieSimple::DropWalkerLoot()
{
    SZombieSimpleServices& s = GetZombieSimpleServices();
    CBoolDeck* pDrop = GetOwnDeck(e_WalkerDeckDrop);
    CBoolDeck* pFabric = GetOwnDeck(e_WalkerDeckFabric);
    CBoolDeck* pSecond = GetOwnDeck(e_WalkerDeckSecondChance);
    CBoolDeck* pBonus = GetOwnDeck(e_WalkerDeckBonus);
    // Without the drop deck there is no loot at all, bonus and armour included.
    if (pDrop == nullptr)
        return;
    // The perk is tested first, so the bonus deck uses up no card while nobody has it. A win
    // replaces all other loot, armour too.
    if (s.m_fnAnyPlayerHasFlag(kPerkBonus) && pBonus != nullptr && pBonus->Draw())
    {
        DropBonusItem(*this);
        return;
    }
    bool d = pDrop->Draw();
    // The second chance doesn't grant the drop itself; it only allows one more card from the drop
    // deck.
    if (!d && s.m_fnAnyPlayerHasFlag(kPerkSecondChance) && pSecond != nullptr && pSecond->Draw())
        d = pDrop->Draw();
    const bool bStory = s.m_fnIsStoryLevel();
    if (d)
    {
        // On a story level in any other quest state the winning draw is spent for nothing: the
        // fabric branch belongs to a lost draw only.
        if (!bStory || s.m_fnQuestState(kQuestAmmoDrops) == 2)
        {
            const int32_t nItem = FindDropAmmo();
            if (nItem >= 0)
            {
                const int32_t nMin = static_cast<int32_t>(GetNpcTuningVar("Zombie drop ammo clous Nb min", e_TuningXp));
                const int32_t nMax = std::max(
                    nMin, static_cast<int32_t>(GetNpcTuningVar("Zombie drop ammo clous Nb max", e_TuningXp)));
                // With min 10 and max 20, a roll of 0.5 gives 10 + int(5.5) = 15; the inner min
                // keeps a roll of 1 at 20.
                int32_t nCount =
                    nMin + std::min(nMax - nMin, static_cast<int32_t>(RandomUnit() * float(nMax - nMin + 1)));
                if (bStory)
                {
                    // A roll of 50 becomes 30, then 20 after the integer third is taken off; a
                    // roll of 20 or less ends as no drop.
                    nCount -= 20;
                    if (IsBrankel())
                        nCount -= nCount / 3;
                }
                // A stack of nothing (or less) is no drop.
                if (nCount >= 1)
                    s.m_fnDropItem(*this, nItem, nCount, m_vPosition);
            }
        }
    }
    else if (pFabric != nullptr)
    {
        bool f = pFabric->Draw();
        // The shared deck is drawn only once the fabric card has won and the other conditions
        // hold, so other walkers' draws are not disturbed needlessly.
        if (f && bStory && IsBrankel() && s.m_fnQuestState(kQuestFabricDrops) != 2)
            f = GetSharedPercentDeck(e_DeckWalkerLoot).Draw() > 30;
        if (f)
        {
            const int32_t nFabric = FindItem("FABRIC");
            if (nFabric >= 0)
                s.m_fnDropItem(*this, nFabric, 1, m_vPosition);
        }
    }
    // Independent of the ammunition and fabric result. The helmet must still be on the body, while
    // the jacket needs only its flag.
    if (bStory && m_nVariant == 2)
    {
        if (m_bJacket)
            if (const int32_t n = FindItem("ARMOR_PART_JACKET"); n >= 0)
                s.m_fnDropItem(*this, n, 1, m_vPosition);
        if (m_bHelmet && IsPartAttached(3))
            if (const int32_t n = FindItem("ARMOR_PART_SOLDIER_HELMET"); n >= 0)
                s.m_fnDropItem(*this, n, 1, m_vPosition);
    }
}

void RegisterZombieSimple()
{
    static bool s_bRegistered = false;
    if (s_bRegistered)
        return;
    s_bRegistered = true;
    // The range includes both ends, and the offset from the first type is the variant: first type
    // + 2 builds variant 2, the one that can drop armour.
    RegisterLevelObjectBuilder(kZombieSimpleLevelType, kZombieSimpleLevelType + kZombieSimpleVariants - 1,
                               [](int32_t p_nType) -> CInstance_Polygonal*
                               {
                                   auto* p = new CZombieSimple(true, p_nType - kZombieSimpleLevelType, 0);
                                   p->m_bPlacedByLevel = true;
                                   return p;
                               });
    RegisterZombieElectric();
}
