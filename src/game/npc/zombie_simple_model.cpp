// The walker's skinned model: made for the walker's world instance at Init
// from its variant and appearance set, with the variant's animation bank in
// set slot 0; the body layer shows the walker's animations, the upper-body
// layer its attack loop in step with the swings, the body falls when the
// walker dies, and the materials of the parts that are off are hidden.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "game/npc/zombie_simple.h"
#include "platform/log.h"
#include "platform/zun_file.h"
#include "scene/animation/animation_player.h"
#include "scene/instances/sarvel_instance_game.h"

namespace
{
constexpr const char* kCharacters = "ObjetCommun/Characters/";
// Body models by variant and appearance set.
constexpr const char* kWalkerBodies[kZombieSimpleVariants][4] = {
    {"ZombieTypeD/Compiled/ZombieTypeD.cmh", "ZombieTypeA/Compiled/ZombieTypeA.cmh",
     "ZombieTypeG/Compiled/ZombieTypeG.cmh", "ZombieMutilatedVolcano02/Compiled/Zombie.cmh"},
    {"ZombieTypeB/Compiled/ZombieTypeB.cmh", "ZombieTypeF/Compiled/ZombieTypeF.cmh",
     "ZombieTypeH/Compiled/ZombieTypeH.cmh", "ZombieMutilatedVolcano03/Compiled/Zombie.cmh"},
    {"ZombieTypeC/Compiled/ZombieTypeC.cmh", "ZombieTypeE/Compiled/ZombieTypeC.cmh",
     "ZombieTypeI/Compiled/ZombieTypeC.cmh", "ZombieMutilatedVolcano01/Compiled/Zombie.cmh"},
    {"TallZombie/Compiled/TallZombie.cmh", "TallZombie/Compiled/TallZombie.cmh", "TallZombie/Compiled/TallZombie.cmh",
     "TallZombie/Compiled/TallZombie.cmh"}};
constexpr const char* kWalkerBanks[kZombieSimpleVariants] = {
    "ZombieTypeA/Compiled/mocapZombieTypeA.big", "ZombieTypeB/Compiled/mocapZombieTypeB.big",
    "ZombieTypeC/Compiled/mocapZombieTypeC.big", "TallZombie/Compiled/mocapTallZombie.big"};
// The pieces that come off (left arm, right arm, chest, helmet, head) by
// variant, the first appearance set's; "" for none.
constexpr const char* kWalkerPartModels[kZombieSimpleVariants][5] = {
    {"ZombieTypeD/LeftArm/Compiled/ZombieTypeB_LeftArm.cmh", "ZombieTypeD/RightArm/Compiled/ZombieTypeB_RightArm.cmh",
     "ZombieTypeD/Chest/Compiled/ZombieTypeB_Chest.cmh", "", "ZombieTypeD/Compiled/Head_ZombieTypeD.cmh"},
    {"ZombieTypeB/LeftArm/Compiled/ZombieTypeB_LeftArm.cmh", "ZombieTypeB/RightArm/Compiled/ZombieTypeB_RightArm.cmh",
     "ZombieTypeB/Chest/Compiled/ZombieTypeB_Chest.cmh", "", "ZombieTypeB/Compiled/Head_ZombieTypeB.cmh"},
    {"ZombieTypeC/LeftArm/Compiled/ZombieTypeC_LeftArm.cmh", "ZombieTypeC/RightArm/Compiled/ZombieTypeC_RightArm.cmh",
     "ZombieTypeC/Chest/Compiled/ZombieTypeC_Chest.cmh", "ZombieTypeC/Casque/Compiled/Casque.cmh",
     "ZombieTypeC/Compiled/Head_ZombieTypeC.cmh"},
    {"", "", "", "", ""}};
constexpr const char* kWalkerSpineBones[kZombieSimpleVariants] = {"SK_Spine_ZombieTypeA", "SK_Spine_ZombieTypeB",
                                                                  "SK_Spine_ZombieTypeC", "SK_Spine1_TallZombie"};
// Layers (body, upper body) and queue entries of the walker's player.
constexpr int32_t kWalkerModelLayers = 2;
constexpr int32_t kWalkerModelQueue = 3;
constexpr int32_t kWalkerAnimSets = 3;
// The collapse a walker without a ragdoll plays as it dies.
constexpr int32_t kWalkerFallAnim = 26;
constexpr int32_t kWalkerFallAnimOther = 27;
// Node flag bit 0 hides every node of a material.
constexpr uint8_t kHideNodeBit = 1;

bool DataFileExists(const std::string& p_sPath)
{
    std::string sResolved;
    ResolveCompiledPath(sResolved, p_sPath.c_str());
    return ZunFileExists(sResolved.c_str());
}
} // namespace

std::string CZombieSimple::GetBodyModelPath(int32_t p_nVariant, int32_t p_nAppearanceSet)
{
    if (p_nVariant < 0 || p_nVariant >= kZombieSimpleVariants || p_nAppearanceSet < 0 || p_nAppearanceSet > 3)
        return std::string();
    return std::string(kCharacters) + kWalkerBodies[p_nVariant][p_nAppearanceSet];
}

std::string CZombieSimple::GetAnimBankPath(int32_t p_nVariant)
{
    if (p_nVariant < 0 || p_nVariant >= kZombieSimpleVariants)
        return std::string();
    return std::string(kCharacters) + kWalkerBanks[p_nVariant];
}

std::string CZombieSimple::GetPartModelPath(int32_t p_nVariant, int32_t p_nPart)
{
    if (p_nVariant < 0 || p_nVariant >= kZombieSimpleVariants || p_nPart < 0 || p_nPart >= 5 ||
        kWalkerPartModels[p_nVariant][p_nPart][0] == '\0')
        return std::string();
    return std::string(kCharacters) + kWalkerPartModels[p_nVariant][p_nPart];
}

bool CZombieSimple::CreateModel()
{
    if (g_pSarvelInstanceGameManager == nullptr)
        return false;
    if (CSarvelInstanceGame* pOld = GetRenderModel())
    {
        if (pOld->GetModel() >= 0 && m_bModelMade)
            return true;
        pOld->RemoveFromWorldCell();
    }
    // An appearance set whose body is not in the data wears the variant's
    // first set.
    std::string sBody = GetBodyModelPath(m_nVariant, m_cAppearanceSet);
    if (!DataFileExists(sBody))
    {
        const std::string sFirst = GetBodyModelPath(m_nVariant, 0);
        LogPrint("Walker %x: no %s, wears %s\n", m_nId, sBody.c_str(), sFirst.c_str());
        sBody = sFirst;
        if (!DataFileExists(sBody))
        {
            LogPrint("Walker %x: no model %s, drawn as its level body\n", m_nId, sBody.c_str());
            return false;
        }
    }
    CSarvelInstanceGame* pModel = g_pSarvelInstanceGameManager->CreateForInstance(
        m_nId, sBody.c_str(), kWalkerModelLayers, kWalkerModelQueue, nullptr);
    if (pModel == nullptr)
    {
        LogPrint("Walker %x: %s could not be made\n", m_nId, sBody.c_str());
        return false;
    }
    g_pSarvelInstanceGameManager->SetOwner(m_nId, this);
    m_bModelMade = true;
    m_nShownHiddenMaterials = ~0u;
    m_anDrivenAnim[0] = m_anDrivenAnim[1] = -1;
    m_anDrivenStart[0] = m_anDrivenStart[1] = -1;
    pModel->CreateAnimPlayer();
    int32_t nAnimations = 0;
    if (SarvelEngine::CSarvelAnimPlayer* pPlayer = pModel->GetAnimPlayer())
    {
        pPlayer->AllocAnimSets(kWalkerAnimSets);
        const std::string sBank = GetAnimBankPath(m_nVariant);
        if (!g_pSarvelInstanceGameManager->LoadAnimFileFor(pModel, sBank.c_str(), 0))
            LogPrint("Walker %x: no animation bank %s\n", m_nId, sBank.c_str());
        while (pPlayer->FindAnimSet(nAnimations) != nullptr)
            ++nAnimations;
    }
    m_nSpineBone = GetBoneIndex(kWalkerSpineBones[m_nVariant]);
    // The pieces that come off, each a model of its own drawn where the
    // piece flies and lies.
    for (int32_t i = 0; i < 5; ++i)
    {
        const std::string sPart = GetPartModelPath(m_nVariant, i);
        if (sPart.empty() || !DataFileExists(sPart))
            continue;
        CSarvelInstanceGame* pPart = g_pSarvelInstanceGameManager->LoadMesh(sPart.c_str(), 1, 1, nullptr);
        m_apPartModels[i] = pPart != nullptr && pPart->GetModel() >= 0 ? pPart : nullptr;
    }
    LogPrint("Walker %x: model %s, %d animations, spine bone %d\n", m_nId, sBody.c_str(), nAnimations, m_nSpineBone);
    return true;
}

CGenericNpc::SModelAnim CZombieSimple::GetModelBodyAnim()
{
    SModelAnim a = CGenericNpc::GetModelBodyAnim();
    // No ragdoll yet: the dying and dead walker collapses and lies where it
    // fell (a burning collapse already on goes on).
    if (m_nState == e_NpcStateDying || m_nState == e_NpcStateDead)
    {
        if (a.m_nAnim != kWalkerFallAnim && a.m_nAnim != kWalkerFallAnimOther)
        {
            a.m_nAnim = kWalkerFallAnim;
            a.m_nStart = -2;
        }
        a.m_bLoop = false;
        a.m_nStart = m_anDrivenAnim[0] == a.m_nAnim ? m_anDrivenStart[0] : a.m_nStart;
        a.m_fTime = -1.0f;
    }
    return a;
}

CGenericNpc::SModelAnim CZombieSimple::GetModelUpperAnim()
{
    SModelAnim a;
    if (m_nUpperAnim < 0 || IsDead())
        return a;
    a.m_nAnim = m_nUpperAnim;
    a.m_bLoop = true;
    a.m_fWeight = m_fUpperWeight;
    a.m_nSubsetNode = m_nSpineBone;
    // The attack loop's clock: the arms come down as the swings land.
    if (m_nState == e_WalkerAttack || m_nState == e_WalkerAttackObstacle)
        a.m_fTime = m_fAttackClock;
    return a;
}

void CZombieSimple::UpdateModel()
{
    CSarvelInstanceGame* pModel = m_bModelMade ? GetRenderModel() : nullptr;
    if (pModel == nullptr)
        return;
    DriveModelAnimations();
    if (m_nHiddenMaterials != m_nShownHiddenMaterials)
    {
        // Materials 1-7: the head, the arms, the legs, the chest, the jacket and the helmet.
        for (int32_t nMaterial = 1; nMaterial <= 7; ++nMaterial)
            pModel->SetNodeFlagByMaterialId(float(nMaterial), kHideNodeBit, IsMaterialHidden(nMaterial));
        m_nShownHiddenMaterials = m_nHiddenMaterials;
    }
}

void CZombieSimple::UpdateVisual(uint32_t p_nFlags)
{
    CGenericNpc::UpdateVisual(p_nFlags);
    for (int32_t i = 0; i < 5; ++i)
    {
        CSarvelInstanceGame* pPart = m_apPartModels[i];
        const SWalkerBodyPart& p = m_aParts[i];
        if (pPart == nullptr || !p.m_bDetached)
            continue;
        // The piece tips over as it flies (the head and helmet tumble) and
        // lies on its side where it came to rest, a little above the ground.
        const bool bTumbles = i == e_WalkerPartHead || i == e_WalkerPartHelmet;
        const float fTurn = bTumbles ? 6.0f * std::min(p.m_fTime, 2.0f) : std::min(3.0f * p.m_fTime, 1.5707964f);
        const float c = std::cos(fTurn), sn = std::sin(fTurn);
        for (int32_t r = 0; r < 3; ++r)
        {
            const float y = kMeshFileToWorldRows[r][1], z = kMeshFileToWorldRows[r][2];
            pPart->m_aafRotation[r][0] = kMeshFileToWorldRows[r][0];
            pPart->m_aafRotation[r][1] = c * y - sn * z;
            pPart->m_aafRotation[r][2] = sn * y + c * z;
        }
        pPart->m_vPosition = {p.m_vPosition.x, p.m_vPosition.y + (p.m_bResting ? 10.0f : 0.0f), p.m_vPosition.z};
        pPart->UpdateVisual(p_nFlags & (kVisualEvaluatePose | kVisualSubmit));
    }
}
