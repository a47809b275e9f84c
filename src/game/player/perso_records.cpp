// The player's level-save record and restart-snapshot block.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>

#include "game/player/perso_life.h"
#include "game/player/perso_save.h"
#include "game/player/perso_world.h"
#include "game/player/personnage.h"
#include "platform/log.h"
#include "script/gameplay/inventory.h"

namespace
{
float Clamp01(float f) { return std::isfinite(f) ? std::clamp(f, 0.0f, 1.0f) : 0.0f; }
} // namespace

int32_t CPersonnage::GetSaveSize()
{
    // The size is the same whatever the player's state; Save returns this same count when it
    // succeeds.
    return static_cast<int32_t>(kPersoSaveRecordSize);
}

int32_t CPersonnage::Save(uint8_t* p_pBuffer, uint32_t p_nCapacity)
{
    // A null or short buffer is left untouched and 0 comes back, so a partial record is never
    // written.
    if (p_pBuffer == nullptr || p_nCapacity < kPersoSaveRecordSize)
        return 0;
    SPersoSaveRecord Record;
    SaveRecord(&Record);
    WritePersoSaveRecord(Record, p_pBuffer);
    return static_cast<int32_t>(kPersoSaveRecordSize);
}

// Refusals come back in two ways: 0 for a null or short buffer, the full record size for contents
// that fail the checks. In both cases the player keeps its present state and m_nRefusedRecords
// goes up by one.
int32_t CPersonnage::Restore(const uint8_t* p_pBuffer, uint32_t p_nSize)
{
    if (p_pBuffer == nullptr || p_nSize < kPersoSaveRecordSize)
    {
        ++m_nRefusedRecords;
        LogPrint("CPersonnage %d : sauvegarde refusee (%u octets)", m_nPlayerIndex, p_nSize);
        return 0;
    }
    SPersoSaveRecord Record;
    const char* szReason = nullptr;
    if (!ReadPersoSaveRecord(p_pBuffer, &Record, &szReason))
    {
        ++m_nRefusedRecords;
        LogPrint("CPersonnage %d : sauvegarde refusee (%s)", m_nPlayerIndex, szReason);
        // This is the same value a restored record returns, so the return value alone does not
        // show that the contents were refused; the counter and the log do.
        return static_cast<int32_t>(kPersoSaveRecordSize);
    }
    RestoreRecord(Record);
    return static_cast<int32_t>(kPersoSaveRecordSize);
}

void CPersonnage::SaveRecord(SPersoSaveRecord* p_pRecord)
{
    SPersoSaveRecord& r = *p_pRecord;
    r.m_vPosition = m_vPosition;
    r.m_vFacing = m_MoveController.GetFacing();
    r.m_fHealth = m_fHealth;
    for (int32_t i = 0; i < 3; ++i)
        r.m_afGauges[i] = m_afGauge[i];
    r.m_fEvadeGauge = m_fEvadeGauge;
    r.m_nLampOn = m_bLampOn ? 1 : 0;
    r.m_nTorchLit = m_bTorchLit ? 1 : 0;
    r.m_nTextureAlternatives = m_bTextureAlternatives ? 1 : 0;
    // This flag is stored but never taken back: RestoreRecord sets the member to false whatever
    // the record holds.
    r.m_nLeavingLevel = m_bLeavingLevel ? 1 : 0;
    r.m_fTorchTime = m_fTorchTime;
    for (int32_t i = 0; i < 3; ++i)
        r.m_afStats[i] = m_afStatValues[i];
    r.m_fLastFishTime = m_fLastFishTime;
    for (int32_t i = 0; i < 3; ++i)
    {
        r.m_aTimedEffects[i].m_fTotal = m_aTimedEffect[i].m_fTotal;
        r.m_aTimedEffects[i].m_fRemaining = m_aTimedEffect[i].m_fRemaining;
    }
}

void CPersonnage::RestoreRecord(const SPersoSaveRecord& r)
{
    // The restart has to come first, since the saved values below are laid over whatever it sets.
    Restart();
    IPersoWorld& w = World();
    // The first player returns where it was saved; a later one next to the
    // first player (on the pathfinding node nearest to it when there is one).
    SVector3 vTarget = r.m_vPosition;
    CPersonnage* pFirst = GetPersonnage(0);
    if (m_nPlayerIndex > 0 && pFirst != nullptr && pFirst != this)
    {
        const SVector3 vGround = pFirst->GetGroundPoint();
        SVector3 vNode;
        // The node is tested only after the search reports one, because vNode holds nothing before
        // that. With no usable node the target is the first player's own ground point.
        vTarget = w.FindNearestNode(vGround, &vNode) && IsValidPoint(vNode) ? vNode : vGround;
        // A later player restored with at most one player in play, and no level start flags, drops
        // its whole inventory here.
        if (w.GetPlayersInPlay() <= 1 && w.GetLevelStartFlags() == 0)
            if (CInventory* pInventory = m_Weapons.GetInventory())
                pInventory->DropAll();
    }
    // An invalid target is skipped, and the rest of the record is still applied.
    if (IsValidPoint(vTarget))
        SetPosition(vTarget, false);
    // The height part is dropped and the rest brought to unit length: (3, 5, 4) has a flat length
    // of 5 and becomes (0.6, 0, 0.8).
    SVector3 f = {r.m_vFacing.x, 0.0f, r.m_vFacing.z};
    const float fLength = std::sqrt(f.x * f.x + f.z * f.z);
    if (std::isfinite(fLength) && fLength > 0.0f)
        f = {f.x / fLength, 0.0f, f.z / fLength};
    // A facing of (0, 1, 0) is zero once flattened, so the player faces +X instead. The negated
    // test also catches NaN, which a plain "less than" would let pass.
    if (!(std::sqrt(f.x * f.x + f.z * f.z) >= 0.01f))
        f = {1.0f, 0.0f, 0.0f};
    m_MoveController.Reset(&f);
    // On a story level the record's health and gauges are ignored; everything after this block is
    // restored on any level.
    if (!w.IsStoryLevel())
    {
        // Health is held to the player's present maximum, which may be lower than the saved value.
        // A value that is not finite gives full health.
        m_fHealth = std::isfinite(r.m_fHealth) ? std::clamp(r.m_fHealth, 0.0f, m_fHealthMax) : m_fHealthMax;
        for (int32_t i = 0; i < 3; ++i)
            m_afGauge[i] = Clamp01(r.m_afGauges[i]);
    }
    for (int32_t i = 0; i < 3; ++i)
    {
        // The total is settled first because it is the upper bound of the remaining time, and
        // std::clamp needs a bound that is not below 0. A total of 10 with 15 remaining gives 10
        // remaining.
        m_aTimedEffect[i].m_fTotal = std::max(0.0f, r.m_aTimedEffects[i].m_fTotal);
        m_aTimedEffect[i].m_fRemaining = std::clamp(r.m_aTimedEffects[i].m_fRemaining, 0.0f,
                                                    m_aTimedEffect[i].m_fTotal);
    }
    m_fEvadeGauge = Clamp01(r.m_fEvadeGauge);
    m_bLampOn = r.m_nLampOn != 0;
    // The torch needs both the flag and time left. A flag of 1 with a time of 0 restores an unlit
    // torch, and its time becomes -1.
    m_bTorchLit = r.m_nTorchLit != 0 && r.m_fTorchTime > 0.0f;
    m_fTorchTime = m_bTorchLit ? r.m_fTorchTime : -1.0f;
    m_bTextureAlternatives = r.m_nTextureAlternatives != 0;
    for (int32_t i = 0; i < 3; ++i)
        m_afStatValues[i] = r.m_afStats[i];
    m_fLastFishTime = r.m_fLastFishTime;
    // Leaving the level is a moment of play, not a saved state. The body
    // takes its saved skins again (a lit torch is held from the next
    // equipment refresh on).
    m_bLeavingLevel = false;
    ApplyTextureAlternatives(m_bTextureAlternatives);
    ClearPersoLevelExit();
}

void CPersonnage::WriteSnapshotBlock(SPersoSnapshotBlock* p_pBlock)
{
    SPersoSnapshotBlock& b = *p_pBlock;
    b.m_fHealth = m_fHealth;
    // WriteInventory leaves the bytes untouched when there is no inventory, so a default save is
    // written in their place.
    if (!WriteInventory(b.m_aInventory))
    {
        SInventorySave Empty;
        Empty.ToBytes(b.m_aInventory);
    }
    for (int32_t i = 0; i < 3; ++i)
        b.m_afGauges[i] = m_afGauge[i];
    b.m_fTorchTime = GetTorchTime();
    // The flag is derived from the time just stored, not from m_bTorchLit, so the two agree when
    // ApplySnapshotBlock asks for both.
    b.m_nTorchLit = b.m_fTorchTime > 0.0f ? 1 : 0;
    b.m_nLampOn = m_bLampOn ? 1 : 0;
}

bool CPersonnage::ApplySnapshotBlock(const SPersoSnapshotBlock& b)
{
    // The inventory goes first because it is the only step that can refuse the block: on false,
    // health, gauges, lamp and torch have not been touched. A player without an inventory still
    // takes the rest.
    if (CInventory* pInventory = m_Weapons.GetInventory())
    {
        SInventorySave Save;
        Save.FromBytes(b.m_aInventory);
        // A refused block would leave the inventory empty: it keeps what it held.
        auto pBefore = std::make_unique<SInventoryBackup>();
        pInventory->Backup(pBefore.get());
        if (!pInventory->ReadSave(Save))
        {
            pInventory->RestoreBackup(*pBefore);
            ++m_nRefusedRecords;
            return false;
        }
    }
    m_fHealth = std::isfinite(b.m_fHealth) ? std::clamp(b.m_fHealth, 0.0f, m_fHealthMax) : m_fHealthMax;
    for (int32_t i = 0; i < 3; ++i)
        m_afGauge[i] = Clamp01(b.m_afGauges[i]);
    // The owning machine goes through the lamp and torch methods; on any other machine only the
    // fields are set, with -1 as the time of an unlit torch.
    if (m_bLocallyOwned)
    {
        SendLampState(b.m_nLampOn != 0);
        if (b.m_nTorchLit != 0 && b.m_fTorchTime > 0.0f)
            LightTorch(true, b.m_fTorchTime);
        else
            ClearTorch();
    }
    else
    {
        m_bLampOn = b.m_nLampOn != 0;
        m_bTorchLit = b.m_nTorchLit != 0 && b.m_fTorchTime > 0.0f;
        m_fTorchTime = m_bTorchLit ? b.m_fTorchTime : -1.0f;
    }
    SetState(e_PersoNormal);
    if (IPersoAnimLayers* pLayers = GetBodyAnimLayers())
    {
        // The layers are reset before the looped animation starts, so that the reset cannot undo
        // it.
        for (int32_t i = 0; i < kPersoRenderLayers; ++i)
            pLayers->ResetLayer(i);
        pLayers->PlayLooped(GetActionAnim(8000), 1.0f, 0, 1.0f);
    }
    return true;
}

// No size is passed: the caller's buffer must have room for a whole SInventorySave in byte form.
// On false nothing has been written to it.
bool CPersonnage::WriteInventory(uint8_t* p_pOut)
{
    CInventory* pInventory = m_Weapons.GetInventory();
    if (pInventory == nullptr || p_pOut == nullptr)
        return false;
    SInventorySave Save;
    pInventory->WriteSave(&Save);
    Save.ToBytes(p_pOut);
    return true;
}

bool CPersonnage::ReadInventory(const uint8_t* p_pData)
{
    CInventory* pInventory = m_Weapons.GetInventory();
    if (pInventory == nullptr || p_pData == nullptr)
        return false;
    SInventorySave Save;
    Save.FromBytes(p_pData);
    // Unlike ApplySnapshotBlock, no backup is taken here, so a caller that wants the old contents
    // after a refusal must keep them itself.
    return pInventory->ReadSave(Save);
}
