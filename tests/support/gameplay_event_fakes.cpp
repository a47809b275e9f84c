/*
 * Holds the fakes' geometry, message log and context setup. The sphere and wall tests work on a
 * segment and give the hit as a fraction of its length, so callers can compare them. Sent messages
 * are stored as packed bytes for later checks, and the host and client pair sets up and removes
 * its events inside each machine's own context.
 */
#include "support/gameplay_event_fakes.h"

#include <cmath>
#include <cstring>

float SFakeBulletCharacter::RayTestHitShapes(const SVector3& p_rFrom, const SVector3& p_rTo)
{
    // A sphere of the ray radius around the position.
    const SVector3 d{p_rTo.x - p_rFrom.x, p_rTo.y - p_rFrom.y, p_rTo.z - p_rFrom.z};
    const SVector3 f{p_rFrom.x - m_vPosition.x, p_rFrom.y - m_vPosition.y, p_rFrom.z - m_vPosition.z};
    const float a = d.x * d.x + d.y * d.y + d.z * d.z;
    if (a <= 0.0f) return 0.0f;
    const float b = 2.0f * (f.x * d.x + f.y * d.y + f.z * d.z);
    const float c = f.x * f.x + f.y * f.y + f.z * f.z - m_fRadius * m_fRadius;
    const float disc = b * b - 4.0f * a * c;
    if (disc < 0.0f) return 0.0f;
    // Takes the smaller root, where the segment enters the sphere. From x = -100 to 100 past a
    // radius of 30 at the origin, a = 40000, b = -40000 and c = 9100, so t = 0.35, which is x =
    // -30.
    const float t = (-b - std::sqrt(disc)) / (2.0f * a);
    // 0 means a miss, so an entry exactly at the start is returned as 1e-6. A start inside the
    // sphere gives a negative root and counts as a miss.
    return t >= 0.0f && t <= 1.0f ? (t > 0.0f ? t : 1e-6f) : 0.0f;
}

int32_t CFakeBulletWorld::AddItem(int32_t p_nType, float p_fDamage, float p_fSpread, bool p_bPiercing)
{
    auto pItem = std::make_unique<SObjectDescriptor>();
    pItem->m_nType = p_nType;
    pItem->m_fDamage = p_fDamage;
    pItem->m_fDispersionAngle = p_fSpread;
    pItem->m_bPiercingAmmo = p_bPiercing;
    m_aItems.push_back(std::move(pItem));
    return static_cast<int32_t>(m_aItems.size()) - 1;
}

SBulletCollision CFakeBulletWorld::CollideSegment(const SVector3& p_rFrom, const SVector3& p_rTo)
{
    SBulletCollision Hit;
    if (m_fWallX == 0.0f) return Hit;
    const float a = p_rFrom.x - m_fWallX;
    const float b = p_rTo.x - m_fWallX;
    // The ends must lie on different sides of the wall. With a = -10 and b = 30 the fraction is
    // -10 / -40 = 0.25.
    if ((a < 0.0f) == (b < 0.0f) || a == b) return Hit;
    Hit.m_bHit = true;
    Hit.m_fFraction = a / (a - b);
    Hit.m_nInstance = m_nWallInstance;
    Hit.m_nKind = m_nWallKind;
    Hit.m_nCategory = m_nWallCategory;
    return Hit;
}

void CFakeBulletWorld::SendMessage(int32_t p_nId, uint16_t p_nType, const CNetworkEventData* p_pPayload)
{
    SSentMessage Sent{p_nId, p_nType, {}};
    if (p_pPayload) {
        // The payload is packed now, so the log does not depend on the object after the call. A
        // null payload leaves the bytes empty.
        Sent.m_aPayload.resize(p_pPayload->GetDataSize());
        p_pPayload->Pack(Sent.m_aPayload.data(), static_cast<uint32_t>(Sent.m_aPayload.size()));
    }
    m_aSent.push_back(std::move(Sent));
}

int32_t CFakeBulletWorld::CountSent(uint16_t p_nType) const
{
    int32_t n = 0;
    for (const SSentMessage& r : m_aSent) n += r.m_nType == p_nType ? 1 : 0;
    return n;
}

int32_t CFakeThrownWorld::FindItem(const char* p_pszName)
{
    static const char* const s_apNames[] = {"MOLOTOV", "BOMB", "FRESH_MEAT", "EXPLOSIVE_FRESH_MEAT", "ATTRACTIVE_MOLOTOV"};
    // The id is 10 plus the position in the table, so "BOMB" is 11; an unknown name gives -1.
    for (int32_t i = 0; i < 5; ++i)
        if (std::strcmp(s_apNames[i], p_pszName) == 0) return 10 + i;
    return -1;
}

CGameplayPair::CGameplayPair()
{
    OnHost([&] {
        Network::RegisterHitEvents(Network::kPeerHost, Network::kPeerClient);
        Network::SetHitWorld(&m_HostWorld);
    });
    OnClient([&] {
        Network::RegisterHitEvents(Network::kPeerHost, Network::kPeerClient);
        Network::SetHitWorld(&m_ClientWorld);
    });
}

CGameplayPair::~CGameplayPair()
{
    // The Destroy calls take no context, so each machine's context has to be made current in turn.
    for (Network::CNetworkContext* pContext : {&m_Net.m_Host, &m_Net.m_Client}) {
        Network::CScopedContext Scope(pContext);
        Network::DestroyHitEvents();
        Network::DestroyDropEvent();
        Network::DestroyBoomerangEvents();
    }
}
