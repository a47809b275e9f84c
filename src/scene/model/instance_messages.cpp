// The numbered messages that every object with a model answers (codes 1 to
// 124): animation play, path movement, material sequences, display state,
// room links, custom keys, placement and the forced light.
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "platform/game_clock.h"
#include "scene/model/instance_polygonal.h"
#include "scene/world/light_system.h"
#include "scene/world/room_links.h"
#include "scene/world/vantor_world.h"
#include "platform/script_message.h"
#include "platform/script_hooks.h"

namespace
{
// Held while a report is appended or the list is cleared, since both change the vector's storage.
std::mutex g_ReportLock;
std::vector<std::string> g_asReports;
// At 64 stored reports the oldest is erased before the next is appended, so the 65th pushes out
// the first.
constexpr size_t kKeptReports = 64;

// In message 70 this argument value leaves a component as it is. It lies above the byte range, so
// all values 0 to 255 stay usable as colours.
constexpr int32_t kUnchangedColour = 0xFFFF;
// Message 60 can set just these bits; an argument of 0xFF, for example, is cut down to 0x63.
constexpr uint32_t kSettableRenderFlags = 0x01u | 0x02u | 0x20u | 0x40u;


// Ids from kCaptureAnimationBase on index the capture source, lower ones the model. A negative id,
// an absent model or an absent capture source gives false, so an id that passes can be used as an
// index.
bool IsValidAnimation(const CInstance_Polygonal& p, int32_t p_nId)
{
    if (p_nId >= kCaptureAnimationBase)
        return p.m_pCaptureSource &&
               size_t(p_nId - kCaptureAnimationBase) < p.m_pCaptureSource->m_aAnimations.size();
    return p.m_pModel && p_nId >= 0 && p_nId < p.m_pModel->GetAnimationCount();
}

bool CheckAnimation(const CInstance_Polygonal& p, int32_t p_nId)
{
    if (IsValidAnimation(p, p_nId))
        return true;
    InstanceMessageReport("L'anim %d n'existe pas dans cet objet...", p_nId);
    return false;
}

// The polygonal instance an argument names, or null (reported).
CInstance_Polygonal* ArgumentInstance(int32_t p_nCode, int32_t p_nArgument)
{
    // p_nCode is used for the report text alone. Without a world the lookup yields null and ends
    // in the same report.
    CVantorInstance* p = g_pVantorWorld ? g_pVantorWorld->GetInstance(uint32_t(p_nArgument)) : nullptr;
    CInstance_Polygonal* pPoly = p && p->GetKind() == e_VantorKindGameObject ? dynamic_cast<CInstance_Polygonal*>(p)
                                                                             : nullptr;
    if (!pPoly)
        InstanceMessageReport("Message %d : l'instance 0x%x n'existe pas ou n'a pas de mod\xE8le", p_nCode,
                              uint32_t(p_nArgument));
    return pPoly;
}

// Brings the material sequences up to one per part, then restarts them all with the same values. A
// negative p_nMode keeps the mode each sequence has, and p_bDuration false keeps its duration.
void SetSequences(CInstance_Polygonal& p, int32_t p_nMode, float p_fStart, float p_fDuration, bool p_bDuration)
{
    if (p.m_aSequences.size() < p.m_aPartStates.size())
        for (size_t i = p.m_aSequences.size(); i < p.m_aPartStates.size(); ++i)
        {
            // A new sequence starts from the texture the part shows now. Entries that already
            // exist keep their material.
            SMaterialSequence s;
            s.m_nMaterial = p.m_aPartStates[i].m_nTexture;
            p.m_aSequences.push_back(s);
        }
    for (SMaterialSequence& s : p.m_aSequences)
    {
        if (p_nMode >= 0)
            s.m_nMode = p_nMode;
        s.m_fStart = p_fStart;
        if (p_bDuration)
            s.m_fDuration = p_fDuration;
    }
}
} // namespace

void InstanceMessageReport(const char* p_szFormat, ...)
{
    char acText[kZunBoxBufferSize];
    va_list Args;
    va_start(Args, p_szFormat);
    // A text longer than the buffer is cut off and still ends in a zero.
    std::vsnprintf(acText, sizeof(acText), p_szFormat, Args);
    va_end(Args);
    // The finished text goes through "%s" so that a percent sign inside it is not read as a
    // format. The box is opened before the lock is taken, so the list is not held while it runs.
    ErrorBox("%s", acText);
    std::lock_guard<std::mutex> Lock(g_ReportLock);
    if (g_asReports.size() >= kKeptReports)
        g_asReports.erase(g_asReports.begin());
    g_asReports.emplace_back(acText);
}

const std::vector<std::string>& GetInstanceMessageReports() { return g_asReports; }

void ClearInstanceMessageReports()
{
    std::lock_guard<std::mutex> Lock(g_ReportLock);
    g_asReports.clear();
}

// Returns true just for the two queued play codes while the current animation has not ended; the
// instance is then unchanged. All other codes return false, also when an argument was refused.
// Times arrive in hundredths and phases in thousandths.
bool CInstance_Polygonal::OnScriptMessage(const SScriptMessage& p_rMessage)
{
    const int32_t nCode = p_rMessage.m_nCode;
    const int32_t* a = p_rMessage.m_anArgs; // a[1] .. a[8]
    const float fNow = Now();
    // Null for an instance without a path; the path codes then do nothing.
    SPolyline* pPath = m_pPolylineMover.get();
    // Works through m_fTime: at rate 0 EvaluatePose derives the phase from it, so the full
    // duration shows phase 1 and zero shows phase 0. m_bEnded is raised so that a queued play
    // message can follow at once.
    auto HoldAtEnd = [&](int32_t p_nAnimation, bool p_bForwards) {
        // A play length of 0: the animation is shown at its end at once.
        m_nCurrentAnimation = p_nAnimation;
        SetAnimRate(0.0f);
        m_fTime = p_bForwards ? GetAnimDuration(p_nAnimation) : 0.0f;
        m_anNextAnimations[0] = m_anNextAnimations[1] = m_anNextAnimations[2] = -1;
        m_bEnded = 1;
    };
    // Has three outcomes: a very short length sets the time directly, a request for the animation
    // already running can turn it round, and anything else starts it afresh. With a duration of 4
    // and a[3] = 200, L is 2 and the rate is 2.
    auto PlayOnce = [&]() {
        const int32_t nAnim = a[1];
        if (!CheckAnimation(*this, nAnim))
            return;
        // State 0 makes GetVisibleViewMask measure the bounding sphere again; state 1 would keep
        // the old one while the rate is 0. State 2 is left alone.
        if (m_nBoundingState != 2)
            m_nBoundingState = 0;
        const float D = GetAnimDuration(nAnim);
        // Lengths up to 0.1 count as instant, which also keeps zero and negative values out of the
        // division below.
        if (a[3] <= 10)
        {
            SetAnimRate(0.0f);
            m_fTime = a[2] != 0 ? D : 0.0f;
            return;
        }
        const float L = float(a[3]) / 100.0f;
        const float r = D / L;
        // If it already runs in the requested direction nothing changes, not even its speed. A
        // repeated message therefore does not restart it.
        if (nAnim == m_nCurrentAnimation && m_fRate != 0.0f)
        {
            // The fraction shown: a played-once animation at its end shows 1,
            // not the 0 of the wrapped fraction (which would jump back to
            // the start when turning round there).
            const bool bLooped = m_anNextAnimations[0] == m_nCurrentAnimation;
            auto Fraction = [bLooped](float x) {
                return bLooped ? x - std::floor(x) : (x >= 1.0f ? 1.0f : x <= 0.0f ? 0.0f : x - std::floor(x));
            };
            // Turns backwards without a jump. With duration 4, rate 2 and 0.5 elapsed, the phase
            // is 0.25. For a new length of 4, the start is put 3 in the past, and the reversed
            // evaluation gives 1 - 3/4 = 0.25 again. The phase is read first because it depends on
            // the old rate.
            if (m_fRate > 0.0f && a[2] == 0)
            {
                const float fPhase = D > 0.0f ? (fNow - m_fStart) / (D / m_fRate) : 0.0f;
                SetAnimRate(r);
                m_fStart = fNow - (r != 0.0f ? D / r : 0.0f) * (1.0f - Fraction(fPhase));
                SetAnimRate(-r);
            }
            else if (m_fRate < 0.0f && a[2] == 1)
            {
                // The same turn towards the front: the divisor is negated because the old rate is
                // negative, which leaves a positive elapsed fraction.
                const float fPhase = D > 0.0f ? (fNow - m_fStart) / -(D / m_fRate) : 0.0f;
                SetAnimRate(r);
                m_fStart = fNow - (r != 0.0f ? D / r : 0.0f) * (1.0f - Fraction(fPhase));
            }
            return;
        }
        m_nCurrentAnimation = nAnim;
        SetAnimRate(a[2] == 0 ? -r : r);
        m_fStart = fNow;
        // -1 means that nothing follows, so EvaluatePose holds the last pose when the animation
        // runs out.
        m_anNextAnimations[0] = m_anNextAnimations[1] = m_anNextAnimations[2] = -1;
        m_bEnded = 0;
    };
    // Looping is done by queueing the animation behind itself. EvaluatePose moves the queue up but
    // leaves its last entry in place, so three equal entries do not run dry.
    auto PlayLooped = [&]() {
        const int32_t nAnim = a[1];
        if (!CheckAnimation(*this, nAnim))
            return;
        if (m_nBoundingState != 2)
            m_nBoundingState = 0;
        if (a[3] <= 0)
        {
            HoldAtEnd(nAnim, a[2] != 0);
            return;
        }
        const float r = GetAnimDuration(nAnim) / (float(a[3]) / 100.0f);
        m_nCurrentAnimation = nAnim;
        m_anNextAnimations[0] = m_anNextAnimations[1] = m_anNextAnimations[2] = nAnim;
        SetAnimRate(a[2] == 0 ? -r : r);
        m_fStart = fNow;
        m_bEnded = 0;
    };
    switch (nCode)
    {
    // Shows a still pose at a[2] thousandths of the animation: 500 with a duration of 4 gives
    // m_fTime = 2.
    case 1:
    {
        if (!CheckAnimation(*this, a[1]))
            break;
        m_nCurrentAnimation = a[1];
        m_anNextAnimations[0] = m_anNextAnimations[1] = m_anNextAnimations[2] = -1;
        SetAnimRate(0.0f);
        m_bEnded = 0;
        const float D = GetAnimDuration(a[1]);
        m_fTime = D * float(a[2]) / 1000.0f;
        // Moves the reference point to the new root position now, without waiting for the next
        // pose. Capture ids are left out because ComputeBase refuses them with an error box.
        if (!(m_nFlags & kVantorFlagAlwaysVisible) && a[1] < kCaptureAnimationBase)
        {
            SMatrix34 M;
            if (ComputeBase(D > 0.0f ? m_fTime / D : 0.0f, a[1], &M, 1))
            {
                m_vReferencePoint = {M.m_af[0][3], M.m_af[1][3], M.m_af[2][3]};
                if (m_nPlacementCell >= 0)
                    UpdateWorldCell(&m_vReferencePoint);
            }
        }
        break;
    }
    // Like code 3 but always from the start, with a[4] thousandths already played. For a[3] = 200
    // and a[4] = 250 the start lies 0.5 back in a length of 2, so the first phase is 0.25 forwards
    // or 0.75 backwards.
    case 2:
    {
        if (!CheckAnimation(*this, a[1]))
            break;
        if (a[3] <= 0)
        {
            HoldAtEnd(a[1], a[2] != 0);
            break;
        }
        const float L = float(a[3]) / 100.0f;
        m_nCurrentAnimation = a[1];
        const float r = GetAnimDuration(a[1]) / L;
        SetAnimRate(a[2] == 0 ? -r : r);
        m_fStart = fNow - (float(a[4]) / 1000.0f) * L;
        m_anNextAnimations[0] = m_anNextAnimations[1] = m_anNextAnimations[2] = -1;
        m_bEnded = 0;
        break;
    }
    case 3:
        PlayOnce();
        break;
    case 4:
        PlayLooped();
        break;
    // At rate 0 the pose comes from m_fTime, which the last running evaluation wrote, so the
    // animation freezes there.
    case 5:
        SetAnimRate(0.0f);
        break;
    // True tells the caller that the message was not carried out. For a looping animation
    // EvaluatePose raises m_bEnded in the frame a lap closes, so the new animation takes over at
    // the seam.
    case kMessageQueuedPlayOnce:
        if (!m_bEnded)
            return true;
        PlayOnce();
        break;
    case kMessageQueuedPlayLooped:
        if (!m_bEnded)
            return true;
        PlayLooped();
        break;
    // Gives the script the duration in hundredths, cut to a whole number: 2.5 becomes 250.
    case 9:
        if (CheckAnimation(*this, a[1]))
            ScriptCall::SetVariable(a[2] & 0xFFFFFF, int32_t(GetAnimDuration(a[1]) * 100.0f));
        break;
    // A placed instance has its world cell brought up to date right after the start; one outside
    // the cells stays outside.
    case 10:
        if (pPath)
        {
            pPath->Start(a[1] != 1, float(a[2]) / 100.0f, fNow);
            if (m_nPlacementCell >= 0)
                UpdateWorldCell(nullptr);
        }
        break;
    case 11:
        if (pPath)
        {
            pPath->StartLooped(a[1] != 1, float(a[2]) / 100.0f, a[3] == 1, fNow);
            if (m_nPlacementCell >= 0)
                UpdateWorldCell(nullptr);
        }
        break;
    case 12:
        if (pPath)
            pPath->Stop(false, fNow);
        break;
    case 13:
        if (pPath)
            pPath->SetOrientation(a[1] == 1, a[2] == 1);
        break;
    case 14:
        // A play length of 0 shows the end of the current animation in that direction at once.
        if (a[2] <= 0)
        {
            if (!CheckAnimation(*this, m_nCurrentAnimation))
                break;
            // Update would otherwise go on with the old ramp and overwrite the rate 0 set by
            // HoldAtEnd.
            m_bRampActive = 0;
            HoldAtEnd(m_nCurrentAnimation, a[1] != 0);
            break;
        }
        RampAnimRate(a[1] == 0, float(a[2]) / 100.0f, float(a[3]) / 100.0f);
        break;
    case 15:
        RampRateToZero(float(a[1]) / 100.0f);
        break;
    case 16:
        ScriptCall::SetVariable(a[1] & 0xFFFFFF, m_nCurrentAnimation);
        break;
    case 17:
        if (pPath)
            pPath->Resume(fNow);
        break;
    // Progress in thousandths of the play length, with the sign of the rate: duration 4, rate 2
    // and 0.5 elapsed give 250. A stopped or empty animation gives 0.
    case 18:
    {
        int32_t nValue = 0;
        const float D = GetAnimDuration(m_nCurrentAnimation);
        if (m_nCurrentAnimation >= 0 && m_fRate != 0.0f && D > 0.0f)
            nValue = int32_t(std::lround(1000.0f * (fNow - m_fStart) / (D / m_fRate)));
        ScriptCall::SetVariable(a[1], nValue);
        break;
    }
    case 21:
    case 23:
    {
        const int32_t nLow = a[1] & 0xFF;
        const int32_t nBase = nCode == 21 ? 0 : 3;
        // Low byte 1, 0 or 2 selects mode 1, 2 or 3 for code 21 and 4, 5 or 6 for code 23. Any
        // other value gives -1, which restarts the sequences in the mode they have.
        const int32_t nMode = nLow == 1 ? nBase + 1 : nLow == 0 ? nBase + 2 : nLow == 2 ? nBase + 3 : -1;
        SetSequences(*this, nMode, fNow, float(a[2]) / 100.0f, true);
        break;
    }
    case 24:
        SetSequences(*this, 0, fNow, 0.0f, false);
        // Replaces the start time that SetSequences has just written.
        for (SMaterialSequence& s : m_aSequences)
            s.m_fStart = 0.0f;
        break;
    // In mode 7 m_fStart carries the argument itself, not a clock time.
    case 25:
        SetSequences(*this, 7, float(a[1]), 0.0f, false);
        break;
    // The cell tests make a repeated message harmless: nothing is filed twice or taken out twice.
    // While out of the cells, UpdateVisual neither poses nor draws the instance.
    case 30:
        if (a[1] != 0)
        {
            if (m_nPlacementCell < 0)
                AddToWorldCell(nullptr);
        }
        else if (m_nPlacementCell >= 0)
            RemoveFromWorldCell();
        break;
    // Replaces animations, custom keys and node tracks in the model itself, so all instances that
    // share this model change with it. Giving an instance its own model's animations does nothing.
    case 35:
    {
        CInstance_Polygonal* pSource = ArgumentInstance(nCode, a[1]);
        if (!pSource || !pSource->m_pModel || !m_pModel || pSource->m_pModel == m_pModel)
            break;
        SLevelModel& M = *m_pModel;
        const SLevelModel& S = *pSource->m_pModel;
        M.m_aAnimations = S.m_aAnimations;
        M.m_aCustomKeys = S.m_aCustomKeys;
        for (SLevelModelNode& n : M.m_aNodes)
        {
            const SLevelModelNode* pFound = nullptr;
            // Nodes are paired by name and the first match wins. Nodes without a name are not
            // paired, even with each other.
            for (const SLevelModelNode& s : S.m_aNodes)
                if (!n.m_sName.empty() && s.m_sName == n.m_sName)
                {
                    pFound = &s;
                    break;
                }
            if (pFound)
                n.TakeTracks(*pFound);
            else
                n.Release();
        }
        break;
    }
    // Flags are added by OR, so this message cannot switch one off again.
    case 60:
        m_nRenderFlags |= uint32_t(a[1]) & kSettableRenderFlags;
        if (m_pModel && !m_pModel->m_aLists[1].empty())
        {
            m_anSecondListState[0] = 1;
            m_anSecondListState[1] = 0;
            m_anSecondListState[2] = 0x3F800000u; // 1.0f
        }
        break;
    // Packs three components into one word: 1, 2, 3 becomes 0x010203. Each argument has to stay
    // within 0 to 255, or it runs into its neighbour's bits.
    case 65:
        m_nInstanceColour = (uint32_t(a[1]) << 16) | (uint32_t(a[2]) << 8) | uint32_t(a[3]);
        break;
    case 70:
    {
        // The list grows to the model's record count but does not shrink; the same values then go
        // to every entry.
        const size_t nParts = m_pModel ? size_t(m_pModel->m_oGeometry.m_nRecordCount) : 0;
        if (m_aPartColours.size() < nParts)
            m_aPartColours.resize(nParts);
        for (SPartColour& c : m_aPartColours)
        {
            for (int k = 0; k < 3; ++k)
                if (a[1 + k] != kUnchangedColour)
                    c.m_abColour[k] = uint8_t(a[1 + k] & 0xFF);
            if (a[4] != kUnchangedColour)
                c.m_fNumber = float(a[4]);
            if (a[5] != kUnchangedColour)
                c.m_nInteger = a[5];
        }
        break;
    }
    case 90:
    {
        const int32_t nKind = a[2];
        if (nKind < 0 || nKind > 4)
        {
            InstanceMessageReport("Message 90 : type de lien %d inconnu (0 a 4)", nKind);
            break;
        }
        // Any world instance: scenery, render instances and lights are shown and hidden like models.
        CVantorInstance* pTarget = g_pVantorWorld ? g_pVantorWorld->GetInstance(uint32_t(a[1])) : nullptr;
        if (!pTarget)
        {
            InstanceMessageReport("Message %d : l'instance 0x%x n'existe pas", nCode, uint32_t(a[1]));
            break;
        }
        // Show and hide links store the target's instance id. The other kinds store its zone, so a
        // target without a zone gets no link.
        if (nKind == e_RoomLinkShowInstance || nKind == e_RoomLinkHideInstance)
            AddRoomLink(GetIndex(), nKind, pTarget->m_nId & 0x0FFFFFFFu);
        else if (pTarget->m_nZone != -1)
            AddRoomLink(GetIndex(), nKind, uint32_t(pTarget->m_nZone) & 0x0FFFFFFFu);
        break;
    }
    case 91:
    case 92:
    case 95:
    {
        CInstance_Polygonal* pOther = ArgumentInstance(nCode, a[1]);
        if (!pOther || !g_pVantorWorld || m_nZone == -1 || pOther->m_nZone == -1)
            break;
        // Code 95 passes the zones in the opposite order: the link runs from the other instance's
        // zone to this one's.
        if (nCode == 91)
            g_pVantorWorld->ClearRoomLink(m_nZone, pOther->m_nZone);
        else if (nCode == 92)
            g_pVantorWorld->SetRoomLink(m_nZone, pOther->m_nZone);
        else
            g_pVantorWorld->SetRoomLinkOneWay(pOther->m_nZone, m_nZone);
        break;
    }
    case 93:
        if (CInstance_Polygonal* pOther = ArgumentInstance(nCode, a[1]))
            m_nSecondZone = pOther->m_nZone;
        break;
    case 94:
        m_bDistanceCulling = a[1] != 0;
        break;
    case 110:
        ScriptCall::CancelBlockDelays(m_nId & kVantorInstanceIndexMask);
        break;
    // Adds a key to the shared model. A full list or an identical key leaves it unchanged, without
    // a report.
    case 111:
    {
        if (!m_pModel || m_pModel->m_aCustomKeys.size() >= size_t(kMaxCustomKeys))
            break;
        SAnimKey k;
        k.m_nAnimation = a[1];
        k.m_fTime = float(a[3]) / 100.0f;
        k.m_anWords[0] = uint32_t(a[2]);
        // These four arguments are stored as the bit patterns of floats: a[4] to a[6] in words 1
        // to 3 and a[8] in word 5. a[2] and a[7] stay integers in words 0 and 4.
        const float afNumbers[4] = {float(a[4]), float(a[5]), float(a[6]), float(a[8])};
        std::memcpy(&k.m_anWords[1], &afNumbers[0], 12);
        k.m_anWords[4] = uint32_t(a[7]);
        std::memcpy(&k.m_anWords[5], &afNumbers[3], 4);
        for (const SAnimKey& e : m_pModel->m_aCustomKeys)
            if (e.m_nAnimation == k.m_nAnimation && e.m_fTime == k.m_fTime &&
                std::memcmp(e.m_anWords, k.m_anWords, 6 * sizeof(uint32_t)) == 0)
                return false;
        m_pModel->m_aCustomKeys.push_back(k);
        break;
    }
    case 115:
        if (a[1] != 0)
            m_nFlags |= kVantorFlagNoCollision;
        else
            m_nFlags &= ~kVantorFlagNoCollision;
        break;
    case 120:
    {
        CInstance_Polygonal* pOther = ArgumentInstance(nCode, a[1]);
        if (!pOther)
            break;
        // The other instance is evaluated first, because its path may move it during this frame's
        // pose; copying earlier would take the previous position.
        pOther->UpdateVisual(kVisualEvaluatePose);
        m_vPosition = pOther->m_vPosition;
        std::memcpy(m_aafRotation, pOther->m_aafRotation, sizeof(m_aafRotation));
        if (m_nPlacementCell >= 0)
            UpdateWorldCell(nullptr);
        break;
    }
    case 121:
        m_nFixedLight = g_pLightSystem ? g_pLightSystem->FindLightIndex(uint32_t(a[1])) : -1;
        break;
    case 122:
        InstanceMessageReport("Received a SET_PHYSICS message, but vantor is compiled without physics support\n");
        break;
    case 123:
        InstanceMessageReport(
            "Received a SEND_PHYSIC_MESSAGE message, but vantor is compiled without physics support\n");
        break;
    // Accepted without effect, so that it does not reach the report for unknown codes.
    case 124:
        break;
    default:
        InstanceMessageReport("Message %d non g\xE9r\xE9 par l'instance 0x%x", nCode, m_nId);
        std::printf("Message %d non g\xE9r\xE9 par l'instance 0x%x\n", nCode, m_nId);
        break;
    }
    return false;
}
