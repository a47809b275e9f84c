// The numbered script messages every game object answers. Subclasses handle
// their own codes first and hand the rest here; codes this level does not
// know go to the engine's polygonal handler.

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "EngineExtensions/Framework/game_semantics.h"
#include "EngineExtensions/Lights/lights_manager.h"
#include "game/objects/instance_game.h"
#include "game/objects/level_object_services.h"
#include "render/engine/shader_semantics.h"
#include "scene/animation/animation_player.h"
#include "scene/instances/sarvel_instance_game.h"
#include "script/script_message.h"
#include "script/zun_script.h"

using SarvelEngine::CSarvelAnimPlayer;

namespace
{
// A missing argument reads as 0, so a handler cannot tell a short message from an explicit 0. Each
// handler below has to give 0 a harmless or deliberate meaning.
int32_t Arg(const SScriptMessage& p_rMessage, int32_t p_nIndex)
{
    return p_nIndex < p_rMessage.m_nArgc ? p_rMessage.m_anArgs[p_nIndex] : 0;
}

// Either a base store or a set in slot 0 counts. Messages 3, 4, 7 and 8 need this to be true
// before they play anything, while message 471 needs it to be false before it loads a file.
bool HasAnimSet(const CSarvelAnimPlayer& p_rPlayer)
{
    return p_rPlayer.GetBaseStore() != nullptr || p_rPlayer.FindAnimSet(0) != nullptr;
}

// The back light of messages 492 and 493 (game semantics 62, 64, 65).
struct SBackLight
{
    float m_afColour[4];
    float m_fPow;
    float m_fScale;
};

// Arguments 1 to 4 are the colour, 5 the power and 6 the scale. The integers are only converted,
// not scaled: 255 arrives as 255.0, unlike the colour of message 65, which is divided by 255.
SBackLight ReadBackLight(const SScriptMessage& p_rMessage)
{
    SBackLight s;
    for (int i = 0; i < 4; ++i)
        s.m_afColour[i] = static_cast<float>(Arg(p_rMessage, 1 + i));
    s.m_fPow = static_cast<float>(Arg(p_rMessage, 5));
    s.m_fScale = static_cast<float>(Arg(p_rMessage, 6));
    return s;
}

// Shadow lights bound by 491 and 494: engine light handle -> first render target.
struct SShadowBinding
{
    int32_t m_nLight;
    int32_t m_nTarget;
};
// Holds at most one entry per light, because BindShadowLight looks for the light before it
// appends.
std::vector<SShadowBinding> g_aShadowBindings;

void BindShadowLight(int32_t p_nLight, int32_t p_nTarget)
{
    // The light's shadow record takes its first map from the shared table
    // entry (the others kept) and is tied to the light.
    if (SShadowLight* pRecord = GetLightsManager()->GetShadowLight(p_nLight))
    {
        pRecord->SetShadowTargets(p_nTarget, -1, -1, -1);
        pRecord->SetLight(p_nLight);
    }
    // The last binding wins: a light bound to 3 by message 491 and then to 0 by message 494 keeps
    // one entry, with target 0. The entry is written even when the light has no shadow record.
    for (SShadowBinding& r : g_aShadowBindings)
        if (r.m_nLight == p_nLight)
        {
            r.m_nTarget = p_nTarget;
            return;
        }
    g_aShadowBindings.push_back({p_nLight, p_nTarget});
}
} // namespace

// Target 0 is a real binding, so callers must test for a negative result and not for zero.
int32_t GetShadowLightTarget(int32_t p_nLight)
{
    for (const SShadowBinding& r : g_aShadowBindings)
        if (r.m_nLight == p_nLight)
            return r.m_nTarget;
    return -1;
}

// Turns arguments 1 (animation), 2 (direction) and 3 (playing time) into a player and a signed
// speed. On null the speed is left unwritten and the caller must stop; except for a missing model,
// the reason has then been reported.
CSarvelAnimPlayer* CInstance_Game::PrepareAnimationMessage(const SScriptMessage& p_rMessage, float* p_pSpeed)
{
    CSarvelInstanceGame* pModel = GetRenderModel();
    if (pModel == nullptr)
        return nullptr;
    CSarvelAnimPlayer* pPlayer = pModel->GetAnimPlayer();
    if (pPlayer == nullptr || !HasAnimSet(*pPlayer))
    {
        LevelObjectReport("PlayAnimLoop sur objets sans anims chargï¿½es %x", m_nId);
        return nullptr;
    }
    const int32_t nAnimation = Arg(p_rMessage, 1);
    if (nAnimation < 0 || pPlayer->FindAnimSet(nAnimation) == nullptr)
        LevelObjectReport("PlayAnimLoop avec anim invalide %d sur objet %x", nAnimation, m_nId);
    const int32_t nTime = Arg(p_rMessage, 3);
    if (nTime <= 0)
    {
        // A playing time of zero or less has no speed.
        LevelObjectReport("PlayAnimLoop avec duree invalide %d sur objet %x", nTime, m_nId);
        return nullptr;
    }
    // The script gives the wanted playing time in hundredths, and the speed is what makes the
    // animation fit it. A duration of 2.0 with a time of 100 gives 2.0 / 1.0 = 2.0; with a time of
    // 400 it gives 0.5.
    float fSpeed = pPlayer->GetAnimDuration(nAnimation) / (static_cast<float>(nTime) * 0.01f);
    // The sign of the speed carries the direction: 0, or a missing argument, plays backwards.
    if (Arg(p_rMessage, 2) == 0)
        fSpeed = -fSpeed;
    *p_pSpeed = fSpeed;
    return pPlayer;
}

// Every code handled here returns false, even when the request was refused, so the result does not
// tell success from failure. Only the default branch passes on another handler's answer.
bool CInstance_Game::OnScriptMessage(const SScriptMessage& p_rMessage)
{
    switch (p_rMessage.m_nCode)
    {
    // 3 plays once and 4 loops at once, while 7 and 8 queue the same two ways of playing. All four
    // work on layer 0 at full weight and share one preparation; only 3 resets all the layers
    // first.
    case 3:
    case 4:
    case 7:
    case 8:
    {
        float fSpeed = 1.0f;
        CSarvelAnimPlayer* pPlayer = PrepareAnimationMessage(p_rMessage, &fSpeed);
        if (pPlayer == nullptr)
            return false;
        const int32_t nAnimation = Arg(p_rMessage, 1);
        if (p_rMessage.m_nCode == 3)
        {
            // Phase, animation and speed must be read before ResetAllLayers wipes them. Example: a
            // forward animation at phase 0.3 that is reversed gets 1 - 0.3 = 0.7, since 0.7
            // already played from the end is the same place.
            const float fPhase = pPlayer->GetLayerPhase(0);
            const int32_t nPrevious = pPlayer->GetLayerAnim(0);
            const float fPreviousSpeed = nPrevious >= 0 ? pPlayer->GetLayerSpeed(0) : 1.0f;
            pPlayer->ResetAllLayers();
            pPlayer->PlayOnce(nAnimation, fSpeed, 0, -1, 1.0f);
            // Reversing a running animation continues from where it was. The
            // player reads a backwards layer's phase as its place in the
            // animation but sets it as the part already played, from the end.
            if (nPrevious == nAnimation && nPrevious != -1 && fPreviousSpeed * fSpeed < 0.0f)
                pPlayer->SetLayerPhase(fSpeed < 0.0f ? 1.0f - fPhase : fPhase, 0);
        }
        else if (p_rMessage.m_nCode == 4)
            pPlayer->PlayLooped(nAnimation, fSpeed, 0, -1, 1.0f);
        else if (p_rMessage.m_nCode == 7)
            pPlayer->QueueOnce(nAnimation, fSpeed, 0, -1, 1.0f);
        else
            pPlayer->QueueLooped(nAnimation, fSpeed, 0, -1, 1.0f);
        return false;
    }
    case 9:
        if (CSarvelInstanceGame* pModel = GetRenderModel())
            if (pModel->GetAnimPlayer() != nullptr)
            {
                // The duration goes back to the script in hundredths, the unit messages 3, 4, 7
                // and 8 take: 2.5 is stored as 250, and sending 250 as the playing time gives
                // speed 1. Without a player the variable keeps its old value.
                const float fDuration = pModel->GetAnimPlayer()->GetAnimDuration(Arg(p_rMessage, 1));
                ZunScript::SetVariable(Arg(p_rMessage, 2), static_cast<int32_t>(fDuration * 100.0f));
            }
        return false;
    case 65:
        if (CSarvelInstanceGame* pModel = GetRenderModel())
        {
            // Components come as 0 to 255 and are stored as fractions, so 51 becomes 0.2. The
            // fourth component is not touched.
            pModel->m_afColour[0] = static_cast<float>(Arg(p_rMessage, 1)) / 255.0f;
            pModel->m_afColour[1] = static_cast<float>(Arg(p_rMessage, 2)) / 255.0f;
            pModel->m_afColour[2] = static_cast<float>(Arg(p_rMessage, 3)) / 255.0f;
        }
        return false;
    case 305:
        RegisterForReset();
        return false;
    case 320:
    {
        // Fade levels run from 0 (visible) to 100 (gone).
        const int32_t nLevel = Arg(p_rMessage, 1);
        const int32_t nKept = std::clamp(nLevel, 0, 100);
        if (nKept != nLevel)
            LevelObjectReport("Fade %d hors de 0..100 pour l'instance %x, %d pris", nLevel, m_nId, nKept);
        // Not immediate, so the object moves to the target at the speed message 321 sets. A level
        // of 25 gives 0.25; 150 was cut to 100 and gives 1.0.
        SetTargetFade(static_cast<float>(nKept) / 100.0f, false);
        return false;
    }
    case 321:
        // A speed of 0 or less would stop the fade or run it away from its target.
        if (Arg(p_rMessage, 1) <= 0)
        {
            LevelObjectReport("Vitesse de fade %d invalide pour l'instance %x, ignoree", Arg(p_rMessage, 1), m_nId);
            return false;
        }
        // Hundredths again: 50 gives 0.5, and the default speed of 100.0 would be 10000 here. A
        // refused value leaves the earlier speed in force.
        SetFadeSpeed(static_cast<float>(Arg(p_rMessage, 1)) / 100.0f);
        return false;
    // Accepted without effect; the case keeps the code from reaching the polygonal handler.
    case 352:
        return false;
    case 410:
        if (CSarvelAnimPlayer* pPlayer = GetAnimPlayer())
            pPlayer->ResetAllLayers();
        return false;
    case 468:
        // Keeping the low 16 bits lets -1, the default of both fields, survive: 0xFFFF becomes -1
        // again. A missing argument stores quest 0, not -1. This message only stores the pair and
        // does not refresh the visibility.
        m_nShowAfterQuest = static_cast<int16_t>(Arg(p_rMessage, 1) & 0xFFFF);
        m_nHideAfterQuest = static_cast<int16_t>(Arg(p_rMessage, 2) & 0xFFFF);
        return false;
    case 470:
    {
        // Only an object without a model gets one, so a repeated message changes nothing.
        if (GetRenderModel() != nullptr || g_pSarvelInstanceGameManager == nullptr)
            return false;
        std::string sPath;
        const char* pszName = ZunScript::GetString(Arg(p_rMessage, 1));
        if (!MakeScriptDataPath(pszName, sPath))
        {
            LevelObjectReport("Modele refuse pour l'instance %x : %s", m_nId, pszName != nullptr ? pszName : "");
            return false;
        }
        // Zero, negative or missing values fall back to 1 layer and queue 3.
        const int32_t nLayers = Arg(p_rMessage, 2) <= 0 ? 1 : Arg(p_rMessage, 2);
        const int32_t nQueue = Arg(p_rMessage, 3) <= 0 ? 3 : Arg(p_rMessage, 3);
        std::string sResolved;
        ResolveCompiledPath(sResolved, sPath.c_str());
        g_pSarvelInstanceGameManager->CreateForInstance(m_nId, sResolved.c_str(), nLayers, nQueue, nullptr);
        // Its node-override row, for the dissolve and hit flashes.
        if (const CSarvelInstanceGame* pModel = GetRenderModel())
            AllocNodeMaterialOverrides(m_nId, pModel->GetModel());
        m_bScriptModel = true;
        return false;
    }
    case 471:
    {
        CSarvelInstanceGame* pModel = GetRenderModel();
        // The model must exist already and have no animations yet, so message 470 has to come
        // before this one for an object that starts without a model.
        if (pModel == nullptr || g_pSarvelInstanceGameManager == nullptr ||
            (pModel->GetAnimPlayer() != nullptr && HasAnimSet(*pModel->GetAnimPlayer())))
            return false;
        std::string sPath;
        const char* pszName = ZunScript::GetString(Arg(p_rMessage, 1));
        if (!MakeScriptDataPath(pszName, sPath))
        {
            LevelObjectReport("Animation refusee pour l'instance %x : %s", m_nId, pszName != nullptr ? pszName : "");
            return false;
        }
        std::string sResolved;
        ResolveCompiledPath(sResolved, sPath.c_str());
        if (g_pSarvelInstanceGameManager->LoadAnimFile(m_nId, sResolved.c_str(), 0) && pModel->GetAnimPlayer())
        {
            // The file was loaded as animation 0. It is started and then moved almost to its end,
            // so the object takes the final pose instead of visibly playing. The phase must come
            // second, as it applies to the layer just started.
            pModel->GetAnimPlayer()->PlayOnce(0, 1.0f, 0, -1, 1.0f);
            pModel->GetAnimPlayer()->SetLayerPhase(0.9999f, 0);
        }
        return false;
    }
    case 472:
        if (CSarvelInstanceGame* pModel = GetRenderModel(); pModel != nullptr && pModel->GetAnimPlayer() != nullptr)
            pModel->GetAnimPlayer()->CreateBlendRecords();
        else
            LevelObjectReport("ACTIVATE BLENDING : Sarvel Instance pas chargï¿½e (pas de .cmh) %x", m_nId);
        return false;
    case 474:
        // The value replaces the offset; repeated messages do not add up.
        if (CSarvelInstanceGame* pModel = GetRenderModel())
            pModel->m_fRadiusOffset = static_cast<float>(Arg(p_rMessage, 1));
        else
            LevelObjectReport("AddInstanceRadius sur instance sans Mesh -> IdInstance = %x", m_nId);
        return false;
    case 480:
        // The full mask means no restriction was given, so the first message empties it and later
        // ones add kinds. Kind 10 gives 0x400, and kind 27 after it gives 0x8000400. Masking with
        // 31 keeps the shift within the 32 bits.
        if (m_nLevelKindMask == 0xFFFFFFFFu)
            m_nLevelKindMask = 0;
        m_nLevelKindMask |= 1u << (static_cast<uint32_t>(Arg(p_rMessage, 1)) & 31u);
        return false;
    case 484:
        AddMapQuestValue(m_aMapQuestValues, Arg(p_rMessage, 1));
        LinkMapMarker();
        return false;
    case 487:
    {
        const float fOn = Arg(p_rMessage, 1) != 0 ? 1.0f : 0.0f;
        SarvelEngine::SetInstanceSemanticValue(g_nFirstGameSemantic + 13, static_cast<int32_t>(GetIndex()), &fOn);
        return false;
    }
    case 488:
    case 490:
    {
        int32_t nAxis = 6;
        bool bReverse = false;
        if (p_rMessage.m_nCode == 488)
        {
            // Only 0, 3 and 6 are passed on: an argument of 2 becomes 6, but a missing one becomes
            // 0. Message 490 has neither option and keeps axis 6, not reversed.
            nAxis = Arg(p_rMessage, 4) == 0 ? 0 : (Arg(p_rMessage, 4) == 3 ? 3 : 6);
            bReverse = Arg(p_rMessage, 5) != 0;
        }
        const char* pszBone = ZunScript::GetString(Arg(p_rMessage, 2));
        const int32_t nHandle = m_LightManager.AddLight(Arg(p_rMessage, 1), pszBone, nAxis, bReverse);
        ZunScript::SetVariable(Arg(p_rMessage, 3), nHandle);
        return false;
    }
    case 491:
        BindShadowLight(Arg(p_rMessage, 1), 3);
        return false;
    case 494:
        BindShadowLight(Arg(p_rMessage, 1), 0);
        return false;
    case 492:
    {
        CSarvelInstanceGame* pModel = GetRenderModel();
        // The values are stored under the model's handle, so a valid one is needed. Message 493
        // stores the same three under this instance's index and therefore works without a model.
        if (pModel == nullptr || pModel->GetModel() < 0)
            return false;
        const SBackLight s = ReadBackLight(p_rMessage);
        SarvelEngine::SetPolygonalSemanticValue(g_nFirstGameSemantic + 62, pModel->GetModel(), s.m_afColour);
        SarvelEngine::SetPolygonalSemanticValue(g_nFirstGameSemantic + 64, pModel->GetModel(), &s.m_fPow);
        SarvelEngine::SetPolygonalSemanticValue(g_nFirstGameSemantic + 65, pModel->GetModel(), &s.m_fScale);
        return false;
    }
    case 493:
    {
        const SBackLight s = ReadBackLight(p_rMessage);
        const int32_t nIndex = static_cast<int32_t>(GetIndex());
        SarvelEngine::SetInstanceSemanticValue(g_nFirstGameSemantic + 62, nIndex, s.m_afColour);
        SarvelEngine::SetInstanceSemanticValue(g_nFirstGameSemantic + 64, nIndex, &s.m_fPow);
        SarvelEngine::SetInstanceSemanticValue(g_nFirstGameSemantic + 65, nIndex, &s.m_fScale);
        return false;
    }
    default:
        return CInstance_Polygonal::OnScriptMessage(p_rMessage);
    }
}
