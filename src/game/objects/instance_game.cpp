/*
 * Implements the shared base of the level's game objects: fading, quest visibility, drawing, bone
 * access, shader overrides, and the global lists that link the objects. The constructor links an
 * object, Init sets its defaults, and then Update moves the fade, UpdateVisual poses and submits
 * the render model, and LateUpdate draws the gain text. Drawing and bone access look up the render
 * model by instance id and have a fallback when there is none. Quests, camera and text drawing are
 * reached through optional service callbacks, so these paths test a callback before calling it.
 */
#include "game/objects/instance_game.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <cstring>
#include <string>

#include "EngineExtensions/Framework/game_semantics.h"
#include "EngineExtensions/Framework/material_types.h"
#include "EngineExtensions/TextureSwap/texture_swap_table.h"
#include "game/objects/instance_game_visible.h"
#include "game/objects/level_object_services.h"
#include "platform/game_clock.h"
#include "platform/log.h"
#include "render/engine/engine_view.h"
#include "render/engine/name_table.h"
#include "render/engine/polygonal.h"
#include "render/engine/shader_semantics.h"
#include "scene/animation/animation_player.h"
#include "scene/instances/sarvel_instance_game.h"
#include "scene/world/vantor_world.h"
#include "script/gameplay/level_services.h"

using SarvelEngine::CSarvelAnimPlayer;

namespace
{
// Heads of two intrusive lists: the links are members of the objects, so these pointers own
// nothing.
CInstance_Game* g_pFirstGameInstance = nullptr;
CInstance_Game* g_pFirstMapMarker = nullptr;
CSarvelAnimPlayer* g_pFallbackPlayer = nullptr;
// A slot goes null when its object is destroyed, so readers must expect gaps below g_nResetCount.
CInstance_Game* g_apResetList[kResetListCapacity] = {};
int32_t g_nResetCount = 0;
bool g_bPaused = false;

constexpr const char* kFallbackAnimSet = "ObjetCommun/Characters/Rozozer/Compiled/mocapColosse.big";
// The distance reported while the on-screen test is off (the float 0x47C34FF3).
constexpr float kScreenTestOff = 99999.8984375f;
constexpr float kBehindCamera = 1e8f;

int32_t FrameCount()
{
    return g_pGameClock != nullptr ? g_pGameClock->m_nFrameCount : 0;
}

SMatrix34 Identity34()
{
    SMatrix34 m = {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}}};
    return m;
}

// Column form: a point p goes to (row . (p, 1)) for each of the three rows.
SVector3 ApplyMatrix(const SMatrix34& p_rM, const SVector3& p_rP)
{
    const float(&a)[3][4] = p_rM.m_af;
    return {a[0][0] * p_rP.x + a[0][1] * p_rP.y + a[0][2] * p_rP.z + a[0][3],
            a[1][0] * p_rP.x + a[1][1] * p_rP.y + a[1][2] * p_rP.z + a[1][3],
            a[2][0] * p_rP.x + a[2][1] * p_rP.y + a[2][2] * p_rP.z + a[2][3]};
}

// Without a quest service the state reads 0. The callers compare with 2, so objects shown after a
// quest stay hidden and objects hidden after one stay visible.
int32_t QuestState(int32_t p_nQuest)
{
    SLevelObjectServices& rServices = GetLevelObjectServices();
    return rServices.m_fnQuestState ? rServices.m_fnQuestState(p_nQuest) : 0;
}

// The node overrides of the dissolve: the glowing "DaridLightShader" render
// function while it runs, the black silhouette once it is through.
const SNodeRenderFunction* const kDissolveFunction = &g_DaridLightNodeFunction;
const SNodeRenderFunction* const kBlackFunction = &g_BlackNodeFunction;

void SetGameSemantic(uint32_t p_nId, int32_t p_nRelative, const void* p_pValue)
{
    // The id is masked down to its index bits, because values are addressed by instance index
    // here.
    SarvelEngine::SetInstanceSemanticValue(g_nFirstGameSemantic + p_nRelative,
                                           static_cast<int32_t>(p_nId & kVantorInstanceIndexMask), p_pValue);
}
} // namespace

// --- The animation player as the network view reads it ---------------------

SarvelEngine::CSarvelAnimPlayer* CAnimPlayerLayers::GetPlayer() const
{
    // Looked up on each call and not cached, because the owner can switch between its model's
    // player and the shared fallback player.
    return m_pOwner != nullptr ? m_pOwner->GetAnimPlayer() : nullptr;
}
int32_t CAnimPlayerLayers::GetLayerCount()
{
    return GetPlayer() != nullptr ? std::max(GetPlayer()->GetLayerCount(), 0) : 0;
}
bool CAnimPlayerLayers::IsAnimationValid(int32_t p_nAnimation)
{
    return GetPlayer() != nullptr && GetPlayer()->FindAnimSet(p_nAnimation) != nullptr;
}
int32_t CAnimPlayerLayers::GetLayerAnim(int32_t p_nLayer)
{
    return GetPlayer() != nullptr ? GetPlayer()->GetLayerAnim(p_nLayer) : -1;
}
Network::NetworkView::SAnimLayerEntry CAnimPlayerLayers::GetLayerEntry(int32_t p_nLayer)
{
    Network::NetworkView::SAnimLayerEntry Entry;
    // With no player or no queue entry, the returned entry keeps its default values.
    const SarvelEngine::SAnimQueueEntry* pEntry = GetPlayer() != nullptr ? GetPlayer()->GetLayerEntry(p_nLayer) : nullptr;
    if (pEntry != nullptr)
    {
        Entry.m_nAnimation = pEntry->m_nAnim;
        Entry.m_fSpeed = pEntry->m_fSpeed;
        Entry.m_fWeight = pEntry->m_fWeight;
        Entry.m_bLoop = pEntry->m_bLoop != 0;
    }
    return Entry;
}
float CAnimPlayerLayers::GetLayerTime(int32_t p_nLayer)
{
    return GetPlayer() != nullptr ? GetPlayer()->GetLayerTime(p_nLayer) : 0.0f;
}
float CAnimPlayerLayers::GetLayerSpeed(int32_t p_nLayer)
{
    return GetPlayer() != nullptr ? GetPlayer()->GetLayerSpeed(p_nLayer) : 0.0f;
}
float CAnimPlayerLayers::GetLayerPhase(int32_t p_nLayer)
{
    return GetPlayer() != nullptr ? GetPlayer()->GetLayerPhase(p_nLayer) : 0.0f;
}
float CAnimPlayerLayers::GetLayerWeight(int32_t p_nLayer)
{
    return GetPlayer() != nullptr ? GetPlayer()->GetLayerWeight(p_nLayer) : 0.0f;
}
float CAnimPlayerLayers::GetLayerAnimDuration(int32_t p_nLayer)
{
    return GetPlayer() != nullptr ? GetPlayer()->GetLayerAnimDuration(p_nLayer) : 0.0f;
}
// The fourth argument is accepted but ignored; -1 goes to the player in its place. PlayLooped does
// the same.
void CAnimPlayerLayers::PlayOnce(int32_t p_nAnimation, float p_fSpeed, int32_t p_nLayer, int32_t, float p_fWeight)
{
    if (GetPlayer() != nullptr)
        GetPlayer()->PlayOnce(p_nAnimation, p_fSpeed, p_nLayer, -1, p_fWeight);
}
void CAnimPlayerLayers::PlayLooped(int32_t p_nAnimation, float p_fSpeed, int32_t p_nLayer, int32_t, float p_fWeight)
{
    if (GetPlayer() != nullptr)
        GetPlayer()->PlayLooped(p_nAnimation, p_fSpeed, p_nLayer, -1, p_fWeight);
}
void CAnimPlayerLayers::ResetLayer(int32_t p_nLayer)
{
    if (GetPlayer() != nullptr)
        GetPlayer()->ResetLayer(p_nLayer);
}
void CAnimPlayerLayers::SetLayerTime(float p_fTime, int32_t p_nLayer)
{
    if (GetPlayer() != nullptr)
        GetPlayer()->SetLayerTime(p_fTime, p_nLayer);
}
void CAnimPlayerLayers::SetLayerSpeed(float p_fSpeed, int32_t p_nLayer)
{
    if (GetPlayer() != nullptr)
        GetPlayer()->SetLayerSpeed(p_fSpeed, p_nLayer);
}
void CAnimPlayerLayers::SetLayerWeight(float p_fWeight, int32_t p_nLayer)
{
    if (GetPlayer() != nullptr)
        GetPlayer()->SetLayerWeight(p_fWeight, p_nLayer);
}

// --- Floating gain text ------------------------------------------------------

void SFloatingGainText::Start(int32_t p_nValue)
{
    // A second gain during a running text replaces the value and restarts the clock; the amounts
    // are not added up.
    m_nValue = p_nValue;
    m_fTime = 0.0f;
    m_bActive = 1;
}

void SFloatingGainText::Reset()
{
    m_nValue = 0;
    m_fTime = 0.0f;
    m_bActive = 0;
}

// Fully opaque for the first half second, then a linear fade over one second: at 1.0 s the result
// is 127.5, rounded to 128, and at 1.5 s it is 0.
int32_t SFloatingGainText::AlphaAt(float p_fTime)
{
    if (p_fTime <= 0.5f)
        return 255;
    const float fAlpha = 255.0f * (1.0f - (p_fTime - 0.5f));
    return std::clamp(static_cast<int32_t>(std::lround(fAlpha)), 0, 255);
}

void SFloatingGainText::Draw(float p_fTimeStep)
{
    if (!m_bActive)
        return;
    SLevelObjectServices& rServices = GetLevelObjectServices();
    // A text started before a save was restored belongs to the state that was replaced, so it is
    // dropped.
    if (rServices.m_fnSaveRestoredThisFrame && rServices.m_fnSaveRestoredThisFrame())
    {
        Reset();
        return;
    }
    m_fTime += p_fTimeStep;
    // 1.5 s is the moment AlphaAt reaches 0, so nothing visible is cut off.
    if (m_fTime >= 1.5f)
    {
        Reset();
        return;
    }
    SGainTextDraw Draw;
    Draw.m_nValue = m_nValue;
    // "+" and the number as plain 8-bit characters: the drawer gives them
    // their glyph codes through the bank's character map.
    const std::string sNumber = std::to_string(m_nValue);
    Draw.m_sText = u"+";
    for (char c : sNumber)
        Draw.m_sText.push_back(static_cast<char16_t>(c));
    // Alpha goes in the top byte above a fixed grey: an alpha of 128 gives 0x807F7F7F.
    Draw.m_nColour = (static_cast<uint32_t>(AlphaAt(m_fTime)) << 24) | 0x7F7F7Fu;
    if (m_pOwner != nullptr && rServices.m_fnProjectToScreen)
    {
        // The anchor is recomputed for each draw, so the text follows a moving owner.
        const SVector3 vAnchor = {m_pOwner->m_vPosition.x, m_pOwner->m_vPosition.y + m_fHeight,
                                  m_pOwner->m_vPosition.z};
        rServices.m_fnProjectToScreen(vAnchor, &Draw.m_fX, &Draw.m_fY);
    }
    if (rServices.m_fnDrawGainText)
        rServices.m_fnDrawGainText(Draw);
}

// --- Construction and life cycle ---------------------------------------------

CInstance_Game::CInstance_Game(bool) : m_AnimView(0, 0), m_LightManager(this), m_AnimLayers(this)
{
    // Linked at the head, so the list runs from newest to oldest. An object is reachable through
    // it before Init has run.
    m_pNextGameInstance = g_pFirstGameInstance;
    g_pFirstGameInstance = this;
    m_bScriptModel = false;
    m_nShowAfterQuest = -1;
    m_nHideAfterQuest = -1;
    m_pGainText = std::make_unique<SFloatingGainText>();
    m_pGainText->m_pOwner = this;
    m_nUpdateFrame = -1;
    m_nClassCode = 0;
}

CInstance_Game::~CInstance_Game()
{
    // Game objects die together at the end of a level: the shared lists end with them.
    g_pFirstGameInstance = nullptr;
    g_pFirstMapMarker = nullptr;
    // The fallback player is shared, and the first object destroyed frees it. GetAnimPlayer loads
    // a new one if it is asked again.
    delete g_pFallbackPlayer;
    g_pFallbackPlayer = nullptr;
    // The slot is cleared but not closed up, so the other entries keep their indices. The loop
    // does not stop at a match because RegisterForReset allows the same object twice.
    for (int32_t i = 0; i < g_nResetCount; ++i)
        if (g_apResetList[i] == this)
            g_apResetList[i] = nullptr;
    // The view points at m_AnimLayers, a member of this object, so it is detached before the
    // members go.
    m_AnimView.SetPlayer(nullptr);
    m_pVisibleInterface.reset();
    m_pGainText.reset();
}

void CInstance_Game::Init()
{
    // The pause flag is global: initialising one object ends the pause for all of them.
    g_bPaused = false;
    m_bHalfFadeRequested = false;
    CInstance_Polygonal::Init();
    // At 100 per second a full fade takes 0.01 s, so it looks instant unless a slower speed is
    // set.
    m_fFadeSpeed = 100.0f;
    m_fFadeTarget = 0.0f;
    m_fFade = 0.0f;
    m_LightManager.SetOwner(this);
    m_bScreenTest = true;
    m_bEnabledByQuests = true;
    // Every bit set means the object stays in each kind of level. Init overwrites the mask, so a
    // narrower one must be set afterwards.
    m_nLevelKindMask = 0xFFFFFFFFu;
    m_bFirstTwoViewsOnly = 1;
}

void CInstance_Game::Restart()
{
    CInstance_Polygonal::Restart();
    m_nFlags &= ~kGameFlagCollisionsOff;
    m_fFade = 0.0f;
    m_fFadeTarget = 0.0f;
    SetAnimRate(0.0f);
    // Objects with the stay flag, and those not placed in a cell, keep their cell state as it is.
    if (!(m_nFlags & kGameFlagStayOnRestart) && m_nPlacementCell >= 0)
        UpdateWorldCell(nullptr);
    if (m_pGainText)
        m_pGainText->Reset();
}

void CInstance_Game::Update()
{
    m_AnimView.SetPlayer(&m_AnimLayers);
    CInstance_Polygonal::Update();
    // Stamped before the pause test, so a paused object still counts as updated and the forced
    // update list does not run it again.
    m_nUpdateFrame = FrameCount();
    if (g_bPaused)
        return;
    // A half fade lasts only while it is requested again between updates. The first Update after a
    // request turns it into "held"; the next one without a new request lands here and fades back
    // to fully visible.
    if (!m_bHalfFadeRequested && m_bHalfFadeHeld)
    {
        m_fFadeSpeed = 4.0f;
        SetTargetFade(0.0f, false);
    }
    // The old level is kept so that the collision flag changes only when the fade crosses 0.9. In
    // other frames a flag set by the quest check is left alone.
    const float fOld = m_fFade;
    float fNew = fOld;
    // A speed below 0 would move the level away from its target for ever.
    const float fStep = FrameStep() * std::max(m_fFadeSpeed, 0.0f);
    // The clamp to the target prevents overshoot: at speed 4 and a 0.05 s frame the step is 0.2,
    // so a level of 0.4 heading for 0.5 stops at 0.5, not 0.6.
    if (fOld < m_fFadeTarget)
        fNew = std::min(fOld + fStep, m_fFadeTarget);
    else if (fOld > m_fFadeTarget)
        fNew = std::max(fOld - fStep, m_fFadeTarget);
    m_fFade = fNew;
    m_bHalfFadeHeld = m_bHalfFadeRequested;
    m_bHalfFadeRequested = false;
    // Faded out past 0.9 the object no longer blocks collision queries.
    if (fNew > 0.9f && fOld <= 0.9f)
        m_nFlags |= kGameFlagCollisionsOff;
    else if (fNew < 0.9f && fOld >= 0.9f)
        m_nFlags &= ~kGameFlagCollisionsOff;
}

void CInstance_Game::SetTargetFade(float p_fTarget, bool p_bImmediately)
{
    // The fade level lives in 0..1 (0 fully visible); a value that is not a
    // number leaves the target where it was.
    if (std::isfinite(p_fTarget))
        m_fFadeTarget = std::clamp(p_fTarget, 0.0f, 1.0f);
    // Read back so that an immediate change uses the clamped value, or the old target when the
    // input was not finite.
    p_fTarget = m_fFadeTarget;
    // An explicit target cancels a running half fade; otherwise the next Update would send the
    // level back to 0.
    m_bHalfFadeHeld = false;
    m_bHalfFadeRequested = false;
    if (p_bImmediately)
        m_fFade = p_fTarget;
}

void CInstance_Game::RequestHalfFade()
{
    m_fFadeSpeed = 4.0f;
    SetTargetFade(0.5f, false);
    // Must come after SetTargetFade, which clears both flags.
    m_bHalfFadeHeld = true;
    m_bHalfFadeRequested = true;
}

void CInstance_Game::LateUpdate()
{
    if (m_pVisibleInterface)
        m_pVisibleInterface->UpdateVisuals();
    if (m_pGainText)
        m_pGainText->Draw(FrameStep());
}

void CInstance_Game::UpdateLights()
{
    m_LightManager.Update();
    // The cast gives null both for an empty pointer and for another kind of interface, and the
    // light step is then skipped.
    if (auto* pInterface = dynamic_cast<CInstance_Game_VisibleInterface*>(m_pVisibleInterface.get()))
        pInterface->UpdateLightStep();
}

CSarvelInstanceGame* CInstance_Game::GetRenderModel() const
{
    return GetSarvelInstanceGame(m_nId);
}

void CInstance_Game::UpdateVisual(uint32_t p_nFlags)
{
    CSarvelInstanceGame* pModel = GetRenderModel();
    if (pModel != nullptr)
    {
        // The pose comes before the submit, so a call with both flags draws this frame's pose. The
        // sync with the world instance must precede the evaluation that relies on it.
        if (p_nFlags & kVisualEvaluatePose)
        {
            if (g_pSarvelInstanceGameManager != nullptr)
                g_pSarvelInstanceGameManager->SyncFromWorldInstance(m_nId);
            pModel->UpdateVisual(kVisualEvaluatePose);
        }
        if (p_nFlags & kVisualSubmit)
            pModel->UpdateVisual(kVisualSubmit);
        // The model has already handled the submit, so that bit is removed to keep the base class
        // from submitting as well.
        CInstance_Polygonal::UpdateVisual(p_nFlags & ~kVisualSubmit);
    }
    else
    {
        // Objects of the level's own models draw through their engine instance.
        CInstance_Polygonal::UpdateVisual(p_nFlags);
    }
    if ((p_nFlags & kVisualSubmit) && m_ProximityFade.m_bActive)
    {
        SVector3 vPoint = m_vPosition;
        if (m_bProximityOnBone)
        {
            // With bone 0 or below there is no point to measure from, and the proximity fade is
            // not updated.
            if (m_nProximityBone < 1)
                return;
            // The fourth column is the bone's position. If the pose was not evaluated in this
            // engine frame, GetBoneMatrix returns identity and the point becomes the world origin.
            const SMatrix34 m = GetBoneMatrix(m_nProximityBone);
            vPoint = {m.m_af[0][3], m.m_af[1][3], m.m_af[2][3]};
        }
        m_ProximityFade.Update(vPoint);
    }
}

uint32_t CInstance_Game::GetVisibleViewMask()
{
    CSarvelInstanceGame* pModel = GetRenderModel();
    uint32_t nMask = 0;
    if (pModel != nullptr)
        nMask = pModel->GetVisibleViewMask();
    else
        nMask = CInstance_Polygonal::GetVisibleViewMask();
    // Keeps views 0 and 1 only: a mask of 13 (views 0, 2 and 3) becomes 1.
    return m_bFirstTwoViewsOnly ? (nMask & 3u) : nMask;
}

// --- Quests and level kinds --------------------------------------------------

bool CInstance_Game::IsEnabledByQuests() const
{
    // State 2 is the one that counts for both conditions, and a negative quest number means no
    // condition. When both are set, the first must be at 2 and the second must not.
    if (m_nShowAfterQuest >= 0 && QuestState(m_nShowAfterQuest) != 2)
        return false;
    if (m_nHideAfterQuest < 0)
        return true;
    return QuestState(m_nHideAfterQuest) != 2;
}

void CInstance_Game::RefreshQuestVisibility()
{
    m_bEnabledByQuests = IsEnabledByQuests();
    if (m_bEnabledByQuests)
        m_nFlags &= ~kGameFlagCollisionsOff;
    else
        m_nFlags |= kGameFlagCollisionsOff;
    // The render model has its own flag word, so the collision bit is copied across and its other
    // bits are kept.
    if (CSarvelInstanceGame* pModel = GetRenderModel())
        pModel->m_nFlags = (pModel->m_nFlags & ~kGameFlagCollisionsOff) | (m_nFlags & kGameFlagCollisionsOff);
}

bool CInstance_Game::HasModelProperty(int32_t p_nBit) const
{
    // The level's model-property registry comes with the level session and
    // knows the models the props registered when they loaded them.
    const CSarvelInstanceGame* pModel = GetRenderModel();
    // Only bits 0 and 1 are accepted; anything else, or a missing model or registry, reads as not
    // set.
    if (pModel == nullptr || g_pDoorMeshRegistry == nullptr || p_nBit < 0 || p_nBit > 1)
        return false;
    return g_pDoorMeshRegistry->TestFlag(pModel->GetModel(), p_nBit);
}

void CInstance_Game::RemoveFromLevel()
{
    if (m_nPlacementCell >= 0)
        RemoveFromWorldCell();
}

void ApplyLevelKindMasks(int32_t p_nLevelKind)
{
    // Kind 3 tests bit value 8. The & 31 keeps the shift defined for any input, so kind 33 wraps
    // round to bit 1.
    const uint32_t nBit = 1u << (static_cast<uint32_t>(p_nLevelKind) & 31u);
    for (CInstance_Game* p = g_pFirstGameInstance; p != nullptr; p = p->m_pNextGameInstance)
    {
        if (p->m_nLevelKindMask & nBit)
        {
            p->KeepInLevel();
            if (p->m_bScriptModel)
                p->CreateScriptModelBody();
        }
        else
            p->RemoveFromLevel();
    }
}

bool AreQuestConditionsMet(int32_t p_nShowQuest, int32_t p_nHideQuest)
{
    SLevelObjectServices& rServices = GetLevelObjectServices();
    // Outside a story level, or without the service that tells, quests do not restrict anything.
    // CInstance_Game::IsEnabledByQuests has no such exception.
    if (!rServices.m_fnIsStoryLevel || !rServices.m_fnIsStoryLevel())
        return true;
    if (p_nShowQuest >= 0 && QuestState(p_nShowQuest) != 2)
        return false;
    if (p_nHideQuest >= 0 && QuestState(p_nHideQuest) == 2)
        return false;
    return true;
}

bool InstanceTypeDiffers(CVantorInstance* p_pInstance, int32_t p_nCategory, int32_t p_nKind)
{
    if (p_pInstance == nullptr)
        return true;
    const uint16_t* pCode = p_pInstance->GetGameClassCode();
    if (pCode == nullptr)
        return true;
    // The code holds the category in its low 5 bits and the kind in the next 6. Category 3 with
    // kind 52 is 52 * 32 + 3 = 1667; 1667 & 31 gives 3 and 1667 >> 5 gives 52. A negative kind
    // accepts any kind, and an instance without a code counts as different.
    if (static_cast<int32_t>(*pCode & 0x1Fu) != p_nCategory)
        return true;
    return p_nKind >= 0 && static_cast<int32_t>((*pCode >> 5) & 0x3Fu) != p_nKind;
}

// --- Animation player and bones ----------------------------------------------

CSarvelAnimPlayer* CInstance_Game::GetAnimPlayer()
{
    // The model's own player comes first. Otherwise one player, created on first use, serves every
    // object that lacks its own, so an animation started on it is seen through all of them.
    if (CSarvelInstanceGame* pModel = GetRenderModel())
        if (pModel->GetAnimPlayer() != nullptr)
            return pModel->GetAnimPlayer();
    if (g_pFallbackPlayer == nullptr)
    {
        g_pFallbackPlayer = new CSarvelAnimPlayer();
        g_pFallbackPlayer->Init(8, 10);
        std::string sPath;
        ResolveCompiledPath(sPath, kFallbackAnimSet);
        g_pFallbackPlayer->LoadAnimSet(sPath.c_str(), 0);
    }
    return g_pFallbackPlayer;
}

int32_t CInstance_Game::GetBoneIndex(const char* p_szName) const
{
    // The search goes from name to name id to a node in the model's hierarchy. A name that is not
    // in the name table ends it early with a negative result.
    const int32_t nName = p_szName != nullptr ? SarvelEngine::FindName(p_szName) : -1;
    if (nName < 0)
        return nName;
    CSarvelInstanceGame* pModel = GetRenderModel();
    if (pModel == nullptr || pModel->GetModel() < 0)
        return -1;
    const int32_t nHierarchy = SarvelEngine::GetPolygonalHierarchy(pModel->GetModel());
    if (nHierarchy < 0)
        return -1;
    return SarvelEngine::FindHierarchyNode(nHierarchy, nName);
}

SMatrix34 CInstance_Game::GetBoneMatrix(int32_t p_nBone) const
{
    CSarvelInstanceGame* pModel = GetRenderModel();
    // Matrices count only if they were evaluated in the current engine frame; a stale pose gives
    // identity, not old positions. Callers that need the real bone must evaluate the pose first,
    // as BoneToWorld does.
    if (pModel == nullptr || p_nBone < 0 || pModel->m_nEvaluatedFrame == kSarvelNeverEvaluated ||
        pModel->m_nEvaluatedFrame != SarvelEngine::GetEngineFrameCounter())
        return Identity34();
    const std::vector<SMatrix34>& aNodes = pModel->GetRenderRecord().m_aNodeMatrices;
    if (static_cast<size_t>(p_nBone) >= aNodes.size())
        return Identity34();
    return aNodes[static_cast<size_t>(p_nBone)];
}

void CInstance_Game::BoneToWorld(SVector3* p_pOut, const SVector3& p_rPoint, int32_t p_nBone)
{
    CSarvelInstanceGame* pModel = GetRenderModel();
    if (pModel == nullptr)
    {
        *p_pOut = {0, 0, 0};
        return;
    }
    // Forces a current pose, without which GetBoneMatrix would return identity and the point would
    // come back unchanged.
    pModel->UpdateVisual(kVisualEvaluatePose);
    *p_pOut = ApplyMatrix(GetBoneMatrix(p_nBone), p_rPoint);
}

void CInstance_Game::WorldToBone(SVector3* p_pOut, const SVector3& p_rPoint, int32_t p_nBone)
{
    CSarvelInstanceGame* pModel = GetRenderModel();
    if (pModel == nullptr)
    {
        *p_pOut = {0, 0, 0};
        return;
    }
    pModel->UpdateVisual(kVisualEvaluatePose);
    const SMatrix34 m = GetBoneMatrix(p_nBone);
    // The bone matrix maps bone space to world space, so its inverse is needed for this direction.
    SMatrix34 Inverse;
    InvertMatrix34(&Inverse, &m);
    *p_pOut = ApplyMatrix(Inverse, p_rPoint);
}

void CInstance_Game::TransformBoneHierarchy(int32_t p_nBone, const SMatrix34& p_rMatrix)
{
    CSarvelInstanceGame* pModel = GetRenderModel();
    if (pModel == nullptr || p_nBone < 0)
        return;
    // The render model moves the bone and carries its descendants rigidly.
    pModel->SetNodeSubtreeTransform(p_nBone, p_rMatrix);
}

void CInstance_Game::GetAnimBlend(bool* p_pFlagA, bool* p_pFlagB, float* p_pTime, int32_t p_nWhich)
{
    // Only the chosen flag is written; the other keeps the caller's value, so both should be
    // initialised before the call.
    if (p_nWhich != 0)
        *p_pFlagB = true;
    else
        *p_pFlagA = true;
    *p_pTime = 0.2f;
}

void CInstance_Game::CreateScriptModelBody()
{
    // A body needs the render model's physics nodes; the physical props
    // bring the body wrapper for script models with them.
    if (m_pPhysicBody != nullptr || GetRenderModel() == nullptr)
        return;
}

// --- Screen, shader values and textures --------------------------------------

float CInstance_Game::GetScreenDistanceSq(float p_fX, float p_fY)
{
    if (!m_bScreenTest)
        return kScreenTestOff;
    SLevelObjectServices& rServices = GetLevelObjectServices();
    const SVector3 vPoint = {m_vPosition.x, m_vPosition.y + m_fScreenHeight, m_vPosition.z};
    SVector3 vEye = {0, 0, 0};
    SVector3 vForward = {0, 0, 1};
    if (rServices.m_fnCameraFrame && rServices.m_fnCameraFrame(&vEye, &vForward))
    {
        // The sign of the dot product tells front from back: an eye at the origin looking along +z
        // and a point at z = -5 give -5, so the point is reported as behind. Without a camera the
        // test is skipped.
        const float fDot = vForward.x * (vPoint.x - vEye.x) + vForward.y * (vPoint.y - vEye.y) +
                           vForward.z * (vPoint.z - vEye.z);
        if (fDot < 0.0f)
            return kBehindCamera;
    }
    float fX = 0.0f;
    float fY = 0.0f;
    if (!rServices.m_fnProjectToVirtualScreen || !rServices.m_fnProjectToVirtualScreen(vPoint, &fX, &fY))
        return kBehindCamera;
    // The distance stays squared, so callers must compare it with a squared limit. The two
    // sentinel values are large so that the object loses against nearby ones.
    return (fX - p_fX) * (fX - p_fX) + (fY - p_fY) * (fY - p_fY);
}

void CInstance_Game::SetTransparencyType(float p_fValue)
{
    SarvelEngine::SetInstanceSemanticValue(0, static_cast<int32_t>(GetIndex()), &p_fValue);
}

void CInstance_Game::SetDissolve(float p_fProgress, float p_fOpacity, int32_t p_nPart, bool p_bBlackTransparency)
{
    // Progress picks one of three states: 0 or less removes the override, 0.4 shows the dissolve
    // at that stage, and 1 or more shows the black silhouette. Removal covers the whole instance,
    // whatever part was given.
    if (p_fProgress <= 0.0f)
    {
        SetNodeMaterialOverride(nullptr, m_nId, -1);
        return;
    }
    if (p_fProgress < 1.0f)
    {
        const float afColour[4] = {0, 0, 0, 1};
        const float fZero = 0.0f;
        SetGameSemantic(m_nId, 127, &p_fProgress);
        SetGameSemantic(m_nId, 128, afColour);
        SetGameSemantic(m_nId, 129, &fZero);
        SetNodeMaterialOverride(kDissolveFunction, m_nId, p_nPart);
        return;
    }
    if (p_bBlackTransparency)
        SetTransparencyType(11.0f);
    const float afTint[4] = {0, 0, 0, p_fOpacity};
    SetGameSemantic(m_nId, 147, afTint);
    SetNodeMaterialOverride(kBlackFunction, m_nId, p_nPart);
}

void CInstance_Game::SetLightFlash(float p_fPercent, const float* p_pColour, float p_fBloom)
{
    // Uses the same three shader values and the same node function as SetDissolve, so one instance
    // cannot show both: the later call replaces the earlier.
    SetGameSemantic(m_nId, 127, &p_fPercent);
    SetGameSemantic(m_nId, 128, p_pColour);
    SetGameSemantic(m_nId, 129, &p_fBloom);
    SetNodeMaterialOverride(kDissolveFunction, m_nId, -1);
}

void CInstance_Game::ClearMaterialOverride()
{
    SetNodeMaterialOverride(nullptr, m_nId, -1);
}

bool MakeScriptDataPath(const char* p_szPath, std::string& p_rOut)
{
    // Cleared first, so a refused path leaves an empty string and not the caller's old text.
    p_rOut.clear();
    if (p_szPath == nullptr || *p_szPath == '\0')
        return false;
    std::string sPath(p_szPath);
    // Separators are unified before the checks, which look for '/' only. The path
    // ".\Textures\a.dds" becomes "./Textures/a.dds" here and "Textures/a.dds" after the next loop.
    for (char& c : sPath)
        if (c == '\\')
            c = '/';
    while (sPath.rfind("./", 0) == 0)
        sPath.erase(0, 2);
    // Absolute paths and anything with a colon, such as a drive letter, are refused; the result
    // must be relative.
    if (sPath.empty() || sPath[0] == '/' || sPath.find(':') != std::string::npos)
        return false;
    size_t nStart = 0;
    while (nStart <= sPath.size())
    {
        const size_t nEnd = sPath.find('/', nStart);
        const std::string sPart = sPath.substr(nStart, nEnd == std::string::npos ? std::string::npos : nEnd - nStart);
        // Whole parts are compared, so "a/../b" is refused while a file named "a..b" is accepted.
        if (sPart == "..")
            return false;
        if (nEnd == std::string::npos)
            break;
        nStart = nEnd + 1;
    }
    p_rOut = sPath;
    return true;
}

bool CInstance_Game::ReplaceTexture(const char* p_szTextureName, const char* p_szFilePath)
{
    std::string sPath;
    if (p_szTextureName == nullptr || !MakeScriptDataPath(p_szFilePath, sPath))
    {
        LevelObjectReport("ReplaceTexture : chemin refuse (%s)", p_szFilePath != nullptr ? p_szFilePath : "");
        return false;
    }
    sPath = "./" + sPath;
    if (sPath.size() > 2047)
        sPath.resize(2047);
    // The file becomes an alternative of this instance's parts that wear the
    // named texture; a selection shows it (the level's swap table).
    // An instance without an id has no entry in the table.
    if (g_pTextureSwapTable != nullptr && m_nId != kVantorInstanceNoId)
        g_pTextureSwapTable->AddAlternative(p_szTextureName, sPath.c_str(), static_cast<int32_t>(m_nId));
    // True means that the path was accepted; it is also returned when there is no swap table or
    // the instance has no id.
    return true;
}

// --- Lists -------------------------------------------------------------------

void CInstance_Game::RegisterForReset()
{
    // A full list reports and drops the object, which then will not be found among the entries to
    // reset.
    if (g_nResetCount >= kResetListCapacity)
    {
        LevelObjectReport("Liste des instances de jeu a reseter trop petite.");
        return;
    }
    g_apResetList[g_nResetCount++] = this;
}

bool CInstance_Game::IsInMapMarkerList() const
{
    // The list has to be walked, because a null next pointer does not tell an unlinked object from
    // the last one in the list.
    for (const CInstance_Game* p = g_pFirstMapMarker; p != nullptr; p = p->m_pNextMapMarker)
        if (p == this)
            return true;
    return false;
}

void CInstance_Game::LinkMapMarker()
{
    // Linking a listed object again would corrupt the chain: the head would point to itself and
    // every walk would run for ever.
    if (IsInMapMarkerList())
        return;
    m_pNextMapMarker = g_pFirstMapMarker;
    g_pFirstMapMarker = this;
}

void CInstance_Game::AddMapMarkerPosition(int32_t p_nValue, SVector3* p_pPositions, int32_t p_nCapacity,
                                          int32_t& p_rCount)
{
    // Values of 0 or less match nothing, so a 0 in the object's value table is never taken for a
    // marker. Objects outside any cell are left out as well.
    if (p_nValue <= 0 || p_rCount >= p_nCapacity || m_nPlacementCell < 0)
        return;
    for (uint8_t nValue : m_aMapQuestValues)
        if (nValue == p_nValue)
        {
            p_pPositions[p_rCount++] = m_vPosition;
            // Stops at the first match, so an object that lists the value twice still adds one
            // position.
            return;
        }
}

void CollectMapMarkers(int32_t p_nValue, SVector3* p_pPositions, int32_t p_nCapacity, int32_t& p_rCount)
{
    // The count starts from 0 on each call, so results are not added to an earlier collection.
    p_rCount = 0;
    for (CInstance_Game* p = g_pFirstMapMarker; p != nullptr && p_rCount < p_nCapacity; p = p->m_pNextMapMarker)
        p->AddMapMarkerPosition(p_nValue, p_pPositions, p_nCapacity, p_rCount);
}

CInstance_Game* GetFirstGameInstance()
{
    return g_pFirstGameInstance;
}

CInstance_Game* GetFirstMapMarker()
{
    return g_pFirstMapMarker;
}

int32_t GetResetListCount()
{
    return g_nResetCount;
}

CInstance_Game* GetResetListEntry(int32_t p_nIndex)
{
    // Null means either an index out of range or an entry whose object has been destroyed; a loop
    // over the list must skip it, not stop.
    return p_nIndex >= 0 && p_nIndex < g_nResetCount ? g_apResetList[p_nIndex] : nullptr;
}

void ClearResetList()
{
    g_nResetCount = 0;
    std::fill(std::begin(g_apResetList), std::end(g_apResetList), nullptr);
}

void SetGameObjectsPaused(bool p_bPaused)
{
    g_bPaused = p_bPaused;
}

bool AreGameObjectsPaused()
{
    return g_bPaused;
}

void ForgetAllGameInstances()
{
    // Only the heads are dropped. The objects are not deleted and keep their own next pointers.
    g_pFirstGameInstance = nullptr;
    g_pFirstMapMarker = nullptr;
    ClearResetList();
}

// --- Nodes of any world instance ----------------------------------------------

namespace
{
// Gets a node's world matrix for any instance: from the render model if there is one, otherwise
// from the polygonal instance. The result is copied out, so it does not depend on the model's
// storage afterwards.
bool NodeMatrixOf(int32_t p_nInstanceId, int32_t p_nNode, SMatrix34* p_pOut)
{
    CVantorInstance* pInstance =
        g_pVantorWorld != nullptr && p_nInstanceId >= 0 ? g_pVantorWorld->GetInstance(uint32_t(p_nInstanceId)) : nullptr;
    if (pInstance == nullptr || p_nNode < 0)
        return false;
    // The pose is evaluated first, so the node matrices read below belong to the current state.
    pInstance->UpdateVisual(kVisualEvaluatePose);
    if (CSarvelInstanceGame* pModel = GetSarvelInstanceGame(pInstance->m_nId))
    {
        pModel->UpdateVisual(kVisualEvaluatePose);
        const std::vector<SMatrix34>& aNodes = pModel->GetRenderRecord().m_aNodeMatrices;
        if (static_cast<size_t>(p_nNode) >= aNodes.size())
            return false;
        *p_pOut = aNodes[static_cast<size_t>(p_nNode)];
        return true;
    }
    auto* pPolygonal = dynamic_cast<CInstance_Polygonal*>(pInstance);
    const SMatrix34* pNode = pPolygonal != nullptr ? pPolygonal->GetNodeMatrix(p_nNode) : nullptr;
    if (pNode == nullptr)
        return false;
    *p_pOut = *pNode;
    return true;
}
} // namespace

bool WorldToInstanceNode(int32_t p_nInstanceId, const SVector3& p_rIn, SVector3* p_pOut, int32_t p_nNode)
{
    SMatrix34 m;
    // On failure the output is left untouched, unlike WorldToBone, which writes zeros when there
    // is no model. Callers must check the result.
    if (!NodeMatrixOf(p_nInstanceId, p_nNode, &m))
        return false;
    SMatrix34 Inverse;
    InvertMatrix34(&Inverse, &m);
    *p_pOut = ApplyMatrix(Inverse, p_rIn);
    return true;
}

bool InstanceNodeToWorld(int32_t p_nInstanceId, const SVector3& p_rIn, SVector3* p_pOut, int32_t p_nNode)
{
    SMatrix34 m;
    if (!NodeMatrixOf(p_nInstanceId, p_nNode, &m))
        return false;
    *p_pOut = ApplyMatrix(m, p_rIn);
    return true;
}
