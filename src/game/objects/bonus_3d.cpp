/*
 * Runs the pickups of a level through three states: available, collecting and taken. While
 * available a pickup bobs, spins, may fall to the ground and looks for players in reach; Activate
 * starts the flight to the taker, and OnTaken hands over the contents and hides the pickup.
 * Pickups told to become spares are linked in a list, from which PlaceDrop picks one to show at a
 * drop point, so no pickup is created during play. Hiding, taking and showing go through events
 * owned by the host, which keeps the machines in step. Init must run after the kind is set,
 * because the kind selects the model and scale.
 */
#include "game/objects/bonus_3d.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "game/objects/level_object_factory.h"
#include "game/objects/level_object_services.h"
#include "game/objects/prop_services.h"
#include "game/objects/standing_model.h"
#include "network/network_context.h"
#include "network/object_manager.h"
#include "platform/game_clock.h"
#include "platform/log.h"
#include "render/engine/random.h"
#include "scene/instances/sarvel_instance_game.h"
#include "scene/world/collision.h"
#include "scene/world/vantor_world.h"

namespace
{
// Where a character stands: the game's ground point, else its position (a
// non-finite answer counts as none).
SVector3 GroundPointOf(CInstance_Game& p_rCharacter)
{
    const SBonusServices& s = GetBonusServices();
    if (!s.m_fnGroundPoint)
        return p_rCharacter.m_vPosition;
    const SVector3 v = s.m_fnGroundPoint(p_rCharacter);
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z) ? v : p_rCharacter.m_vPosition;
}

struct SBonusKindRow
{
    const char* m_szModel;
    const char* m_szAnimations;
    float m_fBaseScale;
};
// Indexed by the bonus kind, so the rows must stay in the order of the enum. A null animation path
// means the model has none to load.
const SBonusKindRow kKinds[e_BonusKindCount] = {
    {"ObjetCommun/Objets/Ammo/Compiled/Ammo.cmh", nullptr, 0.7f},
    {"ObjetCommun/Objets/Medic25/Compiled/Medic25.cmh", "ObjetCommun/Objets/Medic25/Compiled/mocapMedic25.big", 1.0f},
    // The medium kit plays the small kit's animations.
    {"ObjetCommun/Objets/Medic50/Compiled/Medic50.cmh", "ObjetCommun/Objets/Medic25/Compiled/mocapMedic25.big", 1.0f},
    {"ObjetCommun/Objets/Medic/Compiled/Medic.cmh", "ObjetCommun/Objets/Medic/Compiled/mocapMedic.big", 1.0f},
    {"ObjetCommun/Objets/GrenadeBonus/Compiled/GrenadeBonus.cmh", nullptr, 1.0f},
};

// Linked through m_pNextSpare. A pickup stays in the list while it is shown at a drop; m_bSpare
// tells whether it is free.
CBonus3D* g_pSpareBonusList = nullptr;
// Every pickup alive, in the order made (the level's pickups).
std::vector<CBonus3D*> g_apPickups;
SBonusServices g_BonusServices;

// Zero while the game objects are paused or before there is a clock, so falls, flights, fades and
// timers stand still.
float TimeStep()
{
    if (g_pGameClock == nullptr || AreGameObjectsPaused())
        return 0.0f;
    return g_pGameClock->m_fTimeStep;
}

float DistanceSq(const SVector3& a, const SVector3& b)
{
    const float x = a.x - b.x, y = a.y - b.y, z = a.z - b.z;
    return x * x + y * y + z * z;
}

// The drop event of the level: a drop asked for on any machine shows there.
class CDropHandler : public IDropHandler
{
  public:
    // Checked before a spare is chosen, since a non-finite point would spread into the pickup's
    // position and world cell.
    void ShowDrop(int32_t p_nKind, const SVector3& p_rPosition) override
    {
        if (p_nKind < 0 || p_nKind >= e_BonusKindCount || !std::isfinite(p_rPosition.x) ||
            !std::isfinite(p_rPosition.y) || !std::isfinite(p_rPosition.z))
            return;
        CBonus3D::PlaceDrop(p_nKind, p_rPosition);
    }
};
CDropHandler g_DropHandler;
} // namespace

SBonusServices& GetBonusServices()
{
    return g_BonusServices;
}

CBonus3D::CBonus3D()
{
    // The events point back to this pickup and belong to the host on every machine, whichever one
    // made the object.
    m_GetEvent.m_pTarget = this;
    m_HideEvent.m_pTarget = this;
    m_DisplayEvent.m_pTarget = this;
    m_GetEvent.SetOwner(Network::kPeerHost);
    m_HideEvent.SetOwner(Network::kPeerHost);
    m_DisplayEvent.SetOwner(Network::kPeerHost);
    g_apPickups.push_back(this);
}

CBonus3D::~CBonus3D()
{
    // The pickups die with their level: the spare list goes with the first.
    g_pSpareBonusList = nullptr;
    g_apPickups.erase(std::remove(g_apPickups.begin(), g_apPickups.end(), this), g_apPickups.end());
}

// Run by the host only; elsewhere it returns 0. Pickups still lying where the level put them, and
// those in flight to a taker, are skipped and not counted in the result.
int32_t CBonus3D::TellStateToPeers()
{
    if (Network::GetLocalPeerId() != Network::kPeerHost)
        return 0;
    int32_t nTold = 0;
    for (CBonus3D* p : g_apPickups)
    {
        if (p->m_nPlacementCell < 0)
        {
            // Taken, or a spare set aside: out of the other world too.
            p->m_HideEvent.Fire(Network::kAllPeers);
            LogPrint("Pickup %x: the other machine is told it is out of the world\n", static_cast<unsigned>(p->m_nId));
        }
        else if (p->m_bShownAtDrop && p->m_nState == e_BonusAvailable)
        {
            // A spare shown at a drop point: shown there on the other machine
            // (the event's point; it is not shown here again).
            p->m_DisplayEvent.Fire(Network::kAllPeers);
            LogPrint("Pickup %x: the other machine is told it lies at a drop point\n", static_cast<unsigned>(p->m_nId));
        }
        else
            continue;
        ++nTold;
    }
    return nTold;
}

// Types and kinds are not a fixed step apart, and 703 is no pickup. For -1, SetKindFromType keeps
// the kind it has, while PlaceDropOfType falls back to ammo.
int32_t CBonus3D::KindOfType(int32_t p_nFactoryType)
{
    switch (p_nFactoryType)
    {
    case 701: return e_BonusAmmo;
    case 702: return e_BonusGrenade;
    case 704: return e_BonusMedicSmall;
    case 705: return e_BonusMedicMedium;
    case 706: return e_BonusMedicLarge;
    default: return -1;
    }
}

void CBonus3D::SetKindFromType(int32_t p_nFactoryType)
{
    const int32_t nKind = KindOfType(p_nFactoryType);
    if (nKind >= 0)
        m_nBonusKind = nKind;
}

void CBonus3D::Init()
{
    Network::DropEvent& rDrop = Network::GetDropEvent();
    // One drop event serves all pickups, so only the first Init finds the index at -1 and
    // registers it.
    if (rDrop.GetIndex() == -1)
    {
        rDrop.Register(Network::kPeerHost);
        rDrop.SetOwner(Network::kPeerHost);
    }
    rDrop.m_pHandler = &g_DropHandler;
    CInstance_Game::Init();
    // The low five bits hold the category: they are cleared first so that no bit of the former one
    // remains, and the higher bits are kept.
    m_nClassCode = static_cast<uint16_t>((m_nClassCode & ~0x1Fu) | e_CategoryPickup);
    m_nFlags |= kGameFlagStayOnRestart;
    // The clamp keeps a kind outside the table from reading past its rows.
    const SBonusKindRow& rRow = kKinds[std::clamp(m_nBonusKind, 0, e_BonusKindCount - 1)];
    m_fBaseScale = rRow.m_fBaseScale;
    // A pickup that already has a model keeps it. The animations are loaded only once the model
    // was created.
    if (g_pSarvelInstanceGameManager != nullptr && GetRenderModel() == nullptr)
    {
        std::string sResolved;
        ResolveCompiledPath(sResolved, rRow.m_szModel);
        if (g_pSarvelInstanceGameManager->CreateForInstance(m_nId, sResolved.c_str(), 1, 1, nullptr) != nullptr &&
            rRow.m_szAnimations != nullptr)
        {
            std::string sAnimations;
            ResolveCompiledPath(sAnimations, rRow.m_szAnimations);
            g_pSarvelInstanceGameManager->LoadAnimFile(m_nId, sAnimations.c_str(), 0);
        }
    }
    m_vBasePosition = m_vPosition;
    ProbeGround(m_vBasePosition, -1);
    // On a face or an instance the base rests 1 above the ground (ground at 120, base at 121);
    // otherwise the level's own height stays.
    if (g_CollisionResult.m_nKind == e_CollisionFace || g_CollisionResult.m_nKind == e_CollisionInstance)
        m_vBasePosition.y = g_CollisionResult.m_fGroundHeight + 1.0f;
    // The spin is worked out from this copy each frame, so it must be taken before the first
    // update turns m_aafRotation.
    std::memcpy(m_aafBaseRotation, m_aafRotation, sizeof(m_aafBaseRotation));
    m_bSpare = m_bFalls = false;
    // Comes last because it applies the base scale set above.
    Restart();
}

void CBonus3D::SetUniformScale(float p_fScale)
{
    m_afScale[0] = m_afScale[1] = m_afScale[2] = p_fScale;
}

// Back to available at full size, with the fall and the marker reset. The spare flag, the falling
// flag and the base position are not touched in this body, so ShowAt sets what it needs after
// calling it.
void CBonus3D::Restart()
{
    CInstance_Game::Restart();
    m_vVelocity = {0, 0, 0};
    m_nState = e_BonusAvailable;
    SetUniformScale(m_fBaseScale);
    m_nFlags |= kGameFlagCollisionsOff;
    m_fMarkerAlpha = 0.0f;
    // The player is tested because a large kit whose animations were not loaded may have none.
    if (m_nBonusKind == e_BonusMedicLarge && m_AnimLayers.GetPlayer() != nullptr)
        m_AnimLayers.PlayOnce(2, 1.0f, 0, -1, 1.0f);
    m_bLanded = false;
    m_fGroundProbeTimer = 0.0f;
    m_bHintGiven = false;
}

bool CBonus3D::OnScriptMessage(const SScriptMessage& p_rMessage)
{
    if (p_rMessage.m_nCode == kBonusMsgMakeSpare)
    {
        MakeSpare();
        return false;
    }
    return CInstance_Game::OnScriptMessage(p_rMessage);
}

// Falling is switched on here, so a pickup later shown at a drop point comes down to the ground,
// while one placed by the level stays at its height. The hide event fires even when the pickup is
// already listed.
void CBonus3D::MakeSpare()
{
    m_bSpare = true;
    m_bFalls = true;
    m_HideEvent.Fire(Network::kAllPeers);
    // Once in the list: a second message would loop it on itself.
    for (CBonus3D* p = g_pSpareBonusList; p != nullptr; p = p->m_pNextSpare)
        if (p == this)
            return;
    m_pNextSpare = g_pSpareBonusList;
    g_pSpareBonusList = this;
}

CBonus3D* CBonus3D::GetFirstSpare()
{
    return g_pSpareBonusList;
}

// Looks first for a free spare of the kind. If all are in use, the one farthest from the new point
// is moved, as it is the least likely to be missed: with two lying 300 and 900 away, the second is
// taken. Returns null when the list has none of that kind.
CBonus3D* CBonus3D::PlaceDrop(int32_t p_nKind, const SVector3& p_rPosition)
{
    CBonus3D* pChosen = nullptr;
    for (CBonus3D* p = g_pSpareBonusList; p != nullptr && pChosen == nullptr; p = p->m_pNextSpare)
        if (p->m_nBonusKind == p_nKind && p->m_bSpare)
            pChosen = p;
    if (pChosen == nullptr)
    {
        // Below any squared distance, so a pickup lying exactly at the point can still be chosen.
        float fFarthest = -1.0f;
        for (CBonus3D* p = g_pSpareBonusList; p != nullptr; p = p->m_pNextSpare)
            if (p->m_nBonusKind == p_nKind)
            {
                const float f = DistanceSq(p->m_vPosition, p_rPosition);
                if (f > fFarthest)
                {
                    fFarthest = f;
                    pChosen = p;
                }
            }
    }
    if (pChosen != nullptr)
        pChosen->m_DisplayEvent.Send(p_rPosition);
    return pChosen;
}

// An unknown type drops ammo: 705 gives the medium kit, 703 gives ammo.
CBonus3D* CBonus3D::PlaceDropOfType(int32_t p_nFactoryType, const SVector3& p_rPosition)
{
    const int32_t nKind = KindOfType(p_nFactoryType);
    return PlaceDrop(nKind < 0 || p_nFactoryType == 701 ? e_BonusAmmo : nKind, p_rPosition);
}

void CBonus3D::RemoveFromWorldCell()
{
    // Spares set aside at the level's start leave without a word.
    if (m_nPlacementCell >= 0 && !(m_nState == e_BonusAvailable && m_bSpare))
        LogPrint("Pickup %x leaves the world\n", static_cast<unsigned>(m_nId));
    CVantorInstance::RemoveFromWorldCell();
}

// Restart has to come first, since it clears the velocity that the last line sets. With the fall
// of 1000 a second squared, a start of 200 upwards makes a hop of about 20 units in 0.2 seconds.
void CBonus3D::ShowAt(const SVector3& p_rPosition)
{
    Restart();
    m_bSpare = false;
    m_bShownAtDrop = true;
    m_vBasePosition = {p_rPosition.x, p_rPosition.y + 10.0f, p_rPosition.z};
    m_vPosition = m_vBasePosition;
    // A pickup moved from another drop is still in the world and only changes cell; a hidden one
    // has to be added again.
    if (m_nPlacementCell >= 0)
        UpdateWorldCell(nullptr);
    else
        AddToWorldCell(nullptr);
    m_vVelocity = {0.0f, 200.0f, 0.0f};
}

bool CBonus3D::CanActivate(CInstance_Game* p_pCharacter, float* p_pDistanceSq, float*, float*)
{
    if (p_pCharacter == nullptr)
        return false;
    // Ammo and grenades are for characters of kind 3 alone; the medical kits are open to every
    // kind.
    if ((m_nBonusKind == e_BonusAmmo || m_nBonusKind == e_BonusGrenade) && p_pCharacter->GetKind() != 3)
        return false;
    const float dx = p_pCharacter->m_vPosition.x - m_vBasePosition.x;
    const float dz = p_pCharacter->m_vPosition.z - m_vBasePosition.z;
    const float q = dx * dx + dz * dz;
    // The reach is a circle on the ground around the base, not around the bobbing position. A
    // character 120 and 150 away on the two axes gives 36900: within 40000 for ammo, but beyond
    // 10000 for the other kinds.
    const float r = m_nBonusKind == e_BonusAmmo ? 200.0f : 100.0f;
    if (q > r * r || std::fabs(p_pCharacter->m_vPosition.y - m_vBasePosition.y) > 200.0f)
        return false;
    // Written only on success, and without the height difference.
    if (p_pDistanceSq != nullptr)
        *p_pDistanceSq = q;
    return true;
}

void CBonus3D::Activate(CInstance_Game* p_pCharacter, int32_t)
{
    // The first activation wins: a second one during the flight changes neither the taker nor the
    // timers.
    if (m_nState != e_BonusAvailable || p_pCharacter == nullptr)
        return;
    m_nState = e_BonusCollecting;
    m_pTaker = p_pCharacter;
    m_fCollectSpeed = m_fCollectTime = m_fSparkTimer = 0.0f;
    m_nFlags |= kGameFlagCollisionsOff;
    m_vBasePosition = m_vPosition;
}

void CBonus3D::GetUsePoint(const SVector3&, SVector3* p_pPoint, SVector3* p_pDirection)
{
    *p_pPoint = m_vBasePosition;
    *p_pDirection = {0.0f, 0.0f, 1.0f};
}

void CBonus3D::GetCharacterPoint(SVector3* p_pPoint, CInstance_Game* p_pCharacter)
{
    *p_pPoint = p_pCharacter != nullptr ? GroundPointOf(*p_pCharacter) : m_vBasePosition;
}

void CBonus3D::OnTaken(int32_t p_nTaker)
{
    // If the id matches no character here, the taker remembered by Activate stays.
    if (CInstance_Game* pTaker = FindControlCharacter(p_nTaker))
        m_pTaker = pTaker;
    if (m_nState == e_BonusTaken)
        return; // the host's answer to a take this machine already finished
    LogPrint("Pickup %x (kind %d): taken by %x\n", static_cast<unsigned>(m_nId), m_nBonusKind,
             static_cast<unsigned>(p_nTaker));
    const SBonusServices& s = g_BonusServices;
    if (m_pTaker != nullptr && s.m_fnGive)
        s.m_fnGive(*m_pTaker, m_nBonusKind);
    // Ammo and grenades are free for the next drop at once. A medical kit stays unmarked until
    // Update finds its place out of view.
    if (m_nBonusKind == e_BonusAmmo)
        m_bSpare = true;
    else if (m_nBonusKind == e_BonusGrenade)
    {
        if (!m_bHintGiven && m_pTaker != nullptr && s.m_fnVoiceComment)
            s.m_fnVoiceComment(*m_pTaker, 11);
        m_bSpare = true;
    }
    m_HideEvent.Fire(Network::kAllPeers);
    // This state is what makes the test at the top work, so one take gives its contents once.
    m_nState = e_BonusTaken;
}

void CBonus3D::Update()
{
    CInstance_Game::Update();
    const float dt = TimeStep();
    switch (m_nState)
    {
    case e_BonusAvailable: UpdateAvailable(dt); break;
    case e_BonusCollecting: UpdateCollecting(dt); break;
    case e_BonusTaken:
        if (!m_bSpare)
        {
            const SBonusServices& s = g_BonusServices;
            // Without a view service the place counts as unseen, and the kit becomes a spare on
            // the next update.
            if (!(s.m_fnSphereInView && s.m_fnSphereInView(m_vPosition, 200.0f)))
            {
                m_bSpare = true;
                m_HideEvent.Fire(Network::kAllPeers);
            }
        }
        break;
    default: break;
    }
}

void CBonus3D::UpdateAvailable(float dt)
{
    if (m_bFalls)
    {
        // The fall speeds up by 1000 a second and is capped at 1000 downwards.
        m_vVelocity.y = std::max(m_vVelocity.y - 1000.0f * dt, -1000.0f);
        // Taken before the move and 10 higher, so the probe starts above the ground even if this
        // step carries the base through it.
        const SVector3 vProbe = {m_vBasePosition.x, m_vBasePosition.y + 10.0f, m_vBasePosition.z};
        m_vBasePosition = {m_vBasePosition.x + m_vVelocity.x * dt, m_vBasePosition.y + m_vVelocity.y * dt,
                           m_vBasePosition.z + m_vVelocity.z * dt};
        if (!m_bLanded)
        {
            m_fGroundProbeTimer -= dt;
            if (m_fGroundProbeTimer <= 0.0f)
            {
                // The first probe comes on the first update, as Restart leaves the timer at 0.
                // Later ones wait 0.8 seconds plus a random part, which spreads the cost when
                // several pickups fall together.
                m_fGroundProbeTimer += 0.8f + 0.40000004f * RandomUnit();
                ProbeGround(vProbe, -1);
                if (g_CollisionResult.m_nKind != e_CollisionNone && g_CollisionResult.m_nKind != e_CollisionLeftWorld)
                    m_fGroundHeight = g_CollisionResult.m_fGroundHeight;
                // Any ground found gives a height, but only a level face ends the probing; above
                // an instance it goes on, as that ground may move or go.
                if (g_CollisionResult.m_nKind == e_CollisionFace)
                {
                    // Means that the final ground is known, not that it is touched: the pickup may
                    // still be in the air and falls on until it meets this height.
                    m_bLanded = true;
                    m_fLandingHeight = m_fGroundHeight;
                }
            }
            // Checked on every update against the last height found, so the pickup stops on time
            // between two probes.
            if (m_fGroundHeight > m_vBasePosition.y)
            {
                m_vVelocity = {0, 0, 0};
                m_vBasePosition.y = m_fGroundHeight + 0.1f;
            }
        }
        else if (m_fLandingHeight > m_vBasePosition.y)
            m_vBasePosition.y = m_fLandingHeight + 0.1f;
    }

    // Bob (0 to 60 above the base, once a second) and spin (3 radians a second).
    const float t = g_pGameClock != nullptr ? g_pGameClock->m_fGameTime : 0.0f;
    m_vPosition = {m_vBasePosition.x, m_vBasePosition.y + 30.0f * (std::sin(6.28f * t) + 1.0f), m_vBasePosition.z};
    if (m_nPlacementCell >= 0)
        UpdateWorldCell(nullptr);
    const float c = std::cos(3.0f * t), s = std::sin(3.0f * t);
    // Turns each base row about the vertical axis: x and z are mixed and y is copied. At a quarter
    // turn the new x is the old z, and the new z is minus the old x. Starting from the base rows
    // keeps rounding errors from adding up.
    for (int k = 0; k < 3; ++k)
    {
        const float x = m_aafBaseRotation[k][0], z = m_aafBaseRotation[k][2];
        m_aafRotation[k][0] = c * x + s * z;
        m_aafRotation[k][1] = m_aafBaseRotation[k][1];
        m_aafRotation[k][2] = -s * x + c * z;
    }

    // The player characters within reach.
    if (m_nPlacementCell < 0)
        return;
    const SBonusServices& rServices = g_BonusServices;
    const bool bHint = m_nBonusKind == e_BonusGrenade && !m_bHintGiven;
    CInstance_Game* pKind2 = nullptr;
    float fKind2 = 999990.875f;
    // Both distances start far away, so a missing kind 3 character counts as out of reach and a
    // missing kind 2 one as not near.
    float fKind3 = 9000000.0f;
    const SPlayerList& rPlayers = GetPlayerList();
    for (int32_t i = 0; i < rPlayers.m_nCount; ++i)
    {
        CInstance_Game* pCharacter = rPlayers.m_apPlayers[i];
        if (pCharacter == nullptr)
            continue;
        // Measured before the reach test below, which would turn away the kind 2 character the
        // hint is for.
        if (bHint && (pCharacter->GetKind() == 2 || pCharacter->GetKind() == 3))
        {
            const float f = std::sqrt(DistanceSq(pCharacter->m_vPosition, m_vBasePosition));
            if (pCharacter->GetKind() == 2)
            {
                pKind2 = pCharacter;
                fKind2 = f;
            }
            else
                fKind3 = f;
        }
        float q = 0.0f;
        if (!CanActivate(pCharacter, &q, nullptr, nullptr))
            continue;
        if (m_nBonusKind == e_BonusAmmo)
        {
            // Walking into it asks for it as an activation does: the host (or
            // an offline game) starts the flight at once, a client asks the
            // host, whose answer starts it on both machines.
            TakeControl(pCharacter, kBonusUseCode);
            // One request is enough: with several players in reach, the first in the list gets the
            // ammo.
            break;
        }
        // The other kinds are not taken by touch; they are only offered to the character, with the
        // squared distance on the ground.
        if (rServices.m_fnAddController)
            rServices.m_fnAddController(*pCharacter, *this, q);
    }
    // The grenade hint: the one who cannot take it is near and the one who
    // can is not.
    if (bHint && pKind2 != nullptr && fKind2 < 200.0f && fKind3 > 200.0f &&
        !(rServices.m_fnDialogPlaying && rServices.m_fnDialogPlaying()))
    {
        // Set once per restart; it also keeps OnTaken from making its own comment.
        m_bHintGiven = true;
        if (rServices.m_fnVoiceComment)
            rServices.m_fnVoiceComment(*pKind2, 48);
    }
}

void CBonus3D::UpdateVisual(uint32_t p_nFlags)
{
    // The pickup's model (a mesh file, z up) stands on its spinning rows.
    UpdateStandingModel(*this, p_nFlags);
    // The fade advances only in the submit pass, so other visual passes do not speed it up.
    if ((p_nFlags & kVisualSubmit) != 0)
        UpdateMarker(TimeStep());
}

// The marker shows when some player is within 4000 and none is within 400. With one at 1000 and
// another at 300 it fades out, as the nearer one needs no pointer. Nothing is drawn during the
// first second of script time.
void CBonus3D::UpdateMarker(float dt)
{
    const SBonusServices& s = g_BonusServices;
    if (m_nState != e_BonusAvailable || !s.m_fnScriptTime || !(s.m_fnScriptTime() > 1.0f))
        return;
    bool bNear = false;
    bool bTooNear = false;
    const SPlayerList& rPlayers = GetPlayerList();
    for (int32_t i = 0; i < rPlayers.m_nCount; ++i)
        if (const CInstance_Game* p = rPlayers.m_apPlayers[i])
        {
            const float q = DistanceSq(p->m_vPosition, m_vPosition);
            bNear = bNear || q < 4000.0f * 4000.0f;
            bTooNear = bTooNear || q < 400.0f * 400.0f;
        }
    // Six a second in either direction: a full fade takes about 0.17 seconds.
    if (bNear && !bTooNear)
        m_fMarkerAlpha = std::min(1.0f, m_fMarkerAlpha + 6.0f * dt);
    else
        m_fMarkerAlpha = std::max(0.0f, m_fMarkerAlpha - 6.0f * dt);
    if (m_fMarkerAlpha > 0.0f && s.m_fnDrawMarker)
        s.m_fnDrawMarker(m_vPosition, m_fMarkerAlpha);
}

// Shrinks the pickup while it speeds up towards the taker. The size falls by 3 a second (0.7 of it
// is left after 0.1 seconds) and reaches zero after a third of a second, when the pickup has
// covered some 110 units. A near taker is thus reached, and for a far one the shrinking ends the
// flight.
void CBonus3D::UpdateCollecting(float dt)
{
    m_fCollectTime += dt;
    const float fShrink = std::max(0.0f, 1.0f - 3.0f * m_fCollectTime);
    SetUniformScale(fShrink * m_fBaseScale);
    m_fCollectSpeed += 2000.0f * dt;
    // Without a taker there is nothing to fly to, so the flight ends at once.
    bool bArrived = m_pTaker == nullptr;
    SVector3 vDirection = {0, 0, 0};
    if (m_pTaker != nullptr)
    {
        const SVector3 vGround = GroundPointOf(*m_pTaker);
        // The aim is 160 above the ground point, worked out anew each update so that the flight
        // follows a moving taker.
        const SVector3 vTarget = {vGround.x, vGround.y + 160.0f, vGround.z};
        const SVector3 d = {vTarget.x - m_vPosition.x, vTarget.y - m_vPosition.y, vTarget.z - m_vPosition.z};
        const float fDistance = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
        const float fStep = m_fCollectSpeed * dt;
        // A step longer than the way left counts as arrival, which keeps the pickup from
        // overshooting and swinging back.
        if (fStep > fDistance)
            bArrived = true;
        else if (fDistance > 0.0f)
        {
            vDirection = {d.x / fDistance, d.y / fDistance, d.z / fDistance};
            m_vPosition = {m_vPosition.x + vDirection.x * fStep, m_vPosition.y + vDirection.y * fStep,
                           m_vPosition.z + vDirection.z * fStep};
            if (m_nPlacementCell >= 0)
                UpdateWorldCell(nullptr);
        }
    }
    // The state is not changed here: the pickup stays in collecting, at the size it has, until
    // OnTaken marks it taken.
    if (m_fCollectTime > 4.0f || fShrink <= 0.0f || bArrived)
    {
        // The host decides; a client waits in this state for its answer.
        if (m_GetEvent.IsLocallyOwned())
            m_GetEvent.Send(ControlIdOf(m_pTaker));
        return;
    }
    m_fSparkTimer -= dt;
    if (m_fSparkTimer <= 0.0f)
    {
        if (g_BonusServices.m_fnSpark)
            g_BonusServices.m_fnSpark(m_vPosition, vDirection);
        // About 15 sparks a second. Adding to the timer rather than setting it carries the
        // remainder over, so the rate does not depend on the frame time.
        m_fSparkTimer += 0.06666667f;
    }
}

void RegisterPickups()
{
    // The builder sets the kind right after construction, ahead of Init, which reads it.
    for (int32_t nType : {701, 702, 704, 705, 706})
        RegisterLevelObjectBuilder(nType, nType,
                                   [](int32_t p_nType) -> CInstance_Polygonal*
                                   {
                                       auto* p = new CBonus3D();
                                       p->SetKindFromType(p_nType);
                                       return p;
                                   });
    // Lets prop code ask for a drop by type without knowing this class; the chosen pickup is not
    // handed back.
    GetPropServices().m_fnPlaceDropOfType = [](int32_t p_nType, const SVector3& p_rAt)
    { CBonus3D::PlaceDropOfType(p_nType, p_rAt); };
}
