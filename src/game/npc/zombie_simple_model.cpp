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
#include "render/engine/cpu_mesh.h"
#include "render/engine/polygonal.h"
#include "scene/animation/animation_player.h"
#include "scene/instances/sarvel_instance_game.h"
#include "scene/physics/mesh_physics_desc.h"
#include "scene/physics/physics_engine.h"
#include "scene/physics/physics_mesh_data.h"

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
// variant and appearance set; "" for none.
constexpr const char* kWalkerPartModels[kZombieSimpleVariants][4][5] = {
    {{"ZombieTypeD/LeftArm/Compiled/ZombieTypeB_LeftArm.cmh", "ZombieTypeD/RightArm/Compiled/ZombieTypeB_RightArm.cmh",
      "ZombieTypeD/Chest/Compiled/ZombieTypeB_Chest.cmh", "", "ZombieTypeD/Compiled/Head_ZombieTypeD.cmh"},
     {"ZombieTypeA/LeftArm/Compiled/LeftArm_ZombieTypeA.cmh", "ZombieTypeA/RightArm/Compiled/RightArm_ZombieTypeA.cmh",
      "ZombieTypeA/Chest/Compiled/Chest_ZombieTypeA.cmh", "", "ZombieTypeA/Compiled/Head_ZombieTypeA.cmh"},
     {"ZombieTypeG/LeftArm/Compiled/LeftArm_ZombieTypeA.cmh", "ZombieTypeG/RightArm/Compiled/RightArm_ZombieTypeA.cmh",
      "ZombieTypeG/Chest/Compiled/Chest_ZombieTypeA.cmh", "", "ZombieTypeG/Compiled/Head_ZombieTypeG.cmh"},
     {"ZombieMutilatedVolcano02/LeftArm/Compiled/Zombie.cmh", "ZombieMutilatedVolcano02/RightArm/Compiled/Zombie.cmh",
      "ZombieMutilatedVolcano02/Chest/Compiled/Zombie.cmh", "ZombieTypeC/Casque/Compiled/Casque.cmh",
      "ZombieMutilatedVolcano02/Head/Compiled/Zombie.cmh"}},
    {{"ZombieTypeB/LeftArm/Compiled/ZombieTypeB_LeftArm.cmh", "ZombieTypeB/RightArm/Compiled/ZombieTypeB_RightArm.cmh",
      "ZombieTypeB/Chest/Compiled/ZombieTypeB_Chest.cmh", "", "ZombieTypeB/Compiled/Head_ZombieTypeB.cmh"},
     {"ZombieTypeF/LeftArm/Compiled/ZombieTypeB_LeftArm.cmh", "ZombieTypeF/RightArm/Compiled/ZombieTypeB_RightArm.cmh",
      "ZombieTypeF/Chest/Compiled/ZombieTypeB_Chest.cmh", "", "ZombieTypeF/Compiled/Head_ZombieTypeF.cmh"},
     {"ZombieTypeH/LeftArm/Compiled/ZombieTypeB_LeftArm.cmh", "ZombieTypeH/RightArm/Compiled/ZombieTypeB_RightArm.cmh",
      "ZombieTypeH/Chest/Compiled/ZombieTypeB_Chest.cmh", "", "ZombieTypeH/Compiled/Head_ZombieTypeH.cmh"},
     {"ZombieMutilatedVolcano03/LeftArm/Compiled/Zombie.cmh", "ZombieMutilatedVolcano03/RightArm/Compiled/Zombie.cmh",
      "ZombieMutilatedVolcano03/Chest/Compiled/Zombie.cmh", "ZombieTypeC/Casque/Compiled/Casque.cmh",
      "ZombieMutilatedVolcano03/Head/Compiled/Zombie.cmh"}},
    {{"ZombieTypeC/LeftArm/Compiled/ZombieTypeC_LeftArm.cmh", "ZombieTypeC/RightArm/Compiled/ZombieTypeC_RightArm.cmh",
      "ZombieTypeC/Chest/Compiled/ZombieTypeC_Chest.cmh", "ZombieTypeC/Casque/Compiled/Casque.cmh",
      "ZombieTypeC/Compiled/Head_ZombieTypeC.cmh"},
     {"ZombieTypeE/LeftArm/Compiled/ZombieTypeC_LeftArm.cmh", "ZombieTypeE/RightArm/Compiled/ZombieTypeC_RightArm.cmh",
      "ZombieTypeE/Chest/Compiled/ZombieTypeC_Chest.cmh", "ZombieTypeC/Casque/Compiled/Casque.cmh",
      "ZombieTypeE/Compiled/Head_ZombieTypeC.cmh"},
     {"ZombieTypeI/LeftArm/Compiled/ZombieTypeC_LeftArm.cmh", "ZombieTypeI/RightArm/Compiled/ZombieTypeC_RightArm.cmh",
      "ZombieTypeI/Chest/Compiled/ZombieTypeC_Chest.cmh", "ZombieTypeC/Casque/Compiled/Casque.cmh",
      "ZombieTypeI/Compiled/Head_ZombieTypeC.cmh"},
     {"ZombieMutilatedVolcano01/LeftArm/Compiled/Zombie.cmh", "ZombieMutilatedVolcano01/RightArm/Compiled/Zombie.cmh",
      "ZombieMutilatedVolcano01/Chest/Compiled/Zombie.cmh", "ZombieTypeC/Casque/Compiled/Casque.cmh",
      "ZombieMutilatedVolcano01/Head/Compiled/Zombie.cmh"}},
    {{"", "", "", "", ""}, {"", "", "", "", ""}, {"", "", "", "", ""}, {"", "", "", "", ""}}};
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

// The pieces' usual half sizes in their mesh's axes (z up), for a walker
// 180 high, when the piece has no mesh to measure.
constexpr float kPartHalfSizes[5][3] = {{6, 6, 25}, {6, 6, 25}, {19, 11, 27}, {12, 13, 7}, {10, 11, 12}};

// The box round a model's CPU mesh vertices, else round its sphere; false
// when the model has neither.
bool MeasureModel(int32_t p_nModel, float p_afCentre[3], float p_afHalf[3])
{
    if (p_nModel < 0 || SarvelEngine::GetPolygonal(p_nModel) == nullptr)
        return false;
    const int32_t nMesh = SarvelEngine::GetPolygonalCPUMesh(p_nModel);
    float afMin[3] = {1e30f, 1e30f, 1e30f}, afMax[3] = {-1e30f, -1e30f, -1e30f};
    bool bAny = false;
    for (int32_t i = 0; nMesh >= 0 && i < SarvelEngine::GetCPUMeshPartCount(nMesh); ++i)
    {
        const float* pV = SarvelEngine::GetCPUMeshPartVertices(nMesh, i);
        const int32_t n = SarvelEngine::GetCPUMeshPartVertexCount(nMesh, i);
        for (int32_t v = 0; pV != nullptr && v < n; ++v)
            for (int32_t a = 0; a < 3; ++a)
            {
                const float f = pV[4 * v + a];
                if (!std::isfinite(f))
                    continue;
                afMin[a] = std::min(afMin[a], f);
                afMax[a] = std::max(afMax[a], f);
                bAny = true;
            }
    }
    if (bAny)
    {
        for (int32_t a = 0; a < 3; ++a)
        {
            p_afCentre[a] = 0.5f * (afMin[a] + afMax[a]);
            p_afHalf[a] = 0.5f * (afMax[a] - afMin[a]);
        }
    }
    else
    {
        const float r = SarvelEngine::GetPolygonalRadius(p_nModel);
        if (!(r > 0.0f) || !std::isfinite(r))
            return false;
        SarvelEngine::GetPolygonalCenter(p_nModel, p_afCentre);
        for (int32_t a = 0; a < 3; ++a)
            p_afHalf[a] = r * 0.577f;
    }
    for (int32_t a = 0; a < 3; ++a)
        p_afHalf[a] = std::clamp(p_afHalf[a], 2.0f, 200.0f);
    return true;
}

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

std::string CZombieSimple::GetPartModelPath(int32_t p_nVariant, int32_t p_nPart, int32_t p_nAppearanceSet)
{
    // A set other than 1-3 wears the first set's pieces.
    const int32_t nSet = p_nAppearanceSet >= 1 && p_nAppearanceSet <= 3 ? p_nAppearanceSet : 0;
    if (p_nVariant < 0 || p_nVariant >= kZombieSimpleVariants || p_nPart < 0 || p_nPart >= 5 ||
        kWalkerPartModels[p_nVariant][nSet][p_nPart][0] == '\0')
        return std::string();
    return std::string(kCharacters) + kWalkerPartModels[p_nVariant][nSet][p_nPart];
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
    std::string sBody = GetOwnBodyModelPath();
    bool bFirstSet = false;
    if (!DataFileExists(sBody))
    {
        bFirstSet = true;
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
        const std::string sBank = GetOwnAnimBankPath();
        if (!g_pSarvelInstanceGameManager->LoadAnimFileFor(pModel, sBank.c_str(), 0))
            LogPrint("Walker %x: no animation bank %s\n", m_nId, sBank.c_str());
        while (pPlayer->FindAnimSet(nAnimations) != nullptr)
            ++nAnimations;
    }
    m_nSpineBone = GetBoneIndex(kWalkerSpineBones[m_nVariant]);
    BindFireBones();
    // The pieces that come off, each a model of its own drawn where the
    // piece flies and lies.
    for (int32_t i = 0; i < 5; ++i)
    {
        // A walker wearing its variant's first body wears its pieces too; a
        // piece of its own set that is not in the data is the first set's.
        std::string sPart = bFirstSet ? GetPartModelPath(m_nVariant, i) : GetOwnPartModelPath(i);
        if (!sPart.empty() && !DataFileExists(sPart))
            sPart = GetPartModelPath(m_nVariant, i);
        if (sPart.empty() || !DataFileExists(sPart))
            continue;
        CSarvelInstanceGame* pPart = g_pSarvelInstanceGameManager->LoadMesh(sPart.c_str(), 1, 1, nullptr);
        m_apPartModels[i] = pPart != nullptr && pPart->GetModel() >= 0 ? pPart : nullptr;
    }
    LogPrint("Walker %x: model %s, %d animations, spine bone %d\n", m_nId, sBody.c_str(), nAnimations, m_nSpineBone);
    return true;
}

void CZombieSimple::BindFireBones()
{
    // The five limbs at strength 1 and the spine at 2; the third body burns
    // from its left leg where the others burn from the right, the tall
    // walker from its left leg too.
    static constexpr const char* kSuffix[kZombieSimpleVariants] = {"_ZombieTypeA", "_ZombieTypeB", "_ZombieTypeC",
                                                                  "_TallZombie"};
    const std::string sSuffix = kSuffix[m_nVariant];
    const char* szLeg = m_nVariant >= 2 ? "SK_LeftLeg" : "SK_RightLeg";
    m_FireFx.Reset();
    m_FireFx.m_nBoneCount = 0;
    for (const char* szBone : {szLeg, "SK_RightForeArm", "SK_RightArm", "SK_LeftForeArm", "SK_LeftArm"})
        m_FireFx.AddBone((szBone + sSuffix).c_str(), 1.0f);
    m_FireFx.AddBone(("SK_Spine" + sSuffix).c_str(), 2.0f);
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
        SVector3 vAt;
        float afRows[9];
        if (!GetPartPlacement(i, &vAt, afRows))
            continue;
        for (int32_t r = 0; r < 3; ++r)
            for (int32_t c = 0; c < 3; ++c)
                pPart->m_aafRotation[r][c] = afRows[3 * r + c];
        pPart->m_vPosition = vAt;
        pPart->UpdateVisual(p_nFlags & (kVisualEvaluatePose | kVisualSubmit));
    }
}

SarvelEngine::CPhysicsMeshData* CZombieSimple::GetPartBody(int32_t p_nPart) const
{
    if (p_nPart < 0 || p_nPart >= 5)
        return nullptr;
    const SWalkerBodyPart& p = m_aParts[p_nPart];
    // A body of a level that is gone is never touched.
    return p.m_pBody != nullptr && p.m_pBodyEngine == SarvelEngine::g_pPhysicsEngine ? p.m_pBody : nullptr;
}

void CZombieSimple::SwitchPartBody(SarvelEngine::CPhysicsMeshData* p_pBody, bool p_bOn)
{
    if (p_pBody == nullptr)
        return;
    p_pBody->SetModeAll(SarvelEngine::e_PhysicsModeGravity, true);
    p_pBody->SetModeAll(SarvelEngine::e_PhysicsModeDynamic, p_bOn);
    p_pBody->SetModeAll(SarvelEngine::e_PhysicsModeCollides, p_bOn);
}

SarvelEngine::CPhysicsMeshData* CZombieSimple::MakePartBody(int32_t p_nPart)
{
    if (SarvelEngine::CPhysicsMeshData* pBody = GetPartBody(p_nPart))
        return pBody;
    SarvelEngine::CPhysicsEngine* pEngine = SarvelEngine::g_pPhysicsEngine;
    if (pEngine == nullptr || p_nPart < 0 || p_nPart >= 5)
        return nullptr;
    SWalkerBodyPart& p = m_aParts[p_nPart];
    float afCentre[3] = {0, 0, 0}, afHalf[3];
    const CSarvelInstanceGame* pMesh = m_apPartModels[p_nPart];
    if (pMesh == nullptr || !MeasureModel(pMesh->GetModel(), afCentre, afHalf))
    {
        const float fScale = std::clamp(GetHeight() / 180.0f, 0.5f, 2.0f);
        for (int32_t a = 0; a < 3; ++a)
        {
            afCentre[a] = 0.0f;
            afHalf[a] = kPartHalfSizes[p_nPart][a] * fScale;
        }
    }
    auto pShape = std::make_shared<SarvelEngine::SMeshPhysicsDesc>();
    SarvelEngine::SPhysicsBoxDesc Box;
    for (int32_t a = 0; a < 3; ++a)
    {
        Box.m_afPosition[a] = afCentre[a];
        Box.m_afHalfExtents[a] = afHalf[a];
    }
    SarvelEngine::SPhysicsBodyDesc Body;
    Body.m_aBoxes.push_back(Box);
    Body.m_nNode = 0;
    pShape->m_aBodies.push_back(Body);
    pShape->m_nRootBody = 0;
    // Both damping coefficients at a half: the pieces tumble briefly and lie still.
    pShape->m_fLinearDamping = pShape->m_fAngularDamping = 0.5f;
    SarvelEngine::CPhysicsMeshData* pBody = pEngine->CreateMeshData(pShape.get(), p.m_vPosition, p.m_afRows, this, nullptr);
    if (pBody == nullptr || pBody->GetBodyCount() == 0)
        return nullptr;
    SwitchPartBody(pBody, false);
    p.m_pBody = pBody;
    p.m_pBodyEngine = pEngine;
    p.m_pShape = std::move(pShape);
    return pBody;
}

bool CZombieSimple::GetPartPlacement(int32_t p_nPart, SVector3* p_pPosition, float p_afRows[9]) const
{
    if (p_nPart < 0 || p_nPart >= 5 || !m_aParts[p_nPart].m_bDetached)
        return false;
    const SWalkerBodyPart& p = m_aParts[p_nPart];
    *p_pPosition = p.m_vPosition;
    if (p.m_pBody != nullptr && p.m_pBodyEngine != nullptr)
    {
        std::memcpy(p_afRows, p.m_afRows, 9 * sizeof(float));
        return true;
    }
    // A point in flight: the piece tips over as it flies (the head and
    // helmet tumble) and lies on its side where it came to rest, a little
    // above the ground.
    const bool bTumbles = p_nPart == e_WalkerPartHead || p_nPart == e_WalkerPartHelmet;
    const float fTurn = bTumbles ? 6.0f * std::min(p.m_fTime, 2.0f) : std::min(3.0f * p.m_fTime, 1.5707964f);
    const float c = std::cos(fTurn), sn = std::sin(fTurn);
    for (int32_t r = 0; r < 3; ++r)
    {
        const float y = kMeshFileToWorldRows[r][1], z = kMeshFileToWorldRows[r][2];
        p_afRows[3 * r + 0] = kMeshFileToWorldRows[r][0];
        p_afRows[3 * r + 1] = c * y - sn * z;
        p_afRows[3 * r + 2] = sn * y + c * z;
    }
    if (p.m_bResting)
        p_pPosition->y += 10.0f;
    return true;
}
