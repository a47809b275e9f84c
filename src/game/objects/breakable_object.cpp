/*
 * Gives a level object health, a red flash when hit, a break animation and splashes as its pieces
 * sink. A script message sets health, animations and the script variable, and the model message
 * sizes the per-node splash flags. Damage lowers health on the machine where it runs; at zero the
 * host fires a network event that leads to OnBreak. PostUpdate then fades the flash each frame
 * and, once health is zero, watches the posed nodes drop below the water. Health is the shared
 * state: zero means broken until Restart or a new setup message refills it.
 */
#include "game/objects/breakable_object.h"

#include "game/objects/level_object_services.h"
#include "platform/log.h"
#include "platform/script_message.h"
#include "game/objects/prop_services.h"
#include "network/network_context.h"
#include "network/object_manager.h"
#include "platform/game_clock.h"
#include "render/engine/random.h"
#include "scene/instances/sarvel_instance_game.h"
#include "script/zun_script.h"

namespace
{
SBreakableServices g_BreakableServices;

void Shake(float p_fDuration, float p_fStrength)
{
    const SLevelObjectServices& s = GetLevelObjectServices();
    if (s.m_fnCameraShake)
        s.m_fnCameraShake(0, p_fDuration, p_fStrength);
}
} // namespace

SBreakableServices& GetBreakableServices()
{
    return g_BreakableServices;
}

void CBreakableObject::BreakEvent::OnTrigger()
{
    if (auto* pObject = GetCallbackTarget<CBreakableObject>())
        pObject->OnBreak();
}

CBreakableObject::CBreakableObject() : CInstance_Game(false)
{
    // The host owns the event, matching Damage, where just the deciding machine fires it.
    m_BreakEvent.SetOwner(Network::kPeerHost);
    m_BreakEvent.SetCallbackTarget(this);
}

void CBreakableObject::Init()
{
    CInstance_Game::Init();
    m_nClassCode = MakeGameClassCode(e_CategoryKindObject, kBreakableObjectKind);
    m_fMaxHealth = kBreakableDefaultHealth;
    m_nIdleAnim = 0;
    m_nBreakAnim = 1;
    m_nScriptVariable = -1;
    m_abNodeSplashed.clear();
    m_nNodeCount = 0;
    m_ProximityFade.m_bActive = true;
    m_ProximityFade.m_fHeight = 100.0f;
}

// Needs the maximum health from Init or the setup message, since health is refilled from it.
// Clearing the splash flags lets every node splash again after the next break.
void CBreakableObject::Restart()
{
    CInstance_Game::Restart();
    m_fHealth = m_fMaxHealth;
    m_fFlashTime = 0.0f;
    m_fFlashDuration = 1.0f;
    if (GetRenderModel() != nullptr)
    {
        // Straight to the idle animation's last frame.
        if (m_AnimLayers.GetPlayer() != nullptr && m_AnimLayers.IsAnimationValid(m_nIdleAnim))
            m_AnimLayers.PlayOnce(m_nIdleAnim, 1000.0f, 0, -1, 1.0f);
        ClearMaterialOverride();
    }
    m_bFlashOverride = false;
    for (uint8_t& b : m_abNodeSplashed)
        b = 0;
}

// The pose is evaluated before counting because the count is read from the render record's node
// matrices. Without a model the count stays 0, which keeps PostUpdate out of its splash loop.
void CBreakableObject::SizeNodeArray()
{
    m_nNodeCount = 0;
    if (CSarvelInstanceGame* pModel = GetRenderModel())
    {
        UpdateVisual(kVisualEvaluatePose);
        m_nNodeCount = static_cast<int32_t>(pModel->GetRenderRecord().m_aNodeMatrices.size());
    }
    m_abNodeSplashed.assign(static_cast<size_t>(m_nNodeCount), 0);
}

bool CBreakableObject::OnScriptMessage(const SScriptMessage& p_rMessage)
{
    // Missing arguments read as 0. For the script variable 0 is a valid index, so a setup without
    // one has to pass a negative value.
    auto Arg = [&](int32_t i) { return i < p_rMessage.m_nArgc ? p_rMessage.m_anArgs[i] : 0; };
    switch (p_rMessage.m_nCode)
    {
    case kBreakableMsgSetup:
        // The maximum is set along with the current health so that Restart comes back to the
        // script's value instead of the default from Init.
        m_fMaxHealth = m_fHealth = static_cast<float>(Arg(1));
        m_nIdleAnim = Arg(2);
        m_nBreakAnim = Arg(3);
        m_nScriptVariable = Arg(4);
        return false;
    case kBreakableMsgModel:
    {
        const bool bResult = CInstance_Game::OnScriptMessage(p_rMessage);
        // Runs after the base class has handled the message, so the flags are sized for the model
        // it leaves in place.
        SizeNodeArray();
        return bResult;
    }
    default:
        return CInstance_Game::OnScriptMessage(p_rMessage);
    }
}

void CBreakableObject::Damage(float p_fAmount)
{
    // An object at zero health ignores further hits, so the break is not fired twice.
    if (m_fHealth <= 0.0f)
        return;
    // A hit during a running flash starts it again at full strength.
    m_fFlashTime = m_fFlashDuration = kBreakableFlashTime;
    Shake(0.6f, 20.0f);
    m_fHealth -= p_fAmount;
    if (m_fHealth > 0.0f)
        return;
    // Overkill is clamped: a hit of 30 on 10 health gives -20, stored as 0.
    m_fHealth = 0.0f;
    // Only the host's break reaches every machine.
    if (!LevelObjectsDecideHere())
        return;
    if (m_BreakEvent.GetIndex() == -1)
        OnBreak(); // no slot in the event table: break here alone
    else
        m_BreakEvent.Fire(Network::kAllPeers);
}

void CBreakableObject::OnBreak()
{
    // The client learns the break from the event alone.
    m_fHealth = 0.0f;
    LogPrint("Breakable object %x breaks\n", m_nId);
    Shake(1.0f, 70.0f);
    if (m_AnimLayers.GetPlayer() != nullptr && m_AnimLayers.IsAnimationValid(m_nBreakAnim))
        m_AnimLayers.PlayOnce(m_nBreakAnim, 1.0f, 0, -1, 1.0f);
    // A negative index means no script variable; the variable is set even when the break animation
    // is not valid.
    if (m_nScriptVariable >= 0)
        ZunScript::SetVariable(m_nScriptVariable, 1);
}

void CBreakableObject::StandModelUp(CSarvelInstanceGame& p_rModel) const
{
    // Row i of the model = the mesh file's row i taken through this
    // instance's rows.
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            p_rModel.m_aafRotation[i][j] = kMeshFileToWorldRows[i][0] * m_aafRotation[0][j] +
                                           kMeshFileToWorldRows[i][1] * m_aafRotation[1][j] +
                                           kMeshFileToWorldRows[i][2] * m_aafRotation[2][j];
}

void CBreakableObject::UpdateVisual(uint32_t p_nFlags)
{
    // The model is a mesh file (z up) and the placed box has the world's
    // axes: the model stands up on the box's placement. Posed here first,
    // the frame's pose is the standing one whoever asks for it next.
    CSarvelInstanceGame* pModel = GetRenderModel();
    if (pModel != nullptr && (p_nFlags & kVisualEvaluatePose))
    {
        if (g_pSarvelInstanceGameManager != nullptr)
            g_pSarvelInstanceGameManager->SyncFromWorldInstance(m_nId);
        StandModelUp(*pModel);
        pModel->UpdateVisual(kVisualEvaluatePose);
    }
    CInstance_Game::UpdateVisual(p_nFlags);
    // Applied again after the base update, so the model ends with the standing rows whatever that
    // call did to them.
    if (pModel != nullptr)
        StandModelUp(*pModel);
}

bool CBreakableObject::HasNodeSplashed(int32_t p_nNode) const
{
    return p_nNode >= 0 && p_nNode < m_nNodeCount && m_abNodeSplashed[static_cast<size_t>(p_nNode)] != 0;
}

// Height is the translation part of the node matrix's second row. On false the output is left
// untouched.
bool CBreakableObject::GetNodeHeight(int32_t p_nNode, float* p_pHeight)
{
    CSarvelInstanceGame* pModel = GetRenderModel();
    if (pModel == nullptr)
        return false;
    const std::vector<SMatrix34>& aNodes = pModel->GetRenderRecord().m_aNodeMatrices;
    if (p_nNode < 0 || static_cast<size_t>(p_nNode) >= aNodes.size())
        return false;
    *p_pHeight = aNodes[static_cast<size_t>(p_nNode)].m_af[1][3];
    return true;
}

void CBreakableObject::PostUpdate()
{
    const float fStep = FrameStep();
    if (m_fFlashTime > 0.0f)
    {
        // The strength falls linearly from 0.6 to 0: with half the flash time left it is 0.5 * 0.6
        // = 0.3.
        const float fPercent = m_fFlashTime / m_fFlashDuration * 0.6f;
        const float afRed[4] = {1.0f, 0.0f, 0.0f, 1.0f};
        SetLightFlash(fPercent, afRed, 0.0f);
        m_bFlashOverride = true;
        m_fFlashTime -= fStep;
    }
    else if (m_bFlashOverride)
    {
        // The flash material draws the nodes without their own colours: once
        // the flash is over the model wears its materials again.
        ClearMaterialOverride();
        m_bFlashOverride = false;
    }
    if (m_fHealth > 0.0f || m_nNodeCount == 0)
        return;
    const SPropServices& p = GetPropServices();
    if (!p.m_fnWaterHeight)
        return;
    // One water height, taken at the object's own position, serves all nodes however far they have
    // drifted.
    const float fWater = p.m_fnWaterHeight(m_vPosition);
    // Poses the model first so the loop reads this frame's node matrices.
    if (GetRenderModel() != nullptr)
        UpdateVisual(kVisualEvaluatePose);
    for (int32_t i = 0; i < m_nNodeCount; ++i)
    {
        float fHeight = 0.0f;
        // A node exactly at the water height does not splash yet; it has to be below it.
        if (m_abNodeSplashed[static_cast<size_t>(i)] != 0 || !GetNodeHeight(i, &fHeight) || fHeight >= fWater)
            continue;
        // Marked before the effect, so a node that stays under water splashes once and not every
        // frame.
        m_abNodeSplashed[static_cast<size_t>(i)] = 1;
        LogPrint("Breakable object %x: node %d splashes\n", m_nId, i);
        SVector3 vAt = m_vPosition;
        if (CSarvelInstanceGame* pModel = GetRenderModel())
        {
            const SMatrix34& m = pModel->GetRenderRecord().m_aNodeMatrices[static_cast<size_t>(i)];
            vAt = {m.m_af[0][3], m.m_af[1][3], m.m_af[2][3]};
        }
        if (g_BreakableServices.m_fnNodeSplash)
            g_BreakableServices.m_fnNodeSplash(vAt);
        Shake(0.6f, 40.0f);
    }
}

// Null input or an instance of another class gives null. The category and kind compared here are
// the ones Init puts in the class code.
CBreakableObject* AsBreakableObject(CVantorInstance* p_pInstance)
{
    auto* pGame = dynamic_cast<CInstance_Game*>(p_pInstance);
    if (pGame == nullptr || pGame->GetCategory() != e_CategoryKindObject || pGame->GetKind() != kBreakableObjectKind)
        return nullptr;
    return dynamic_cast<CBreakableObject*>(pGame);
}
