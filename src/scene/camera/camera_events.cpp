/*
 * Turns a numbered script message into changes on one player's cameras. The message passes a fixed
 * series of checks (known code, argument count, player number) before a switch fills the parameter
 * block of a camera motion, starts a blend or changes the camera mode. Events below 540 that set a
 * motion mostly write to the blend camera, while the cinematic and hand events write to the Target
 * camera. Parameters must be in place before the motion is primed, because priming runs it at
 * once. Refusals add to one counter shared by all players.
 */
#include "scene/camera/camera_events.h"

#include <algorithm>
#include <bitset>
#include <cmath>
#include <cstdlib>

#include "platform/log.h"
#include "scene/camera/camera_math.h"
#include "scene/camera/cameras.h"
#include "scene/model/instance_polygonal.h"
#include "scene/objects/polyline.h"
#include "platform/script_message.h"
#include "scene/world/vantor_instance.h"
#include "scene/world/vantor_world.h"

namespace
{
int32_t g_nRefused = 0;
// One bit for each code from 0 to 999, so a script that repeats an unknown event every frame logs
// it once.
std::bitset<1000> g_abUnknownReported;

struct SEventShape
{
    int32_t m_nCode;
    int32_t m_nArgs; // the player included
};
// Smallest argument count for each code. For example 522 needs 4: player, followed instance, rail
// instance and speed. A new event needs a row here as well as a case in the switch, since a code
// without a row is turned away before the switch.
constexpr SEventShape kEventShapes[] = {
    {500, 2}, {501, 2}, {502, 3}, {503, 3}, {504, 3}, {505, 3}, {506, 3}, {520, 2}, {521, 2},
    {522, 4}, {523, 5}, {524, 3}, {525, 2}, {526, 2}, {527, 3}, {528, 2}, {530, 6}, {531, 2},
    {540, 4}, {541, 1}, {542, 1}, {550, 2}, {560, 5}, {563, 2}, {564, 1}};

// Returns -1 for a code that is not in the table, which the handler takes as unknown.
int32_t ArgumentsOf(int32_t p_nCode)
{
    for (const SEventShape& r : kEventShapes)
        if (r.m_nCode == p_nCode)
            return r.m_nArgs;
    return -1;
}

void Refuse(int32_t p_nCode, const char* p_szWhy, int32_t p_nValue)
{
    ++g_nRefused;
    LogPrint("Camera event %d refused: %s (%d)\n", p_nCode, p_szWhy, p_nValue);
}

// The low bits of an id are the slot index, which is checked against the instance count before the
// whole id goes to the world's lookup. Negative ids and a world that does not exist yet give null,
// so each caller must test the result.
CVantorInstance* FindInstance(int32_t p_nId)
{
    if (p_nId < 0 || g_pVantorWorld == nullptr)
        return nullptr;
    const uint32_t nIndex = uint32_t(p_nId) & kVantorInstanceIndexMask;
    if (int32_t(nIndex) >= g_pVantorWorld->m_nInstanceCount)
        return nullptr;
    return g_pVantorWorld->GetInstance(uint32_t(p_nId));
}

// Callers mostly keep this pointer rather than a copy, so a motion that reads it on each update
// sees where the instance is at that moment.
SVector3* PositionOf(CVantorInstance* p_pInstance)
{
    SVector3* p = nullptr;
    p_pInstance->GetPositionPtr(&p);
    return p;
}

// Null when the instance is not polygonal, has no polyline or has an empty one, so a non-null
// result has at least one point.
const SPolyline* PolylineOf(CVantorInstance* p_pInstance)
{
    auto* p = dynamic_cast<CInstance_Polygonal*>(p_pInstance);
    if (p == nullptr || p->GetPolylineMover() == nullptr || p->GetPolylineMover()->GetCount() < 1)
        return nullptr;
    return p->GetPolylineMover();
}

// A blend kind and value as scripts give them (durations in hundredths).
bool CheckedBlend(int32_t p_nCode, int32_t p_nKind, int32_t p_nValue, float* p_pValue)
{
    // Kind 0 means a speed, kept as given, and must be above 0. Kinds 1 to 4 mean a duration,
    // where 0 is allowed: kind 2 with 250 gives 2.5, and kind 2 with 0 gives 0. The output is
    // written only on success.
    if (p_nKind < 0 || p_nKind > 4)
    {
        Refuse(p_nCode, "unknown blend kind", p_nKind);
        return false;
    }
    if (p_nValue < 0 || (p_nKind == 0 && p_nValue == 0))
    {
        Refuse(p_nCode, p_nKind == 0 ? "speed not above 0" : "negative duration", p_nValue);
        return false;
    }
    *p_pValue = p_nKind == 0 ? float(p_nValue) : float(p_nValue) / 100.0f;
    return true;
}

// Sets a motion on a camera and runs it once so its output is valid at once.
void SetMotion(CVantorCamera& p_rCamera, int32_t p_nType)
{
    // The type goes first because Prime runs whichever motion is selected. The caller must have
    // filled that motion's parameters by now.
    p_rCamera.m_Motion.SetType(p_nType);
    p_rCamera.m_Motion.Prime();
}
} // namespace

int32_t GetRefusedCameraEventCount() { return g_nRefused; }

// Each check protects the reads after it: the argument count is tested against the table before
// any argument is read, and the player is tested before it is used to fetch cameras.
bool HandleCameraEvent(const SScriptMessage& p_rMessage)
{
    const int32_t nCode = p_rMessage.m_nCode;
    const int32_t nNeeded = ArgumentsOf(nCode);
    if (nNeeded < 0)
    {
        // Every unknown event is counted, but only the first of each code is logged. The range
        // test keeps the index inside the bitset, so codes outside 0-999 are counted without a log
        // line.
        ++g_nRefused;
        if (nCode >= 0 && nCode < 1000 && !g_abUnknownReported[size_t(nCode)])
        {
            g_abUnknownReported[size_t(nCode)] = true;
            LogPrint("Camera event %d unknown, ignored\n", nCode);
        }
        return false;
    }
    if (p_rMessage.m_nArgc < nNeeded || p_rMessage.m_nArgc > 10)
    {
        Refuse(nCode, "too few arguments", p_rMessage.m_nArgc);
        return false;
    }
    const int32_t* a = p_rMessage.m_anArgs;
    int32_t nPlayer = a[0];
    // The late events take player 0 for a number above 3; the others refuse
    // a player outside 0-3.
    if (nCode >= 540 && nPlayer > 3)
        nPlayer = 0;
    if (nPlayer < 0 || nPlayer >= kCameraPlayerCount)
    {
        Refuse(nCode, "player outside 0-3", nPlayer);
        return false;
    }
    SCameraSet& rSet = *GetCameraSet(nPlayer);
    CVantorCamera& rCurrent = *GetBlendCamera(nPlayer);
    CVantorCamera& rActive = *GetActiveCamera(nPlayer);
    // These are the blend camera's parameters. The cases that drive the Target camera must go
    // through rSet.m_Target instead.
    SCameraMotionParams& P = rCurrent.m_Motion.m_Params;
    float fValue = 0.0f;

    switch (nCode)
    {
    case e_CameraEventMode:
        // Instance mode is not accepted here; event 550 sets it together with the instance it
        // needs.
        if (a[1] == e_CameraModeFree || a[1] == e_CameraModeTarget)
            rSet.m_nMode = a[1];
        break;
    case e_CameraEventFov:
        SetActiveCameraFov(nPlayer, float(a[1]));
        break;
    case e_CameraEventFollowInstance:
    {
        CVantorInstance* pInstance = FindInstance(a[1]);
        if (pInstance == nullptr)
        {
            Refuse(nCode, "no such instance", a[1]);
            break;
        }
        rSet.m_Target.m_pFollowed = PositionOf(pInstance);
        // The script gives only a height, so the camera aims straight above or below the
        // instance's position.
        rSet.m_Target.m_vOffset = {0, float(a[2]), 0};
        break;
    }
    case e_CameraEventBlend:
        if (CheckedBlend(nCode, a[1], a[2], &fValue))
            StartCameraBlend(nPlayer, fValue, a[1]);
        break;
    case e_CameraEventTargetBlend:
        if (CheckedBlend(nCode, a[1], a[2], &fValue))
            StartTargetCameraBlend(nPlayer, fValue, a[1]);
        break;
    case e_CameraEventFraming:
        // A framed size of 0 or less would give no angle or a mirrored one.
        if (a[1] != 0 && a[2] <= 0)
        {
            Refuse(nCode, "framed size not above 0", a[2]);
            break;
        }
        // Turning framing off skips the size check and keeps the last size.
        rSet.m_Target.m_bFraming = a[1] != 0 ? 1 : 0;
        if (a[1] != 0)
            rSet.m_Target.m_fFramedSize = float(a[2]);
        break;
    case e_CameraEventFovBlend:
        if (CheckedBlend(nCode, a[1], a[2], &fValue))
            StartFovBlend(nPlayer, fValue, a[1]);
        break;
    case e_CameraEventDebug:
    case e_CameraEventFixe:
    {
        CVantorInstance* pInstance = FindInstance(a[1]);
        if (pInstance == nullptr)
        {
            Refuse(nCode, "no such instance", a[1]);
            break;
        }
        if (nCode == e_CameraEventDebug)
        {
            // The position is copied, so the flight starts at the instance and then leaves it. The
            // rotation is kept as a pointer, so the flight axes turn with the camera.
            P.m_vDebugPosition = *PositionOf(pInstance);
            P.m_pDebugRotation = rCurrent.m_afRotation;
            SetMotion(rCurrent, e_CameraMotionDebug);
        }
        else
        {
            P.m_pFixePosition = PositionOf(pInstance);
            SetMotion(rCurrent, e_CameraMotionFixe);
        }
        break;
    }
    case e_CameraEventRail:
    case e_CameraEventRailPlane:
    case e_CameraEventRailPlaneTimed:
    {
        // The code is tested first because a[5] is guaranteed only for 530; event 523 may come
        // with five arguments.
        if (nCode == e_CameraEventRailPlaneTimed && a[5] < 0)
        {
            Refuse(nCode, "negative duration", a[5]);
            break;
        }
        CVantorInstance* pFollowed = FindInstance(a[1]);
        CVantorInstance* pRail = FindInstance(a[2]);
        if (pFollowed == nullptr || pRail == nullptr)
        {
            Refuse(nCode, "no such instance", pFollowed == nullptr ? a[1] : a[2]);
            break;
        }
        const SPolyline* pLine = PolylineOf(pRail);
        if (pLine == nullptr)
            break;
        if (nCode == e_CameraEventRail)
        {
            if (a[3] <= 0)
            {
                Refuse(nCode, "speed not above 0", a[3]);
                break;
            }
            P.m_pRail = pLine;
            P.m_pRailFollowed = PositionOf(pFollowed);
            P.m_fRailSpeed = float(a[3]);
            // State 0 makes the priming run place the camera on the rail point nearest the
            // followed instance, instead of travelling there from an older rail.
            P.m_nRailState = 0;
            // Each new rail starts with the coarse search, so event 531 has to come after 522 to
            // have an effect.
            P.m_bRailPrecise = 0;
            SetMotion(rCurrent, e_CameraMotionRail);
            break;
        }
        P.m_pPlaneRail = pLine;
        P.m_pPlaneFollowed = PositionOf(pFollowed);
        P.m_fPlanePull = float(a[3]);
        P.m_fPlaneBackOff = float(a[4]);
        P.m_nPlaneState = 0;
        // Event 523 has no duration argument and uses 0.5. Event 530 passes its own value
        // undivided, unlike the blend events with their hundredths.
        P.m_fPlaneTransition = nCode == e_CameraEventRailPlane ? 0.5f : float(a[5]);
        SetMotion(rCurrent, e_CameraMotionRailPlane);
        break;
    }
    case e_CameraEventCinematic:
    {
        // The cast of a null pointer gives null, so one test covers both a missing instance and
        // one that is not polygonal.
        auto* pInstance = dynamic_cast<CInstance_Polygonal*>(FindInstance(a[1]));
        if (pInstance == nullptr)
        {
            Refuse(nCode, "no such instance", a[1]);
            break;
        }
        // Tested before anything is written, so an animation the instance lacks leaves the mode
        // and the Target camera as they were.
        if (!pInstance->HasAnimation(a[2]))
            break;
        rSet.m_nMode = e_CameraModeTarget;
        SCameraMotionParams& T = rSet.m_Target.m_Motion.m_Params;
        T.m_pCinematicInstance = pInstance;
        T.m_nCinematicAnimation = a[2];
        T.m_fCinematicLength = pInstance->GetAnimDuration(a[2]);
        // The camera follows a point inside its own motion's parameters. The cinematic motion
        // rewrites that point as it plays, which makes the camera look where the filmed track
        // says.
        rSet.m_Target.m_pFollowed = &T.m_vCinematicLookAt;
        rSet.m_Target.m_vOffset.Zero();
        SetMotion(rSet.m_Target, e_CameraMotionCinematic);
        break;
    }
    case e_CameraEventHandCamera:
    {
        CVantorInstance* pInstance = FindInstance(a[1]);
        if (pInstance == nullptr)
        {
            Refuse(nCode, "no such instance", a[1]);
            break;
        }
        SVector3 vAxis = {1, 0, 0};
        // The first row of the rotation, with its height dropped, is the axis to stand behind.
        // Other instances keep the world x axis.
        if (auto* pPolygonal = dynamic_cast<CInstance_Polygonal*>(pInstance))
            vAxis = {pPolygonal->m_aafRotation[0][0], 0.0f, pPolygonal->m_aafRotation[0][2]};
        const SVector3 vPosition = *PositionOf(pInstance);
        // 200 back along the axis and 150 up: an instance at (1000, 0, 500) with axis (1, 0, 0)
        // gives a start of (800, 150, 500).
        const SVector3 vStart = {vPosition.x - 200.0f * vAxis.x, vPosition.y + 150.0f, vPosition.z - 200.0f * vAxis.z};
        // The hand motion drives the Target camera (its update shows that camera), whatever the mode now.
        CVantorCameraMotionManager& rHand = rSet.m_Target.m_Motion;
        rHand.m_Params.m_Hand.m_pInstance = pInstance;
        rHand.m_Params.m_Hand.m_nPlayer = nPlayer;
        rHand.SetType(e_CameraMotionHandCamera);
        rHand.m_HandCamera.Start(rHand, vStart);
        break;
    }
    case e_CameraEventCircle:
    {
        CVantorInstance* pInstance = FindInstance(a[1]);
        if (pInstance == nullptr)
        {
            ++g_nRefused;
            ErrorBoxAndLog("SET_CAMERA_MOTION_CIRCLE : IdInstance non valide !!!");
            break;
        }
        // A fresh block drops what an earlier circle left, so the radius goal is 300 again and
        // wall avoidance is on. It must come before the centre is set, or the centre would be
        // lost.
        P.m_Circle = SCircleCameraParams();
        P.m_Circle.m_pCentre = PositionOf(pInstance);
        // Start takes its heading from the camera's present position, so it runs before the motion
        // is primed.
        rCurrent.m_Motion.m_Circle.Start(*P.m_Circle.m_pCentre, rCurrent.m_vPosition);
        SetMotion(rCurrent, e_CameraMotionCircle);
        break;
    }
    case e_CameraEventRace:
    {
        CVantorInstance* pRace = FindInstance(a[1]);
        CVantorInstance* pPath = FindInstance(a[2]);
        const SPolyline* pRaceLine = pRace != nullptr ? PolylineOf(pRace) : nullptr;
        const SPolyline* pPathLine = pPath != nullptr ? PolylineOf(pPath) : nullptr;
        if (pRaceLine == nullptr)
        {
            ++g_nRefused;
            ErrorBoxAndLog("SET_CAMERA_MOTION_RACE : L'instance RacePath n'a pas de polyline");
            break;
        }
        if (pPathLine == nullptr)
        {
            ++g_nRefused;
            ErrorBoxAndLog("SET_CAMERA_MOTION_RACE : L'instance CameraPath n'a pas de polyline");
            break;
        }
        P.m_pRacePath = pRaceLine;
        P.m_pRaceCameraPath = pPathLine;
        P.m_nRacePlayer = nPlayer;
        SetMotion(rCurrent, e_CameraMotionRace);
        break;
    }
    case e_CameraEvent2DCamera:
    {
        auto* pInstance = FindInstance(a[1]);
        if (pInstance == nullptr)
        {
            ++g_nRefused;
            ErrorBoxAndLog("SET_CAMERA_MOTION_2DCAMERA : IdInstance non valide !!!");
            break;
        }
        SVector3 vAxis = {0, 1, 0};
        if (auto* pPolygonal = dynamic_cast<CInstance_Polygonal*>(pInstance))
            vAxis = {pPolygonal->m_aafRotation[1][0], pPolygonal->m_aafRotation[1][1], pPolygonal->m_aafRotation[1][2]};
        P.m_2D.m_pFollowed = PositionOf(pInstance);
        rCurrent.m_Motion.m_2DCamera.Start(rCurrent.m_Motion, vAxis);
        SetMotion(rCurrent, e_CameraMotion2DCamera);
        break;
    }
    case e_CameraEventRailPrecise:
        P.m_bRailPrecise = a[1] != 0 ? 1 : 0;
        break;
    case e_CameraEventHandDistances:
        // Widened to 64 bits because the absolute value of the smallest 32-bit integer does not
        // fit in 32 bits.
        if (std::abs(int64_t(a[1])) > kCameraScriptDistanceLimit || std::abs(int64_t(a[2])) > kCameraScriptDistanceLimit ||
            std::abs(int64_t(a[3])) > kCameraScriptDistanceLimit)
        {
            Refuse(nCode, "distance beyond the camera's reach", std::max({a[1], a[2], a[3]}));
            break;
        }
        rActive.m_Motion.m_HandCamera.SetDistances(float(a[1]), float(a[2]), float(a[3]));
        break;
    case e_CameraEventHandSave:
        rActive.m_Motion.m_HandCamera.SaveDistances();
        break;
    case e_CameraEventHandRestore:
        rActive.m_Motion.m_HandCamera.RestoreDistances();
        break;
    case e_CameraEventInstanceCamera:
    {
        CVantorInstance* pInstance = FindInstance(a[1]);
        if (pInstance == nullptr)
        {
            Refuse(nCode, "no such instance", a[1]);
            break;
        }
        rSet.m_nMode = e_CameraModeInstance;
        rSet.m_Instance.m_pInstance = pInstance;
        break;
    }
    case e_CameraEvent2DParameter:
        if (std::abs(int64_t(a[2])) > kCameraScriptDistanceLimit)
        {
            Refuse(nCode, "value beyond the camera's reach", a[2]);
            break;
        }
        // The coefficient is exempt from the time check. For the other parameters kind 0 needs a
        // speed above 0, and other kinds accept a duration of 0.
        if (a[1] != CVantorCameraMotion_2DCamera::e_Coefficient && (a[3] == 0 ? a[4] <= 0 : a[4] < 0))
        {
            Refuse(nCode, a[3] == 0 ? "speed not above 0" : "negative duration", a[4]);
            break;
        }
        if (!rActive.m_Motion.m_2DCamera.ChangeParameter(a[1], float(a[2]), a[3], float(a[4])))
            Refuse(nCode, "unknown 2D parameter", a[1]);
        break;
    case e_CameraEvent2DLock:
        rActive.m_Motion.m_2DCamera.Lock(a[1]);
        break;
    case e_CameraEvent2DUnlock:
        rActive.m_Motion.m_2DCamera.Unlock();
        // Blends from the locked view to the free one with a duration of 1.0, which a script would
        // write as 100.
        StartCameraBlend(nPlayer, 1.0f, 3);
        break;
    default:
        break;
    }
    return false;
}
